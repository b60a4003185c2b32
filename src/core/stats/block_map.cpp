/*
 * Turns one chosen per-block figure of a picture into grey levels. A figure is a plain index into
 * one fixed list, and the constants, the list builder and the two value pickers all depend on the
 * same order of that list. ComputeBlockFigures gathers the values through the block statistics or
 * the A/B comparison and records their finite range. MapLevels then scales those values to bytes,
 * using that range wherever the caller gives no bound.
 */
#include "core/stats/block_map.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/stats/block_stats.hpp"
#include "core/stats/compare.hpp"

namespace corvale {
namespace {

// The order matches the cases of figure % 4 in StatFigure, so reordering one without the other
// mislabels the values.
constexpr std::string_view kStatSuffixes[] = {"_mean", "_sd", "_min", "_max"};
constexpr std::string_view kStepNames[] = {"edge_step", "inner_step", "blockiness"};
constexpr std::string_view kDiffSuffixes[] = {"_sad", "_mse", "_psnr", "_maxdiff"};

// Where each kind of figure starts in the list.
constexpr int kFirstStep = kStatChannels * 4;
// With six statistic channels the steps are 24 to 26 and the differences start at 27.
constexpr int kFirstDiff = kFirstStep + 3;
constexpr int kNdiff = kFirstDiff + kCompareChannels * 4;
constexpr int kSsim = kNdiff + 1;
constexpr int kFigureCount = kSsim + 1;

// The push order must follow the kFirst constants, since position in this vector is the figure's
// index.
std::vector<MapFigure> MakeFigures() {
  std::vector<MapFigure> figures;
  for (const std::string_view c : kStatChannelNames) {
    for (const std::string_view s : kStatSuffixes) {
      figures.push_back({std::string(c) + std::string(s), false, false});
    }
  }
  for (const std::string_view s : kStepNames) figures.push_back({std::string(s), false, false});
  for (const std::string_view c : kCompareChannelNames) {
    for (const std::string_view s : kDiffSuffixes) {
      figures.push_back({std::string(c) + std::string(s), true, s == "_psnr"});
    }
  }
  figures.push_back({"ndiff", true, false});
  figures.push_back({"Y_ssim", true, false});
  return figures;
}

// Takes indices below kFirstDiff. Figure 13 gives channel 13 / 4 = 3, which is Y, and case 13 % 4
// = 1, its sd.
double StatFigure(const BlockStats& s, int figure) {
  if (figure >= kFirstStep) {
    return figure == kFirstStep       ? s.edge_step
           : figure == kFirstStep + 1 ? s.inner_step
                                      : s.blockiness;
  }
  const ChannelStats& c = s.channels[static_cast<std::size_t>(figure / 4)];
  switch (figure % 4) {
    case 0:
      return c.mean;
    case 1:
      return c.sd;
    case 2:
      return c.min;
    default:
      return c.max;
  }
}

double DiffFigure(const CompareFigures& f, int figure) {
  // ndiff and SSIM are picked off first, because the channel arithmetic below would index past the
  // last compared channel.
  if (figure == kNdiff) return static_cast<double>(f.ndiff);
  if (figure == kSsim) return f.y_ssim.value_or(std::numeric_limits<double>::quiet_NaN());
  const ChannelDiff& c = f.channels[static_cast<std::size_t>((figure - kFirstDiff) / 4)];
  switch ((figure - kFirstDiff) % 4) {
    case 0:
      return static_cast<double>(c.sad);
    case 1:
      return c.Mse();
    case 2:
      return c.Psnr();
    default:
      return c.maxdiff;
  }
}

}  // namespace

std::span<const MapFigure> MapFigures() {
  // Built on the first call and kept until the program ends, so the returned spans stay valid.
  static const std::vector<MapFigure> figures = MakeFigures();
  return figures;
}

std::optional<int> MapFigureIndex(std::string_view name) {
  const std::span<const MapFigure> figures = MapFigures();
  for (std::size_t i = 0; i < figures.size(); ++i) {
    if (figures[i].name == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

BlockFigures ComputeBlockFigures(const Bitmap& a, const Bitmap* b, int mb, int figure) {
  // Checked before the grid is made, which divides by mb.
  if (figure < 0 || figure >= kFigureCount || mb < 1) {
    throw std::logic_error("a block map needs a figure and a block size of 1 or more");
  }
  BlockFigures out;
  out.figure = figure;
  out.grid = BlockGrid::Of(a, mb);
  out.values.reserve(static_cast<std::size_t>(out.grid.columns * out.grid.rows));
  if (figure < kFirstDiff) {
    ForEachBlockStats(a, mb, [&](const BlockStats& s) {
      out.values.push_back(StatFigure(s, figure));
    });
  } else {
    if (b == nullptr) throw std::logic_error("a difference figure's map needs B");
    ForEachBlockCompare(
        a, *b, mb, [&](const CompareFigures& f) { out.values.push_back(DiffFigure(f, figure)); },
        0, -1, figure == kSsim);
  }
  // The first finite value seeds both bounds; otherwise the initial 0 would become the low of
  // values such as 5 and 7.
  bool any = false;
  for (const double v : out.values) {
    if (!std::isfinite(v)) continue;
    out.low = any ? std::min(out.low, v) : v;
    out.high = any ? std::max(out.high, v) : v;
    any = true;
  }
  return out;
}

std::uint8_t MapLevel(double value, double low, double high, bool is_psnr) {
  if (!std::isfinite(value)) return is_psnr ? 255 : 0;
  // Also catches a NaN bound, and keeps the division below from dividing by zero.
  if (!(high > low)) return 0;
  // std::round takes halves away from zero, which is up for the values that are not clamped.
  const double level = std::round(255.0 * (value - low) / (high - low));
  // Bounds from the caller may be narrower than the values: 30 between 10 and 20 gives 510,
  // clamped to 255 before the cast.
  return static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
}

std::vector<std::uint8_t> MapLevels(const BlockFigures& figures, std::optional<double> low,
                                    std::optional<double> high) {
  // Each bound falls back on its own, so a caller may fix just one.
  const double lo = low.value_or(figures.low);
  const double hi = high.value_or(figures.high);
  const bool psnr = MapFigures()[static_cast<std::size_t>(figures.figure)].is_psnr;
  std::vector<std::uint8_t> levels(figures.values.size());
  std::transform(figures.values.begin(), figures.values.end(), levels.begin(),
                 [&](double v) { return MapLevel(v, lo, hi, psnr); });
  return levels;
}

}  // namespace corvale
