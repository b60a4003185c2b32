// GIF through giflib 5.2, reading from memory or from the open file (through a ByteStream, as
// giflib asks for bytes), writing to a sink as giflib makes the bytes.
//
// Reading shows the first image of the file on its logical screen: the bitmap has the logical
// screen's size, the first image is drawn at its position (clipped to the screen), and the
// pixels it does not cover take the background colour (the global colour table's entry at the
// background index when that entry exists, black otherwise). The image's local colour table is
// used when it has one, the global one otherwise. A transparent index is ignored: such a pixel
// shows the colour its index has in the table. An index past the end of the colour table
// shows black. Records are read one at a time and reading stops after the first image, so a
// long animation costs no more than its first frame.
//
// Writing produces a GIF89a file with one image. A picture of at most 256 distinct colours is
// written exactly (a palette of those colours, in the order they first appear), its rows
// indexed one at a time as they are written; a picture with more colours is reduced to 256 by
// giflib's median cut (GifQuantizeBuffer), which takes the whole picture at once.

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/codec/codec_file.hpp"
#include "core/base/error.hpp"

namespace corvale {

namespace {

// The bytes giflib reads, handed out by ReadInput, and the last of them.
struct Input {
  ByteStream* stream = nullptr;
  std::uint8_t last = 0;
};

int ReadInput(GifFileType* gif, GifByteType* out, int wanted) {
  auto* input = static_cast<Input*>(gif->UserData);
  if (wanted <= 0) return 0;
  const std::size_t n = input->stream->Read(out, static_cast<std::size_t>(wanted));
  if (n > 0) input->last = out[n - 1];
  return static_cast<int>(n);
}

// The byte at `offset`, read without moving the stream; -1 where there is none.
int PeekByte(ByteStream& stream, std::uint64_t offset) {
  const std::uint64_t pos = stream.Position();
  stream.Seek(offset);
  std::uint8_t byte = 0;
  const bool got = stream.Read(&byte, 1) == 1;
  stream.Seek(pos);
  return got ? byte : -1;
}

struct GifReaderCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifReader = std::unique_ptr<GifFileType, GifReaderCloser>;

// The reason for a giflib error code, as a user reads it.
std::string Reason(int code) {
  switch (code) {
    case D_GIF_ERR_NOT_GIF_FILE:
      return "not a GIF file (bad signature)";
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON:
      return "the data ends before the image is complete";
    case D_GIF_ERR_NOT_ENOUGH_MEM:
      return "there is not enough memory to decode the image";
    case D_GIF_ERR_WRONG_RECORD:
      return "the file holds a block of an unknown type";
    case D_GIF_ERR_NO_SCRN_DSCR:
      return "the logical screen descriptor is missing";
    case D_GIF_ERR_NO_IMAG_DSCR:
      return "the image descriptor is missing";
    case D_GIF_ERR_NO_COLOR_MAP:
      return "the colour table is invalid";
    case D_GIF_ERR_IMAGE_DEFECT:
      return "the compressed image data is invalid";
    case D_GIF_ERR_DATA_TOO_BIG:
      return "the image data is larger than the image";
    default:
      break;
  }
  return "the file is not a valid GIF file";
}

[[noreturn]] void Fail(const GifFileType* gif) { throw ImageError(Reason(gif->Error)); }

// Skips the data sub-blocks of an extension whose first block has been read.
void SkipExtension(GifFileType* gif, GifByteType* block) {
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) Fail(gif);
  }
}

// The lookup from index to blue, green, red, and the number of entries the table has.
struct Palette {
  std::array<std::array<std::uint8_t, 3>, 256> bgr{};
  int count = 0;
};

Palette MakePalette(const ColorMapObject* map) {
  Palette palette;
  if (map == nullptr || map->Colors == nullptr) return palette;
  palette.count = std::clamp(map->ColorCount, 0, 256);
  for (int i = 0; i < palette.count; ++i) {
    const GifColorType& c = map->Colors[i];
    palette.bgr[static_cast<std::size_t>(i)] = {c.Blue, c.Green, c.Red};
  }
  return palette;
}

// Fills the bitmap with the background colour.
void FillBackground(Bitmap& bitmap, const GifFileType* gif) {
  const ColorMapObject* map = gif->SColorMap;
  const int index = gif->SBackGroundColor;
  if (map == nullptr || map->Colors == nullptr || index < 0 || index >= map->ColorCount) return;
  const GifColorType c = map->Colors[index];
  if (c.Red == 0 && c.Green == 0 && c.Blue == 0) return;
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* p = bitmap.Row(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
      p[0] = c.Blue;
      p[1] = c.Green;
      p[2] = c.Red;
    }
  }
}

