/*
 * Checks picture sizes and gives 24-bit bitmaps their memory, copies and comparison. A new bitmap
 * with two nonzero sides passes the size check, then takes one block holding its rows and a slack
 * tail. Padding and slack start at zero and copies carry the whole block, so equality can compare
 * raw bytes without stepping over row ends.
 */
#include "core/image/bitmap.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "core/base/error.hpp"

namespace corvale {

void CheckImageSize(std::int64_t width, std::int64_t height, std::uint64_t max_pixels) {
  if (width < 1 || height < 1) {
    throw ImageError("the image size " + std::to_string(width) + "x" + std::to_string(height) +
                     " is invalid");
  }
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels <= max_pixels) return;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // The 32-bit build's own bound says so: the 64-bit build would take the picture. Above both
  // bounds the message is the same on both builds.
  const bool address_space_bound = k32BitBuild && max_pixels == kMaxPixels;
  // In a 32-bit build, 20000x10000 is 200,000,000 pixels, between 2^27 and 2^28, and gets this
  // message.
  if (address_space_bound && pixels <= kMaxPixels64) {
    throw ImageError("the image size " + size + " is too large for the 32-bit build, which accepts up to " +
                     std::to_string(kMaxPixels32) + " pixels (the 64-bit build up to " +
                     std::to_string(kMaxPixels64) + ")");
  }
  throw ImageError("the image size " + size + " is larger than the " +
                   std::to_string(address_space_bound ? kMaxPixels64 : max_pixels) +
                   " pixels this viewer accepts");
}

Bitmap::Bitmap(int width, int height, Init init) {
  if (width < 0 || height < 0) {
    throw ImageError("a bitmap cannot have a negative size");
  }
  // The check rejects a zero side, yet an empty bitmap is allowed here: 5x0 keeps stride 16 and
  // owns only slack.
  if (width != 0 && height != 0) {
    CheckImageSize(width, height);
  }
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width);
  size_ = stride_ * static_cast<std::size_t>(height);
  // Large bitmaps come from fresh system pages, which are zero already.
  PageBlock block = AllocatePages(size_ + kSlackBytes);
  data_ = std::move(block.data);
  if (block.zeroed) return;
  if (init == Init::kZero) {
    std::memset(data_.get(), 0, size_ + kSlackBytes);
  } else {
    // At width 5 the pixels take 15 bytes of a 16-byte stride, so one byte is cleared per row.
    const std::size_t pixels = 3 * static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) std::memset(Row(y) + pixels, 0, stride_ - pixels);
    std::memset(data_.get() + size_, 0, kSlackBytes);
  }
}

Bitmap::Bitmap(const Bitmap& other)
    : width_(other.width_),
      height_(other.height_),
      stride_(other.stride_),
      size_(other.size_),
      data_(other.data_ ? AllocatePages(other.size_ + kSlackBytes).data : nullptr) {
  if (data_) std::memcpy(data_.get(), other.data_.get(), size_ + kSlackBytes);
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
  // The copy is finished before the move, so a failed allocation leaves this bitmap unchanged.
  if (this != &other) *this = Bitmap(other);
  return *this;
}

bool operator==(const Bitmap& a, const Bitmap& b) {
  // Equal widths imply equal strides; size 0 skips memcmp, as a default bitmap has no block.
  return a.width_ == b.width_ && a.height_ == b.height_ &&
         (a.size_ == 0 || std::memcmp(a.data_.get(), b.data_.get(), a.size_) == 0);
}

}  // namespace corvale
