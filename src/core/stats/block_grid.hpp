#pragma once

#include <cstdint>

#include "core/image/bitmap.hpp"
#include "core/image/size.hpp"

namespace corvale {

// The macroblock grid over an image: squares of mb x mb pixels from the top-left corner, the
// last column and row cut by the image's right and bottom edges. columns = (mb + width - 1) div
// mb and rows likewise, division truncating toward zero (as the MBn read-out counts, also for
// the negative sizes it accepts); mb != 0.
struct BlockGrid {
  int mb = 0;
  std::int64_t columns = 0;
  std::int64_t rows = 0;

  static constexpr BlockGrid Of(Size image, int mb) {
    return {mb, (std::int64_t{mb} + image.width - 1) / mb,
            (std::int64_t{mb} + image.height - 1) / mb};
  }
  static BlockGrid Of(const Bitmap& image, int mb) {
    return Of(Size{image.Width(), image.Height()}, mb);
  }
  // The MBn read-out of block (mbx, mby): blocks numbered in raster order.
  constexpr std::int64_t Number(std::int64_t mbx, std::int64_t mby) const {
    return mby * columns + mbx;
  }
  friend bool operator==(const BlockGrid&, const BlockGrid&) = default;
};

}  // namespace corvale