// Outcome of reading one row of indices.
enum class LineResult { kOk, kEnded, kInvalid };

// Places the first image's rows on the bitmap. `next_line(line)` fills `line` (the frame's
// width of indices) with the next stored row. Data that ends early keeps the rows that arrived.
template <typename Index, typename NextLine>
void PlaceImage(const GifFileType* gif, Bitmap& bitmap, NextLine&& next_line) {
  const GifImageDesc& desc = gif->Image;
  const int left = desc.Left;
  const int top = desc.Top;
  const int width = desc.Width;
  const int height = desc.Height;

  const Palette palette = MakePalette(desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap);
  // Without any colour table every pixel is black; with one, an index past its end means the
  // file is damaged.
  const bool check_index = palette.count > 0;
  std::vector<Index> line(static_cast<std::size_t>(width));

  // Rows in the order they are stored: four passes when interlaced, one otherwise.
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  const int x_begin = std::min(left, bitmap.Width());
  const int x_end = std::min(left + width, bitmap.Width());
  for (int pass = 0; pass < passes; ++pass) {
    const int start = desc.Interlace ? kStart[pass] : 0;
    const int step = desc.Interlace ? kStep[pass] : 1;
    for (int row = start; row < height; row += step) {
      const LineResult result = next_line(line.data());
      if (result == LineResult::kEnded) return;
      if (result == LineResult::kInvalid) {
        throw ImageError("the compressed image data is invalid");
      }
      if (check_index) {
        for (const Index index : line) {
          if (index >= palette.count) {
            throw ImageError("a pixel uses a colour that is not in the colour table");
          }
        }
      }
      const int y = top + row;
      if (y >= bitmap.Height()) continue;
      std::uint8_t* out = bitmap.Row(y) + 3 * static_cast<std::size_t>(x_begin);
      for (int x = x_begin; x < x_end; ++x, out += 3) {
        const Index index = line[static_cast<std::size_t>(x - left)];
        if (index >= 256) continue;  // black, only reached without a colour table
        const auto& c = palette.bgr[index];
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
      }
    }
  }
}

// An LZW decoder for image data whose minimum code size giflib refuses (9 to 11 bits; the
// codes are at most 12 bits wide either way). It reads the data sub-blocks that follow the
// code size byte. A code table that fills up is kept as it is until the next clear code.
class WideLzw {
 public:
  // Reads the stream from its position on.
  WideLzw(ByteStream& stream, int min_size) : stream_(stream), min_size_(min_size) { Reset(); }

  // Fills `line` with `count` indices.
  LineResult Read(std::uint16_t* line, int count) {
    for (int i = 0; i < count; ++i) {
      if (stack_size_ == 0) {
        const LineResult r = Refill();
        if (r != LineResult::kOk) return r;
      }
      line[i] = stack_[--stack_size_];
    }
    return LineResult::kOk;
  }

 private:
  static constexpr int kMaxCodes = 4096;

  void Reset() {
    width_ = min_size_ + 1;
    next_ = (1 << min_size_) + 2;
    previous_ = -1;
  }

  // The next code, or -1 when the data ends.
  int NextCode() {
    while (bit_count_ < width_) {
      std::uint8_t byte = 0;
      if (block_left_ == 0) {
        if (ended_ || stream_.Read(&byte, 1) != 1) return -1;
        block_left_ = byte;
        if (block_left_ == 0) {
          ended_ = true;  // the terminating block: nothing follows
          return -1;
        }
      }
      if (stream_.Read(&byte, 1) != 1) return -1;
      bits_ |= std::uint32_t{byte} << bit_count_;
      bit_count_ += 8;
      --block_left_;
    }
    const int code = static_cast<int>(bits_ & ((1u << width_) - 1));
    bits_ >>= width_;
    bit_count_ -= width_;
    return code;
  }

