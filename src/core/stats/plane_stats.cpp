/*
 * Works on a picture's sample planes at their own resolution, giving mean, deviation and range per
 * plane, or error figures against a reference. PlaneSpan turns a block of pixels into a range of
 * samples for one plane, and the loops then walk that range row by row. The comparing functions
 * check first that both pictures share a layout, so one span and one bit depth serve both.
 */
#include "core/stats/plane_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvale {
namespace {

PlaneDifference Difference(const SamplePlane& a, const SamplePlane& b, const SampleSpan& span,
                           int bit_depth) {
  std::uint64_t sad = 0, squares = 0;
  int maxdiff = 0;
  for (int y = span.y0; y < span.y1; ++y) {
    const std::uint16_t* pa = a.Row(y);
    const std::uint16_t* pb = b.Row(y);
    std::uint64_t row_sad = 0, row_squares = 0;
    int row_max = 0;
    for (int x = span.x0; x < span.x1; ++x) {
      const int d = std::abs(static_cast<int>(pa[x]) - static_cast<int>(pb[x]));
      row_sad += static_cast<std::uint64_t>(d);
      // The product is formed unsigned because a 16-bit difference can reach 65535, whose square
      // 4294836225 fits 32 unsigned bits but not an int.
      row_squares +=
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(d) * static_cast<std::uint32_t>(d));
      row_max = std::max(row_max, d);
    }
    sad += row_sad;
    squares += row_squares;
    maxdiff = std::max(maxdiff, row_max);
  }
  PlaneDifference out;
  out.sad = sad;
  out.maxdiff = maxdiff;
  out.mse = static_cast<double>(squares) / static_cast<double>(span.Count());
  // The largest sample value at this depth: 255 for 8 bits, 1023 for 10.
  const double peak = static_cast<double>((1 << bit_depth) - 1);
  // Equality is decided on the integer sum, which also keeps a zero mse out of the division.
  out.psnr = squares == 0 ? std::numeric_limits<double>::infinity()
                          : 10 * std::log10(peak * peak / out.mse);
  return out;
}

void CheckComparable(const SamplePlanes& planes, const SamplePlanes& reference) {
  if (!planes.SameLayout(reference)) {
    throw std::invalid_argument("the reference's planes differ in size, layout or bit depth");
  }
}

}  // namespace

SampleSpan PlaneSpan(const SamplePlanes& planes, std::size_t i, const PixelBlock& block) {
  const std::int64_t x0 = std::max<std::int64_t>(block.x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(block.y, 0);
  // Added in 64 bits, so a block reaching far past the edge cannot overflow before it is cut.
  const std::int64_t x1 =
      std::min<std::int64_t>(std::int64_t{block.x} + block.width, planes.Width());
  const std::int64_t y1 =
      std::min<std::int64_t>(std::int64_t{block.y} + block.height, planes.Height());
  if (i >= planes.planes.size() || x0 >= x1 || y0 >= y1) {
    throw std::invalid_argument("the block lies outside the picture's planes");
  }
  // The last pixel is shifted, not the end, so partly covered samples count. With a shift of 1,
  // pixels 5 to 6 give samples 2 to 3, and a sample on a block border belongs to both neighbours.
  const int sx = planes.ShiftX(i), sy = planes.ShiftY(i);
  return {static_cast<int>(x0 >> sx), static_cast<int>(y0 >> sy),
          static_cast<int>(((x1 - 1) >> sx) + 1), static_cast<int>(((y1 - 1) >> sy) + 1)};
}

std::vector<ChannelStats> PlaneBlockStats(const SamplePlanes& planes, const PixelBlock& block) {
  std::vector<ChannelStats> out;
  out.reserve(planes.planes.size());
  for (std::size_t i = 0; i < planes.planes.size(); ++i) {
    const SampleSpan span = PlaneSpan(planes, i, block);
    const SamplePlane& plane = planes.planes[i];
    std::uint64_t sum = 0, squares = 0;
    // Both start at the far end, so the first sample replaces min; a span from PlaneSpan is never
    // empty.
    int min = std::numeric_limits<int>::max(), max = 0;
    for (int y = span.y0; y < span.y1; ++y) {
      const std::uint16_t* p = plane.Row(y);
      for (int x = span.x0; x < span.x1; ++x) {
        const std::uint32_t v = p[x];
        sum += v;
        squares += static_cast<std::uint64_t>(v * v);
        min = std::min(min, static_cast<int>(v));
        max = std::max(max, static_cast<int>(v));
      }
    }
    const std::uint64_t n = span.Count();
    const double nd = static_cast<double>(n);
    // Samples 1 and 3 give n = 2, sum 4 and squares 10, so sd = sqrt(20 - 16) / 2 = 1.
    out.push_back({static_cast<double>(sum) / nd, std::sqrt(ExactDifference(n, squares, sum)) / nd,
                   min, max});
  }
  return out;
}

std::vector<PlaneDifference> PlaneBlockDifferences(const SamplePlanes& planes,
                                                   const SamplePlanes& reference,
                                                   const PixelBlock& block) {
  CheckComparable(planes, reference);
  std::vector<PlaneDifference> out;
  for (std::size_t i = 0; i < planes.planes.size(); ++i) {
    out.push_back(Difference(planes.planes[i], reference.planes[i], PlaneSpan(planes, i, block),
                             planes.bit_depth));
  }
  return out;
}

std::vector<PlaneDifference> PlaneDifferences(const SamplePlanes& planes,
                                              const SamplePlanes& reference) {
  CheckComparable(planes, reference);
  std::vector<PlaneDifference> out;
  for (std::size_t i = 0; i < planes.planes.size(); ++i) {
    const SamplePlane& p = planes.planes[i];
    // Takes the plane's own size as the span, so no block is cut or rounded.
    out.push_back(Difference(p, reference.planes[i], {0, 0, p.width, p.height}, planes.bit_depth));
  }
  return out;
}

}  // namespace corvale
