// TIFF through libtiff 4.5, reading from memory or from the open file, writing in memory and
// then to the sink.
//
// Reading shows the first page (directory 0) through libtiff's RGBA interface, which handles
// strips and tiles, contiguous and separate planes, every compression the library was built
// with, and grey, palette, RGB, YCbCr, CMYK, CIE Lab and LogLuv pictures of 1, 2, 4, 8 and 16
// bits a sample. Memory: apart from the bitmap, a decode holds at most kMaxWorkingBytes of
// strip or tile data and 32-bit pixels, whatever the file declares:
// - before anything is allocated, the data the file holds must be able to expand to the
//   pixels it declares, by the most its compression can expand (as the PNG decoder checks);
// - small strips are read a band of strips at a time, tiles one at a time, through libtiff's
//   RGBA interface; a strip larger than the limit is read row by row and converted by the
//   same interface's routines, a few rows at a time;
// - libtiff's own allocations are capped at the limit (or at the file's size, for the raw
//   data of a strip).
// libtiff reads the bytes through its read and seek procedures from a ByteStream, bytes in
// memory and an open file alike, with memory mapping turned off: it reads each strip or tile
// as it decodes it (a large strip in pieces), so opening a file never holds it whole.
// Rules:
// - Rows are shown as stored: the Orientation tag is not applied (row 0 of the data is at the
//   top), so libtiff is asked for the orientation the file already has and does no flipping.
// - Alpha is dropped and colours are shown as stored. libtiff would premultiply unassociated
//   alpha into the colours; every extra sample is therefore declared associated alpha on the
//   in-memory directory before reading, which makes libtiff pass the colours through as they
//   are.
// - 16-bit samples are reduced to 8 bits by rounding, (v * 255 + 32767) / 65535: libtiff's
//   RGBA interface does so for colour, while 16-bit grey is read here directly and colour map
//   entries are rounded before libtiff uses them.
//
// Writing produces baseline RGB, 8 bits a sample, contiguous, Adobe Deflate with the
// horizontal predictor, in strips of about 64 KiB.

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/codec/codec_file.hpp"
#include "core/base/error.hpp"
#include "core/codec/file_io.hpp"

namespace corvale {

namespace {

// Memory a decode may use besides the bitmap, for one strip or tile as libtiff decodes it and
// for the 32-bit pixels converted at once.
constexpr std::uint64_t kMaxWorkingBytes = std::uint64_t{64} << 20;
// Rows of a large strip converted at once: about this many bytes of them.
constexpr std::uint64_t kRowChunkBytes = std::uint64_t{1} << 20;

// What libtiff reads from (the stream) or writes to (out), and the first error it reported.
struct TiffIo {
  ByteStream* in = nullptr;                  // reading
  std::vector<std::uint8_t>* out = nullptr;  // writing
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  bool write_failed = false;
  char error[256] = {};
  // Reading uncompressed tiles: libtiff's raw data buffer (see UseExactTileBuffer).
  std::vector<std::uint8_t> tile_buffer;
};

// The name libtiff gives the data in some of its messages, which are shown without it.
constexpr char kHandleName[] = "TIFF";

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
  auto* file = static_cast<TiffIo*>(handle);
  if (count <= 0) return 0;
  if (file->in != nullptr) {
    file->in->Seek(file->pos);
    const std::size_t n =
        file->in->Read(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count));
    file->pos += n;
    return static_cast<tmsize_t>(n);
  }
  const std::uint64_t available = file->pos < file->size ? file->size - file->pos : 0;
  const std::uint64_t n = std::min<std::uint64_t>(available, static_cast<std::uint64_t>(count));
  if (n == 0) return 0;
  std::memcpy(buffer, file->out->data() + file->pos, static_cast<std::size_t>(n));
  file->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t count) {
  auto* file = static_cast<TiffIo*>(handle);
  if (file->out == nullptr || count < 0) return -1;
  const auto n = static_cast<std::uint64_t>(count);
  const std::uint64_t end = file->pos + n;
  try {
    if (end > file->out->size()) file->out->resize(static_cast<std::size_t>(end));
  } catch (...) {
    file->write_failed = true;
    return -1;
  }
  if (n > 0) std::memcpy(file->out->data() + file->pos, buffer, static_cast<std::size_t>(n));
  file->pos = end;
  file->size = std::max<std::uint64_t>(file->size, end);
  return count;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<TiffIo*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) {
    base = file->pos;
  } else if (whence == SEEK_END) {
    base = file->size;
  } else if (whence != SEEK_SET) {
    return static_cast<toff_t>(-1);
  }
  // Offsets are unsigned; a "negative" one wraps, which is refused as out of range.
  if (offset > (std::uint64_t{1} << 62) || base > (std::uint64_t{1} << 62)) {
    return static_cast<toff_t>(-1);
  }
  file->pos = base + offset;
  return file->pos;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return static_cast<TiffIo*>(handle)->size; }

