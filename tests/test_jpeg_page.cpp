// The inspector's JPEG page: which coded block of each component lies under the pressed pixel,
// the figures and coefficients it shows and copies, the macroblock size set from the MCU, how a
// damaged file and a picture that is no JPEG are shown, and B made from A by JPEG coding.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/app/controller.hpp"
#include "core/codec/codec.hpp"
#include "core/jpeg/jpeg_blocks.hpp"
#include "core/jpeg/jpeg_reference.hpp"
#include "recording_front_end.hpp"
#include "support.hpp"

namespace corvale {
namespace {

std::map<std::string, std::string> TextsOf(const InspectorTexts& texts) {
  std::map<std::string, std::string> out;
  for (const InspectorText& t : texts) out[t.control] = t.text;
  return out;
}

// The numbers of a text, in order.
std::vector<long> Numbers(const std::string& text) {
  std::vector<long> out;
  std::istringstream in(text);
  for (long v; in >> v;) out.push_back(v);
  return out;
}

// A picture with detail in every block, so that every block has coefficients of its own.
Bitmap Detailed() { return test::NoiseBitmap(64, 48, 7); }

struct Page {
  test::RecordingFrontEnd f;
  Controller c{f, "64"};
  test::TempDir dir;

  // Opens a file through the Open dialog, then the inspector and its JPEG page.
  void Open(const std::string& path) {
    f.names.push_back(path);
    ASSERT_EQ(c.Execute("FileOpen1"), Outcome::kDone);
    if (!c.Snap().inspector_open) {
      ASSERT_EQ(c.Execute("ToggleInspector"), Outcome::kDone);
    }
  }
  void Press(int x, int y) {
    c.Image1MouseDown(x, y);
    c.Image1MouseUp(x, y);
  }
  std::map<std::string, std::string> Texts() const { return TextsOf(c.Snap().inspector); }
  std::string LastLog() const { return f.log.empty() ? "" : f.log.back(); }
  // The last text put on the clipboard.
  std::string Copied() const {
    for (auto line = f.log.rbegin(); line != f.log.rend(); ++line) {
      if (line->starts_with("clipboard text ")) return line->substr(15);
    }
    return "";
  }
};

TEST(JpegPage, ShowsTheCodedBlockOfEachComponentUnderThePressedPixel) {
  const struct {
    JpegSampling sampling;
    int chroma_bx, chroma_by;  // the chroma blocks under pixel (37, 21)
    std::optional<int> mcu;    // MB=MCU's size; none for an MCU that is not square
  } cases[] = {
      {JpegSampling::k420, 37 / 16, 21 / 16, 16},
      {JpegSampling::k422, 37 / 16, 21 / 8, std::nullopt},
      {JpegSampling::k444, 37 / 8, 21 / 8, 8},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(SubsamplingName(k.sampling)));
    Page p;
    const std::vector<std::uint8_t> file = EncodeJpegReference(Detailed(), 50, k.sampling);
    const std::string path = p.dir.File("a.jpg");
    test::WriteBytes(path, file);
    p.Open(path);
    EXPECT_TRUE(p.c.Snap().jpeg.available);
    EXPECT_FALSE(p.c.Snap().jpeg.open);
    // Closed, the page shows nothing and reads nothing.
    EXPECT_EQ(p.Texts().count("Jpeg_Facts"), 0u);
    ASSERT_EQ(p.c.Execute("ToggleJpegPage"), Outcome::kDone);
    ASSERT_TRUE(p.c.Snap().jpeg.open);
    EXPECT_EQ(p.c.Snap().jpeg.square_mcu, k.mcu);
    std::map<std::string, std::string> texts = p.Texts();
    EXPECT_EQ(texts["Jpeg_Facts"].find(" baseline, huffman, 8 bit, 64x48, "), 0u)
        << texts["Jpeg_Facts"];
    EXPECT_NE(texts["Jpeg_Coding"].find(", quality 50"), std::string::npos)
        << texts["Jpeg_Coding"];
    // Before a press each component's name, its table, and no block.
    EXPECT_EQ(texts["Jpeg_Head1"], " Cb");
    EXPECT_EQ(texts["Jpeg_Coef1"], "");
    EXPECT_EQ(Numbers(texts["Jpeg_Quant0"]).size(), 64u);
    EXPECT_EQ(texts["Jpeg_Head3"], "");

    p.Press(37, 21);
    texts = p.Texts();
    const JpegBlocks blocks = JpegBlocks::Read(file);
    const JpegStructure& s = blocks.Structure();
    const char* names[] = {"Y", "Cb", "Cr"};
    std::string copied_expected;
    for (int comp = 0; comp < 3; ++comp) {
      SCOPED_TRACE(names[comp]);
      const JpegBlockPosition at{comp, comp == 0 ? 37 / 8 : k.chroma_bx,
                                 comp == 0 ? 21 / 8 : k.chroma_by};
      const std::optional<JpegBlock> block = blocks.Block(at);
      ASSERT_TRUE(block);
      const std::string slot = std::to_string(comp);
      EXPECT_EQ(texts["Jpeg_Head" + slot],
                " " + std::string(names[comp]) + " (" + std::to_string(at.bx) + "," +
                    std::to_string(at.by) + ") nnz:" + std::to_string(block->summary.nnz) +
                    " last:" + std::to_string(block->summary.last) +
                    " bits:" + std::to_string(block->summary.bits));
      const std::vector<long> shown = Numbers(texts["Jpeg_Coef" + slot]);
      ASSERT_EQ(shown.size(), 64u);
      const JpegQuantTable& table = *s.qtables[static_cast<std::size_t>(s.components[comp].tq)];
      copied_expected += std::string(names[comp]) + "\t" + std::to_string(at.bx) + "\t" +
                         std::to_string(at.by) + "\n";
      for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(shown[i], block->coefficients[i]) << i;
        EXPECT_EQ(Numbers(texts["Jpeg_Quant" + slot])[i], table[i]) << i;
        copied_expected += std::to_string(block->coefficients[i] * table[i]);
        copied_expected += i % 8 == 7 ? "\n" : "\t";
      }
    }
    // Dequantised: each coefficient times its table value, on the page and in the copy.
    p.f.controls.jpeg_coefficient_choice = 1;
    ASSERT_EQ(p.c.Execute("SetJpegCoefficients"), Outcome::kDone);
    const JpegBlock y = *blocks.Block({0, 37 / 8, 21 / 8});
    EXPECT_EQ(Numbers(p.Texts()["Jpeg_Coef0"])[0], y.coefficients[0] * (*s.qtables[0])[0]);
    ASSERT_EQ(p.c.Execute("CopyJpegCoefficients"), Outcome::kDone);
    EXPECT_EQ(p.Copied(), copied_expected);

