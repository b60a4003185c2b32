// PNG reading and writing over libpng; the file goes to its sink as libpng writes it.
//
// libpng reports errors through a callback that must not return. Ours records the message and
// longjmps back into the function that armed the jump; each such function holds only plain C
// data, so no destructor is skipped. The C++ objects (bitmap, row tables, output) live in the
// callers, and ImageError is thrown only after libpng has returned; so is the reason of a write
// that failed, which the sink keeps.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/codec/codec_file.hpp"
#include "core/base/error.hpp"
#include "core/codec/file_io.hpp"

namespace corvale {

namespace {

// No chunk besides the image data may make libpng allocate more than this (text and profiles
// are compressed, so a small chunk can expand a lot).
constexpr png_alloc_size_t kMaxChunkBytes = 8 * 1024 * 1024;
// Ancillary chunks libpng keeps at most; further ones are skipped.
constexpr png_uint_32 kMaxCachedChunks = 1000;
// Deflate expands its input by at most 1032:1 (a 258-byte match in two bits).
constexpr std::uint64_t kMaxDeflateRatio = 1032;

struct State {
  std::jmp_buf jump;
  // Set when the reason is ours rather than libpng's (message holds it either way).
  bool own_reason;
  char message[256];
  // Reading: the file and how far libpng has read it. The bytes are either all in memory
  // (data) or read from an open file as libpng asks for them, through a buffer of
  // buffer_capacity bytes that holds the file's bytes from buffer_start on (buffer_fill of them).
  const std::uint8_t* data;
  std::uint64_t size;
  std::uint64_t pos;
  InputFile* file;
  std::uint8_t* buffer;
  std::size_t buffer_capacity;
  std::uint64_t buffer_start;
  std::size_t buffer_fill;
  // Writing: where the file goes as libpng makes it.
  ByteSink* sink;
  // Rows done are reported here (when set), once per row of each pass; a cancel stops the work.
  corvale::Progress* progress;
  std::uint64_t rows;  // rows of a pass: the image's height
  int passes;          // 7 for an interlaced image read row by row, else 1
  bool cancelled;
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<State*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  std::longjmp(state->jump, 1);
}

// Warnings (a damaged ancillary chunk, say) do not stop the image from being shown.
void OnWarning(png_structp, png_const_charp) {}

[[noreturn]] void FailWith(png_structp png, const char* reason) {
  static_cast<State*>(png_get_error_ptr(png))->own_reason = true;
  png_error(png, reason);
}

// Bytes read from the file at once: libpng asks for a few bytes or one compressed block (8 KiB)
// at a time.
constexpr std::size_t kFileBufferBytes = std::size_t{64} << 10;

[[noreturn]] void FailReading(png_structp png, const InputFile& file) {
  auto* state = static_cast<State*>(png_get_error_ptr(png));
  // The reason is copied out before the jump, which skips destructors.
  bool copied = false;
  try {
    std::snprintf(state->message, sizeof state->message, "%s", file.ErrorReason().c_str());
    copied = true;
  } catch (...) {
  }
  state->own_reason = true;
  png_error(png, copied ? state->message : "the file could not be read");
}

// Copies `length` bytes at state->pos from the file, through the buffer.
void ReadFromFile(png_structp png, State& state, png_bytep out, std::size_t length) {
  InputFile& file = *state.file;
  while (length > 0) {
    if (state.pos >= state.buffer_start && state.pos < state.buffer_start + state.buffer_fill) {
      const auto at = static_cast<std::size_t>(state.pos - state.buffer_start);
      const std::size_t n = std::min(length, state.buffer_fill - at);
      std::memcpy(out, state.buffer + at, n);
      out += n;
      length -= n;
      state.pos += n;
      continue;
    }
    if (length >= state.buffer_capacity) {
      // A long read goes straight to its destination.
      const std::ptrdiff_t n = file.ReadAt(state.pos, out, length);
      if (n < 0) FailReading(png, file);
      if (static_cast<std::size_t>(n) < length) {
        FailWith(png, "the data ends before the image is complete");
      }
      state.pos += length;
      return;
    }
    const std::ptrdiff_t n = file.ReadAt(state.pos, state.buffer, state.buffer_capacity);
    if (n < 0) FailReading(png, file);
    if (n == 0) FailWith(png, "the data ends before the image is complete");
    state.buffer_start = state.pos;
    state.buffer_fill = static_cast<std::size_t>(n);
  }
}

void ReadData(png_structp png, png_bytep out, std::size_t length) {
  auto* state = static_cast<State*>(png_get_io_ptr(png));
  if (length > state->size - state->pos) {
    FailWith(png, "the data ends before the image is complete");
  }
  if (state->file != nullptr) {
    ReadFromFile(png, *state, out, length);
    return;
  }
  std::memcpy(out, state->data + state->pos, length);
  state->pos += length;
}

// A write that fails stops libpng; the sink keeps the reason, which the encoder reports.
void WriteData(png_structp png, png_bytep data, std::size_t length) {
  auto* state = static_cast<State*>(png_get_io_ptr(png));
  if (!state->sink->Write(data, length)) FailWith(png, "the file could not be written");
}

void FlushData(png_structp) {}

// libpng's row callback: after each row, with the rows done of the current pass. It may not
// throw (libpng's frames lie between), so a cancel leaves by libpng's error path.
void OnRow(png_structp png, png_uint_32 row, int pass) {
  auto* state = static_cast<State*>(png_get_error_ptr(png));
  if (state == nullptr || state->progress == nullptr) return;
  const std::uint64_t total = state->rows * static_cast<std::uint64_t>(state->passes);
  const std::uint64_t done = state->rows * static_cast<std::uint64_t>(pass) + row;
  state->progress->Report(std::min(done, total), total);
  if (state->progress->Cancelled()) {
    state->cancelled = true;
    FailWith(png, "cancelled");
  }
}

std::string Reason(const State& state) {
  if (state.own_reason) return state.message;
  if (std::strstr(state.message, "user limit") != nullptr) {
    return "the image is larger than this viewer accepts";
  }
  if (std::strstr(state.message, "memory") != nullptr) {
    return "there is not enough memory for the image";
  }
  std::string text = state.message;
  // libpng's messages start with a capital unless they start with a chunk name.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z') {
    text[0] = static_cast<char>(text[0] + ('a' - 'A'));
  }
  return "the PNG data is damaged (" + text + ")";
}

struct Reader {
  State state{};
  png_structp png = nullptr;
  png_infop info = nullptr;

  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Ancillary chunks that change nothing in the pixels shown: libpng skips them unread. tRNS is
// among them, because alpha is dropped.
constexpr png_byte kSkippedChunks[] =
    "bKGD\0cHRM\0cICP\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
    "sTER\0tEXt\0tIME\0tRNS\0zTXt";

// Creates libpng's objects and reads up to the image data. Returns false after a libpng error
// (the reason is in reader.state).
bool ReadHeader(Reader& reader, png_uint_32 max_side) {
  State& state = reader.state;
  if (setjmp(state.jump)) return false;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  if (reader.png == nullptr) {
    state.own_reason = true;
    std::snprintf(state.message, sizeof state.message, "%s",
                  "there is not enough memory to decode the image");
    return false;
  }
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr)
    FailWith(reader.png, "there is not enough memory to decode the image");
  png_structp png = reader.png;
  png_set_user_limits(png, max_side, max_side);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxCachedChunks);
  // A damaged critical chunk (IHDR, PLTE, IDAT) is an error; a damaged ancillary chunk is
  // skipped with a warning.
  png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                              static_cast<int>(sizeof kSkippedChunks / 5));
  png_set_read_fn(png, &state, ReadData);
  png_read_info(png, reader.info);
  return true;
}