// Nothing is mapped: libtiff reads every byte through ReadProc (files are opened with "m").
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps libtiff quiet: the first error text is kept for the message, warnings are ignored.
int ErrorHandler(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* file = static_cast<TiffIo*>(user);
  if (file != nullptr && file->error[0] == '\0') {
    std::vsnprintf(file->error, sizeof file->error, format, args);
    // "TIFF: Can not read ..." becomes "Can not read ...".
    const std::size_t name = std::strlen(kHandleName);
    if (std::strncmp(file->error, kHandleName, name) == 0 && file->error[name] == ':' &&
        file->error[name + 1] == ' ') {
      char* rest = file->error + name + 2;
      std::memmove(file->error, rest, std::strlen(rest) + 1);
    }
  }
  return 1;
}

int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct TiffClose {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

TiffPtr OpenTiff(TiffIo& file, const char* mode, tmsize_t max_alloc) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) throw ImageError("there is not enough memory to read the image");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ErrorHandler, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), WarningHandler, &file);
  if (max_alloc > 0) TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), max_alloc);
  return TiffPtr(TIFFClientOpenExt(kHandleName, mode, &file, ReadProc, WriteProc, SeekProc, CloseProc,
                                   SizeProc, MapProc, UnmapProc, options.get()));
}

// The largest single allocation libtiff may make when reading: a strip or tile within the
// working limit, or the raw data of a strip, which lies in the file; a little more for its
// tables.
tmsize_t MaxLibraryAlloc(std::uint64_t file_size) {
  return static_cast<tmsize_t>(std::max<std::uint64_t>(kMaxWorkingBytes, file_size) +
                               (std::uint64_t{1} << 20));
}

