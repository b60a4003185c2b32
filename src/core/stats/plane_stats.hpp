#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/image/planes.hpp"
#include "core/stats/block_stats.hpp"

// The figures of a picture's own sample planes: per plane, over the samples a block of pixels
// covers at that plane's resolution, and the differences from a reference's planes.
namespace corvale {

// A block of pixels: columns x .. x + width - 1, rows y .. y + height - 1 of the picture.
struct PixelBlock {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The samples of one plane a block covers: columns x0 .. x1 - 1, rows y0 .. y1 - 1. For a plane
// subsampled by (sx, sy) these are columns x >> sx .. (x + width - 1) >> sx, rows likewise.
struct SampleSpan {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  std::uint64_t Count() const {
    return static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(y1 - y0);
  }
};

// The span of plane i for a block, the block first cut to the picture. Throws
// std::invalid_argument when nothing of the block lies inside the picture.
SampleSpan PlaneSpan(const SamplePlanes& planes, std::size_t i, const PixelBlock& block);

// Each plane's mean, sd, min and max over the samples the block covers, in plane order, by the
// block statistics' definitions (mean = sum / n, sd = sqrt(n * sum of squares - sum^2) / n with
// the integer under the root formed exactly).
std::vector<ChannelStats> PlaneBlockStats(const SamplePlanes& planes, const PixelBlock& block);

// How a plane differs from the reference's over n samples: sad = sum |a - b|, mse = sum of
// (a - b)^2 / n (the integer sum rounded once to a double, then divided), psnr =
// 10 log10((2^bits - 1)^2 / mse) (+infinity when mse is 0), maxdiff = max |a - b|.
struct PlaneDifference {
  std::uint64_t sad = 0;
  double mse = 0;
  double psnr = 0;
  int maxdiff = 0;
};

// The differences per plane, in plane order, of planes and reference of the same layout
// (SamplePlanes::SameLayout; std::invalid_argument otherwise): over the samples the block covers,
// or over whole planes.
std::vector<PlaneDifference> PlaneBlockDifferences(const SamplePlanes& planes,
                                                   const SamplePlanes& reference,
                                                   const PixelBlock& block);
std::vector<PlaneDifference> PlaneDifferences(const SamplePlanes& planes,
                                              const SamplePlanes& reference);

}  // namespace corvale
