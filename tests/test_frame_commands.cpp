// Files of frames in the viewer: opening them where files of frames are taken (and not through
// the main window's Open), stepping A and B together, the caption, the refusals, the display of
// YUV and the read-outs that follow a step.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/app/choices.hpp"
#include "core/app/controller.hpp"
#include "core/app/plane_texts.hpp"
#include "core/app/ui_layout.hpp"
#include "core/app/ui_texts.hpp"
#include "core/frames/yuv_to_rgb.hpp"
#include "recording_front_end.hpp"
#include "support.hpp"

namespace corvale {
namespace {

// A 4:4:4 Y4M of `frames` frames of 6 x 4 pixels whose samples are y = 16 + 20 f + x,
// u = 128 + x - y, v = 100 + 10 f + y (f the frame) plus `offset`; `cut` bytes of a further
// frame after them.
void WriteY4m(const std::string& path, int frames, int offset = 0, int cut = 0,
              const std::string& tags = "C444") {
  std::ofstream out(path, std::ios::binary);
  out << "YUV4MPEG2 W6 H4 F25:1 " << tags << "\n";
  for (int f = 0; f <= frames; ++f) {
    std::string frame = "FRAME\n";
    for (int plane = 0; plane < 3; ++plane) {
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
          const int v = plane == 0 ? 16 + 20 * f + x : plane == 1 ? 128 + x - y : 100 + 10 * f + y;
          frame += static_cast<char>(v + offset);
        }
      }
    }
    out << (f < frames ? frame : frame.substr(0, static_cast<std::size_t>(cut)));
  }
}

class FrameCommands : public ::testing::Test {
 protected:
  test::TempDir dir_;
  test::RecordingFrontEnd f_;
  Controller c_{f_, "64"};

  std::string Caption() { return c_.Snap().caption; }
  std::vector<std::uint8_t> PictureBytes() {
    const Bitmap& b = c_.Snap().bmp0;
    return {b.Bytes().begin(), b.Bytes().end()};
  }
};

TEST_F(FrameCommands, OpenStepAndCaption) {
  const std::string a = dir_.File("a.y4m");
  WriteY4m(a, 3);
  // The main window's Open keeps its five formats: a file of frames is refused as before.
  f_.names.push_back(a);
  EXPECT_EQ(c_.Execute("FileOpen1"), Outcome::kRefused);
  EXPECT_EQ(c_.Snap().frames.count, 0);
  // The command line (and a drop) take it, at frame 0.
  ASSERT_EQ(c_.OpenFile(a), Outcome::kDone);
  EXPECT_EQ(Caption(), ui::Caption("64", "a.y4m") + " [フレーム 0/3]");
  ASSERT_NE(c_.Snap().frames.planes, nullptr);
  EXPECT_EQ(c_.Snap().frames.planes->planes[0].At(2, 1), 18);
  // The picture shown is the frame's samples through the display conversion.
  const Bitmap frame0 = ConvertYuvToRgb(*c_.Snap().frames.planes, YuvMatrix::kBt601, false);
  EXPECT_EQ(PictureBytes(), std::vector<std::uint8_t>(frame0.Bytes().begin(), frame0.Bytes().end()));
  // A press, then steps: the read-outs follow the probe to the new frame.
  ASSERT_EQ(c_.Image1MouseDown(2, 1), Outcome::kDone);
  ASSERT_EQ(c_.Image1MouseUp(2, 1), Outcome::kDone);
  ASSERT_EQ(c_.Execute("PrevFrame"), Outcome::kDone);  // before the first: nothing
  EXPECT_EQ(c_.Snap().frames.index, 0);
  ASSERT_EQ(c_.Execute("NextFrame"), Outcome::kDone);
  EXPECT_EQ(Caption(), ui::Caption("64", "a.y4m") + " [フレーム 1/3]");
  EXPECT_EQ(c_.Snap().frames.planes->planes[0].At(2, 1), 38);
  const Bitmap& shown = c_.Snap().bmp0;
  const std::uint8_t* pixel = shown.Row(1) + 3 * 2;
  EXPECT_EQ(c_.Snap().readouts.r, " R:" + std::to_string(pixel[2]));
  EXPECT_EQ(c_.Snap().ratio, 100);
  ASSERT_EQ(c_.Execute("NextFrame"), Outcome::kDone);
  ASSERT_EQ(c_.Execute("NextFrame"), Outcome::kDone);  // past the last: nothing
  EXPECT_EQ(c_.Snap().frames.index, 2);
  // The frame box: a number in the file, else a message and nothing changes.
  for (const char* bad : {"3", "-1", "x"}) {
    f_.controls.frame_text = bad;
    f_.log.clear();
    EXPECT_EQ(c_.Execute("SetFrame"), Outcome::kFailed) << bad;
    EXPECT_EQ(f_.Boxes().size(), 1u) << bad;
    EXPECT_EQ(c_.Snap().frames.index, 2) << bad;
  }
  f_.controls.frame_text = "0";
  ASSERT_EQ(c_.Execute("SetFrame"), Outcome::kDone);
  EXPECT_EQ(PictureBytes(), std::vector<std::uint8_t>(frame0.Bytes().begin(), frame0.Bytes().end()));
  // The matrix and range picked: the picture is made again from the same samples.
  f_.controls.yuv_matrix_choice = *ui::ChoiceIndex(ui::kYuvMatrixChoices, YuvMatrix::kBt709);
  f_.controls.yuv_range_choice = *ui::ChoiceIndex(ui::kYuvRangeChoices, std::optional<bool>(true));
  ASSERT_EQ(c_.Execute("SetYuvDisplay"), Outcome::kDone);
  const Bitmap full709 = ConvertYuvToRgb(*c_.Snap().frames.planes, YuvMatrix::kBt709, true);
  EXPECT_EQ(PictureBytes(),
            std::vector<std::uint8_t>(full709.Bytes().begin(), full709.Bytes().end()));
  EXPECT_EQ(ui::InspectorChoiceIndex(c_.Snap(), ui::kYuvMatrixChoice), 1);
  EXPECT_EQ(ui::InspectorEnabled(c_.Snap(), ui::kFrameControl), true);
  // A picture opened after it has no frames and no suffix.
  f_.clipboard = test::NoiseBitmap(6, 4, 1);
  ASSERT_EQ(c_.Execute("Clipin"), Outcome::kDone);
  EXPECT_EQ(c_.Snap().frames.count, 0);
  EXPECT_EQ(c_.Snap().frames.planes, nullptr);
  EXPECT_EQ(ui::InspectorEnabled(c_.Snap(), ui::kFrameControl), false);
  EXPECT_EQ(Caption().find("フレーム"), std::string::npos);
}

