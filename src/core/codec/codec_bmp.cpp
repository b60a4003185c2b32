// BMP reader and writer.
//
// The reader accepts a BITMAPFILEHEADER followed by any of the info headers real files use:
// OS/2 1.x (12 bytes, RGBTRIPLE palette), OS/2 2.x (16 or 64 bytes) and the Windows headers of
// 40, 52, 56, 108 and 124 bytes (RGBQUAD palette). Pixels may have 1, 2, 4, 8, 16, 24 or 32
// bits, be run-length coded (RLE4, RLE8 and the OS/2 RLE24) or be described by colour masks
// (BI_BITFIELDS, BI_ALPHABITFIELDS); an embedded JPEG or PNG stream is handed to that decoder.
// Alpha is dropped: every pixel shows the colour values the file stores for it.
//
// One reader serves bytes in memory (DecodeBmp) and an open file (DecodeBmpFile): it takes the
// bytes through a ByteSource, which over a file holds a bounded buffer, so that opening a file
// never holds more than the bitmap and that buffer. All sizes are checked against the file's
// size before anything is allocated, so both give the same pictures and the same errors.
//
// Recovery rules for damaged files, chosen so that nothing is ever read or written outside the
// buffers:
// - A palette index beyond the palette's entries shows black. A palette with no entries at all
//   (the pixel data starts right after the header) is replaced by a grey ramp.
// - When the pixel data offset points into the headers (e.g. 0), or into a palette whose size
//   the header states explicitly, the pixel data is taken to follow the palette.
// - Uncompressed pixel data that the file is too short to hold is refused, not shown partly.
// - Run-length streams: pixels a stream skips (delta, end of line) or never reaches (early end
//   of bitmap, a stream cut short) show palette colour 0; codes that run past the right edge
//   or the last row are clipped.
// - The file size, image size, density and colours-important fields are ignored.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/codec/codec_file.hpp"
#include "core/base/error.hpp"
#include "core/codec/file_io.hpp"

namespace corvale {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

std::int32_t LeS32(const std::uint8_t* p) { return static_cast<std::int32_t>(Le32(p)); }

void PutLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Compression codes of the info header. OS/2 2.x headers reuse 3 and 4 for Huffman 1D and
// RLE24; Windows headers use them for colour masks and embedded JPEG.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiJpeg = 4;
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitfields = 6;

enum class Coding { kRgb, kRle4, kRle8, kRle24, kMasks, kJpeg, kPng };

// Palette colours in the bitmap's blue, green, red order; unused entries stay black.
using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

// One colour channel described by a bit mask: the field's position and width, and a table that
// scales a field value of n bits to 8 bits by rounding (v * 255 / (2^n - 1)).
class Channel {
 public:
  explicit Channel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    shift_ = std::countr_zero(mask);
    bits_ = std::popcount(mask);
    if (std::countl_zero(mask) + shift_ + bits_ != 32) {
      throw ImageError("the colour masks of the image are not contiguous");
    }
    max_ = (std::uint64_t{1} << bits_) - 1;
    if (bits_ <= 16) {
      table_.resize(static_cast<std::size_t>(max_) + 1);
      for (std::uint64_t v = 0; v <= max_; ++v) table_[static_cast<std::size_t>(v)] = Scale(v);
    }
  }

  std::uint8_t operator()(std::uint32_t pixel) const {
    if (mask_ == 0) return 0;
    const std::uint32_t v = (pixel & mask_) >> shift_;
    return table_.empty() ? Scale(v) : table_[v];
  }

 private:
  std::uint8_t Scale(std::uint64_t v) const {
    return static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);
  }

  std::uint32_t mask_;
  int shift_ = 0;
  int bits_ = 0;
  std::uint64_t max_ = 0;
  std::vector<std::uint8_t> table_;
};

// Converts one file row of palette indices of `Bits` bits (1, 2, 4 or 8) to BGR.
template <int Bits>
void IndexedRow(const std::uint8_t* src, std::uint8_t* dst, int width, const Palette& pal) {
  constexpr int kPerByte = 8 / Bits;
  constexpr unsigned kMask = (1u << Bits) - 1;
  for (int x = 0; x < width; ++x) {
    const int shift = 8 - Bits * (x % kPerByte + 1);
    const unsigned index = (src[x / kPerByte] >> shift) & kMask;
    std::memcpy(dst + 3 * static_cast<std::size_t>(x), pal[index].data(), 3);
  }
}