// libtiff's message as a lower-case fragment, or `fallback` when it reported nothing.
std::string LibraryReason(const char* text, const std::string& fallback) {
  std::string reason = text;
  if (reason.rfind("Sorry, ", 0) == 0) reason.erase(0, 7);
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
  if (reason.empty()) return fallback;
  reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

struct RgbaImageEnd {
  void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

constexpr std::uint8_t To8(std::uint32_t v) {
  return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
}

// libtiff turns 16-bit colour map entries into 8 bits by dropping the low byte. The map is
// replaced on the in-memory directory by entries whose high byte is the rounded value, so its
// conversion yields (v * 255 + 32767) / 65535. A map whose entries all fit in 8 bits is one
// libtiff reads as 8-bit already and is left alone.
void RoundColorMap(TIFF* tif, std::uint16_t bits) {
  std::uint16_t* red = nullptr;
  std::uint16_t* green = nullptr;
  std::uint16_t* blue = nullptr;
  if (bits > 16 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return;
  const std::size_t n = std::size_t{1} << bits;
  bool wide = false;
  for (std::size_t i = 0; i < n && !wide; ++i)
    wide = red[i] > 255 || green[i] > 255 || blue[i] > 255;
  if (!wide) return;
  std::vector<std::uint16_t> map(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    map[i] = static_cast<std::uint16_t>(To8(red[i]) * 257);
    map[n + i] = static_cast<std::uint16_t>(To8(green[i]) * 257);
    map[2 * n + i] = static_cast<std::uint16_t>(To8(blue[i]) * 257);
  }
  TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
}

// a * b, or the largest value where the product would not fit.
std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

[[noreturn]] void TooLarge(const char* what) {
  throw ImageError(std::string("the TIFF ") + what + " are larger than this viewer reads (over " +
                   std::to_string(kMaxWorkingBytes >> 20) + " MiB each)");
}

// The most one stored byte can expand to under a compression, or 0 where there is no useful
// bound (JPEG data that ends early is filled in by libjpeg; WebP, LERC and JBIG can describe
// large areas in next to no bits; the rest are rare and left unchecked).
std::uint64_t MaxExpansion(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:  // two bytes for a run of 128
      return 64;
    case COMPRESSION_LZW:  // a 9- to 12-bit code for at most 4096 bytes
      return 4096;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:  // a 258-byte match in two bits
      return 1032;
    case COMPRESSION_ZSTD:  // a 3-byte block header and one byte for up to 128 KiB
    case COMPRESSION_LZMA:  // a few hundredths of a bit a byte for long repeats
      return 65536;
    default:
      return 0;
  }
}

// Refuses a file whose strips or tiles, at the most their compression expands, cannot hold
// the pixel data the directory declares: such a file would have the bitmap allocated only to
// fail (or to show nothing but padding).
void CheckDataPresent(TIFF* tif, std::uint64_t file_size, std::uint32_t width,
                      std::uint32_t height) {
  std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const std::uint64_t ratio = MaxExpansion(compression);
  if (ratio == 0) return;
  const std::uint32_t count = TIFFNumberOfStrips(tif);  // tiles too, in a tiled file
  const std::uint64_t declared = TIFFIsTiled(tif)
                                     ? SaturatingMul(TIFFTileSize64(tif), count)
                                     : SaturatingMul(TIFFVStripSize64(tif, height),
                                                     planar == PLANARCONFIG_SEPARATE ? samples : 1);
  // Stored bytes needed at the least; the sum stops there, so it cannot overflow.
  const std::uint64_t needed = declared / ratio + (declared % ratio != 0 ? 1 : 0);
  std::uint64_t present = 0;
  for (std::uint32_t i = 0; i < count && present < needed; ++i) {
    const std::uint64_t offset = TIFFGetStrileOffset(tif, i);
    if (offset >= file_size) continue;
    present += std::min(TIFFGetStrileByteCount(tif, i), file_size - offset);
  }
  if (present < needed) {
    throw ImageError("the file is too small to hold a " + std::to_string(width) + "x" +
                     std::to_string(height) + " image");
  }
}

// Walks the 16-bit samples of the first (or only) stored plane, `stride` samples a pixel, block
// by block (strips or tiles; a strip larger than the working limit row by row): visit(y, x0,
// cols, src) for each piece of a row, `cols` pixels from column x0 of row y, `src` the first
// sample of the first of them. Rows done are reported to `progress`.
template <typename Visit>
void Walk16BitRows(TIFF* tif, TiffIo& file, std::uint32_t width, std::uint32_t height,
                   std::size_t stride, Progress* progress, Visit&& visit) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  std::uint32_t block_w = width, block_h = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &block_w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &block_h);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &block_h);
  }
  block_h = std::clamp<std::uint32_t>(block_h, 1, height);
  const std::uint64_t size = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
  const std::uint64_t row_size = tiled ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif);
  if (block_w == 0 || size == 0 || row_size == 0 || row_size < 2 * stride * block_w) {
    throw ImageError(LibraryReason(file.error, "the image layout is invalid"));
  }
  // A strip larger than the working limit is read one row at a time.
  const bool by_rows = !tiled && size > kMaxWorkingBytes;
  if (tiled && size > kMaxWorkingBytes) TooLarge("tiles");
  if (by_rows) block_h = 1;
  std::vector<std::uint16_t> buffer(static_cast<std::size_t>(by_rows ? row_size : size) / 2 + 1);
  for (std::uint32_t y0 = 0; y0 < height; y0 += block_h) {
    for (std::uint32_t x0 = 0; x0 < width; x0 += block_w) {
      tmsize_t got = 0;
      if (tiled) {
        got = TIFFReadTile(tif, buffer.data(), x0, y0, 0, 0);
      } else if (by_rows) {
        got =
            TIFFReadScanline(tif, buffer.data(), y0, 0) < 0 ? -1 : static_cast<tmsize_t>(row_size);
      } else {
        const std::uint32_t strip = TIFFComputeStrip(tif, y0, 0);
        got = TIFFReadEncodedStrip(tif, strip, buffer.data(), static_cast<tmsize_t>(size));
      }
      if (got < 0)
        throw ImageError(LibraryReason(file.error, "the image data could not be decoded"));
      const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(
          {block_h, height - y0, static_cast<std::uint64_t>(got) / row_size}));
      const std::uint32_t cols = std::min(block_w, width - x0);
      for (std::uint32_t r = 0; r < rows; ++r) {
        visit(y0 + r, x0, cols, buffer.data() + static_cast<std::size_t>(r * (row_size / 2)));
      }
    }
    ReportRows(progress, std::min<std::uint64_t>(std::uint64_t{y0} + block_h, height), height);
  }
}

