/*
 * Checks image sizes and makes zero-filled bitmaps. The constructor checks the size before it
 * allocates, so a picture over the pixel limit throws ImageError without its memory being
 * requested.
 */
#include "core/bitmap.hpp"

#include <string>

#include "core/error.hpp"

namespace corvale {

void CheckImageSize(std::int64_t width, std::int64_t height, std::uint64_t max_pixels) {
  if (width < 1 || height < 1) {
    throw ImageError("the image size " + std::to_string(width) + "x" + std::to_string(height) +
                     " is invalid");
  }
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > max_pixels) {
    throw ImageError("the image size " + std::to_string(width) + "x" + std::to_string(height) +
                     " is larger than the " + std::to_string(max_pixels) +
                     " pixels this viewer accepts");
  }
}

Bitmap::Bitmap(int width, int height) {
  if (width < 0 || height < 0) {
    throw ImageError("a bitmap cannot have a negative size");
  }
  // A width or height of 0 makes an empty bitmap, which CheckImageSize would refuse as invalid.
  if (width != 0 && height != 0) {
    CheckImageSize(width, height);
  }
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width);
  // Each row takes stride_ bytes, so 0 rows allocate nothing.
  data_.assign(stride_ * static_cast<std::size_t>(height), 0);
}

}  // namespace corvale