// The bytes of a BMP file as the reader takes them: either all of them in memory, or an open
// file read through a buffer of bounded size that is refilled by large sequential reads as the
// reader moves on. The reader asks for short ranges (the headers, a row or a piece of one, one
// run-length code), each at most MaxGet() bytes, mostly in file order.
class ByteSource {
 public:
  // The least buffer a file is read through: room for every header with its palette and for
  // the longest run-length code.
  static constexpr std::size_t kMinBufferBytes = 2048;

  explicit ByteSource(Bytes data)
      : size_(data.size()), held_(data.data()), held_size_(data.size()) {}
  // A file smaller than the buffer asked for gets a buffer of its size (at least the least).
  ByteSource(InputFile& file, std::size_t buffer_bytes)
      : file_(&file),
        size_(file.Size()),
        buffer_(std::max(static_cast<std::size_t>(std::min<std::uint64_t>(buffer_bytes, size_)),
                         kMinBufferBytes)) {}
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  std::uint64_t Size() const { return size_; }
  // The most one Get can return: any row in memory, a buffer's worth from a file.
  std::uint64_t MaxGet() const {
    return file_ == nullptr ? std::numeric_limits<std::uint32_t>::max() : buffer_.size();
  }

  // The `n` bytes at `offset` (n <= MaxGet()), or fewer where the data ends. They stay valid
  // until the next call. Throws ImageError when the file cannot be read.
  Bytes Get(std::uint64_t offset, std::size_t n) {
    if (offset >= start_ && offset - start_ <= held_size_ &&
        n <= held_size_ - static_cast<std::size_t>(offset - start_)) {
      return {held_ + static_cast<std::size_t>(offset - start_), n};
    }
    return Fill(offset, n);
  }

  // Every byte from `offset` (below Size()) to the end; read into `storage` from a file.
  Bytes Rest(std::uint64_t offset, std::vector<std::uint8_t>& storage) {
    if (file_ == nullptr) return Bytes(held_, held_size_).subspan(static_cast<std::size_t>(offset));
    storage.resize(static_cast<std::size_t>(size_ - offset));
    Read(offset, storage.data(), storage.size());
    return storage;
  }

 private:
  Bytes Fill(std::uint64_t offset, std::size_t n) {
    if (offset >= size_) return {};
    if (file_ == nullptr) {
      return {held_ + static_cast<std::size_t>(offset),
              static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset))};
    }
    // The bytes from `offset` that the buffer holds already move to its front; the rest of the
    // buffer is read after them.
    std::size_t kept = 0;
    if (offset >= start_ && offset - start_ < held_size_) {
      const auto at = static_cast<std::size_t>(offset - start_);
      kept = held_size_ - at;
      std::memmove(buffer_.data(), buffer_.data() + at, kept);
    }
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), size_ - offset));
    Read(offset + kept, buffer_.data() + kept, want - kept);
    start_ = offset;
    held_ = buffer_.data();
    held_size_ = want;
    return {held_, std::min(n, held_size_)};
  }

  // Reads exactly `n` bytes at `offset`, which lie inside the size the file had when opened.
  void Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    const std::ptrdiff_t got = file_->ReadAt(offset, out, n);
    if (got < 0) throw ImageError(file_->ErrorReason());
    // Fewer only when the file shrank after it was opened.
    if (static_cast<std::size_t>(got) < n) {
      throw ImageError("the data ends before the image is complete");
    }
  }

  InputFile* file_ = nullptr;
  std::uint64_t size_;
  std::vector<std::uint8_t> buffer_;
  // The bytes at hand: held_size_ bytes from file offset start_ on.
  std::uint64_t start_ = 0;
  const std::uint8_t* held_ = nullptr;
  std::size_t held_size_ = 0;
};