  // Decodes the next code onto the stack: its string with the first index on top.
  LineResult Refill() {
    const int clear = 1 << min_size_;
    for (;;) {
      const int code = NextCode();
      if (code < 0 || code == clear + 1) return LineResult::kEnded;
      if (code == clear) {
        Reset();
        continue;
      }
      int cur = code;
      if (previous_ < 0) {
        if (code >= clear) return LineResult::kInvalid;
        stack_[stack_size_++] = static_cast<std::uint16_t>(code);
        first_ = code;
        previous_ = code;
        return LineResult::kOk;
      }
      if (code > next_ || (code == next_ && next_ >= kMaxCodes)) return LineResult::kInvalid;
      if (code == next_) {
        stack_[stack_size_++] = static_cast<std::uint16_t>(first_);
        cur = previous_;
      }
      while (cur > clear) {
        stack_[stack_size_++] = suffix_[static_cast<std::size_t>(cur)];
        cur = prefix_[static_cast<std::size_t>(cur)];
      }
      first_ = cur;
      stack_[stack_size_++] = static_cast<std::uint16_t>(cur);
      if (next_ < kMaxCodes) {
        prefix_[static_cast<std::size_t>(next_)] = static_cast<std::uint16_t>(previous_);
        suffix_[static_cast<std::size_t>(next_)] = static_cast<std::uint16_t>(first_);
        ++next_;
        if (next_ == (1 << width_) && width_ < 12) ++width_;
      }
      previous_ = code;
      return LineResult::kOk;
    }
  }

  ByteStream& stream_;
  bool ended_ = false;
  int min_size_;
  int width_ = 0;
  int next_ = 0;
  int previous_ = -1;
  int first_ = 0;
  std::size_t block_left_ = 0;
  std::uint32_t bits_ = 0;
  int bit_count_ = 0;
  std::array<std::uint16_t, kMaxCodes> prefix_{};
  std::array<std::uint16_t, kMaxCodes> suffix_{};
  std::array<std::uint16_t, kMaxCodes + 1> stack_{};
  std::size_t stack_size_ = 0;
};

// Decodes the first image of what `stream` reads.
Bitmap Decode(ByteStream& stream, const DecodeLimits& limits) {
  Input input{&stream, 0};
  int error = 0;
  GifReader gif(DGifOpen(&input, ReadInput, &error));
  if (!gif) throw ImageError(Reason(error));

  CheckImageSize(gif->SWidth, gif->SHeight, limits.max_pixels);

  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      // Stray zero bytes between blocks (for instance empty sub-blocks after the end of an
      // extension) are skipped; anything else is refused.
      if (gif->Error == D_GIF_ERR_WRONG_RECORD && stream.Position() > 0 && input.last == 0) {
        continue;
      }
      if (gif->Error == D_GIF_ERR_READ_FAILED) throw ImageError("the file holds no image");
      Fail(gif.get());
    }
    if (type == TERMINATE_RECORD_TYPE) throw ImageError("the file holds no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) Fail(gif.get());
      SkipExtension(gif.get(), block);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) Fail(gif.get());

    // Where the LZW minimum code size byte lies: after the 9 bytes of the descriptor and the
    // local colour table, if any.
    std::uint64_t code_size_pos = stream.Position() + 9;
    const int packed = PeekByte(stream, code_size_pos - 1);
    if (packed >= 0 && (packed & 0x80) != 0) {
      code_size_pos += 3 * (std::uint64_t{2} << (packed & 7));
    }
    bool wide_codes = false;
    int code_size = 0;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
      // giflib takes minimum code sizes of at most 8 bits; 9 to 11 are decoded here.
      if (gif->Error == D_GIF_ERR_READ_FAILED && stream.Position() == code_size_pos + 1) {
        code_size = input.last;
        wide_codes = code_size >= 9 && code_size <= 11;
      }
      if (!wide_codes) Fail(gif.get());
    }
    const int width = gif->Image.Width;
    Bitmap bitmap(gif->SWidth, gif->SHeight);
    FillBackground(bitmap, gif.get());
    if (width <= 0 || gif->Image.Height <= 0) return bitmap;  // an empty frame covers nothing
    CheckImageSize(width, gif->Image.Height, limits.max_pixels);
    // Lines are reported as they are read (in the file's order, interlaced or not).
    const auto lines = static_cast<std::uint64_t>(gif->Image.Height);
    std::uint64_t lines_read = 0;
    if (wide_codes) {
      WideLzw lzw(stream, code_size);
      PlaceImage<std::uint16_t>(gif.get(), bitmap, [&](std::uint16_t* line) {
        const LineResult result = lzw.Read(line, width);
        ReportRows(limits.progress, ++lines_read, lines);
        return result;
      });
    } else {
      GifFileType* g = gif.get();
      PlaceImage<GifPixelType>(g, bitmap, [&](GifPixelType* line) {
        ReportRows(limits.progress, lines_read++, lines);
        if (DGifGetLine(g, line, width) != GIF_ERROR) {
          ReportRows(limits.progress, lines_read, lines);
          return LineResult::kOk;
        }
        if (g->Error == D_GIF_ERR_READ_FAILED || g->Error == D_GIF_ERR_EOF_TOO_SOON) {
          return LineResult::kEnded;
        }
        return LineResult::kInvalid;
      });
    }
    return bitmap;
  }
}

