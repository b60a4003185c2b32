#pragma once

#include <cstddef>
#include <cstdint>

#include "core/image/page_memory.hpp"

namespace corvale {

// A 32-bit picture as window systems paint it: Height() rows of Width() pixels, each pixel a
// little-endian word 0xFFRRGGBB (the bytes blue, green, red, 255), rows top-down and exactly
// 4 * Width() bytes apart. The view is rendered into one of these, so that painting it needs
// no conversion (Qt's RGB32, a Windows 32-bit DIB section).
class Bitmap32 {
 public:
  Bitmap32() = default;
  Bitmap32(const Bitmap32&) = delete;
  Bitmap32& operator=(const Bitmap32&) = delete;
  Bitmap32(Bitmap32&&) noexcept = default;
  Bitmap32& operator=(Bitmap32&&) noexcept = default;

  // Gives the picture a size; its pixels are then undefined. The memory is kept when the new
  // size fits in it, so that zoom steps do not allocate and fault in a new buffer each time.
  void Resize(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  std::size_t Stride() const { return 4 * static_cast<std::size_t>(width_); }
  std::uint32_t* Row(int y) { return Pixels() + static_cast<std::size_t>(y) * width_; }
  const std::uint32_t* Row(int y) const { return Pixels() + static_cast<std::size_t>(y) * width_; }
  const std::uint8_t* Bytes() const { return data_.get(); }

 private:
  int width_ = 0;
  int height_ = 0;
  std::size_t capacity_ = 0;  // pixels
  PageBuffer data_;

  std::uint32_t* Pixels() { return reinterpret_cast<std::uint32_t*>(data_.get()); }
  const std::uint32_t* Pixels() const {
    return reinterpret_cast<const std::uint32_t*>(data_.get());
  }
};

}  // namespace corvale