// Decodes a run-length stream (RLE4, RLE8 or RLE24) that starts at `p` and runs to the end of
// the data into `out`, whose pixels the caller has set to palette colour 0. The stream's rows
// run bottom-up. Every code consumes at least two bytes, so the work is bounded by the stream
// length and the image size.
void DecodeRle(ByteSource& source, std::uint64_t p, Coding coding, const Palette& pal, Bitmap& out,
               Progress* progress) {
  const std::int64_t width = out.Width();
  const std::int64_t height = out.Height();
  std::int64_t x = 0;
  std::int64_t y = 0;  // counted from the bottom row
  std::uint8_t* row = out.Row(out.Height() - 1);

  auto put = [&](const std::uint8_t* bgr) {
    if (x < width) std::memcpy(row + 3 * x, bgr, 3);
    ++x;
  };
  auto next_row = [&](std::int64_t rows) {
    y += rows;
    if (y < height) row = out.Row(static_cast<int>(height - 1 - y));
    ReportRows(progress, static_cast<std::uint64_t>(std::min(y, height)),
               static_cast<std::uint64_t>(height));
  };

  while (y < height) {
    const Bytes head = source.Get(p, 2);
    if (head.size() < 2) return;
    const unsigned count = head[0];
    const unsigned code = head[1];
    p += 2;
    if (count > 0) {
      // Encoded run: `count` pixels of one value; the part beyond the right edge is dropped.
      const std::int64_t visible = std::clamp<std::int64_t>(width - x, 0, count);
      std::uint8_t* dst = visible > 0 ? row + 3 * x : row;
      if (coding == Coding::kRle24) {
        const Bytes rest = source.Get(p, 2);
        if (rest.size() < 2) return;
        const std::uint8_t bgr[3] = {static_cast<std::uint8_t>(code), rest[0], rest[1]};
        p += 2;
        for (std::int64_t i = 0; i < visible; ++i) std::memcpy(dst + 3 * i, bgr, 3);
      } else if (coding == Coding::kRle8) {
        for (std::int64_t i = 0; i < visible; ++i) std::memcpy(dst + 3 * i, pal[code].data(), 3);
      } else {
        const std::uint8_t* even = pal[code >> 4].data();
        const std::uint8_t* odd = pal[code & 15].data();
        for (std::int64_t i = 0; i < visible; ++i) {
          std::memcpy(dst + 3 * i, (i & 1) ? odd : even, 3);
        }
      }
      x += count;
      continue;
    }
    switch (code) {
      case 0:  // end of line
        x = 0;
        next_row(1);
        break;
      case 1:  // end of bitmap
        return;
      case 2: {  // delta: move right and up
        const Bytes delta = source.Get(p, 2);
        if (delta.size() < 2) return;
        x += delta[0];
        next_row(delta[1]);
        p += 2;
        break;
      }
      default: {  // absolute run of `code` pixels, padded to an even number of bytes
        const std::size_t bytes = coding == Coding::kRle8   ? code
                                  : coding == Coding::kRle4 ? (code + 1) / 2
                                                            : 3 * std::size_t{code};
        const Bytes run = source.Get(p, bytes);
        const std::size_t avail = run.size();
        const std::uint8_t* src = run.data();
        if (coding == Coding::kRle8) {
          for (std::size_t i = 0; i < avail; ++i) put(pal[src[i]].data());
        } else if (coding == Coding::kRle4) {
          for (std::size_t i = 0; i < code && i / 2 < avail; ++i) {
            put(pal[(i & 1) ? (src[i / 2] & 15) : (src[i / 2] >> 4)].data());
          }
        } else {
          for (std::size_t i = 0; i + 3 <= avail; i += 3) {
            put(src + i);
          }
        }
        if (avail < bytes) return;
        p += bytes + (bytes & 1);
        break;
      }
    }
  }
}

