#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/bitmap.hpp"
#include "core/stats/block_grid.hpp"
#include "core/stats/block_stats.hpp"

// Comparing the picture (A) with a reference picture of the same size (B): the values of one
// pixel in both, and per-channel difference figures of a macroblock or of the whole picture.
namespace corvale {

// Source pixel (sx, sy) in both pictures: R, G, B of each and A - B per channel; none outside
// the picture.
struct PixelCompare {
  std::array<int, 3> a{};     // R, G, B
  std::array<int, 3> b{};     // R, G, B
  std::array<int, 3> diff{};  // a - b, -255..255
  friend bool operator==(const PixelCompare&, const PixelCompare&) = default;
};
std::optional<PixelCompare> ComparePixel(const Bitmap& a, const Bitmap& b, std::int64_t sx,
                                         std::int64_t sy);

// A signed channel difference as text: decimal ("-3", "0", "12"), or a sign and two upper-case
// hexadecimal digits ("-03", "00", "0C").
std::string SignedText(int value, bool hex);

// The channels the difference figures cover, in the order they are listed; Y is the JPEG luma
// of RgbToYCbCr.
inline constexpr int kCompareChannels = 4;
inline constexpr std::array<std::string_view, kCompareChannels> kCompareChannelNames = {"R", "G",
                                                                                        "B", "Y"};

// One channel over n pixel pairs: sad = sum |a - b|, mse = (double)(sum (a - b)^2) / n,
// psnr = 10 log10(65025 / mse) in dB (infinite when the channel is identical), maxdiff =
// max |a - b|. mse and psnr are worked out when asked for: a pass over many blocks that only
// looks at the sums spends nothing on them.
struct ChannelDiff {
  std::uint64_t pixels = 0;  // n
  std::uint64_t sad = 0;
  std::uint64_t ssd = 0;  // sum of (a - b)^2
  int maxdiff = 0;
  double Mse() const;
  double Psnr() const;
};

// The difference figures of a macroblock, or of the whole picture as one block.
struct CompareFigures {
  std::int64_t mbx = 0;  // block column, row and number as the MB read-outs count them
  std::int64_t mby = 0;
  std::int64_t mbn = 0;
  int x = 0;  // top-left pixel and size
  int y = 0;
  int width = 0;
  int height = 0;
  std::array<ChannelDiff, kCompareChannels> channels{};
  std::uint64_t ndiff = 0;  // pixels where any of R, G, B differs
  // SSIM of the lumas (ssim.hpp): the mean over the windows wholly inside the block; none when
  // no window fits, or when the figures were made without it.
  std::optional<double> y_ssim;
};

// The figures of block (mbx, mby) of mb x mb pixels (mb >= 1, the block inside the picture),
// computed pixel by pixel. The pictures must have the same size.
CompareFigures CompareBlock(const Bitmap& a, const Bitmap& b, int mb, std::int64_t mbx,
                            std::int64_t mby);
// The figures of the block holding source pixel (sx, sy); none when mb < 1 or the pixel lies
// outside the picture.
std::optional<CompareFigures> CompareBlockAt(const Bitmap& a, const Bitmap& b, int mb,
                                             std::int64_t sx, std::int64_t sy);
// The whole picture as one block: one pass over the rows.
CompareFigures ComparePictures(const Bitmap& a, const Bitmap& b);
// The blocks of block rows [first_row, end_row) in raster order (end_row < 0: to the last),
// computed in one pass over those rows; with their SSIM when `with_ssim`.
void ForEachBlockCompare(const Bitmap& a, const Bitmap& b, int mb,
                         const std::function<void(const CompareFigures&)>& visit,
                         std::int64_t first_row = 0, std::int64_t end_row = -1,
                         bool with_ssim = false);

// The figures' column names: <c>_sad,<c>_mse,<c>_psnr,<c>_maxdiff for R, G, B, Y, then ndiff
// and Y_ssim.
std::string CompareHeader(char separator = ',');
// Appends the figures in the header's order: integers in decimal, mse, psnr and Y_ssim as
// printf's "%.3f", an infinite psnr as "inf", no SSIM as "N/A".
void AppendCompareFigures(std::string& out, const CompareFigures& f, char separator = ',');
// The figures as name=value pairs separated by blanks: "R_sad=0 R_mse=0.000 ... ndiff=0
// Y_ssim=1.000000" (Y_ssim with six decimals).
std::string CompareLine(const CompareFigures& f);
// Whether the two pictures' figures say they are identical.
inline bool Identical(const CompareFigures& f) { return f.ndiff == 0; }

// The block statistics of `a` (WriteBlockStatsCsv's columns) with the figures against `b`
// appended to every row, as CSV text to `out`.
void WriteBlockStatsCsvWithReference(const Bitmap& a, const Bitmap& b, int mb, const CsvOut& out);

// Which figure decides that a block differs: the figure of `channel` (0..3 as
// kCompareChannelNames; ndiff and ssim have none) above `threshold`, or for psnr and ssim below
// it (a block without an SSIM never differs by it). The default is any differing pixel:
// ndiff > 0.
enum class CompareFigure { kSad, kMse, kPsnr, kMaxdiff, kNdiff, kSsim };
struct BlockCriterion {
  CompareFigure figure = CompareFigure::kNdiff;
  int channel = 0;
  double threshold = 0;
  friend bool operator==(const BlockCriterion&, const BlockCriterion&) = default;
};
bool Differs(const CompareFigures& f, const BlockCriterion& criterion);

// Which blocks of mb x mb pixels differ, by block number (MBn), and how many do.
struct DifferingBlocks {
  int mb = 0;
  BlockCriterion criterion;
  std::vector<bool> marks;  // one per block, in raster order
  std::int64_t count = 0;
};
DifferingBlocks FindDifferingBlocks(const Bitmap& a, const Bitmap& b, int mb,
                                    const BlockCriterion& criterion = {});
// The next differing block after block `from` in raster order (before it when `backwards`),
// wrapping around past the last (first) block; from none, the first (last) differing block.
// Block `from` itself comes last, so with one differing block every step finds it. None when
// no block differs.
std::optional<std::int64_t> NextDifferingBlock(const DifferingBlocks& blocks,
                                               std::optional<std::int64_t> from, bool backwards);
// The place of differing block `block` among the differing blocks, counting from 1.
std::int64_t DifferingBlockRank(const DifferingBlocks& blocks, std::int64_t block);

}  // namespace corvale