    // MB=8 and MB=MCU put the size in the box and draw with it at once.
    ASSERT_EQ(p.c.Execute("JpegMb8"), Outcome::kDone);
    EXPECT_EQ(p.LastLog(), "present picture mb=8");
    p.f.controls.macroblock_text = "8";
    const Outcome mcu = p.c.Execute("JpegMbMcu");
    if (k.mcu) {
      EXPECT_EQ(mcu, Outcome::kDone);
      EXPECT_EQ(p.LastLog(), "present picture mb=" + std::to_string(*k.mcu));
      // The read-outs of the probed pixel follow the new size.
      EXPECT_EQ(p.c.Snap().readouts.mbx, " MBx:" + std::to_string(37 / *k.mcu));
    } else {
      EXPECT_EQ(mcu, Outcome::kFailed);
      EXPECT_NE(p.LastLog().find("not square"), std::string::npos) << p.LastLog();
    }
  }
}

TEST(JpegPage, OtherPicturesHaveNoneAndADamagedFileSaysWhereItsDataEnds) {
  Page p;
  const Bitmap picture = Detailed();
  const std::string png = p.dir.File("a.png");
  EncodeFile(png, FormatCode::kPng, picture);
  p.Open(png);
  EXPECT_FALSE(p.c.Snap().jpeg.available);
  EXPECT_EQ(p.c.Execute("ToggleJpegPage"), Outcome::kFailed);
  EXPECT_FALSE(p.c.Snap().jpeg.open);

  // The file cut inside its entropy-coded data still opens; the page shows the blocks decoded
  // before the cut and where the walk stopped.
  std::vector<std::uint8_t> file = EncodeJpegReference(picture, 90, JpegSampling::k444);
  file.resize(file.size() * 2 / 3);
  const std::string cut = p.dir.File("cut.jpg");
  test::WriteBytes(cut, file);
  p.Open(cut);
  ASSERT_TRUE(p.c.Snap().jpeg.available);
  ASSERT_EQ(p.c.Execute("ToggleJpegPage"), Outcome::kDone);
  const JpegBlocks blocks = JpegBlocks::Read(file);
  ASSERT_TRUE(blocks.WalkEnd());
  EXPECT_EQ(p.Texts()["Jpeg_Status"], " " + JpegWalkEndText(blocks));
  p.Press(0, 0);
  EXPECT_NE(p.Texts()["Jpeg_Head0"].find(" Y (0,0) nnz:"), std::string::npos);
  p.Press(63, 47);
  EXPECT_EQ(p.Texts()["Jpeg_Head0"], " Y N/A");
  EXPECT_EQ(p.c.Execute("CopyJpegCoefficients"), Outcome::kFailed);

  // A pasted picture closes the page: it has no file.
  p.f.clipboard = picture;
  ASSERT_EQ(p.c.Execute("Clipin"), Outcome::kDone);
  EXPECT_FALSE(p.c.Snap().jpeg.available);
  EXPECT_FALSE(p.c.Snap().jpeg.open);
  EXPECT_EQ(p.Texts().count("Jpeg_Facts"), 0u);
}

TEST(JpegPage, MakesBFromAByJpegCoding) {
  Page p;
  const std::string png = p.dir.File("a.png");
  EncodeFile(png, FormatCode::kPng, Detailed());
  p.Open(png);
  for (const char* bad : {"0", "101", "", "5.5", "x"}) {
    SCOPED_TRACE(bad);
    p.f.controls.ref_quality_text = bad;
    EXPECT_EQ(p.c.Execute("MakeJpegReference"), Outcome::kFailed);
    EXPECT_NE(p.LastLog().find("is not a JPEG quality"), std::string::npos) << p.LastLog();
    EXPECT_FALSE(p.c.Snap().reference.loaded);
  }
  p.f.controls.ref_quality_text = "30";
  p.f.controls.ref_sampling_choice = 1;  // 4:2:2
  ASSERT_EQ(p.c.Execute("MakeJpegReference"), Outcome::kDone);
  const Snapshot s = p.c.Snap();
  ASSERT_TRUE(s.reference.loaded);
  EXPECT_EQ(s.reference.name, "JPEG q30 422");
  EXPECT_EQ(test::PixelsOf(s.reference_picture),
            test::PixelsOf(MakeJpegReference(s.bmp0, 30, JpegSampling::k422)));
  ASSERT_EQ(p.c.Execute("FlipToB"), Outcome::kDone);
  EXPECT_TRUE(p.c.Snap().caption.ends_with(" [B: JPEG q30 422]")) << p.c.Snap().caption;
}

}  // namespace
}  // namespace corvale
