#include "core/image/bitmap32.hpp"

#include <algorithm>

#include "core/image/bitmap.hpp"

namespace corvale {

void Bitmap32::Resize(int width, int height) {
  if (width <= 0 || height <= 0) {
    // A view with no pixels (at a tiny zoom or screen) still has its other side.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    return;
  }
  CheckImageSize(width, height);
  // A few spare pixels let row loops read or write whole vectors at the end.
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixels + 4 > capacity_) {
    data_.reset();
    data_ = AllocatePages(4 * (pixels + 4)).data;
    capacity_ = pixels + 4;
  }
  width_ = width;
  height_ = height;
}

}  // namespace corvale