// Converts uncompressed pixels of one file row to BGR.
class RowConverter {
 public:
  RowConverter(int bpp, const Palette& pal, const std::array<std::uint32_t, 3>& masks)
      : bpp_(bpp),
        pal_(pal),
        default32_(bpp == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF) {
    if ((bpp == 16 || bpp == 32) && !default32_) {
      channels_ = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2])};
    }
  }

  // Converts `count` pixels from `src`, which starts on a byte (for fewer than 8 bits a pixel,
  // at a pixel whose index in the row is a multiple of 8), to `dst`.
  void operator()(const std::uint8_t* src, std::uint8_t* dst, int count) const {
    switch (bpp_) {
      case 1:
        IndexedRow<1>(src, dst, count, pal_);
        break;
      case 2:
        IndexedRow<2>(src, dst, count, pal_);
        break;
      case 4:
        IndexedRow<4>(src, dst, count, pal_);
        break;
      case 8:
        IndexedRow<8>(src, dst, count, pal_);
        break;
      case 24:
        std::memcpy(dst, src, 3 * static_cast<std::size_t>(count));
        break;
      case 16:
        for (int x = 0; x < count; ++x, src += 2, dst += 3) {
          const std::uint32_t v = Le16(src);
          dst[0] = channels_[2](v);
          dst[1] = channels_[1](v);
          dst[2] = channels_[0](v);
        }
        break;
      default:  // 32
        if (default32_) {
          for (int x = 0; x < count; ++x, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
          }
        } else {
          for (int x = 0; x < count; ++x, src += 4, dst += 3) {
            const std::uint32_t v = Le32(src);
            dst[0] = channels_[2](v);
            dst[1] = channels_[1](v);
            dst[2] = channels_[0](v);
          }
        }
        break;
    }
  }

 private:
  int bpp_;
  const Palette& pal_;
  bool default32_;
  std::vector<Channel> channels_;
};

// Converts uncompressed rows, stored from `start` on `stride` bytes apart, which the caller
// has checked the data holds. The rows are taken in file order, each as a whole when it fits
// what the source hands out at once, else in pieces of a multiple of 8 pixels.
void DecodeRows(ByteSource& source, std::uint64_t start, int bpp, std::uint64_t stride,
                bool top_down, const RowConverter& convert, Bitmap& out, Progress* progress) {
  const int width = out.Width();
  const int height = out.Height();
  const std::uint64_t fit = source.MaxGet() * 8 / static_cast<unsigned>(bpp) / 8 * 8;
  const int piece = static_cast<int>(std::min<std::uint64_t>(fit, static_cast<unsigned>(width)));
  for (int r = 0; r < height; ++r) {
    const std::uint64_t row_at = start + static_cast<std::uint64_t>(r) * stride;
    std::uint8_t* dst = out.Row(top_down ? r : height - 1 - r);
    for (int x = 0; x < width; x += piece) {
      const int count = std::min(piece, width - x);
      const auto bytes = static_cast<std::size_t>(
          (static_cast<std::uint64_t>(count) * static_cast<unsigned>(bpp) + 7) / 8);
      const Bytes src = source.Get(
          row_at + static_cast<std::uint64_t>(x) * static_cast<unsigned>(bpp) / 8, bytes);
      if (src.size() < bytes) throw ImageError("the data ends before the image is complete");
      convert(src.data(), dst + 3 * static_cast<std::size_t>(x), count);
    }
    ReportRows(progress, static_cast<std::uint64_t>(r) + 1, static_cast<std::uint64_t>(height));
  }
}

bool KnownHeaderSize(std::uint32_t size) {
  switch (size) {
    case 12:   // OS/2 1.x BITMAPCOREHEADER
    case 16:   // OS/2 2.x, shortened to the fields of the 1.x header
    case 40:   // BITMAPINFOHEADER
    case 52:   // with red, green and blue masks
    case 56:   // with the alpha mask too
    case 64:   // OS/2 2.x BITMAPINFOHEADER2
    case 108:  // BITMAPV4HEADER
    case 124:  // BITMAPV5HEADER
      return true;
    default:
      return false;
  }
}

// The most header bytes the reader looks at: the file header, the largest info header and a
// palette of 256 four-byte entries (colour masks after a 40-byte header come without one).
constexpr std::size_t kHeadBytes = 14 + 124 + 256 * 4;