// 16-bit grey, read here rather than through the RGBA interface, which keeps only the high
// byte of each sample. Signed samples are shifted to the unsigned range (-32768 is black).
// Only the first sample of each pixel is used, so alpha is dropped. With `planes`, the samples
// are kept there as plane y: as the file codes them (a white-is-zero picture's too), signed ones
// shifted to 0..65535 as they are for showing.
Bitmap ReadGrey16(TIFF* tif, TiffIo& file, std::uint32_t width, std::uint32_t height,
                  Progress* progress, SamplePlanes* planes) {
  std::uint16_t samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0, format = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  const std::size_t stride = planar == PLANARCONFIG_CONTIG ? samples : 1;
  const std::uint16_t coded = format == SAMPLEFORMAT_INT ? 0x8000 : 0;
  const std::uint16_t flip = coded ^ (photometric == PHOTOMETRIC_MINISWHITE ? 0xFFFF : 0);
  Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
  SamplePlanes kept;
  if (planes != nullptr) {
    ShapePlanes(kept, PlaneKind::kGrey, static_cast<int>(width), static_cast<int>(height), 16, 0,
                0, true);
  }
  Walk16BitRows(tif, file, width, height, stride, progress,
                [&](std::uint32_t y, std::uint32_t x0, std::uint32_t cols,
                    const std::uint16_t* src) {
                  std::uint8_t* dst = bitmap.Row(static_cast<int>(y)) + 3 * std::size_t{x0};
                  std::uint16_t* sample =
                      planes != nullptr ? kept.planes[0].Row(static_cast<int>(y)) + x0 : nullptr;
                  for (std::uint32_t x = 0; x < cols; ++x, dst += 3, src += stride) {
                    const std::uint8_t v = To8(static_cast<std::uint16_t>(*src ^ flip));
                    dst[0] = v;
                    dst[1] = v;
                    dst[2] = v;
                    if (sample != nullptr) sample[x] = static_cast<std::uint16_t>(*src ^ coded);
                  }
                });
  if (planes != nullptr) *planes = std::move(kept);
  return bitmap;
}

