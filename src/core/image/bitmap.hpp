#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/image/page_memory.hpp"

namespace corvale {

// Largest image the core accepts: 2^28 pixels (268,435,456; 768 MiB at 24 bits a pixel).
// Decoders check a file's declared size against a limit before allocating anything.
//
// A 32-bit program has 4 GiB of addresses at most (large-address-aware on 64-bit Windows; 3 GiB
// or 2 GiB on 32-bit Windows), shared with its code, heaps and the system's own mappings. There
// an image must fit several times over in blocks of one piece each: the picture, the file's
// bytes or the decoder's own buffers while it decodes, the encoded file while it is saved, the
// clipboard's copy. At 2^27 pixels (384 MiB at 24 bits a pixel) three such blocks and the view
// fit in 2 GiB; at 2^28 two would not even fit in 3 GiB beside the rest.
inline constexpr std::uint64_t kMaxPixels64 = std::uint64_t{1} << 28;
inline constexpr std::uint64_t kMaxPixels32 = std::uint64_t{1} << 27;
inline constexpr bool k32BitBuild = sizeof(void*) < 8;
inline constexpr std::uint64_t kMaxPixels = k32BitBuild ? kMaxPixels32 : kMaxPixels64;

// A 24-bit bitmap: Height() rows of Width() pixels, three bytes a pixel in blue, green, red
// order. Rows are stored top-down, each padded with zero bytes to a multiple of 4 bytes as
// in a device-independent bitmap, so a row can be handed to other imaging APIs as it is.
class Bitmap {
 public:
  // Whether a new bitmap's pixels are cleared. kNone is for producers that write every pixel
  // (decoders, the renderer): it spares a pass over memory that is about to be written anyway.
  // Row padding is zero either way.
  enum class Init { kZero, kNone };

  Bitmap() = default;
  // A bitmap of the given size, black unless `init` is kNone. Throws ImageError when the size is
  // negative or above kMaxPixels, std::bad_alloc when the memory cannot be had.
  Bitmap(int width, int height, Init init = Init::kZero);
  Bitmap(const Bitmap& other);
  Bitmap& operator=(const Bitmap& other);
  Bitmap(Bitmap&& other) noexcept = default;
  Bitmap& operator=(Bitmap&& other) noexcept = default;
  ~Bitmap() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Bytes from the start of one row to the start of the next: 3 * Width() rounded up to 4.
  std::size_t Stride() const { return stride_; }

  // Row y (0 <= y < Height()), 3 * Width() bytes of pixels followed by the padding. Reading or
  // writing up to kSlackBytes past the last row's end stays inside the allocation, so pixels
  // can be moved with whole-word and vector accesses.
  std::uint8_t* Row(int y) { return data_.get() + static_cast<std::size_t>(y) * stride_; }
  const std::uint8_t* Row(int y) const {
    return data_.get() + static_cast<std::size_t>(y) * stride_;
  }
  std::span<std::uint8_t> Bytes() { return {data_.get(), size_}; }
  std::span<const std::uint8_t> Bytes() const { return {data_.get(), size_}; }

  // Pixel (x, y) as the platform's colour value: red in the low byte, green, then blue.
  std::uint32_t ColorAt(int x, int y) const {
    const std::uint8_t* p = Row(y) + 3 * static_cast<std::size_t>(x);
    return std::uint32_t{p[2]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[0]} << 16);
  }

  static std::size_t StrideFor(int width) {
    return (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
  }
  static constexpr std::size_t kSlackBytes = 16;

  friend bool operator==(const Bitmap& a, const Bitmap& b);

 private:
  int width_ = 0;
  int height_ = 0;
  std::size_t stride_ = 0;
  std::size_t size_ = 0;  // stride_ * height_
  PageBuffer data_;
};

// Throws ImageError unless width x height is a size the core can hold: both sides at least 1
// and the pixel count at most max_pixels.
void CheckImageSize(std::int64_t width, std::int64_t height, std::uint64_t max_pixels = kMaxPixels);

}  // namespace corvale