// B of frames steps with A; a step past B's last frame is refused; the planes' figures and
// fields compare the samples.
TEST_F(FrameCommands, ReferenceFramesStepWithA) {
  const std::string a = dir_.File("a.y4m"), b = dir_.File("b.y4m");
  WriteY4m(a, 3);
  WriteY4m(b, 2, 2);
  ASSERT_EQ(c_.OpenFile(a), Outcome::kDone);
  ASSERT_EQ(c_.Execute("NextFrame"), Outcome::kDone);
  // B opens at A's frame number, through the inspector's dialog that lists files of frames.
  f_.names.push_back(b);
  ASSERT_EQ(c_.Execute("OpenReference"), Outcome::kDone);
  EXPECT_EQ(f_.log[f_.log.size() - 2].rfind("open dialog (frames too)", 0), 0u) << f_.log.back();
  ASSERT_NE(c_.Snap().frames.reference_planes, nullptr);
  EXPECT_EQ(c_.Snap().frames.reference_planes->planes[0].At(0, 0), 16 + 20 + 2);
  ASSERT_NE(c_.Snap().frames.whole_differences, nullptr);
  for (const PlaneDifference& d : *c_.Snap().frames.whole_differences) {
    EXPECT_EQ(d.sad, 2u * 24);
    EXPECT_EQ(d.maxdiff, 2);
  }
  EXPECT_EQ(PlaneDifferenceFields(*c_.Snap().frames.planes, *c_.Snap().frames.reference_planes,
                                  1, 1, false),
            "\t dy:-2\t du:-2\t dv:-2");
  // Frame 2 is past B's last: refused, both stay at frame 1.
  f_.log.clear();
  EXPECT_EQ(c_.Execute("NextFrame"), Outcome::kFailed);
  ASSERT_EQ(f_.Boxes().size(), 1u);
  EXPECT_NE(f_.Boxes()[0].find("past its last"), std::string::npos) << f_.Boxes()[0];
  EXPECT_EQ(c_.Snap().frames.index, 1);
  ASSERT_EQ(c_.Execute("PrevFrame"), Outcome::kDone);
  EXPECT_EQ(c_.Snap().frames.reference_planes->planes[0].At(0, 0), 16 + 2);
  EXPECT_GT(c_.Snap().reference.whole.ndiff, 0u);
}

// Bad files: a message naming the file and the reason, and nothing changes; a last frame cut
// short is not offered, and a box says how many whole frames there are.
TEST_F(FrameCommands, BadFilesAndACutShortFrame) {
  f_.clipboard = test::NoiseBitmap(6, 4, 1);
  ASSERT_EQ(c_.Execute("Clipin"), Outcome::kDone);
  const std::vector<std::uint8_t> before = PictureBytes();
  const std::string unknown = dir_.File("unknown.y4m"), raw = dir_.File("noname.yuv");
  WriteY4m(unknown, 1, 0, 0, "C411");
  std::ofstream(raw) << "abc";
  for (const std::string& path : {unknown, raw}) {
    f_.log.clear();
    EXPECT_EQ(c_.OpenFile(path), Outcome::kFailed) << path;
    ASSERT_EQ(f_.Boxes().size(), 1u) << path;
    EXPECT_NE(f_.Boxes()[0].find(path), std::string::npos) << f_.Boxes()[0];
    EXPECT_EQ(PictureBytes(), before) << path;
  }
  const std::string cut = dir_.File("cut.y4m");
  WriteY4m(cut, 2, 0, 30);
  f_.log.clear();
  ASSERT_EQ(c_.OpenFile(cut), Outcome::kDone);
  EXPECT_EQ(c_.Snap().frames.count, 2);
  ASSERT_EQ(f_.Boxes().size(), 1u);
  EXPECT_NE(f_.Boxes()[0].find("cut.y4m is cut short and is not shown: the file holds 2 whole "
                               "frames"),
            std::string::npos)
      << f_.Boxes()[0];
}

TEST(PlaneTexts, ValuesAtTheirBitDepth) {
  struct Case {
    int value, bits;
    bool hex;
    const char* text;
  };
  const Case cases[] = {{200, 8, false, "200"}, {200, 8, true, "C8"},  {5, 8, true, "05"},
                        {1023, 10, true, "3FF"}, {7, 12, true, "007"}, {65535, 16, true, "FFFF"},
                        {940, 10, false, "940"}};
  for (const Case& c : cases) EXPECT_EQ(PlaneValueText(c.value, c.bits, c.hex), c.text);
  EXPECT_EQ(SignedPlaneText(-12, 10, true), "-00C");
  EXPECT_EQ(SignedPlaneText(12, 8, false), "12");
}

}  // namespace
}  // namespace corvale