Bitmap Decode(ByteSource& source, const DecodeLimits& limits) {
  const std::uint64_t size = source.Size();
  // Every header byte read below lies before kHeadBytes and, by the checks against `size`,
  // inside the file, so inside `head`.
  const Bytes head = source.Get(0, kHeadBytes);
  const std::uint8_t* d = head.data();
  if (size < 2 || d[0] != 'B' || d[1] != 'M') {
    throw ImageError("not a BMP file (bad signature)");
  }
  if (size < 18) throw ImageError("the file ends inside the BMP header");
  const std::uint32_t offset = Le32(d + 10);
  const std::uint32_t header_size = Le32(d + 14);
  if (!KnownHeaderSize(header_size)) {
    throw ImageError("unsupported BMP header size (" + std::to_string(header_size) + " bytes)");
  }
  if (size < 14 + std::uint64_t{header_size}) {
    throw ImageError("the file ends inside the BMP header");
  }
  const bool os2_v1 = header_size == 12;
  const bool os2_v2 = header_size == 16 || header_size == 64;

  std::int64_t width;
  std::int64_t height;
  int bpp;
  std::uint32_t compression = kBiRgb;
  std::uint32_t colors_used = 0;
  if (os2_v1) {
    width = Le16(d + 18);
    height = Le16(d + 20);
    bpp = Le16(d + 24);
  } else {
    width = LeS32(d + 18);
    height = LeS32(d + 22);
    bpp = Le16(d + 28);
    if (header_size >= 20) compression = Le32(d + 30);
    if (header_size >= 36) colors_used = Le32(d + 46);
  }
  // The number of planes is ignored: files in the wild carry any value there.
  const bool top_down = height < 0;
  if (top_down) height = -height;

  Coding coding;
  switch (compression) {
    case kBiRgb:
      coding = Coding::kRgb;
      break;
    case kBiRle8:
      coding = Coding::kRle8;
      break;
    case kBiRle4:
      coding = Coding::kRle4;
      break;
    case kBiBitfields:
      if (os2_v2) throw ImageError("Huffman-compressed OS/2 bitmaps are not supported");
      coding = Coding::kMasks;
      break;
    case kBiJpeg:
      coding = os2_v2 ? Coding::kRle24 : Coding::kJpeg;
      break;
    case kBiPng:
      if (os2_v2) throw ImageError("unsupported BMP compression (5)");
      coding = Coding::kPng;
      break;
    case kBiAlphaBitfields:
      if (os2_v2) throw ImageError("unsupported BMP compression (6)");
      coding = Coding::kMasks;
      break;
    default:
      throw ImageError("unsupported BMP compression (" + std::to_string(compression) + ")");
  }

  if (coding != Coding::kJpeg && coding != Coding::kPng) {
    if (bpp == 64) throw ImageError("64-bit BMP files are not supported");
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
      throw ImageError("unsupported BMP bit depth (" + std::to_string(bpp) + " bits a pixel)");
    }
  }
  const bool bpp_fits = coding == Coding::kRgb || coding == Coding::kJpeg ||
                        coding == Coding::kPng || (coding == Coding::kRle8 && bpp == 8) ||
                        (coding == Coding::kRle4 && bpp == 4) ||
                        (coding == Coding::kRle24 && bpp == 24) ||
                        (coding == Coding::kMasks && (bpp == 16 || bpp == 32));
  if (!bpp_fits) {
    throw ImageError("the BMP compression does not fit " + std::to_string(bpp) + " bits a pixel");
  }
  CheckImageSize(width, height, limits.max_pixels);
  const bool rle = coding == Coding::kRle4 || coding == Coding::kRle8 || coding == Coding::kRle24;
  if (rle && top_down) throw ImageError("a top-down BMP file cannot be run-length coded");

  // Colour masks: in the header from 52 bytes on, else right after a 40-byte header.
  std::uint64_t header_end = 14 + std::uint64_t{header_size};
  std::array<std::uint32_t, 3> masks = {0x7C00, 0x3E0, 0x1F};
  if (bpp == 32) masks = {0xFF0000, 0xFF00, 0xFF};
  if (coding == Coding::kMasks) {
    const std::uint8_t* m = d + 54;
    if (header_size < 52) {
      const std::uint64_t mask_bytes = compression == kBiAlphaBitfields ? 16 : 12;
      if (size < header_end + mask_bytes) {
        throw ImageError("the file ends inside the BMP colour masks");
      }
      header_end += mask_bytes;
    }
    masks = {Le32(m), Le32(m + 4), Le32(m + 8)};
    if (bpp == 16) {
      for (auto& mask : masks) mask &= 0xFFFF;
    }
    for (const std::uint32_t mask : masks) Channel{mask};  // throws on a non-contiguous mask
  }

  // Palette, and where the pixel data starts.
  Palette palette{};
  std::uint64_t start = offset < header_end ? header_end : offset;
  if (bpp <= 8 && coding != Coding::kJpeg && coding != Coding::kPng) {
    const std::uint64_t entry = os2_v1 ? 3 : 4;
    const std::uint64_t declared = colors_used != 0 ? colors_used : std::uint64_t{1} << bpp;
    const std::uint64_t declared_end = header_end + declared * entry;
    std::uint64_t count = declared;
    if (colors_used != 0 && declared_end > size) {
      throw ImageError("the BMP palette runs past the end of the file");
    }
    if (offset < header_end || (colors_used != 0 && offset < declared_end)) {
      start = declared_end;
    } else {
      count = std::min(declared, (offset - header_end) / entry);
    }
    count = std::min<std::uint64_t>(count, 256);
    if (start >= size) throw ImageError("the BMP pixel data offset lies outside the file");
    if (count == 0) {
      for (unsigned i = 0; i < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(std::min(255u, i * 255 / ((1u << bpp) - 1)));
        palette[i] = {grey, grey, grey};
      }
    } else {
      if (header_end + count * entry > size) {
        throw ImageError("the BMP palette runs past the end of the file");
      }
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* e = d + header_end + i * entry;
        palette[static_cast<std::size_t>(i)] = {e[0], e[1], e[2]};
      }
    }
  }
  if (start >= size) throw ImageError("the BMP pixel data offset lies outside the file");

  if (coding == Coding::kJpeg || coding == Coding::kPng) {
    std::vector<std::uint8_t> storage;
    const Bytes stream = source.Rest(start, storage);
    return coding == Coding::kJpeg ? DecodeJpeg(stream, limits) : DecodePng(stream, limits);
  }

  if (rle) {
    Bitmap out(static_cast<int>(width), static_cast<int>(height));
    if (palette[0] != Palette::value_type{}) {
      for (int y = 0; y < out.Height(); ++y) {
        std::uint8_t* row = out.Row(y);
        for (int x = 0; x < out.Width(); ++x) std::memcpy(row + 3 * x, palette[0].data(), 3);
      }
    }
    DecodeRle(source, start, coding, palette, out, limits.progress);
    return out;
  }

  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
  if (stride * static_cast<std::uint64_t>(height) > size - start) {
    throw ImageError("the data ends before the image is complete");
  }
  const RowConverter convert(bpp, palette, masks);
  Bitmap out(static_cast<int>(width), static_cast<int>(height));
  DecodeRows(source, start, bpp, stride, top_down, convert, out, limits.progress);
  return out;
}

}  // namespace

