#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/bitmap.hpp"
#include "core/stats/block_grid.hpp"

// Block maps: one per-block figure over the whole picture, each block drawn as one level
// 0..255 made from its figure.
namespace corvale {

// A figure a map can show: a statistic of A (block_stats.hpp) or a difference figure of A and
// B (compare.hpp), by the column name the CSV output gives it.
struct MapFigure {
  std::string name;
  bool needs_reference = false;  // a difference figure
  bool is_psnr = false;          // without a value (identical), a block is level 255
};

// Every figure in the order the inspector lists them: <c>_mean, <c>_sd, <c>_min, <c>_max for
// R, G, B, Y, Cb, Cr; edge_step, inner_step, blockiness; then <c>_sad, <c>_mse, <c>_psnr,
// <c>_maxdiff for R, G, B, Y; ndiff; Y_ssim.
std::span<const MapFigure> MapFigures();
// The index of the figure named `name` in MapFigures(), none when no figure has that name.
std::optional<int> MapFigureIndex(std::string_view name);

// One figure of every block, in raster order: the figure's double value, NaN where a block has
// none (SSIM where no window fits) and +infinity for the psnr of an identical block. `low` and
// `high` are the smallest and largest finite values (0 and 0 when no block has one).
struct BlockFigures {
  int figure = 0;
  BlockGrid grid;
  std::vector<double> values;
  double low = 0;
  double high = 0;
};

// Figure `figure` (an index into MapFigures()) of every block of mb x mb pixels (mb >= 1) of
// `a`, a difference figure against `b` (the same size; needed only for those).
BlockFigures ComputeBlockFigures(const Bitmap& a, const Bitmap* b, int mb, int figure);

// The level a block with figure value `value` shows between `low` and `high` (low <= high):
// round(255 * (value - low) / (high - low)), halves up, clamped to 0..255; 0 for every block when
// high == low. A block without a value is level 255 for a psnr figure and 0 otherwise.
std::uint8_t MapLevel(double value, double low, double high, bool is_psnr);

// Every block's level, in raster order, between the bounds given or else the figures' own.
std::vector<std::uint8_t> MapLevels(const BlockFigures& figures, std::optional<double> low,
                                    std::optional<double> high);

}  // namespace corvale
