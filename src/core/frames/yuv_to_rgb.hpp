#pragma once

#include "core/image/bitmap.hpp"
#include "core/image/planes.hpp"

namespace corvale {

// The matrix that turns Y'PbPr into R'G'B': its Kr and Kb.
enum class YuvMatrix {
  kBt601,  // Kr 0.299, Kb 0.114
  kBt709,  // Kr 0.2126, Kb 0.0722
};

// The picture shown for YUV or grey samples of n bits, with k = 2^(n-8):
//   limited range: Y' = (Y - 16k) / (219k), Pb = (U - 128k) / (224k), Pr = (V - 128k) / (224k);
//   full range:    Y' = Y / (2^n - 1),      Pb = (U - 2^(n-1)) / (2^n - 1), Pr likewise;
//   R = Y' + 2(1 - Kr) Pr,  B = Y' + 2(1 - Kb) Pb,  G = (Y' - Kr R - Kb B) / (1 - Kr - Kb);
// each channel shown as clamp(floor(255 v + 0.5), 0, 255). Pixel (x, y) takes the chroma sample
// (x >> shift_x, y >> shift_y). Grey: R = G = B from Y'. The sums are formed in double from
// per-sample terms, so a value within about 1e-12 of a rounding boundary may round either way.
//
// `out` takes the planes' size (its memory is kept when the size stays the same) and every pixel
// is written. Throws std::invalid_argument for RGB planes, which are shown as decoded.
void ConvertYuvToRgb(const SamplePlanes& planes, YuvMatrix matrix, bool full_range, Bitmap& out);
Bitmap ConvertYuvToRgb(const SamplePlanes& planes, YuvMatrix matrix, bool full_range);

}  // namespace corvale