// The samples of 16-bit unsigned RGB stored pixel by pixel (any alpha after them is left out),
// as planes r, g, b in the order the file stores the rows: read here besides the picture shown,
// which libtiff's RGBA interface makes. Planes stored apart keep none.
void ReadRgb16Planes(TIFF* tif, TiffIo& file, std::uint32_t width, std::uint32_t height,
                     SamplePlanes& planes) {
  std::uint16_t samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  if (planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT || samples < 3) return;
  SamplePlanes kept;
  ShapePlanes(kept, PlaneKind::kRgb, static_cast<int>(width), static_cast<int>(height), 16, 0, 0,
              true);
  Walk16BitRows(tif, file, width, height, samples, nullptr,
                [&](std::uint32_t y, std::uint32_t x0, std::uint32_t cols,
                    const std::uint16_t* src) {
                  for (std::size_t c = 0; c < 3; ++c) {
                    std::uint16_t* out = kept.planes[c].Row(static_cast<int>(y)) + x0;
                    for (std::uint32_t x = 0; x < cols; ++x) {
                      out[x] = src[std::size_t{x} * samples + c];
                    }
                  }
                });
  planes = std::move(kept);
}

// Copies rows of libtiff's ABGR pixels to the bitmap, from column x0 on.
void StoreRows(const std::uint32_t* raster, std::uint32_t raster_width, std::uint32_t rows,
               std::uint32_t x0, std::uint32_t y0, Bitmap& bitmap) {
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint32_t* src = raster + static_cast<std::size_t>(r) * raster_width;
    std::uint8_t* dst = bitmap.Row(static_cast<int>(y0 + r)) + 3 * std::size_t{x0};
    for (std::uint32_t x = 0; x < raster_width; ++x, dst += 3) {
      const std::uint32_t p = src[x];
      dst[0] = static_cast<std::uint8_t>(TIFFGetB(p));
      dst[1] = static_cast<std::uint8_t>(TIFFGetG(p));
      dst[2] = static_cast<std::uint8_t>(TIFFGetR(p));
    }
  }
}

// Uncompressed tiles must hold at least a whole tile each: libtiff reads a whole tile from
// where one starts, whatever the count of bytes the file gives it.
void CheckUncompressedTiles(TIFF* tif) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFIsTiled(tif) || compression != COMPRESSION_NONE) return;
  const std::uint64_t tile_size = TIFFTileSize64(tif);
  const std::uint32_t count = TIFFNumberOfStrips(tif);  // tiles, of every plane
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t stored = TIFFGetStrileByteCount(tif, i);
    if (stored < tile_size) {
      throw ImageError("tile " + std::to_string(i) + " holds " + std::to_string(stored) +
                       " bytes, less than an uncompressed tile (" + std::to_string(tile_size) +
                       ")");
    }
  }
}

// libtiff's RGBA interface refuses an uncompressed tile that does not fill its raw data
// buffer exactly, and rounds a buffer it allocates up to whole KiB: every tile of another
// size would be refused. It is therefore given a buffer of exactly one tile (which it
// neither grows nor frees); a tile that holds more than that is refused.
void UseExactTileBuffer(TIFF* tif, TiffIo& file) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_NONE) return;
  file.tile_buffer.resize(static_cast<std::size_t>(TIFFTileSize64(tif)));
  TIFFReadBufferSetup(tif, file.tile_buffer.data(), static_cast<tmsize_t>(file.tile_buffer.size()));
}

// A tiled picture, one tile at a time.
Bitmap ReadTiles(TIFF* tif, TiffIo& file, TIFFRGBAImage& image, std::uint32_t width,
                 std::uint32_t height, Progress* progress) {
  std::uint32_t tile_w = 0, tile_h = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_w);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_h);
  tile_w = std::clamp<std::uint32_t>(tile_w, 1, width);
  tile_h = std::clamp<std::uint32_t>(tile_h, 1, height);
  // libtiff holds one tile (of every plane, for separate planes) as it is stored, and the
  // tile's pixels at 4 bytes each.
  const std::uint64_t planes = image.isContig ? 1 : image.samplesperpixel;
  if (SaturatingMul(TIFFTileSize64(tif), planes) > kMaxWorkingBytes ||
      std::uint64_t{tile_w} * tile_h * 4 > kMaxWorkingBytes) {
    TooLarge("tiles");
  }
  UseExactTileBuffer(tif, file);
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(tile_w) * tile_h);
  Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
  for (std::uint32_t y0 = 0; y0 < height; y0 += tile_h) {
    const std::uint32_t rows = std::min(tile_h, height - y0);
    for (std::uint32_t x0 = 0; x0 < width; x0 += tile_w) {
      const std::uint32_t cols = std::min(tile_w, width - x0);
      image.row_offset = static_cast<int>(y0);
      image.col_offset = static_cast<int>(x0);
      if (!TIFFRGBAImageGet(&image, raster.data(), cols, rows)) {
        throw ImageError(LibraryReason(file.error, "the image data could not be decoded"));
      }
      StoreRows(raster.data(), cols, rows, x0, y0, bitmap);
    }
    ReportRows(progress, std::uint64_t{y0} + rows, height);
  }
  return bitmap;
}