// Sets the conversions to 8-bit BGR and checks libpng's output row. Returns false after a
// libpng error.
// With `keep16`, 16-bit samples stay 16 bits (big-endian, as the file has them) for the planes.
bool SetUpTransforms(Reader& reader, bool keep16) {
  if (setjmp(reader.state.jump)) return false;
  png_structp png = reader.png;
  png_infop info = reader.info;
  const int color_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  const int out_depth = keep16 && bit_depth == 16 ? 16 : 8;
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // libpng's reduction gives exactly (v * 255 + 32767) / 65535, v rounded to the nearest of
  // the 256 levels.
  if (bit_depth == 16 && out_depth == 8) png_set_scale_16(png);
  if ((color_type & PNG_COLOR_MASK_ALPHA) != 0) png_set_strip_alpha(png);
  if ((color_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if (out_depth == 8) png_set_bgr(png);
  reader.state.passes = png_set_interlace_handling(png);
  reader.state.rows = png_get_image_height(png, info);
  png_set_read_status_fn(png, OnRow);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != out_depth ||
      png_get_rowbytes(png, info) !=
          std::size_t{3} * (out_depth / 8) * std::size_t{png_get_image_width(png, info)}) {
    FailWith(png, "libpng delivered an unexpected row format");
  }
  return true;
}

bool ReadRows(Reader& reader, png_bytepp rows) {
  if (setjmp(reader.state.jump)) return false;
  png_read_image(reader.png, rows);
  return true;
}

struct Writer {
  State state{};
  png_structp png = nullptr;
  png_infop info = nullptr;

  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { png_destroy_write_struct(&png, &info); }
};

bool Compress(Writer& writer, png_bytepp rows, png_uint_32 width, png_uint_32 height) {
  State& state = writer.state;
  if (setjmp(state.jump)) return false;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  if (writer.png == nullptr) {
    state.own_reason = true;
    std::snprintf(state.message, sizeof state.message, "%s",
                  "there is not enough memory to encode the image");
    return false;
  }
  png_structp png = writer.png;
  writer.info = png_create_info_struct(png);
  if (writer.info == nullptr) FailWith(png, "there is not enough memory to encode the image");
  png_set_write_fn(png, &state, WriteData, FlushData);
  png_set_IHDR(png, writer.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, writer.info);
  png_set_bgr(png);
  state.rows = height;
  state.passes = 1;
  png_set_write_status_fn(png, OnRow);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

bool ReadRowsInto(Reader& reader, png_bytepp rows) {
  if (setjmp(reader.state.jump)) return false;
  png_read_image(reader.png, rows);
  return true;
}

// A 16-bit picture: its samples into `planes` (r, g, b, or y alone for grey), and the picture
// shown made from them as libpng's reduction makes it, (v * 255 + 32767) / 65535. The rows are
// read into one buffer of 16-bit samples first (6 bytes a pixel), then spread.
Bitmap DecodeSixteen(Reader& reader, png_uint_32 width, png_uint_32 height, bool grey,
                     SamplePlanes& planes) {
  const std::size_t row_bytes = std::size_t{6} * width;
  std::vector<std::uint8_t> samples(row_bytes * height);
  std::vector<png_bytep> rows(height);
  for (std::size_t y = 0; y < height; ++y) rows[y] = samples.data() + y * row_bytes;
  if (!ReadRowsInto(reader, rows.data())) {
    if (reader.state.cancelled) throw Cancelled();
    throw ImageError(Reason(reader.state));
  }
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  Bitmap bitmap(w, h, Bitmap::Init::kNone);
  SamplePlanes out;
  ShapePlanes(out, grey ? PlaneKind::kGrey : PlaneKind::kRgb, w, h, 16, 0, 0, true);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = rows[static_cast<std::size_t>(y)];
    std::uint8_t* px = bitmap.Row(y);
    for (int x = 0; x < w; ++x, in += 6, px += 3) {
      for (int c = 0; c < 3; ++c) {
        const auto v = static_cast<std::uint16_t>(in[2 * c] << 8 | in[2 * c + 1]);
        px[2 - c] = static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535);
        if (static_cast<std::size_t>(c) < out.planes.size()) out.planes[static_cast<std::size_t>(c)].Row(y)[x] = v;
      }
    }
  }
  planes = std::move(out);
  return bitmap;
}

