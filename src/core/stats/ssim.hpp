#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/image/bitmap.hpp"
#include "core/stats/block_grid.hpp"

// Structural similarity (SSIM) of the lumas of two pictures of the same size, as x264 and
// ffmpeg's ssim filter compute it, so that the figures compare with the ones users already have.
//
// The luma is the JPEG luma of RgbToYCbCr. A window is 8 x 8 pixels whose top-left corner lies
// at x and y multiples of 4. For a window with the sums s1 = Σa, s2 = Σb, ss = Σa² + Σb² and
// s12 = Σab over its 64 pixels:
//   vars = 64·ss − s1² − s2², covar = 64·s12 − s1·s2,
//   SSIM = (2·s1·s2 + c1)(2·covar + c2) / ((s1² + s2² + c1)(vars + c2)),
// c1 = (int)(0.01²·255²·64 + 0.5), c2 = (int)(0.03²·255²·64·63 + 0.5), the sums exact integers
// and the rest evaluated in double.
namespace corvale {

inline constexpr int kSsimWindow = 8;  // pixels across and down
inline constexpr int kSsimStep = 4;    // between the windows' corners

// The SSIM of one window from its sums.
double WindowSsim(std::int64_t s1, std::int64_t s2, std::int64_t ss, std::int64_t s12);

// The mean SSIM of the windows lying wholly inside the rectangle (x0, y0, width, height) of
// the pictures (cut to the pictures); none when no window fits in it. The whole picture's SSIM
// is that of the rectangle covering it.
std::optional<double> RegionSsim(const Bitmap& a, const Bitmap& b, int x0, int y0, int width,
                                 int height);
std::optional<double> WholeSsim(const Bitmap& a, const Bitmap& b);

// Each block's SSIM in block row `by` of the grid (grid.columns values into `out`): the mean
// over the windows lying wholly inside the block, none for a block in which no window fits
// (any block of MB < 8, blocks the windows' grid of multiples of 4 does not fill, a cut edge
// block). The pictures' rows of that block row are read once.
void BlockRowSsim(const Bitmap& a, const Bitmap& b, const BlockGrid& grid, std::int64_t by,
                  std::span<std::optional<double>> out);

}  // namespace corvale