// A striped picture: a band of whole strips at a time while strips are small, row by row
// when they are not.
Bitmap ReadStrips(TIFF* tif, TiffIo& file, TIFFRGBAImage& image, std::uint32_t width,
                  std::uint32_t height, Progress* progress) {
  std::uint32_t strip_rows = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &strip_rows);
  strip_rows = std::clamp<std::uint32_t>(strip_rows, 1, height);
  const std::uint64_t row_pixels_bytes = std::uint64_t{width} * 4;
  // libtiff holds the strip (of every plane, for separate planes) as it is stored.
  const std::uint64_t planes = image.isContig ? 1 : image.samplesperpixel;
  const bool small = SaturatingMul(TIFFStripSize64(tif), planes) <= kMaxWorkingBytes &&
                     row_pixels_bytes * strip_rows <= kMaxWorkingBytes;
  if (small) {
    // A band of few rows would be decoded again for each call when strips are large; at least
    // 64 rows are read at once where they fit in the working limit.
    const std::uint32_t fit = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, kMaxWorkingBytes / (row_pixels_bytes * strip_rows)));
    const std::uint32_t band = strip_rows * std::clamp<std::uint32_t>(64 / strip_rows, 1, fit);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * std::min(band, height));
    Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
    for (std::uint32_t y0 = 0; y0 < height; y0 += band) {
      const std::uint32_t rows = std::min(band, height - y0);
      image.row_offset = static_cast<int>(y0);
      image.col_offset = 0;
      if (!TIFFRGBAImageGet(&image, raster.data(), width, rows)) {
        throw ImageError(LibraryReason(file.error, "the image data could not be decoded"));
      }
      StoreRows(raster.data(), width, rows, 0, y0, bitmap);
      ReportRows(progress, std::uint64_t{y0} + rows, height);
    }
    return bitmap;
  }

  // Row by row: libtiff decodes each row as it is asked for it, and the RGBA interface's own
  // routine converts a chunk of rows. Separate planes are read through one handle on the
  // file per plane, each reading its plane's strips in order (one handle switching planes
  // would decode each strip again from its start for every row). Subsampled YCbCr rows come
  // in groups and are not read this way.
  std::uint16_t sub_h = 1, sub_v = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &sub_h, &sub_v);
  if ((image.isContig ? image.put.contig == nullptr : image.put.separate == nullptr) ||
      (image.photometric == PHOTOMETRIC_YCBCR && (sub_h != 1 || sub_v != 1))) {
    TooLarge("strips");
  }
  const std::uint64_t row_bytes = TIFFScanlineSize64(tif);
  if (row_bytes == 0 || row_bytes > kMaxWorkingBytes || row_pixels_bytes > kMaxWorkingBytes) {
    throw ImageError(LibraryReason(file.error, "the image layout is invalid"));
  }
  // The planes the conversion takes, as libtiff's own reading of separate planes has them:
  // one for grey and palette pictures, three for colour, and the alpha plane after them.
  const bool grey = image.photometric == PHOTOMETRIC_MINISWHITE ||
                    image.photometric == PHOTOMETRIC_MINISBLACK ||
                    image.photometric == PHOTOMETRIC_PALETTE;
  const std::uint16_t colour_planes = grey ? 1 : 3;
  const std::uint16_t plane_count =
      image.isContig ? 1 : static_cast<std::uint16_t>(colour_planes + (image.alpha != 0 ? 1 : 0));
  std::vector<ByteStream> plane_streams;
  std::vector<TiffIo> plane_files(plane_count);
  std::vector<TiffPtr> plane_handles;
  std::vector<TIFF*> readers = {tif};
  plane_streams.reserve(plane_count);
  for (std::uint16_t p = 1; p < plane_count; ++p) {
    plane_streams.push_back(file.in->Twin());
    plane_files[p].in = &plane_streams.back();
    plane_files[p].size = file.size;
    plane_handles.push_back(OpenTiff(plane_files[p], "rm", MaxLibraryAlloc(file.size)));
    if (!plane_handles.back()) {
      plane_streams.back().ThrowIfFailed();
      throw ImageError(LibraryReason(plane_files[p].error, "not a valid TIFF file"));
    }
    readers.push_back(plane_handles.back().get());
  }

  const auto chunk = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
      kRowChunkBytes / std::max(row_bytes * plane_count, row_pixels_bytes), 1, height));
  const std::size_t plane_bytes = static_cast<std::size_t>(row_bytes * chunk);
  std::vector<std::uint8_t> rows_data(plane_bytes * plane_count);
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * chunk);
  Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
  for (std::uint32_t y0 = 0; y0 < height; y0 += chunk) {
    const std::uint32_t rows = std::min(chunk, height - y0);
    for (std::uint16_t p = 0; p < plane_count; ++p) {
      std::uint8_t* plane = rows_data.data() + p * plane_bytes;
      for (std::uint32_t r = 0; r < rows; ++r) {
        if (TIFFReadScanline(readers[p], plane + r * row_bytes, y0 + r, p) < 0) {
          if (p > 0) plane_streams[p - 1].ThrowIfFailed();
          const char* error = p == 0 ? file.error : plane_files[p].error;
          throw ImageError(LibraryReason(error, "the image data could not be decoded"));
        }
      }
    }
    if (image.isContig) {
      image.put.contig(&image, raster.data(), 0, y0, width, rows, 0, 0, rows_data.data());
    } else {
      std::uint8_t* first = rows_data.data();
      std::uint8_t* green = colour_planes == 1 ? first : first + plane_bytes;
      std::uint8_t* blue = colour_planes == 1 ? first : first + 2 * plane_bytes;
      std::uint8_t* alpha = image.alpha != 0
                                ? first + static_cast<std::size_t>(colour_planes) * plane_bytes
                                : nullptr;
      image.put.separate(&image, raster.data(), 0, y0, width, rows, 0, 0, first, green, blue,
                         alpha);
    }
    StoreRows(raster.data(), width, rows, 0, y0, bitmap);
    ReportRows(progress, std::uint64_t{y0} + rows, height);
  }
  for (const ByteStream& stream : plane_streams) stream.ThrowIfFailed();
  return bitmap;
}

