// TIFF through libtiff 4.5, reading and writing in memory.
//
// Reading shows the first page (directory 0) through libtiff's RGBA interface, which handles
// strips and tiles, contiguous and separate planes, every compression the library was built
// with, and grey, palette, RGB, YCbCr, CMYK, CIE Lab and LogLuv pictures of 1, 2, 4, 8 and 16
// bits a sample. The picture is read one strip or one row of tiles at a time, so apart from
// the bitmap only one band is held as 32-bit pixels. Rules:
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
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/codec.hpp"
#include "core/error.hpp"

namespace corvale {

namespace {

// The memory a TIFF is read from or written to, and the first error libtiff reported.
struct MemoryFile {
  const std::uint8_t* data = nullptr;        // reading
  std::vector<std::uint8_t>* out = nullptr;  // writing
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  bool write_failed = false;
  char error[256] = {};
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (count <= 0) return 0;
  const std::uint64_t available = file->pos < file->size ? file->size - file->pos : 0;
  const std::uint64_t n = std::min<std::uint64_t>(available, static_cast<std::uint64_t>(count));
  if (n == 0) return 0;
  const std::uint8_t* src = file->out != nullptr ? file->out->data() : file->data;
  std::memcpy(buffer, src + file->pos, static_cast<std::size_t>(n));
  file->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t count) {
  auto* file = static_cast<MemoryFile*>(handle);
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
  auto* file = static_cast<MemoryFile*>(handle);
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

toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }

// Reading maps the caller's bytes: libtiff then takes strips and tiles from them without a
// copy (it only reads through the mapping). Writing maps nothing.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (file->data == nullptr) return 0;
  *base = const_cast<std::uint8_t*>(file->data);
  *size = file->size;
  return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps libtiff quiet: the first error text is kept for the message, warnings are ignored.
int ErrorHandler(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* file = static_cast<MemoryFile*>(user);
  if (file != nullptr && file->error[0] == '\0') {
    std::vsnprintf(file->error, sizeof file->error, format, args);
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

TiffPtr OpenMemory(MemoryFile& file, const char* mode, tmsize_t max_alloc) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) throw ImageError("there is not enough memory to read the image");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ErrorHandler, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), WarningHandler, &file);
  if (max_alloc > 0) TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), max_alloc);
  return TiffPtr(TIFFClientOpenExt("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc,
                                   SizeProc, MapProc, UnmapProc, options.get()));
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

// 16-bit grey, read here rather than through the RGBA interface, which keeps only the high
// byte of each sample. Signed samples are shifted to the unsigned range (-32768 is black).
// Only the first sample of each pixel is used, so alpha is dropped.
void ReadGrey16(TIFF* tif, MemoryFile& file, Bitmap& bitmap, std::uint64_t max_alloc) {
  std::uint16_t samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0, format = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  const std::size_t stride = planar == PLANARCONFIG_CONTIG ? samples : 1;
  const std::uint16_t flip = (format == SAMPLEFORMAT_INT ? 0x8000 : 0) ^
                             (photometric == PHOTOMETRIC_MINISWHITE ? 0xFFFF : 0);
  const auto width = static_cast<std::uint32_t>(bitmap.Width());
  const auto height = static_cast<std::uint32_t>(bitmap.Height());
  const bool tiled = TIFFIsTiled(tif) != 0;
  std::uint32_t block_w = width, block_h = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &block_w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &block_h);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &block_h);
  }
  block_h = std::clamp<std::uint32_t>(block_h, 1, height);
  const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  const tmsize_t row_size = tiled ? TIFFTileRowSize(tif) : TIFFScanlineSize(tif);
  if (block_w == 0 || size <= 0 || row_size <= 0 || static_cast<std::uint64_t>(size) > max_alloc ||
      static_cast<std::uint64_t>(row_size) < 2 * stride * block_w) {
    throw ImageError(LibraryReason(file.error, "the image layout is invalid"));
  }
  std::vector<std::uint16_t> buffer(static_cast<std::size_t>(size) / 2 + 1);
  for (std::uint32_t y0 = 0; y0 < height; y0 += block_h) {
    for (std::uint32_t x0 = 0; x0 < width; x0 += block_w) {
      const tmsize_t got =
          tiled ? TIFFReadTile(tif, buffer.data(), x0, y0, 0, 0)
                : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, 0), buffer.data(), size);
      if (got < 0)
        throw ImageError(LibraryReason(file.error, "the image data could not be decoded"));
      const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(
          {block_h, height - y0, static_cast<std::uint64_t>(got / row_size)}));
      const std::uint32_t cols = std::min(block_w, width - x0);
      for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint16_t* src = buffer.data() + static_cast<std::size_t>(r) * (row_size / 2);
        std::uint8_t* dst = bitmap.Row(static_cast<int>(y0 + r)) + 3 * std::size_t{x0};
        for (std::uint32_t x = 0; x < cols; ++x, dst += 3, src += stride) {
          const std::uint8_t v = To8(static_cast<std::uint16_t>(*src ^ flip));
          dst[0] = v;
          dst[1] = v;
          dst[2] = v;
        }
      }
    }
  }
}

}  // namespace