Bitmap DecodeStream(ByteStream& stream, const DecodeLimits& limits) {
  return DecodeReporting(stream, [&](ByteStream& in) { return Decode(in, limits); });
}

}  // namespace

Bitmap DecodeGif(std::span<const std::uint8_t> data, const DecodeLimits& limits) {
  ByteStream stream(data);
  return DecodeStream(stream, limits);
}

Bitmap DecodeGifFile(InputFile& file, const DecodeLimits& limits) {
  ByteStream stream(file);
  return DecodeStream(stream, limits);
}

namespace {

// giflib's output function: the bytes go to the sink. A write that fails makes giflib fail; the
// sink keeps the reason, which the encoder reports.
int WriteOutput(GifFileType* gif, const GifByteType* data, int length) {
  auto* sink = static_cast<ByteSink*>(gif->UserData);
  if (length <= 0) return 0;
  return sink->Write(data, static_cast<std::size_t>(length)) ? length : 0;
}

struct GifWriterCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};
using GifWriter = std::unique_ptr<GifFileType, GifWriterCloser>;

struct ColorMapFree {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColorMap = std::unique_ptr<ColorMapObject, ColorMapFree>;

// Colours (0xRRGGBB) and their palette indices, for at most 256 colours: open addressing in a
// table four times that size, so that a look-up rarely takes more than one probe.
class ColorIndex {
 public:
  // The index of `color`, or -1 when it has none.
  int Find(std::uint32_t color) const {
    for (std::size_t slot = Slot(color);; slot = (slot + 1) % kSlots) {
      if (keys_[slot] == color + 1) return values_[slot];
      if (keys_[slot] == 0) return -1;
    }
  }
  // Gives `color`, which has no index yet, the next one; false when 256 are taken.
  bool Add(std::uint32_t color) {
    if (count_ == 256) return false;
    std::size_t slot = Slot(color);
    while (keys_[slot] != 0) slot = (slot + 1) % kSlots;
    keys_[slot] = color + 1;  // 0 marks a free slot
    values_[slot] = static_cast<GifPixelType>(count_++);
    return true;
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  static std::size_t Slot(std::uint32_t color) { return (color * 0x9E3779B1u) >> 22; }
  std::array<std::uint32_t, kSlots> keys_{};
  std::array<GifPixelType, kSlots> values_{};
  int count_ = 0;
};

std::uint32_t ColorOf(const std::uint8_t* p) {
  return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// The palette of a picture of at most 256 colours, in the order the colours first appear row
// by row, and each colour's index in it; false when the picture has more colours.
bool FindExactPalette(const Bitmap& bitmap, std::vector<GifColorType>& colors, ColorIndex& index) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* p = bitmap.Row(y);
    std::uint32_t last_color = 0xFFFFFFFF;
    for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
      const std::uint32_t color = ColorOf(p);
      if (color == last_color || index.Find(color) >= 0) {
        last_color = color;
        continue;
      }
      if (!index.Add(color)) return false;
      colors.push_back({p[2], p[1], p[0]});
      last_color = color;
    }
  }
  return true;
}

// One row of the picture as palette indices.
void IndexRow(const std::uint8_t* p, int width, const ColorIndex& index, GifPixelType* out) {
  std::uint32_t last_color = 0xFFFFFFFF;
  GifPixelType last_index = 0;
  for (int x = 0; x < width; ++x, p += 3) {
    const std::uint32_t color = ColorOf(p);
    if (color != last_color) {
      last_color = color;
      last_index = static_cast<GifPixelType>(index.Find(color));
    }
    out[x] = last_index;
  }
}

// A picture as colour table and one index a pixel, row by row without padding.
struct Indexed {
  std::vector<GifColorType> colors;
  std::vector<GifPixelType> pixels;
};

