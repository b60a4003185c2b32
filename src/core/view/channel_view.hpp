#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "core/image/bitmap.hpp"
#include "core/image/bitmap32.hpp"
#include "core/image/size.hpp"
#include "core/stats/block_grid.hpp"
#include "core/stats/block_stats.hpp"
#include "core/view/view.hpp"

// Views of one channel of a picture as grey, block maps, and false colour: grey levels drawn through the
// viridis table (false_colour.hpp) instead.
namespace corvale {

// The channel a view shows: every channel (the picture itself), or one of R, G, B, or Y, Cb, Cr
// as RgbToYCbCr computes them; or instead a block map of one per-block figure (block_map.hpp).
enum class ViewChannel { kAll, kR, kG, kB, kY, kCb, kCr, kMap };

// The level channel `c` (not kAll) has in a pixel of the given R, G and B.
constexpr std::uint8_t ChannelLevel(ViewChannel c, int r, int g, int b) {
  switch (c) {
    case ViewChannel::kR:
      return static_cast<std::uint8_t>(r);
    case ViewChannel::kG:
      return static_cast<std::uint8_t>(g);
    case ViewChannel::kB:
      return static_cast<std::uint8_t>(b);
    case ViewChannel::kY:
      return RgbToYCbCr(r, g, b).y;
    case ViewChannel::kCb:
      return RgbToYCbCr(r, g, b).cb;
    case ViewChannel::kCr:
      return RgbToYCbCr(r, g, b).cr;
    case ViewChannel::kAll:
    case ViewChannel::kMap:
      break;
  }
  return 0;
}

// Renders channel `c` of `picture` as RenderView renders a picture (the same mapping of view
// pixels to source pixels, grey margins and grid blend), each pixel being (v, v, v) for its
// level v, or with `false_colour` entry v of the viridis table. Values of the pixels show v on
// one line. kAll renders the picture itself (false colour does not apply to it).
void RenderChannelView(const Bitmap& picture, ViewChannel c, const ViewTransform& t,
                       const GridSettings& grid, Bitmap32& view, const ValueSettings& values = {},
                       bool false_colour = false);

// Renders a block map of a picture of `picture` pixels as RenderView renders a picture: every
// pixel of block (bx, by) of `blocks` shows level levels[by * columns + bx] (block_map.hpp), as
// grey or with `false_colour` through the viridis table; values of the pixels show the level on
// one line.
void RenderBlockMap(std::span<const std::uint8_t> levels, const BlockGrid& blocks, Size picture,
                    const ViewTransform& t, const GridSettings& grid, Bitmap32& view,
                    const ValueSettings& values = {}, bool false_colour = false);

}  // namespace corvale