Bitmap DecodeTiff(std::span<const std::uint8_t> data, const DecodeLimits& limits) {
  if (data.size() < 8) throw ImageError("not a TIFF file (the header is incomplete)");
  MemoryFile file;
  file.data = data.data();
  file.size = data.size();
  // No single allocation of libtiff needs more than a strip or tile of the largest picture
  // the limits allow (16-bit samples, a few channels); a file asking for more is hostile.
  const std::uint64_t max_alloc = std::max<std::uint64_t>(
      std::uint64_t{64} << 20,
      std::min<std::uint64_t>(limits.max_pixels * 10, std::uint64_t{1} << 31));
  TiffPtr tif = OpenMemory(file, "r", static_cast<tmsize_t>(max_alloc));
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
    Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
    ReadGrey16(tif.get(), file, bitmap, max_alloc);
    return bitmap;
  }

  TIFFRGBAImage image{};
  if (!TIFFRGBAImageBegin(&image, tif.get(), 1, message)) {
    throw ImageError("this kind of TIFF is not supported (" +
                     LibraryReason(message[0] != '\0' ? message : file.error, "") + ")");
  }
  std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> image_end(&image);
  image.req_orientation = image.orientation;

  // Rows read at a time: one strip, or one row of tiles.
  std::uint32_t band = 0;
  if (TIFFIsTiled(tif.get())) {
    TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &band);
  } else {
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &band);
  }
  band = std::clamp<std::uint32_t>(band, 1, height);
  // A band of few rows would be decoded again for each call when strips are large; at least
  // 64 rows are read at once, which is cheap next to the bitmap.
  band = std::min(height, std::max(band, std::uint32_t{64}) / band * band);

  Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * band);
  for (std::uint32_t y0 = 0; y0 < height; y0 += band) {
    const std::uint32_t rows = std::min(band, height - y0);
    image.row_offset = static_cast<int>(y0);
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, raster.data(), width, rows)) {
      throw ImageError(LibraryReason(file.error, "the image data could not be decoded"));
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint32_t* src = raster.data() + static_cast<std::size_t>(r) * width;
      std::uint8_t* dst = bitmap.Row(static_cast<int>(y0 + r));
      for (std::uint32_t x = 0; x < width; ++x, dst += 3) {
        const std::uint32_t p = src[x];
        dst[0] = static_cast<std::uint8_t>(TIFFGetB(p));
        dst[1] = static_cast<std::uint8_t>(TIFFGetG(p));
        dst[2] = static_cast<std::uint8_t>(TIFFGetR(p));
      }
    }
  }
  return bitmap;
}

std::vector<std::uint8_t> EncodeTiff(const Bitmap& bitmap) {
  if (bitmap.Empty()) throw ImageError("there is no image to write");
  std::vector<std::uint8_t> out;
  MemoryFile file;
  file.out = &out;
  TiffPtr tif = OpenMemory(file, "w", 0);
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
  }
  if (!TIFFWriteDirectory(tif.get()) || file.write_failed) {
    throw ImageError(file.write_failed
                         ? "there is not enough memory to write the image"
                         : LibraryReason(file.error, "the TIFF data could not be written"));
  }
  tif.reset();
  out.resize(static_cast<std::size_t>(file.size));
  return out;
}

}  // namespace corvale