Bitmap DecodeBmp(std::span<const std::uint8_t> data, const DecodeLimits& limits) {
  ByteSource source(data);
  return Decode(source, limits);
}

Bitmap DecodeBmpFile(InputFile& file, const DecodeLimits& limits, std::size_t buffer_bytes) {
  ByteSource source(file, buffer_bytes);
  return Decode(source, limits);
}

void CheckBmpSize(const Bitmap& bitmap) {
  if (bitmap.Empty()) throw ImageError("an empty image cannot be saved");
  constexpr std::uint64_t kHeaderBytes = 14 + 40;
  const std::uint64_t image_bytes =
      std::uint64_t{Bitmap::StrideFor(bitmap.Width())} * static_cast<std::uint64_t>(bitmap.Height());
  if (image_bytes + kHeaderBytes > std::numeric_limits<std::uint32_t>::max()) {
    throw ImageError("the image is too large for a BMP file");
  }
}

void EncodeBmp(const Bitmap& bitmap, ByteSink& sink, Progress* progress) {
  CheckBmpSize(bitmap);
  constexpr std::uint32_t kHeaderBytes = 14 + 40;
  constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots an inch
  const std::size_t stride = Bitmap::StrideFor(bitmap.Width());
  const auto image_bytes =
      static_cast<std::uint32_t>(stride * static_cast<std::size_t>(bitmap.Height()));
  std::uint8_t h[kHeaderBytes] = {};
  h[0] = 'B';
  h[1] = 'M';
  PutLe32(h + 2, image_bytes + kHeaderBytes);
  PutLe32(h + 10, kHeaderBytes);
  PutLe32(h + 14, 40);
  PutLe32(h + 18, static_cast<std::uint32_t>(bitmap.Width()));
  PutLe32(h + 22, static_cast<std::uint32_t>(bitmap.Height()));
  PutLe16(h + 26, 1);
  PutLe16(h + 28, 24);
  PutLe32(h + 30, kBiRgb);
  PutLe32(h + 34, image_bytes);
  PutLe32(h + 38, kPixelsPerMetre);
  PutLe32(h + 42, kPixelsPerMetre);
  sink.Write(h, sizeof h);
  // Rows bottom-up, in file order; the padding bytes are zero whatever the bitmap holds there.
  static constexpr std::uint8_t kPadding[3] = {};
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(bitmap.Width());
  const auto rows = static_cast<std::uint64_t>(bitmap.Height());
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    sink.Write(bitmap.Row(y), row_bytes);
    if (!sink.Write(kPadding, stride - row_bytes)) sink.ThrowIfFailed();
    ReportRows(progress, rows - static_cast<std::uint64_t>(y), rows);
  }
  sink.ThrowIfFailed();
}

