#pragma once

#include <cstddef>
#include <cstdint>

#include "core/image/bitmap.hpp"
#include "core/image/bitmap32.hpp"

// Conversions between the 24-bit bitmap and the 32-bit pixels that window systems paint and
// clipboards carry: each pixel a little-endian word 0xAARRGGBB, that is the bytes blue, green,
// red and alpha (Qt's RGB32 and ARGB32, a Windows 32-bit DIB).
namespace corvale {

// One row of `width` 24-bit pixels as 32-bit pixels with alpha 0xFF.
void BitmapToBgrx32Row(const std::uint8_t* source, std::uint32_t* target, int width);

// Writes the bitmap's pixels into `target` (rows `stride` bytes apart) with alpha 0xFF.
void BitmapToBgrx32(const Bitmap& bitmap, std::uint8_t* target, std::ptrdiff_t stride);

// A bitmap of the stored colour values of 32-bit pixels; the alpha bytes are ignored, nothing
// is blended. Throws ImageError for a size over the viewer's limit.
Bitmap BitmapFromBgrx32(const std::uint8_t* source, int width, int height, std::ptrdiff_t stride);

// A 32-bit picture as a 24-bit bitmap of the same pixels; empty for an empty picture.
Bitmap To24Bit(const Bitmap32& picture);

}  // namespace corvale
