// Files of frames: raw layouts and their names, Y4M headers, reading one frame into planes, the
// picture shown for the planes and the per-plane figures, set against ffmpeg where it is there.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/codec/file_io.hpp"
#include "core/frames/frame_file.hpp"
#include "core/frames/yuv_to_rgb.hpp"
#include "core/stats/plane_stats.hpp"
#include "support.hpp"

namespace corvale {
namespace {

// The bytes are taken one for one with no terminating zero. A std::string passed in keeps zero
// bytes inside it, which the frame walk needs because its first sample is 0.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// ---- Raw names and the option ----

struct RawNameCase {
  // A file name in the first table, a size and layout value in the second; it also labels the
  // trace.
  const char* name;
  int width;
  int height;
  const char* layout;  // the layout read, or nullptr when refused
  const char* error;   // part of the message when refused
};

TEST(RawName, SizeAndLayoutFromTheName) {
  // Rows without a known layout word expect yuv420p, and i420 is another word for the same layout.
  // The last width, 99999999999999999999, does not fit in 64 bits, so the reader has to refuse it
  // instead of letting it wrap round to a small size.
  const RawNameCase cases[] = {
      {"clip_1920x1080_yuv420p.yuv", 1920, 1080, "yuv420p", ""},
      {"a1920x1080b.yuv", 1920, 1080, "yuv420p", ""},
      {"frame11920x1080.yuv", 11920, 1080, "yuv420p", ""},  // digits touching belong to it
      {"x12345x6_nv21.yuv", 12345, 6, "nv21", ""},
      {"v2_1280x720_30fps_P010LE.YUV", 1280, 720, "p010le", ""},
      {"take3-352x288-I420.yuv", 352, 288, "yuv420p", ""},
      {"first_64x32_then_128x96_yv12.yuv", 64, 32, "yv12", ""},  // the first size counts
      {"1920x1080x720.yuv", 1920, 1080, "yuv420p", ""},
      {"GRAY16LE.8x2.yuv", 8, 2, "gray16le", ""},
      {"dir_4x4_nv12/part_p1_16x8.yuv", 16, 8, "yuv420p", ""},  // folders do not count
      {"c_8x8_yuv444p10le.yuv", 8, 8, "yuv444p10le", ""},
      {"noise.yuv", 0, 0, nullptr, "name_1920x1080_yuv420p.yuv"},
      {"x1920.yuv", 0, 0, nullptr, "--yuv WxH:LAYOUT"},
      {"c_1920x1080_nv16.yuv", 0, 0, nullptr, "'nv16' is not one this viewer reads"},
      {"c_1920x1080_yuv422p12le.yuv", 0, 0, nullptr, "'yuv422p12le'"},
      {"c_0x1080.yuv", 0, 0, nullptr, "the image size 0x1080 is invalid"},
      {"c_100000x100000.yuv", 0, 0, nullptr, "is larger than the"},
      {"c_99999999999999999999x1.yuv", 0, 0, nullptr, "is larger than the"},
  };
  for (const RawNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.layout == nullptr) {
      const std::string error = test::ImageErrorOf([&] { ParseRawName(c.name, kMaxPixels); });
      // An empty text is found in any message, so a refused row needs its own words here to prove
      // something.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    const RawFormat f = ParseRawName(c.name, kMaxPixels);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_EQ(f.layout->name, c.layout);
  }
}

TEST(RawName, OptionValue) {
  // Here the layout must be given: "1920x1080" alone is refused, while a file name with a size and
  // no layout falls back to yuv420p.
  const RawNameCase cases[] = {
      {"1920x1080:nv12", 1920, 1080, "nv12", ""},
      {"64X48:YUV444P10LE", 64, 48, "yuv444p10le", ""},
      {"64x48:i420", 64, 48, "yuv420p", ""},
      {"1920x1080", 0, 0, nullptr, "WxH:LAYOUT"},
      {"1920x1080:foo", 0, 0, nullptr, "'foo' is not one"},
      {"axb:nv12", 0, 0, nullptr, "WxH:LAYOUT"},
      {"64x0:gray", 0, 0, nullptr, "invalid"},
  };
  for (const RawNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.layout == nullptr) {
      const std::string error = test::ImageErrorOf([&] { ParseRawOption(c.name, kMaxPixels); });
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    const RawFormat f = ParseRawOption(c.name, kMaxPixels);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_EQ(f.layout->name, c.layout);
  }
}

TEST(RawName, FrameBytesRoundChromaUp) {
  struct Case {
    const char* layout;
    int width, height;
    // For 3x3 yuv420p, luma has 9 samples and each chroma plane is 2x2, so 9 + 2 * 4 = 17 bytes.
    // For 3x1 p010le there are 3 luma samples and 2 U,V pairs, 7 samples of 2 bytes each, so 14.
    std::uint64_t bytes;
  } cases[] = {
      {"yuv420p", 1920, 1080, 3110400},
      {"yuv420p", 3, 3, 9 + 2 * 4},
      {"nv21", 3, 3, 9 + 2 * 4},
      {"yuv422p", 3, 3, 9 + 2 * 6},
      {"yuv444p10le", 2, 2, 24},
      {"p010le", 3, 1, 2 * (3 + 4)},
      {"gray16le", 3, 1, 6},
      {"gray", 5, 5, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    // The looked-up layout is dereferenced at once, so a row may only name a layout that the
    // lookup knows.
    EXPECT_EQ(FrameBytes(*FindYuvLayout(c.layout), c.width, c.height), c.bytes);
  }
}

// ---- Y4M headers ----

TEST(Y4m, Headers) {
  struct Case {
    const char* header;
    PlaneKind kind;
    // The shifts say how far a pixel's position is moved right to get its chroma position: 1,1
    // halves both directions, 1,0 halves the width alone, and 0,0 keeps full size.
    int depth, sx, sy;
    // Without an XCOLORRANGE word, the colour rows expect limited range and the Cmono row full
    // range; the word overrides either.
    bool full;
    const char* error;  // part of the message, or nullptr when read
  } cases[] = {
      {"YUV4MPEG2 W4 H2\n", PlaneKind::kYuv, 8, 1, 1, false, nullptr},
      {"YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C444p10 XYSCSS=444P10 XCOLORRANGE=FULL\n", PlaneKind::kYuv,
       10, 0, 0, true, nullptr},
      {"YUV4MPEG2 C422p12 W4 H2 Zq\n", PlaneKind::kYuv, 12, 1, 0, false, nullptr},
      {"YUV4MPEG2 W4 H2 Cmono\n", PlaneKind::kGrey, 8, 0, 0, true, nullptr},
      {"YUV4MPEG2 W4 H2 Cmono16 XCOLORRANGE=LIMITED\n", PlaneKind::kGrey, 16, 0, 0, false, nullptr},
      {"YUV4MPEG2 W4 H2 C420paldv\n", PlaneKind::kYuv, 8, 1, 1, false, nullptr},
      {"YUV4MPEG2 W4 H2 C411\n", {}, 0, 0, 0, false, "colour space 'C411' is not one"},
      {"YUV4MPEG2 W4 H2 Cmono10\n", {}, 0, 0, 0, false, "'Cmono10'"},
      {"YUV4MPEG2 H2\n", {}, 0, 0, 0, false, "gives no width (W)"},
      {"YUV4MPEG2 W4\n", {}, 0, 0, 0, false, "gives no height (H)"},
      {"YUV4MPEG2 W4 H2  C420\n", {}, 0, 0, 0, false, "empty parameter"},
      {"YUV4MPEG2 W4 H2 \n", {}, 0, 0, 0, false, "empty parameter"},
      {"YUV4MPEG2 W4x H2\n", {}, 0, 0, 0, false, "width 'W4x' is not a whole number"},
      {"YUV4MPEG2 W4 H-2\n", {}, 0, 0, 0, false, "height 'H-2' is not a whole number"},
      {"YUV4MPEG2 W0 H2\n", {}, 0, 0, 0, false, "0x2 is invalid"},
      {"YUV4MPEG2 W70000 H70000\n", {}, 0, 0, 0, false, "is larger than the"},
      {"YUV4MPEG2 W4 H2", {}, 0, 0, 0, false, "ends inside the Y4M header"},
      {"YUV4MPEG W4 H2\n", {}, 0, 0, 0, false, "not a Y4M file"},
      {"YUV4MPEG2W4 H2\n", {}, 0, 0, 0, false, "not a Y4M file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const std::vector<std::uint8_t> data = Bytes(c.header);
    if (c.error != nullptr) {
      const std::string error = test::ImageErrorOf([&] { ParseY4mHeader(data, kMaxPixels); });
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    const Y4mHeader h = ParseY4mHeader(data, kMaxPixels);
    // The size is not in the table, so each accepted row has to say W4 H2, in whatever place among
    // the parameters.
    EXPECT_EQ(h.width, 4);
    EXPECT_EQ(h.height, 2);
    EXPECT_EQ(h.kind, c.kind);
    EXPECT_EQ(h.bit_depth, c.depth);
    EXPECT_EQ(h.shift_x, c.sx);
    EXPECT_EQ(h.shift_y, c.sy);
    EXPECT_EQ(h.full_range, c.full);
    // The count includes the newline, so it is also where the first frame header would start: 16
    // for "YUV4MPEG2 W4 H2\n".
    EXPECT_EQ(h.header_bytes, data.size());
  }
}

// Frame headers with and without parameters, of different lengths, and a last frame cut short:
// every whole frame is found and read from its own bytes.
TEST(Y4m, WalksFrameHeadersAndStopsBeforeACutShortFrame) {
  std::string file = "YUV4MPEG2 W2 H2 C420jpeg\n";
  const std::string headers[] = {"FRAME\n", "FRAME Ixyz A1:1\n", "FRAME\n"};
  for (int f = 0; f < 3; ++f) {
    file += headers[f];
    // A 2x2 frame of 4:2:0 is 4 luma bytes, one U and one V. Frame 2 holds 20 to 25: luma 20 to
    // 23, U 24, V 25.
    for (int i = 0; i < 6; ++i) file += static_cast<char>(10 * f + i);
  }
  // The tails are nothing, a piece of a frame header, and a whole frame header with 2 of its 6
  // sample bytes. None of them may change the count of 3.
  for (const std::string& tail : {std::string(), std::string("FRA"), std::string("FRAME\n\1\2")}) {
    SCOPED_TRACE(tail);
    const std::vector<std::uint8_t> data = Bytes(file + tail);
    FrameFile frames = FrameFile::FromY4mBytes(data);
    EXPECT_EQ(frames.FrameCount(), 3);
    EXPECT_EQ(frames.CutShort(), !tail.empty());
    SamplePlanes planes;
    // Reading backwards shows that a frame is found by its own offset and not by carrying on from
    // the last read. The frame headers are 6, 16 and 6 bytes long, so the samples start 6, 28 and
    // 40 bytes after the file header, and a fixed step would miss. The planes are reused, so
    // samples left over from a later frame would show too.
    for (int f = 2; f >= 0; --f) {
      frames.ReadFrame(f, planes);
      ASSERT_EQ(planes.planes.size(), 3u);
      EXPECT_EQ(planes.planes[0].samples,
                (std::vector<std::uint16_t>{std::uint16_t(10 * f), std::uint16_t(10 * f + 1),
                                            std::uint16_t(10 * f + 2), std::uint16_t(10 * f + 3)}));
      EXPECT_EQ(planes.planes[1].samples, std::vector<std::uint16_t>{std::uint16_t(10 * f + 4)});
      EXPECT_EQ(planes.planes[2].samples, std::vector<std::uint16_t>{std::uint16_t(10 * f + 5)});
    }
    // Index 3 is where the cut short frame would be; it is out of range just as it is with no
    // tail.
    EXPECT_THROW(frames.ReadFrame(3, planes), std::out_of_range);
  }
  // With no whole frame before the cut there is nothing to show, so the file is refused instead of
  // being opened and marked as cut short.
  const std::vector<std::uint8_t> none = Bytes("YUV4MPEG2 W2 H2\nFRAME\n\1\2");
  EXPECT_NE(
      test::ImageErrorOf([&] { FrameFile::FromY4mBytes(none); }).find("first frame is cut short"),
      std::string::npos);
}

// A Y4M file longer than the 2 GiB a picture may be: its frames are found by seeking from header
// to header, and the last one is read from its own offset. The file is sparse where the system
// allows it.
TEST(FrameFileSize, FilesBeyondTwoGiBOpen) {
#ifdef _WIN32
  GTEST_SKIP() << "a sparse file of 2 GiB is not made under Wine";
#else
  test::TempDir dir;
  const std::string path = dir.File("long.y4m");
  const std::string header = "YUV4MPEG2 W1024 H1024 Cmono\n";
  constexpr std::uint64_t kFrame = 1024 * 1024;
  // 2048 frames of 1 MiB are exactly 2 GiB of samples, so one more passes the limit whatever the
  // headers add.
  constexpr std::int64_t kFrames = 2049;  // 2 GiB and a little more
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(header.data(), 1, header.size(), f);
    for (std::int64_t n = 0; n < kFrames; ++n) {
      // A frame takes 6 bytes for "FRAME\n" and then its samples. The sum is made in 64 bits
      // because the last offsets do not fit a signed 32-bit number.
      const std::uint64_t at = header.size() + static_cast<std::uint64_t>(n) * (6 + kFrame);
      // Seeking past the end leaves a gap that reads as zeros, so only the headers and marks are
      // really written. fseeko takes an off_t, where fseek's long may be too narrow.
      ASSERT_EQ(fseeko(f, static_cast<off_t>(at), SEEK_SET), 0);
      std::fwrite("FRAME\n", 1, 6, f);
      // The first two samples hold the frame's number, low byte first, so a read from the wrong
      // offset is noticed. The last frame, 2048, is marked 0 and 8.
      const unsigned char mark[2] = {static_cast<unsigned char>(n & 255),
                                     static_cast<unsigned char>(n >> 8)};
      std::fwrite(mark, 1, 2, f);
    }
    // Writing the very last byte gives the file its full length. Without it the file would end
    // after the last frame's two mark bytes, and that frame would count as cut short.
    ASSERT_EQ(fseeko(f, static_cast<off_t>(header.size() + kFrames * (6 + kFrame) - 1), SEEK_SET),
              0);
    std::fputc(7, f);
    // Buffered bytes may reach the disk only at the close, so a failed write can show here; the
    // file must also be complete before it is opened for reading below.
    ASSERT_EQ(std::fclose(f), 0);
  }
  // A picture's file of that length is refused as before.
  EXPECT_EQ(test::ImageErrorOf([&] { InputFile refused(path); }), "the file is larger than 2 GiB");
  FrameFile file = FrameFile::Open(path);
  EXPECT_EQ(file.FrameCount(), kFrames);
  EXPECT_FALSE(file.CutShort());
  SamplePlanes planes;
  file.ReadFrame(kFrames - 1, planes);
  EXPECT_EQ(planes.planes[0].samples[0], (kFrames - 1) & 255);
  EXPECT_EQ(planes.planes[0].samples[1], (kFrames - 1) >> 8);
  EXPECT_EQ(planes.planes[0].samples.back(), 7);
#endif
}

// The small broken files: each refused with the file's name and the reason.
TEST(FrameFileErrors, BrokenFilesAreRefusedWithTheReason) {
  // A raw file with bytes left over is refused, unlike a Y4M file cut short after a whole frame:
  // 2x2 yuv420p takes 4 + 1 + 1 = 6 bytes, and 7 is no multiple of that.
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {
      {"y4m-unknown-colour.y4m", "the Y4M colour space 'C411' is not one this viewer reads"},
      {"y4m-no-width.y4m", "the Y4M header gives no width (W)"},
      {"y4m-huge.y4m", "the image size 70000x70000 is larger than the"},
      {"y4m-bad-frame-header.y4m",
       "frame 1 (at byte 37) does not start with the frame header FRAME but with 'FRAMX'"},
      {"raw-without-size.yuv",
       "the file name gives no frame size: name a raw YUV file like "
       "\"name_1920x1080_yuv420p.yuv\""},
      {"raw-cut_2x2_yuv420p.yuv",
       "the file's length, 7 bytes, is not a whole number of frames of 6 bytes (2x2 yuv420p)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = test::TestData(c.file);
    const std::string error = test::ImageErrorOf([&] { FrameFile::Open(path); });
    // rfind from position 0 can only match at the very start, so this checks that the message
    // begins with the path.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// ---- The picture shown ----

// 255 v + 0.5 of each channel by the definition, in double in the order written.
std::array<double, 3> Definition(const SamplePlanes& p, int x, int y, YuvMatrix m, bool full) {
  const int n = p.bit_depth;
  // k carries the 8-bit levels over to n bits. At 10 bits k is 4, so limited black is 64 and white
  // is 64 + 876 = 940.
  const double k = std::pow(2.0, n - 8);
  const double max = std::pow(2.0, n) - 1;
  const double kr = m == YuvMatrix::kBt709 ? 0.2126 : 0.299;
  const double kb = m == YuvMatrix::kBt709 ? 0.0722 : 0.114;
  const double Y = p.planes[0].At(x, y);
  // Nothing is clamped here: samples outside the limited range give values below 0 or above 1,
  // which the comparison clamps once the channels are worked out.
  double yp = full ? Y / max : (Y - 16 * k) / (219 * k);
  // These stay zero for grey, and then r, g and b all come to yp.
  double pb = 0, pr = 0;
  if (p.kind == PlaneKind::kYuv) {
    // Chroma is taken from the sample that covers the pixel, with no blending between neighbours:
    // at shift 1, columns 2 and 3 both use chroma column 1.
    const double U = p.planes[1].At(x >> p.shift_x, y >> p.shift_y);
    const double V = p.planes[2].At(x >> p.shift_x, y >> p.shift_y);
    pb = full ? (U - std::pow(2.0, n - 1)) / max : (U - 128 * k) / (224 * k);
    pr = full ? (V - std::pow(2.0, n - 1)) / max : (V - 128 * k) / (224 * k);
  }
  const double r = yp + 2 * (1 - kr) * pr;
  const double b = yp + 2 * (1 - kb) * pb;
  // Green follows from luma being the weighted sum of the three channels, yp = kr r + kg g + kb b
  // with kg = 1 - kr - kb, so red and blue must be known first.
  const double g = (yp - kr * r - kb * b) / (1 - kr - kb);
  return {255 * r + 0.5, 255 * g + 0.5, 255 * b + 0.5};
}

// Counts the pixels whose shown bytes are not the definition's, where a value within 1e-9 of a
// rounding boundary may round either way.
int WrongPixels(const SamplePlanes& p, YuvMatrix m, bool full) {
  const Bitmap shown = ConvertYuvToRgb(p, m, full);
  EXPECT_EQ(shown.Width(), p.Width());
  EXPECT_EQ(shown.Height(), p.Height());
  int wrong = 0;
  for (int y = 0; y < p.Height(); ++y) {
    for (int x = 0; x < p.Width(); ++x) {
      const std::array<double, 3> v = Definition(p, x, y, m, full);
      const std::uint32_t rgb = test::Rgb(shown, x, y);
      // The channels are unpacked as red, green, blue, the order in which the definition returns
      // them.
      const int got[3] = {int(rgb >> 16), int((rgb >> 8) & 255), int(rgb & 255)};
      bool ok = true;
      for (int c = 0; c < 3; ++c) {
        // The 0.5 is already in the value, so floor rounds to nearest. Limited 8-bit grey of 255
        // gives about 278.8 and is cut to 255.
        auto shown_of = [](double t) { return std::clamp(std::floor(t), 0.0, 255.0); };
        // The tolerance is meant for channels from 0 to 1, so it is scaled by 255 like the values.
        // A value of 128.0000001 may then be shown as 128 or 127.
        const double slack = 255 * 1e-9;
        ok = ok && (got[c] == shown_of(v[c]) || got[c] == shown_of(v[c] - slack) ||
                    got[c] == shown_of(v[c] + slack));
      }
      // The counter moves only for a wrong pixel, so the first three are reported by position and
      // the rest are just counted, which keeps the log short.
      if (!ok && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  }
  return wrong;
}

// Planes of random samples over the whole range of their bits (below and above the limited
// range too), of a size whose rows leave a vector step's tail.
SamplePlanes RandomPlanes(PlaneKind kind, int depth, int sx, int sy, std::uint32_t seed) {
  SamplePlanes p;
  // A 37x9 picture is odd both ways, so halved chroma planes are 19x5 and the last column and row
  // of pixels have a chroma sample to themselves.
  ShapePlanes(p, kind, 37, 9, depth, sx, sy, false);
  std::mt19937 random(seed);
  for (SamplePlane& plane : p.planes) {
    // The top bits of the 32-bit number are kept: a shift of 24 for 8 bits gives 0 to 255. The
    // standard fixes this generator's sequence, so a seed gives the same picture on each platform.
    for (std::uint16_t& s : plane.samples) s = static_cast<std::uint16_t>(random() >> (32 - depth));
  }
  return p;
}

TEST(YuvToRgb, EveryPixelIsTheDefinition) {
  struct Case {
    PlaneKind kind;
    int depth, sx, sy;
  } cases[] = {
      {PlaneKind::kYuv, 8, 1, 1},   {PlaneKind::kYuv, 8, 1, 0},  {PlaneKind::kYuv, 8, 0, 0},
      {PlaneKind::kYuv, 10, 1, 1},  {PlaneKind::kYuv, 16, 0, 0}, {PlaneKind::kGrey, 8, 0, 0},
      {PlaneKind::kGrey, 12, 0, 0},
  };
  for (const Case& c : cases) {
    for (YuvMatrix m : {YuvMatrix::kBt601, YuvMatrix::kBt709}) {
      for (bool full : {false, true}) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " shifts " << c.sx << c.sy
                                        << (c.kind == PlaneKind::kGrey ? " grey" : "") << " 709 "
                                        << (m == YuvMatrix::kBt709) << " full " << full);
        // The range is passed separately to the conversion and the definition, so the same random
        // samples are checked under both readings.
        EXPECT_EQ(WrongPixels(RandomPlanes(c.kind, c.depth, c.sx, c.sy, 7), m, full), 0);
      }
    }
  }
  SamplePlanes rgb;
  // Planes that are already RGB have no YUV matrix to undo, so the conversion must throw instead
  // of treating them as Y, U and V.
  ShapePlanes(rgb, PlaneKind::kRgb, 2, 2, 16, 0, 0, true);
  EXPECT_THROW(ConvertYuvToRgb(rgb, YuvMatrix::kBt601, true), std::invalid_argument);
}

// ---- Per-plane figures ----

TEST(PlaneStats, BlockCoversTheSamplesAtEachPlanesResolution) {
  SamplePlanes p;
  ShapePlanes(p, PlaneKind::kYuv, 4, 2, 8, 1, 1, false);
  // Luma is two rows, 1 to 4 and 5 to 8. Each chroma plane is 2x1, so one chroma sample covers a
  // 2x2 square of pixels.
  p.planes[0].samples = {1, 2, 3, 4, 5, 6, 7, 8};
  p.planes[1].samples = {10, 20};
  p.planes[2].samples = {30, 50};
  struct Case {
    PixelBlock block;
    // The figures are listed as mean, standard deviation, smallest and largest. The first block
    // holds 2, 3, 6 and 7: the mean is 4.5, the squared deviations add up to 17, and dividing by
    // all 4 samples, not 3, gives sqrt(17 / 4), the same as sqrt(68) / 4.
    ChannelStats y, u, v;
  } cases[] = {
      // Columns 1..2: chroma columns 0..1.
      {{1, 0, 2, 2}, {4.5, std::sqrt(68.0) / 4, 2, 7}, {15, 5, 10, 20}, {40, 10, 30, 50}},
      // Columns 0..1: chroma column 0 alone.
      {{0, 0, 2, 1}, {1.5, 0.5, 1, 2}, {10, 0, 10, 10}, {30, 0, 30, 30}},
      // Cut to the picture.
      {{3, 1, 8, 8}, {8, 0, 8, 8}, {20, 0, 20, 20}, {50, 0, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.block.x << "," << c.block.y);
    const std::vector<ChannelStats> s = PlaneBlockStats(p, c.block);
    ASSERT_EQ(s.size(), 3u);
    const ChannelStats* expected[] = {&c.y, &c.u, &c.v};
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(s[i].mean, expected[i]->mean) << i;
      EXPECT_DOUBLE_EQ(s[i].sd, expected[i]->sd) << i;
      EXPECT_EQ(s[i].min, expected[i]->min) << i;
      EXPECT_EQ(s[i].max, expected[i]->max) << i;
    }
  }
  // Column 4 is the first one past the picture, so cutting the block leaves no samples and there
  // is nothing to take figures of.
  EXPECT_THROW(PlaneBlockStats(p, {4, 0, 2, 2}), std::invalid_argument);

  SamplePlanes ref = p;
  ref.planes[0].samples[7] += 3;  // pixel (3, 1)
  ref.planes[2].samples[0] -= 1;
  // The block has 6 luma pixels, and one of them differs by 3: the absolute sum is 3 and the mean
  // square 9 / 6. It touches both chroma columns, so the single V difference of 1 is averaged over
  // 2 samples.
  const std::vector<PlaneDifference> d = PlaneBlockDifferences(p, ref, {1, 0, 3, 2});
  EXPECT_EQ(d[0].sad, 3u);
  EXPECT_DOUBLE_EQ(d[0].mse, 9.0 / 6);
  EXPECT_DOUBLE_EQ(d[0].psnr, 10 * std::log10(255.0 * 255.0 / (9.0 / 6)));
  // The reference is the larger one here, so the figure is the size of the difference without its
  // sign.
  EXPECT_EQ(d[0].maxdiff, 3);
  // Equal planes have a mean square of zero, which is given as an infinite PSNR and not as an
  // error.
  EXPECT_TRUE(std::isinf(d[1].psnr));
  EXPECT_EQ(d[1].sad, 0u);
  EXPECT_DOUBLE_EQ(d[2].mse, 1.0 / 2);
  const std::vector<PlaneDifference> whole = PlaneDifferences(p, ref);
  EXPECT_DOUBLE_EQ(whole[0].mse, 9.0 / 8);
  SamplePlanes other;
  // The sizes and sampling agree and only the depth differs, 10 bits against 8, which is enough to
  // refuse the comparison.
  ShapePlanes(other, PlaneKind::kYuv, 4, 2, 10, 1, 1, false);
  EXPECT_THROW(PlaneDifferences(p, other), std::invalid_argument);
}

// ---- Against ffmpeg ----

// testsrc2 scaled to an odd size (its own sizes are even), so that chroma sizes are rounded
// up. Frames of more than 8 bits have an even width: ffmpeg's Y4M files of an odd width hold
// chroma rows of another length there.
int SourceWidth(const std::string& format) {
  // The text "p1" picks out the p10le and p12le formats. gray16le does not contain it and keeps
  // the width of 97, having no chroma rows to disagree about.
  return format == "gray" || format.find("p1") == std::string::npos ? 97 : 96;
}
std::string Source(const std::string& format) {
  return "-f lavfi -i testsrc2=size=98x66:rate=25 -vf scale=" +
         std::to_string(SourceWidth(format)) + ":65";
}

// Runs ffmpeg quietly in `dir`; false when it fails.
bool Ffmpeg(const test::TempDir& dir, const std::string& arguments) {
  // The directory is changed first so that the arguments can use bare file names, and -y lets a
  // later run write over a file of the same name. The path stands in single quotes, so it must not
  // contain one.
  const std::string command = "cd '" + dir.Path() +
                              "' && ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments +
                              " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool HaveFfmpeg() {
#ifdef _WIN32
  return false;
#else
  return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
#endif
}

std::vector<SamplePlanes> AllFrames(const std::string& path) {
  FrameFile file = FrameFile::Open(path);
  // The list is sized from the frame count before reading, so a missing frame shows as a shorter
  // list in the callers' size checks.
  std::vector<SamplePlanes> frames(static_cast<std::size_t>(file.FrameCount()));
  for (std::size_t i = 0; i < frames.size(); ++i)
    file.ReadFrame(static_cast<std::int64_t>(i), frames[i]);
  return frames;
}

// The same two testsrc2 frames, of an odd size, as Y4M and as raw files of each layout of its
// sampling and depth, give the same planes: a swapped U and V, a wrong order or a wrong word
// shift shows.
TEST(FramesWithFfmpeg, EveryLayoutGivesTheSamePlanes) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not there";
  test::TempDir dir;
  // The key is the format of the Y4M reference, and the list holds the raw layouts compared with
  // it. yuv420p must stay first in its list, because the yv12 file is built from the first raw
  // file.
  const std::map<std::string, std::vector<std::string>> layouts = {
      {"yuv420p", {"yuv420p", "nv12", "nv21"}},
      {"yuv420p10le", {"yuv420p10le", "p010le"}},
      {"yuv422p", {"yuv422p"}},
      {"yuv444p10le", {"yuv444p10le"}},
      {"yuv420p12le", {"yuv420p12le"}},
      {"gray", {"gray"}},
      {"gray16le", {"gray16le"}},
  };
  for (const auto& [format, raws] : layouts) {
    SCOPED_TRACE(format);
    const std::string y4m = format + ".y4m";
    // ffmpeg writes Y4M of more than 8 bits only when -strict -1 allows the unofficial formats.
    ASSERT_TRUE(
        Ffmpeg(dir, Source(format) + " -frames 2 -pix_fmt " + format + " -strict -1 " + y4m));
    const std::vector<SamplePlanes> expected = AllFrames(dir.File(y4m));
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(expected[0].Width(), SourceWidth(format));
    ASSERT_EQ(expected[0].Height(), 65);
    if (expected[0].kind == PlaneKind::kYuv) {
      // If U and V were equal, swapping them would change nothing and the test would pass all the
      // same. The check on the two luma planes does the same for reading one frame twice.
      EXPECT_NE(expected[0].planes[1].samples, expected[0].planes[2].samples);
    }
    EXPECT_NE(expected[0].planes[0].samples, expected[1].planes[0].samples);
    const std::string size = std::to_string(SourceWidth(format)) + "x65";
    std::vector<std::string> names;
    for (const std::string& raw : raws) {
      // A raw file has no header, so the name, such as clip_97x65_nv12.yuv, is what tells the
      // reader its size and layout.
      names.push_back("clip_" + size + "_" + raw + ".yuv");
      ASSERT_TRUE(Ffmpeg(dir, "-i " + y4m + " -pix_fmt " + raw + " -f rawvideo " + names.back()));
    }
    if (format == "yuv420p") {
      // yv12, which ffmpeg does not write: yuv420p with V before U.
      const std::vector<std::uint8_t> i420 = test::ReadBytes(dir.File(names[0]));
      // Chroma is (97 + 1) / 2 = 49 by (65 + 1) / 2 = 33. That makes 6305 luma bytes, 1617 for
      // each chroma plane and 9539 for a frame.
      const std::size_t luma = 97 * 65, chroma = 49 * 33, frame = luma + 2 * chroma;
      std::vector<std::uint8_t> yv12 = i420;
      for (std::size_t f = 0; f < 2; ++f) {
        // V moves to U's place and then U to V's. Both copies read from the untouched i420 bytes,
        // so the first does not spoil the second, and luma is already in place from the whole
        // copy.
        std::copy_n(i420.begin() + f * frame + luma + chroma, chroma,
                    yv12.begin() + f * frame + luma);
        std::copy_n(i420.begin() + f * frame + luma, chroma,
                    yv12.begin() + f * frame + luma + chroma);
      }
      // Dots and capitals in this name also try out the name reader on something other than the
      // underscored form.
      names.push_back("clip.97X65.YV12.yuv");
      test::WriteBytes(dir.File(names.back()), yv12);
    }
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::vector<SamplePlanes> got = AllFrames(dir.File(name));
      ASSERT_EQ(got.size(), 2u);
      for (std::size_t f = 0; f < 2; ++f) {
        // This stops the test on a different shape, so the loop below can index both lists of
        // planes by the same number.
        ASSERT_TRUE(got[f].SameLayout(expected[f]));
        for (std::size_t i = 0; i < got[f].planes.size(); ++i) {
          EXPECT_EQ(got[f].planes[i].samples, expected[f].planes[i].samples)
              << "frame " << f << " plane " << got[f].planes[i].name;
        }
      }
    }
  }
}

// ffmpeg's psnr filter's per-frame lines, "n:1 mse_avg:... mse_y:... psnr_y:...", as maps.
std::vector<std::map<std::string, std::string>> PsnrLines(const std::string& text) {
  std::vector<std::map<std::string, std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("n:")) continue;
    // The reference points into the vector and would not outlive the next emplace_back; it is used
    // for this line alone.
    std::map<std::string, std::string>& fields = lines.emplace_back();
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const std::size_t colon = word.find(':');
      // The word is split at its first colon, so "mse_y:1.25" is stored as "1.25" under "mse_y".
      if (colon != std::string::npos) fields[word.substr(0, colon)] = word.substr(colon + 1);
    }
  }
  return lines;
}

std::string TwoDecimals(double v) {
  // Equal planes give an infinite PSNR; writing it out here keeps the spelling the same whatever
  // the C library prints.
  if (std::isinf(v)) return "inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// The whole frame's mse and psnr per plane, set against ffmpeg's psnr filter on the same two
// files (a testsrc2 clip and a noisy copy), to the decimals it prints.
TEST(FramesWithFfmpeg, PlanePsnrIsFfmpegs) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not there";
  test::TempDir dir;
  for (const std::string format : {"yuv420p", "yuv420p10le"}) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(
        Ffmpeg(dir, Source(format) + " -frames 2 -pix_fmt " + format + " -strict -1 a.y4m"));
    ASSERT_TRUE(
        Ffmpeg(dir, "-i a.y4m -vf noise=alls=24:allf=t -pix_fmt " + format + " -strict -1 b.y4m"));
    // stats_file=- sends the per-frame lines to standard output, where they are captured. The null
    // output throws the pictures away, and error messages are dropped so that they cannot mix with
    // the figures.
    const std::optional<std::vector<std::uint8_t>> out =
        test::RunCapture("cd '" + dir.Path() +
                         "' && ffmpeg -nostdin -hide_banner -loglevel error -i a.y4m -i b.y4m "
                         "-lavfi psnr=stats_file=- -f null - 2>/dev/null");
    ASSERT_TRUE(out);
    const auto lines = PsnrLines(std::string(out->begin(), out->end()));
    const std::vector<SamplePlanes> a = AllFrames(dir.File("a.y4m"));
    const std::vector<SamplePlanes> b = AllFrames(dir.File("b.y4m"));
    // There has to be one line for each frame, because the lines are looked up by frame number
    // below.
    ASSERT_EQ(lines.size(), a.size());
    for (std::size_t f = 0; f < a.size(); ++f) {
      const std::vector<PlaneDifference> d = PlaneDifferences(a[f], b[f]);
      for (std::size_t i = 0; i < d.size(); ++i) {
        // The plane's name is also the end of ffmpeg's field name, as in mse_y; if the two differ,
        // at() throws instead of comparing with an empty text.
        const std::string& plane = a[f].planes[i].name;
        SCOPED_TRACE(plane);
        // The noise must really have changed the plane. Otherwise both sides would report zero and
        // infinity, and the match would prove little.
        EXPECT_GT(d[i].mse, 0);
        EXPECT_EQ(TwoDecimals(d[i].mse), lines[f].at("mse_" + plane));
        EXPECT_EQ(TwoDecimals(d[i].psnr), lines[f].at("psnr_" + plane));
      }
    }
  }
}

// A testsrc2 frame read from its file is shown by the definition, limited range by both
// matrices, full range as its header says, and grey.
TEST(FramesWithFfmpeg, ShownFrameIsTheDefinition) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not there";
  test::TempDir dir;
  ASSERT_TRUE(Ffmpeg(dir, Source("yuv420p") + " -frames 1 -pix_fmt yuv420p a.y4m"));
  ASSERT_TRUE(Ffmpeg(dir, Source("gray") + " -frames 1 -pix_fmt gray g.y4m"));
  // The same samples, the header saying full range (its last word counts).
  std::vector<std::uint8_t> bytes = test::ReadBytes(dir.File("a.y4m"));
  const std::string full = " XCOLORRANGE=FULL";
  // The first newline ends the file header. The new word goes just before it, with its own leading
  // space to part it from the last parameter.
  const std::size_t at = std::string(bytes.begin(), bytes.end()).find('\n');
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), full.begin(), full.end());
  test::WriteBytes(dir.File("f.y4m"), bytes);

  const SamplePlanes limited = AllFrames(dir.File("a.y4m")).at(0);
  EXPECT_FALSE(limited.full_range);
  EXPECT_EQ(WrongPixels(limited, YuvMatrix::kBt601, limited.full_range), 0);
  EXPECT_EQ(WrongPixels(limited, YuvMatrix::kBt709, limited.full_range), 0);
  const SamplePlanes full_range = AllFrames(dir.File("f.y4m")).at(0);
  EXPECT_TRUE(full_range.full_range);
  // Only the header was changed, so the samples must match; the two pictures differ just in how
  // the range is read.
  EXPECT_EQ(full_range.planes[0].samples, limited.planes[0].samples);
  EXPECT_EQ(WrongPixels(full_range, YuvMatrix::kBt601, full_range.full_range), 0);
  const SamplePlanes grey = AllFrames(dir.File("g.y4m")).at(0);
  EXPECT_EQ(grey.kind, PlaneKind::kGrey);
  EXPECT_TRUE(grey.full_range);
  EXPECT_EQ(WrongPixels(grey, YuvMatrix::kBt601, grey.full_range), 0);
}

}  // namespace
}  // namespace corvale