std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap, Progress* progress) {
  return EncodeToMemory([&](ByteSink& sink) { EncodeBmp(bitmap, sink, progress); });
}

Bitmap DecodeDib(std::span<const std::uint8_t> dib, const DecodeLimits& limits) {
  // The DIB becomes the BMP file it is the body of: the file header says where the pixels
  // begin, after the info header's colour masks and colour table.
  if (dib.size() < 12) throw Error("not a DIB (the header is cut short)");
  const std::uint32_t header_size = Le32(dib.data());
  std::uint64_t table = 0;
  if (header_size == 12) {  // BITMAPCOREHEADER: three-byte colour table entries
    const std::uint16_t bits = Le16(dib.data() + 10);
    if (bits <= 8) table = 3 * (std::uint64_t{1} << bits);
  } else {
    if (header_size < 40 || dib.size() < 40) throw Error("not a DIB (unknown header)");
    const std::uint16_t bits = Le16(dib.data() + 14);
    const std::uint32_t compression = Le32(dib.data() + 16);
    const std::uint32_t used = Le32(dib.data() + 32);
    // Masks follow a plain BITMAPINFOHEADER for BI_BITFIELDS and BI_ALPHABITFIELDS; the
    // larger headers hold them.
    if (header_size == 40 && compression == kBiBitfields) table += 12;
    if (header_size == 40 && compression == kBiAlphaBitfields) table += 16;
    if (used != 0) {
      table += 4 * std::uint64_t{used};
    } else if (bits <= 8) {
      table += 4 * (std::uint64_t{1} << bits);
    }
  }
  constexpr std::size_t kFileHeader = 14;
  const std::uint64_t offset = kFileHeader + std::uint64_t{header_size} + table;
  std::vector<std::uint8_t> file(kFileHeader + dib.size());
  const auto clamp32 = [](std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
  };
  file[0] = 'B';
  file[1] = 'M';
  PutLe32(file.data() + 2, clamp32(file.size()));
  PutLe32(file.data() + 10, clamp32(offset));
  std::memcpy(file.data() + kFileHeader, dib.data(), dib.size());
  return DecodeBmp(file, limits);
}

std::vector<std::uint8_t> EncodeDib(const Bitmap& bitmap) {
  if (bitmap.Empty()) throw ImageError("an empty image cannot be copied");
  constexpr std::uint32_t kInfoHeader = 40;
  const std::size_t stride = Bitmap::StrideFor(bitmap.Width());
  const std::uint64_t image_bytes =
      std::uint64_t{stride} * static_cast<std::uint64_t>(bitmap.Height());
  if (image_bytes > std::numeric_limits<std::uint32_t>::max() - kInfoHeader) {
    throw ImageError("the image is too large for a DIB");
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(image_bytes) + kInfoHeader, 0);
  std::uint8_t* h = out.data();
  PutLe32(h, kInfoHeader);
  PutLe32(h + 4, static_cast<std::uint32_t>(bitmap.Width()));
  PutLe32(h + 8, static_cast<std::uint32_t>(bitmap.Height()));
  PutLe16(h + 12, 1);
  PutLe16(h + 14, 24);
  PutLe32(h + 16, kBiRgb);
  PutLe32(h + 20, static_cast<std::uint32_t>(image_bytes));
  // Rows bottom-up; the padding bytes stay zero whatever the bitmap holds there.
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(bitmap.Width());
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::memcpy(h + kInfoHeader + static_cast<std::size_t>(bitmap.Height() - 1 - y) * stride,
                bitmap.Row(y), row_bytes);
  }
  return out;
}

}  // namespace corvale