// Decodes what reader.state reads from, a file of `file_size` bytes that starts with the PNG
// signature.
Bitmap DecodeFrom(Reader& reader, std::uint64_t file_size, const DecodeLimits& limits) {
  reader.state.progress = limits.progress;
  // libpng's own limit on a side; the pixel count is checked below.
  const auto max_side =
      static_cast<png_uint_32>(std::min<std::uint64_t>(limits.max_pixels, PNG_UINT_31_MAX));
  if (!ReadHeader(reader, max_side)) throw ImageError(Reason(reader.state));

  const png_uint_32 width = png_get_image_width(reader.png, reader.info);
  const png_uint_32 height = png_get_image_height(reader.png, reader.info);
  CheckImageSize(width, height, limits.max_pixels);
  // The pixel data, at least this many bytes once inflated, must fit in what the file holds.
  const std::uint64_t bits_per_pixel = std::uint64_t{png_get_channels(reader.png, reader.info)} *
                                       png_get_bit_depth(reader.png, reader.info);
  const std::uint64_t min_inflated = std::uint64_t{height} * (width * bits_per_pixel / 8);
  if (min_inflated / kMaxDeflateRatio > file_size) {
    throw ImageError("the file is too small to hold a " + std::to_string(width) + "x" +
                     std::to_string(height) + " image");
  }

  const bool keep16 =
      limits.planes != nullptr && png_get_bit_depth(reader.png, reader.info) == 16;
  const bool grey =
      (png_get_color_type(reader.png, reader.info) & PNG_COLOR_MASK_COLOR) == 0;
  if (!SetUpTransforms(reader, keep16)) throw ImageError(Reason(reader.state));
  if (keep16) return DecodeSixteen(reader, width, height, grey, *limits.planes);
  Bitmap bitmap(static_cast<int>(width), static_cast<int>(height), Bitmap::Init::kNone);
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < bitmap.Height(); ++y) rows[static_cast<std::size_t>(y)] = bitmap.Row(y);
  if (!ReadRows(reader, rows.data())) {
    if (reader.state.cancelled) throw Cancelled();
    throw ImageError(Reason(reader.state));
  }
  return bitmap;
}

}  // namespace

