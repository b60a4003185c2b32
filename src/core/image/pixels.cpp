/*
 * Converts pixels between three and four bytes each, keeping the order of the colour bytes. Both
 * ways to 32 bits go through one row converter, which sets the fourth byte to 0xFF; the way back
 * drops that byte. Whole pictures are converted row by row, with the 32-bit rows found by a stride
 * in bytes.
 */
#include "core/image/pixels.hpp"

namespace corvale {
namespace {

// Four bytes as a little-endian word; compilers make this one load.
std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// One row of 24-bit BGR pixels as 32-bit words. Four pixels (12 bytes) are read as three
// 32-bit words and rearranged: three loads and four stores instead of a move per byte.
void ConvertRow(const std::uint8_t* source, std::uint8_t* target, int width) {
  int x = 0;
  for (; x + 4 <= width; x += 4, source += 12, target += 16) {
    const std::uint32_t w0 = LoadLe32(source);
    const std::uint32_t w1 = LoadLe32(source + 4);
    const std::uint32_t w2 = LoadLe32(source + 8);
    StoreLe32(target, 0xFF000000u | (w0 & 0xFFFFFFu));
    // Pixel 1 straddles two words: its blue is the top byte of w0, its green and red the low two
    // bytes of w1, moved up to bits 8 to 23.
    StoreLe32(target + 4, 0xFF000000u | (w0 >> 24) | ((w1 & 0xFFFFu) << 8));
    StoreLe32(target + 8, 0xFF000000u | (w1 >> 16) | ((w2 & 0xFFu) << 16));
    StoreLe32(target + 12, 0xFF000000u | (w2 >> 8));
  }
  // The 0 to 3 pixels left over go byte by byte: width 6 gives one group of four, then two here.
  for (; x < width; ++x, source += 3, target += 4) {
    target[0] = source[0];
    target[1] = source[1];
    target[2] = source[2];
    target[3] = 0xFF;
  }
}

}  // namespace

void BitmapToBgrx32Row(const std::uint8_t* source, std::uint32_t* target, int width) {
  ConvertRow(source, reinterpret_cast<std::uint8_t*>(target), width);
}

void BitmapToBgrx32(const Bitmap& bitmap, std::uint8_t* target, std::ptrdiff_t stride) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    // The stride is signed: a negative one, with target at the last row in memory, fills the rows
    // bottom-up.
    ConvertRow(bitmap.Row(y), target + y * stride, bitmap.Width());
  }
}

Bitmap BitmapFromBgrx32(const std::uint8_t* source, int width, int height, std::ptrdiff_t stride) {
  CheckImageSize(width, height);
  Bitmap bitmap(width, height, Bitmap::Init::kNone);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s = source + y * stride;
    std::uint8_t* d = bitmap.Row(y);
    for (int x = 0; x < width; ++x, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  return bitmap;
}

Bitmap To24Bit(const Bitmap32& picture) {
  // An empty picture returns before its bytes and stride are used.
  if (picture.Empty()) return Bitmap(picture.Width(), picture.Height());
  return BitmapFromBgrx32(picture.Bytes(), picture.Width(), picture.Height(),
                          static_cast<std::ptrdiff_t>(picture.Stride()));
}

}  // namespace corvale
