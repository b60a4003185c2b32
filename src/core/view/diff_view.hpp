#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/image/bitmap.hpp"
#include "core/image/bitmap32.hpp"
#include "core/view/view.hpp"

// The difference views of the picture (A) and a reference picture of the same size (B).
namespace corvale {

// What the view shows: A, B, or one of the two difference pictures made from them.
enum class ShownPicture {
  kA,       // the picture
  kB,       // the reference picture
  kDiff,    // |A - B| x amplification per channel, saturating at 255
  kSigned,  // 128 + (A - B) x amplification per channel, clamped to 0..255
};

// The amplifications a difference view offers: 1, 2, 4, ... 64.
inline constexpr std::array<int, 7> kAmplifications = {1, 2, 4, 8, 16, 32, 64};
bool IsAmplification(int amp);

// One difference picture: the kind (kDiff or kSigned) and its amplification.
struct DiffMode {
  ShownPicture kind = ShownPicture::kDiff;
  int amp = 1;
};

// The value one channel of a difference picture shows for channel values a and b.
constexpr std::uint8_t DiffValue(const DiffMode& mode, int a, int b) {
  const int d = (a - b) * mode.amp;
  if (mode.kind == ShownPicture::kSigned)
    return static_cast<std::uint8_t>(std::clamp(128 + d, 0, 255));
  return static_cast<std::uint8_t>(std::min(d < 0 ? -d : d, 255));
}

// Renders the difference picture of `a` and `b` (the same size) as RenderView renders a
// picture: the same mapping of view pixels to source pixels, grey margins, grid and values
// (the levels shown, before a grid line's blend). The levels of each source row the view shows
// are made as it is rendered; no picture of the differences is made. Throws Error when the
// sizes differ or `mode` is not a difference mode with one of kAmplifications. With
// `false_colour`, |A - B| is drawn through the viridis table (false_colour.hpp), each pixel
// being the entry of the largest of its three levels; the values still show the three levels.
// 128 + (A - B) is not a grey view and stays as it is.
void RenderDiffView(const Bitmap& a, const Bitmap& b, const ViewTransform& t,
                    const GridSettings& grid, const DiffMode& mode, Bitmap32& view,
                    const ValueSettings& values = {}, bool false_colour = false);

}  // namespace corvale
