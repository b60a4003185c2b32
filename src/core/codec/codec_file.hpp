#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/codec/file_io.hpp"

namespace corvale {

// Decoders that take the file's bytes from the open file as they need them, so that the whole
// file is never held (DecodeFile uses them). Each gives the same pictures, errors and limits as
// its in-memory decoder on the file's bytes.

// PNG: the bytes as libpng asks for them, through a 64 KiB buffer.
Bitmap DecodePngFile(InputFile& file, const DecodeLimits& limits);
// TIFF, JPEG and GIF: the bytes as their libraries ask for them, through a ByteStream.
Bitmap DecodeTiffFile(InputFile& file, const DecodeLimits& limits);
Bitmap DecodeJpegFile(InputFile& file, const DecodeLimits& limits);
Bitmap DecodeGifFile(InputFile& file, const DecodeLimits& limits);

// Bytes a BMP file is read through at once.
inline constexpr std::size_t kBmpFileBufferBytes = std::size_t{256} << 10;
// BMP: the headers, then the rows or the run-length codes, read in file order through a buffer
// of `buffer_bytes` (raised to 2 KiB when smaller) and converted as they arrive; a row wider
// than the buffer is read in pieces. An embedded JPEG or PNG stream is read whole.
Bitmap DecodeBmpFile(InputFile& file, const DecodeLimits& limits,
                     std::size_t buffer_bytes = kBmpFileBufferBytes);

// Encoders that write the file to a sink as they make it (EncodeFile gives them the file being
// written). Each writes the same bytes as its in-memory encoder and throws the same errors;
// a write that fails is reported as ImageError with the sink's reason. BMP, PNG, JPEG and GIF
// pass their bytes on as their libraries make them; TIFF makes its file in memory first.
void EncodeBmp(const Bitmap& bitmap, ByteSink& sink, Progress* progress);
void EncodeJpeg(const Bitmap& bitmap, ByteSink& sink, Progress* progress);
// JPEG coded as `settings` say (EncodeJpeg above uses JpegSettings{}). Throws ImageError for a
// quality outside 1 to 100 as for a picture JPEG cannot hold, before anything is written.
void EncodeJpeg(const Bitmap& bitmap, const JpegSettings& settings, ByteSink& sink,
                Progress* progress);
void EncodePng(const Bitmap& bitmap, ByteSink& sink, Progress* progress);
void EncodeGif(const Bitmap& bitmap, ByteSink& sink, Progress* progress);
void EncodeTiff(const Bitmap& bitmap, ByteSink& sink, Progress* progress);

// Throw the ImageError the encoder of the format gives a picture that the format cannot hold
// (empty, or too large), so that a save can refuse it before a file is touched.
void CheckBmpSize(const Bitmap& bitmap);
void CheckJpegSize(const Bitmap& bitmap);
void CheckGifSize(const Bitmap& bitmap);

// What `encode` writes to a sink, as one block of memory.
template <typename Encode>
std::vector<std::uint8_t> EncodeToMemory(Encode&& encode) {
  MemorySink sink;
  encode(sink);
  sink.ThrowIfFailed();
  return sink.Take();
}

// Bytes a ByteStream reads from its file at once.
inline constexpr std::size_t kStreamBufferBytes = std::size_t{64} << 10;

// The bytes of an image as a decoding library's callbacks ask for them: either all of them in
// memory, or an open file read through a buffer of kStreamBufferBytes (or of the file's size,
// when smaller). Both give the library the same bytes, so a decoder takes the same paths and
// words its errors the same way whichever it reads.
//
// Nothing here throws, so that a C library's callback may call it. A read that fails, or that
// finds the file shorter than it was when opened (it shrank meanwhile), gives what it got and
// stops the stream: every later read gives nothing. The library then sees data that ends
// early; the decoder asks Failed() once the library has returned and reports FailureReason()
// instead of whatever it made of the short data.
class ByteStream {
 public:
  explicit ByteStream(std::span<const std::uint8_t> data);
  explicit ByteStream(InputFile& file);
  ByteStream(ByteStream&&) noexcept = default;
  ByteStream& operator=(ByteStream&&) noexcept = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Another stream over the same bytes, at position 0 with its own buffer.
  ByteStream Twin() const;

  // The size of the bytes (of the file when it was opened).
  std::uint64_t Size() const { return size_; }
  std::uint64_t Position() const { return pos_; }
  // Moves the position; past the end, reads give nothing.
  void Seek(std::uint64_t pos) noexcept { pos_ = pos; }
  // Copies up to `n` bytes from the position on into `out` and moves past them; fewer only
  // where the bytes end or the stream stopped. Returns the count.
  std::size_t Read(std::uint8_t* out, std::size_t n) noexcept;
  // Up to `n` of the bytes from the position on, as many as are at hand (at least one unless
  // the bytes have ended or the stream stopped), and moves past them. They stay valid until
  // the next call.
  std::span<const std::uint8_t> Take(std::size_t n) noexcept;

  // Whether a read failed or found the file shortened, and what to tell the user then.
  bool Failed() const { return failure_ != Failure::kNone; }
  std::string FailureReason() const;
  // Throws ImageError with FailureReason() when Failed().
  void ThrowIfFailed() const;

 private:
  enum class Failure { kNone, kReadError, kShortened };
  bool Fill() noexcept;

  const std::uint8_t* data_ = nullptr;  // the bytes in memory, or null when reading a file
  InputFile* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  // Reading a file: the buffer holds buffer_fill_ of the file's bytes from buffer_start_ on.
  std::vector<std::uint8_t> buffer_;
  std::uint64_t buffer_start_ = 0;
  std::size_t buffer_fill_ = 0;
  Failure failure_ = Failure::kNone;
};

// Runs `decode` on `stream`. When the stream failed (the file could not be read, or was cut
// short meanwhile), its reason is reported instead of what the library made of the short data,
// and there is no picture.
template <typename Decode>
Bitmap DecodeReporting(ByteStream& stream, Decode&& decode) {
  Bitmap bitmap;
  try {
    bitmap = decode(stream);
  } catch (const ImageError&) {
    stream.ThrowIfFailed();
    throw;
  }
  stream.ThrowIfFailed();
  return bitmap;
}

}  // namespace corvale
