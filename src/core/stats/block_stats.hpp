#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/image/bitmap.hpp"

// The inspector's figures: per-channel statistics of one macroblock and how much its
// edges step compared with its inside. Macroblocks are the squares of mb x mb pixels the
// MBx/MBy/MBn read-outs count, cut by the image's right and bottom edges.
namespace corvale {

// A pixel's Y, Cb and Cr as a baseline JPEG encoder computes them: libjpeg's fixed-point
// conversion with 16 fraction bits (coefficients rounded to 1/65536, the result truncated after
// adding one half, Cb and Cr offset by 128). Every result lies in 0..255.
struct YCbCr {
  std::uint8_t y;
  std::uint8_t cb;
  std::uint8_t cr;
  friend bool operator==(const YCbCr&, const YCbCr&) = default;
};

namespace ycc {
inline constexpr int kScaleBits = 16;
inline constexpr std::int32_t kOneHalf = std::int32_t{1} << (kScaleBits - 1);
inline constexpr std::int32_t kCbCrOffset = std::int32_t{128} << kScaleBits;
// FIX(x) = (int)(x * 65536 + 0.5) of the conversion's coefficients.
inline constexpr std::int32_t kYR = 19595;    // 0.29900
inline constexpr std::int32_t kYG = 38470;    // 0.58700
inline constexpr std::int32_t kYB = 7471;     // 0.11400
inline constexpr std::int32_t kCbR = 11059;   // 0.16874 (subtracted)
inline constexpr std::int32_t kCbG = 21709;   // 0.33126 (subtracted)
inline constexpr std::int32_t kHalf = 32768;  // 0.50000
inline constexpr std::int32_t kCrG = 27439;   // 0.41869 (subtracted)
inline constexpr std::int32_t kCrB = 5329;    // 0.08131 (subtracted)
}  // namespace ycc

// The JPEG luma Y alone, as RgbToYCbCr computes it; the loops over rows use this one
// expression.
constexpr std::int32_t JpegLuma(std::int32_t r, std::int32_t g, std::int32_t b) {
  using namespace ycc;
  return (kYR * r + kYG * g + kYB * b + kOneHalf) >> kScaleBits;
}

constexpr YCbCr RgbToYCbCr(int r, int g, int b) {
  using namespace ycc;
  const std::int32_t y = JpegLuma(r, g, b);
  const std::int32_t cb =
      (-kCbR * r - kCbG * g + kHalf * b + kCbCrOffset + kOneHalf - 1) >> kScaleBits;
  const std::int32_t cr =
      (kHalf * r - kCrG * g - kCrB * b + kCbCrOffset + kOneHalf - 1) >> kScaleBits;
  return {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cb),
          static_cast<std::uint8_t>(cr)};
}

// The channels the statistics cover, in the order they are listed.
enum class StatChannel { kR, kG, kB, kY, kCb, kCr };
inline constexpr int kStatChannels = 6;
inline constexpr std::array<std::string_view, kStatChannels> kStatChannelNames = {"R", "G",  "B",
                                                                                  "Y", "Cb", "Cr"};

// One channel over a block's n pixels: mean = sum / n, sd (population) = sqrt(n * sum of
// squares - sum^2) / n with the integer under the root formed exactly, min and max.
struct ChannelStats {
  double mean = 0;
  double sd = 0;
  int min = 0;
  int max = 0;
};

// a * b - c * c as a double rounded to nearest, the difference formed exactly; it must not be
// negative (n * sum of squares - sum^2 never is). The sd above is sqrt(ExactDifference(n,
// sum of squares, sum)) / n.
double ExactDifference(std::uint64_t a, std::uint64_t b, std::uint64_t c);

// The figures of one macroblock.
struct BlockStats {
  std::int64_t mbx = 0;  // block column
  std::int64_t mby = 0;  // block row
  std::int64_t mbn = 0;  // mby * columns + mbx, as the MBn read-out counts
  int x = 0;             // top-left pixel
  int y = 0;
  int width = 0;  // pixels, less than mb where the image's edge cuts the block
  int height = 0;
  std::array<ChannelStats, kStatChannels> channels{};
  // The mean |difference of Y| over the 4-neighbour pixel pairs with one pixel in the block and
  // one outside it (inside the image), and over the pairs with both in it; 0 without pairs.
  double edge_step = 0;
  double inner_step = 0;
  // (edge_step + 1) / (inner_step + 1): above 1 where the block's borders step more than its
  // inside does.
  double blockiness = 0;
};

// The figures of block (mbx, mby) for blocks of mb x mb pixels (mb >= 1, the block inside the
// image).
BlockStats ComputeBlockStats(const Bitmap& image, int mb, std::int64_t mbx, std::int64_t mby);

// The figures of the block holding source pixel (sx, sy); none when mb < 1 or the pixel lies
// outside the image, where the block read-outs show N/A.
std::optional<BlockStats> BlockStatsAt(const Bitmap& image, int mb, std::int64_t sx,
                                       std::int64_t sy);

// Every block of the image (mb >= 1) in raster order, computed in one pass over the rows.
void ForEachBlockStats(const Bitmap& image, int mb,
                       const std::function<void(const BlockStats&)>& visit);

// The column names, comma-separated, without a line end: mbx,mby,mbn,x,y,width,height, then
// <c>_mean,<c>_sd,<c>_min,<c>_max for each channel, then edge_step,inner_step,blockiness.
std::string BlockStatsHeader(char separator = ',');

// Appends one block's figures in the header's order, separated by `separator`, without a line
// end. Integers are plain decimal; every other figure is printf's "%.3f" of its double (the
// exact value rounded to three decimals, halves to even), independent of the locale.
void AppendBlockStatsRow(std::string& out, const BlockStats& stats, char separator = ',');

// Where CSV text goes as it is made: pieces of kCsvPieceBytes or more (the last may be
// shorter), each ending after a line end, so that the text of a large image is never held.
using CsvOut = std::function<void(std::string_view piece)>;
inline constexpr std::size_t kCsvPieceBytes = std::size_t{64} << 10;

// The whole image's figures as CSV, to `out`: the header, then one row per block in raster
// order, each line ended by "\n".
void WriteBlockStatsCsv(const Bitmap& image, int mb, const CsvOut& out);

// printf's "%.3f" of a finite value, appended to `out`.
void AppendFixed3(std::string& out, double value);

}  // namespace corvale