// Reduces the picture to 256 colours with giflib's median cut, which needs the whole picture.
Indexed Quantize(const Bitmap& bitmap) {
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::vector<GifByteType> red(count), green(count), blue(count);
  std::size_t k = 0;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = bitmap.Row(y);
    for (int x = 0; x < w; ++x, p += 3, ++k) {
      blue[k] = p[0];
      green[k] = p[1];
      red[k] = p[2];
    }
  }
  Indexed out;
  out.pixels.resize(count);
  out.colors.resize(256);
  int size = 256;
  if (GifQuantizeBuffer(static_cast<unsigned>(w), static_cast<unsigned>(h), &size, red.data(),
                        green.data(), blue.data(), out.pixels.data(),
                        out.colors.data()) == GIF_ERROR) {
    throw ImageError("the colours could not be reduced to a palette");
  }
  out.colors.resize(static_cast<std::size_t>(std::clamp(size, 1, 256)));
  return out;
}

[[noreturn]] void FailWrite(const GifFileType* gif, const ByteSink& sink) {
  sink.ThrowIfFailed();
  throw ImageError(gif->Error == E_GIF_ERR_NOT_ENOUGH_MEM
                       ? "there is not enough memory to write the image"
                       : "the GIF data could not be written");
}

}  // namespace

void CheckGifSize(const Bitmap& bitmap) {
  if (bitmap.Empty()) throw ImageError("there is no image to write");
  if (bitmap.Width() > 65535 || bitmap.Height() > 65535) {
    throw ImageError("the image is too large for a GIF file (at most 65535 pixels a side)");
  }
}

void EncodeGif(const Bitmap& bitmap, ByteSink& sink, Progress* progress) {
  CheckGifSize(bitmap);
  // At most 256 colours: their palette, and each row indexed as it is written. More: the
  // quantizer's palette and indices for the whole picture.
  std::vector<GifColorType> colors;
  const auto index = std::make_unique<ColorIndex>();
  std::vector<GifPixelType> quantized;
  if (!FindExactPalette(bitmap, colors, *index)) {
    Indexed indexed = Quantize(bitmap);
    colors = std::move(indexed.colors);
    quantized = std::move(indexed.pixels);
  }

  // A colour table holds a power of two entries, at least 2; the unused ones are black.
  int table_size = 2;
  while (table_size < static_cast<int>(colors.size())) table_size *= 2;
  colors.resize(static_cast<std::size_t>(table_size), GifColorType{0, 0, 0});
  ColorMap map(GifMakeMapObject(table_size, colors.data()));
  if (!map) throw ImageError("there is not enough memory to write the image");

  int error = 0;
  GifWriter gif(EGifOpen(&sink, WriteOutput, &error));
  if (!gif) throw ImageError("the GIF data could not be written");
  EGifSetGifVersion(gif.get(), true);
  if (EGifPutScreenDesc(gif.get(), bitmap.Width(), bitmap.Height(), 8, 0, map.get()) == GIF_ERROR) {
    FailWrite(gif.get(), sink);
  }
  if (EGifPutImageDesc(gif.get(), 0, 0, bitmap.Width(), bitmap.Height(), false, nullptr) ==
      GIF_ERROR) {
    FailWrite(gif.get(), sink);
  }
  const std::size_t w = static_cast<std::size_t>(bitmap.Width());
  std::vector<GifPixelType> row(quantized.empty() ? w : 0);
  for (int y = 0; y < bitmap.Height(); ++y) {
    GifPixelType* line = row.data();
    if (quantized.empty()) {
      IndexRow(bitmap.Row(y), bitmap.Width(), *index, line);
    } else {
      line = quantized.data() + static_cast<std::size_t>(y) * w;
    }
    if (EGifPutLine(gif.get(), line, bitmap.Width()) == GIF_ERROR) FailWrite(gif.get(), sink);
    ReportRows(progress, static_cast<std::uint64_t>(y) + 1,
               static_cast<std::uint64_t>(bitmap.Height()));
  }
  GifFileType* raw = gif.release();
  if (EGifCloseFile(raw, &error) == GIF_ERROR) {
    sink.ThrowIfFailed();
    throw ImageError("the GIF data could not be written");
  }
  sink.ThrowIfFailed();
}

std::vector<std::uint8_t> EncodeGif(const Bitmap& bitmap, Progress* progress) {
  return EncodeToMemory([&](ByteSink& sink) { EncodeGif(bitmap, sink, progress); });
}

}  // namespace corvale