// The first page of the TIFF that file.in reads (file.size bytes).
Bitmap Decode(TiffIo& file, const DecodeLimits& limits) {
  if (file.size < 8) throw ImageError("not a TIFF file (the header is incomplete)");
  // "m": no memory mapping, so that libtiff reads through ReadProc whatever the source.
  TiffPtr tif = OpenTiff(file, "rm", MaxLibraryAlloc(file.size));
  if (!tif) {
    throw ImageError(LibraryReason(file.error, "not a valid TIFF file"));
  }

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
    throw ImageError("the image size is missing");
  }
  CheckImageSize(width, height, limits.max_pixels);

  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), message)) {
    throw ImageError("this kind of TIFF is not supported (" + LibraryReason(message, "") + ")");
  }
  CheckDataPresent(tif.get(), file.size, width, height);
  CheckUncompressedTiles(tif.get());

  std::uint16_t bits = 0, photometric = 0, samples = 1;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  if (photometric == PHOTOMETRIC_PALETTE) RoundColorMap(tif.get(), bits);

  // Colours as stored whatever the alpha: see the note at the top.
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_kinds = nullptr;
  if (TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra_kinds) &&
      extra_count > 0) {
    std::vector<std::uint16_t> associated(extra_count, EXTRASAMPLE_ASSOCALPHA);
    TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, extra_count, associated.data());
  }

  if (bits == 16 &&
      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
      samples - extra_count == 1) {
    return ReadGrey16(tif.get(), file, width, height, limits.progress, limits.planes);
  }

  TIFFRGBAImage image{};
  if (!TIFFRGBAImageBegin(&image, tif.get(), 1, message)) {
    throw ImageError("this kind of TIFF is not supported (" +
                     LibraryReason(message[0] != '\0' ? message : file.error, "") + ")");
  }
  std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> image_end(&image);
  image.req_orientation = image.orientation;

  Bitmap bitmap = TIFFIsTiled(tif.get())
                      ? ReadTiles(tif.get(), file, image, width, height, limits.progress)
                      : ReadStrips(tif.get(), file, image, width, height, limits.progress);
  if (limits.planes != nullptr && bits == 16 && photometric == PHOTOMETRIC_RGB) {
    ReadRgb16Planes(tif.get(), file, width, height, *limits.planes);
  }
  return bitmap;
}

