// SSIM per block and over the whole picture: identical pictures, a plain rendering of the
// formula over every window, and Debian's ffmpeg (its ssim filter) on corpus pictures against
// their JPEG-coded copies.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/jpeg/jpeg_reference.hpp"
#include "core/stats/block_stats.hpp"
#include "core/stats/ssim.hpp"
#include "support.hpp"

namespace corvale {
namespace {

int Luma(const Bitmap& p, int x, int y) {
  const std::uint32_t c = test::Rgb(p, x, y);
  return RgbToYCbCr(static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF),
                    static_cast<int>(c & 0xFF))
      .y;
}

// The formula as written, window by window, over the windows inside (x0, y0, w, h).
std::optional<double> PlainSsim(const Bitmap& a, const Bitmap& b, int x0, int y0, int w, int h) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y + 8 <= a.Height(); y += 4) {
    for (int x = 0; x + 8 <= a.Width(); x += 4) {
      if (x < x0 || y < y0 || x + 8 > x0 + w || y + 8 > y0 + h) continue;
      double s1 = 0, s2 = 0, ss = 0, s12 = 0;
      for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
          const double va = Luma(a, x + i, y + j), vb = Luma(b, x + i, y + j);
          s1 += va;
          s2 += vb;
          ss += va * va + vb * vb;
          s12 += va * vb;
        }
      }
      const double c1 = static_cast<int>(.01 * .01 * 255 * 255 * 64 + .5);
      const double c2 = static_cast<int>(.03 * .03 * 255 * 255 * 64 * 63 + .5);
      const double vars = ss * 64 - s1 * s1 - s2 * s2, covar = s12 * 64 - s1 * s2;
      sum += (2 * s1 * s2 + c1) * (2 * covar + c2) / ((s1 * s1 + s2 * s2 + c1) * (vars + c2));
      ++n;
    }
  }
  if (n == 0) return std::nullopt;
  return sum / n;
}

TEST(Ssim, IdenticalPicturesAreExactlyOneAndTooSmallOnesHaveNone) {
  const Bitmap a = test::NoiseBitmap(40, 24, 3);
  EXPECT_EQ(WholeSsim(a, a), 1.0);
  EXPECT_EQ(WholeSsim(test::NoiseBitmap(7, 50), test::NoiseBitmap(7, 50, 2)), std::nullopt);
  EXPECT_EQ(WholeSsim(test::NoiseBitmap(50, 7), test::NoiseBitmap(50, 7, 2)), std::nullopt);
}

// Every block of several sizes (MB 8, 9, 12, 16, 13 and below 8; cut edge blocks) and the whole
// picture against the formula computed plainly.
TEST(Ssim, BlocksAndWholeMatchTheFormulaWindowByWindow) {
  const Bitmap a = test::NoiseBitmap(45, 37, 5);
  // B: A with small changes, so that the figures are neither 1 nor near 0.
  Bitmap b = a;
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* row = b.Row(y);
    for (int x = 0; x < 3 * b.Width(); x += 7) row[x] = static_cast<std::uint8_t>(row[x] / 2 + 60);
  }
  const std::optional<double> whole = WholeSsim(a, b);
  ASSERT_TRUE(whole);
  EXPECT_NEAR(*whole, *PlainSsim(a, b, 0, 0, 45, 37), 1e-12);
  EXPECT_LT(*whole, 0.99);
  for (const int mb : {4, 7, 8, 9, 12, 13, 16, 40}) {
    SCOPED_TRACE(mb);
    const BlockGrid grid = BlockGrid::Of(a, mb);
    std::vector<std::optional<double>> row(static_cast<std::size_t>(grid.columns));
    int with = 0;
    for (std::int64_t by = 0; by < grid.rows; ++by) {
      BlockRowSsim(a, b, grid, by, row);
      for (std::int64_t bx = 0; bx < grid.columns; ++bx) {
        const int x0 = static_cast<int>(bx) * mb, y0 = static_cast<int>(by) * mb;
        const std::optional<double> plain = PlainSsim(a, b, x0, y0, mb, mb);
        const std::optional<double>& got = row[static_cast<std::size_t>(bx)];
        ASSERT_EQ(got.has_value(), plain.has_value()) << bx << "," << by;
        if (plain) {
          EXPECT_NEAR(*got, *plain, 1e-12) << bx << "," << by;
          EXPECT_NEAR(*got, *RegionSsim(a, b, x0, y0, mb, mb), 1e-12);
          ++with;
        }
      }
    }
    // MB 9 leaves every second block without a window; below 8 none has one.
    if (mb < 8) {
      EXPECT_EQ(with, 0);
    } else {
      EXPECT_GT(with, 0);
    }
  }
}

#ifndef _WIN32
// A picture's luma as a binary PGM, as ffmpeg reads grey pictures.
std::vector<std::uint8_t> LumaPgm(const Bitmap& p) {
  const std::string head = "P5\n" + std::to_string(p.Width()) + " " +
                           std::to_string(p.Height()) + "\n255\n";
  std::vector<std::uint8_t> out(head.begin(), head.end());
  for (int y = 0; y < p.Height(); ++y) {
    for (int x = 0; x < p.Width(); ++x) out.push_back(static_cast<std::uint8_t>(Luma(p, x, y)));
  }
  return out;
}
#endif

// ffmpeg's ssim filter (its plain C code: -cpuflags 0) on the lumas of three corpus pictures and
// their JPEG-coded copies: its Y figure to the six decimals it prints.
TEST(Ssim, WholePictureEqualsFfmpegs) {
#ifdef _WIN32
  GTEST_SKIP() << "ffmpeg is not there on Windows";
#else
  const std::vector<test::CorpusEntry> entries = test::CorpusEntries("png");
  if (entries.empty()) GTEST_SKIP() << "no corpus on this machine";
  test::TempDir dir;
  int compared = 0;
  for (const test::CorpusEntry& entry : entries) {
    if (compared == 3) break;
    if (entry.expect != "decode") continue;
    Bitmap a;
    try {
      a = DecodeFile(test::CorpusDir() + "/" + entry.path, FormatCode::kPng);
    } catch (const std::exception&) {
      continue;
    }
    if (a.Width() < 16 || a.Height() < 16) continue;
    SCOPED_TRACE(entry.path);
    const Bitmap b = MakeJpegReference(a, 40, JpegSampling::k420);
    test::WriteBytes(dir.File("a.pgm"), LumaPgm(a));
    test::WriteBytes(dir.File("b.pgm"), LumaPgm(b));
    const auto out = test::RunCapture(
        "ffmpeg -hide_banner -nostats -cpuflags 0 -i " + test::ShellQuote(dir.File("a.pgm")) +
        " -i " + test::ShellQuote(dir.File("b.pgm")) + " -lavfi ssim -f null - 2>&1");
    ASSERT_TRUE(out) << "ffmpeg failed";
    const std::string text(out->begin(), out->end());
    const std::size_t at = text.find("SSIM Y:");
    ASSERT_NE(at, std::string::npos) << text;
    const double theirs = std::stod(text.substr(at + 7));
    const std::optional<double> ours = WholeSsim(a, b);
    ASSERT_TRUE(ours);
    EXPECT_NEAR(*ours, theirs, 1e-5);
    ++compared;
  }
  EXPECT_EQ(compared, 3);
#endif
}

}  // namespace
}  // namespace corvale