Bitmap DecodePng(std::span<const std::uint8_t> data, const DecodeLimits& limits) {
  if (data.empty()) throw ImageError("the file is empty");
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
    throw ImageError("not a PNG file (bad signature)");
  }
  Reader reader;
  reader.state.data = data.data();
  reader.state.size = data.size();
  return DecodeFrom(reader, data.size(), limits);
}

Bitmap DecodePngFile(InputFile& file, const DecodeLimits& limits) {
  if (file.Size() == 0) throw ImageError("the file is empty");
  std::uint8_t signature[8] = {};
  const std::ptrdiff_t got = file.ReadAt(0, signature, sizeof signature);
  if (got < 0) throw ImageError(file.ErrorReason());
  if (got < 8 || png_sig_cmp(signature, 0, 8) != 0) {
    throw ImageError("not a PNG file (bad signature)");
  }
  std::vector<std::uint8_t> buffer(kFileBufferBytes);
  Reader reader;
  reader.state.file = &file;
  reader.state.size = file.Size();
  reader.state.buffer = buffer.data();
  reader.state.buffer_capacity = buffer.size();
  return DecodeFrom(reader, file.Size(), limits);
}

void EncodePng(const Bitmap& bitmap, ByteSink& sink, Progress* progress) {
  if (bitmap.Empty()) throw ImageError("there is no image to write");
  // libpng only reads the rows, but its interface takes them as writable.
  std::vector<png_bytep> rows(static_cast<std::size_t>(bitmap.Height()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(bitmap.Row(y));
  }
  Writer writer;
  writer.state.sink = &sink;
  writer.state.progress = progress;
  if (!Compress(writer, rows.data(), static_cast<png_uint_32>(bitmap.Width()),
                static_cast<png_uint_32>(bitmap.Height()))) {
    if (writer.state.cancelled) throw Cancelled();
    sink.ThrowIfFailed();
    throw ImageError(Reason(writer.state));
  }
  sink.ThrowIfFailed();
}

std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap, Progress* progress) {
  return EncodeToMemory([&](ByteSink& sink) { EncodePng(bitmap, sink, progress); });
}

}  // namespace corvale