// Decodes what `stream` reads.
Bitmap DecodeStream(ByteStream& stream, const DecodeLimits& limits) {
  TiffIo file;
  file.in = &stream;
  file.size = stream.Size();
  return DecodeReporting(stream, [&](ByteStream&) { return Decode(file, limits); });
}

}  // namespace

Bitmap DecodeTiff(std::span<const std::uint8_t> data, const DecodeLimits& limits) {
  ByteStream stream(data);
  return DecodeStream(stream, limits);
}

Bitmap DecodeTiffFile(InputFile& file, const DecodeLimits& limits) {
  ByteStream stream(file);
  return DecodeStream(stream, limits);
}

void EncodeTiff(const Bitmap& bitmap, ByteSink& sink, Progress* progress) {
  if (bitmap.Empty()) throw ImageError("there is no image to write");
  // libtiff goes back to earlier bytes as it writes (the directory's offset in the header):
  // the file is made in memory, compressed, and then written whole.
  std::vector<std::uint8_t> out;
  TiffIo file;
  file.out = &out;
  TiffPtr tif = OpenTiff(file, "w", 0);
  if (!tif) throw ImageError(LibraryReason(file.error, "the TIFF data could not be written"));

  const auto width = static_cast<std::uint32_t>(bitmap.Width());
  const auto height = static_cast<std::uint32_t>(bitmap.Height());
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(width);
  const auto rows_per_strip = static_cast<std::uint32_t>(
      std::clamp<std::size_t>((std::size_t{64} << 10) / row_bytes, 1, height));
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, rows_per_strip);

  // Rows go out as red, green, blue; the bitmap holds blue, green, red.
  std::vector<std::uint8_t> row(row_bytes);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = bitmap.Row(static_cast<int>(y));
    for (std::size_t i = 0; i < row_bytes; i += 3) {
      row[i] = src[i + 2];
      row[i + 1] = src[i + 1];
      row[i + 2] = src[i];
    }
    if (TIFFWriteScanline(tif.get(), row.data(), y, 0) < 0) {
      throw ImageError(LibraryReason(file.error, "the TIFF data could not be written"));
    }
    ReportRows(progress, std::uint64_t{y} + 1, height);
  }
  if (!TIFFWriteDirectory(tif.get()) || file.write_failed) {
    throw ImageError(file.write_failed
                         ? "there is not enough memory to write the image"
                         : LibraryReason(file.error, "the TIFF data could not be written"));
  }
  tif.reset();
  sink.Write(out.data(), static_cast<std::size_t>(file.size));
  sink.ThrowIfFailed();
}

std::vector<std::uint8_t> EncodeTiff(const Bitmap& bitmap, Progress* progress) {
  return EncodeToMemory([&](ByteSink& sink) { EncodeTiff(bitmap, sink, progress); });
}

}  // namespace corvale
