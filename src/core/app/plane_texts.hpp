#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/image/planes.hpp"
#include "core/stats/plane_stats.hpp"

// The texts of a picture's own sample planes: a sample's value at the planes' bit depth, the
// fields the probe lines gain, and the inspector's lines of samples and figures.
namespace corvale {

// A sample in decimal, or in upper-case hexadecimal of as many digits as the bit depth needs
// (8 bits: 2, 10 to 12: 3, 16: 4).
std::string PlaneValueText(int value, int bits, bool hex);
// A signed difference likewise, with a '-' in front of a negative one.
std::string SignedPlaneText(int value, int bits, bool hex);

// Each plane's sample under pixel (x, y) as tab-separated fields " y:N", " u:N", " v:N" (or
// " r:", " g:", " b:"), each N/A outside the picture; with `prefix` "d" and a reference, the
// signed differences " dy:N" ...
std::string PlaneSampleFields(const SamplePlanes& planes, std::int64_t x, std::int64_t y,
                              bool hex);
std::string PlaneDifferenceFields(const SamplePlanes& planes, const SamplePlanes& reference,
                                  std::int64_t x, std::int64_t y, bool hex);

// The CSV columns the planes add: <p>_mean,<p>_sd,<p>_min,<p>_max per plane, then with a
// reference <p>_sad,<p>_mse,<p>_psnr,<p>_maxdiff per plane (leading separators included).
std::string PlaneStatsHeader(const SamplePlanes& planes, bool with_reference, char separator);
// A block's values of those columns (leading separators included): figures as "%.3f", an
// infinite psnr as "inf".
std::string PlaneStatsRow(const SamplePlanes& planes, const SamplePlanes* reference,
                          const PixelBlock& block, char separator);
// The whole frame's differences as name=value pairs: " y_sad=… y_mse=… y_psnr=… y_maxdiff=…".
std::string PlaneCompareLine(const SamplePlanes& planes,
                             const std::vector<PlaneDifference>& whole);

// The inspector's lines for the probed pixel and its block (none before a probe or without a
// block): the samples, each plane's statistics over the block, and with a reference its
// samples, their differences and each plane's differences over the block and the whole frame.
std::string PlaneInspectorText(const SamplePlanes& planes, const SamplePlanes* reference,
                               const std::vector<PlaneDifference>* whole,
                               std::optional<std::array<std::int64_t, 2>> probe,
                               std::optional<PixelBlock> block, bool hex);

}  // namespace corvale
