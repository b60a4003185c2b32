/*
 * Picks the decoder or encoder for a format code, for pictures in memory and in files, and
 * supplies the ByteStream through which bytes are read from either source. The file functions add
 * the path to error messages. A ByteStream keeps a position and, for a file, one buffer: Take
 * hands out views of what is there, calling Fill when the position lies outside the buffer, and
 * Read copies through Take or straight from the file. Failures are recorded while reading and
 * become exceptions in ThrowIfFailed.
 */
#include "core/codec/codec.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/codec/codec_file.hpp"
#include "core/base/error.hpp"
#include "core/codec/file_io.hpp"

namespace corvale {

namespace {

bool StartsWith(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> sig) {
  // std::equal walks the whole signature, so shorter data must be turned away first.
  if (data.size() < sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), data.begin());
}

// Throws the error the encoder of `code` gives a picture that the format cannot hold.
void CheckEncodable(const Bitmap& bitmap, FormatCode code) {
  if (bitmap.Empty()) throw ImageError("there is no image to write");
  switch (code) {
    case FormatCode::kBmp:
      return CheckBmpSize(bitmap);
    case FormatCode::kJpeg:
      return CheckJpegSize(bitmap);
    case FormatCode::kGif:
      return CheckGifSize(bitmap);
    // These formats get no size check before the file is written; only an empty bitmap is refused
    // for them.
    case FormatCode::kTiff:
    case FormatCode::kPng:
      return;
    case FormatCode::kNone:
      break;
  }
  throw ImageError("the file type is not one this viewer writes");
}

}  // namespace

FormatCode SniffFormat(std::span<const std::uint8_t> data) {
  if (StartsWith(data, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return FormatCode::kPng;
  if (StartsWith(data, {0xFF, 0xD8, 0xFF})) return FormatCode::kJpeg;
  if (StartsWith(data, {'G', 'I', 'F', '8'})) return FormatCode::kGif;
  // "II" marks little-endian and "MM" big-endian files; 42 is classic TIFF and 43 BigTIFF.
  if (StartsWith(data, {'I', 'I', 42, 0}) || StartsWith(data, {'M', 'M', 0, 42}) ||
      StartsWith(data, {'I', 'I', 43, 0}) || StartsWith(data, {'M', 'M', 0, 43})) {
    return FormatCode::kTiff;
  }
  if (StartsWith(data, {'B', 'M'})) return FormatCode::kBmp;
  return FormatCode::kNone;
}

Bitmap DecodeImage(std::span<const std::uint8_t> data, FormatCode code,
                   const DecodeLimits& limits) {
  // Only the TIFF code gives way to the content: PNG bytes passed as kTiff go to DecodePng, while
  // PNG bytes passed as kBmp still go to DecodeBmp. Unrecognised content stays with the TIFF
  // decoder.
  if (code == FormatCode::kTiff) {
    const FormatCode content = SniffFormat(data);
    if (content != FormatCode::kNone) code = content;
  }
  switch (code) {
    case FormatCode::kBmp:
      return DecodeBmp(data, limits);
    case FormatCode::kJpeg:
      return DecodeJpeg(data, limits);
    case FormatCode::kTiff:
      return DecodeTiff(data, limits);
    case FormatCode::kGif:
      return DecodeGif(data, limits);
    case FormatCode::kPng:
      return DecodePng(data, limits);
    case FormatCode::kNone:
      break;
  }
  throw ImageError("the file type is not one this viewer reads");
}

void EncodeImage(const Bitmap& bitmap, FormatCode code, ByteSink& sink, Progress* progress) {
  // EncodeFile has already tested this through CheckEncodable, but the function can also be called
  // directly.
  if (bitmap.Empty()) throw ImageError("there is no image to write");
  switch (code) {
    case FormatCode::kBmp:
      return EncodeBmp(bitmap, sink, progress);
    case FormatCode::kJpeg:
      return EncodeJpeg(bitmap, sink, progress);
    case FormatCode::kTiff:
      return EncodeTiff(bitmap, sink, progress);
    case FormatCode::kGif:
      return EncodeGif(bitmap, sink, progress);
    case FormatCode::kPng:
      return EncodePng(bitmap, sink, progress);
    case FormatCode::kNone:
      break;
  }
  throw ImageError("the file type is not one this viewer writes");
}

std::vector<std::uint8_t> EncodeImage(const Bitmap& bitmap, FormatCode code, Progress* progress) {
  // Wraps the sink overload, so both share one format switch and its errors.
  return EncodeToMemory([&](ByteSink& sink) { EncodeImage(bitmap, code, sink, progress); });
}

Bitmap DecodeFile(const std::string& path, FormatCode code, const DecodeLimits& limits) {
  try {
    InputFile file(path);
    if (file.Size() == 0) throw ImageError("the file is empty");
    // Every decoder reads the file as its library asks for bytes, so that the file is never
    // held whole; the content decides for a TIFF-named file, as in DecodeImage.
    FormatCode content = code;
    if (code == FormatCode::kTiff) {
      std::uint8_t head[8] = {};
      const std::ptrdiff_t got = file.ReadAt(0, head, sizeof head);
      if (got < 0) throw ImageError(file.ErrorReason());
      // Only the bytes really read are looked at, so a file shorter than the array is not matched
      // against its zero filler.
      const FormatCode sniffed = SniffFormat({head, static_cast<std::size_t>(got)});
      if (sniffed != FormatCode::kNone) content = sniffed;
    }
    switch (content) {
      case FormatCode::kBmp:
        return DecodeBmpFile(file, limits);
      case FormatCode::kJpeg:
        return DecodeJpegFile(file, limits);
      case FormatCode::kTiff:
        return DecodeTiffFile(file, limits);
      case FormatCode::kGif:
        return DecodeGifFile(file, limits);
      case FormatCode::kPng:
        return DecodePngFile(file, limits);
      case FormatCode::kNone:
        break;
    }
    throw ImageError("the file type is not one this viewer reads");
  } catch (const ImageError& e) {
    // The errors thrown inside this try pass here too, so an empty file reads "<path>: the file is
    // empty".
    throw ImageError(path + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw ImageError(path + ": there is not enough memory to decode the image");
  }
}

void EncodeFile(const std::string& path, FormatCode code, const Bitmap& bitmap,
                Progress* progress) {
  try {
    // What the format cannot hold is refused before the file is looked at.
    CheckEncodable(bitmap, code);
    WriteFileReplacing(path, [&](ByteSink& sink) {
      EncodeImage(bitmap, code, sink, progress);
      // The last moment to cancel: once the new file is complete, the save completes.
      if (progress != nullptr && progress->Cancelled()) throw Cancelled();
    });
  } catch (const ImageError& e) {
    // Cancelled derives from Error and not from ImageError, so it passes both handlers and reaches
    // the caller unchanged.
    throw ImageError(path + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw ImageError(path + ": there is not enough memory to encode the image");
  }
}

ByteStream::ByteStream(std::span<const std::uint8_t> data)
    : data_(data.data()), size_(data.size()) {}

// Keeps a pointer to the file, which must therefore outlive the stream. The buffer is no larger
// than the file: 100 bytes for a 100-byte file if kStreamBufferBytes is larger, and 1 byte for an
// empty one.
ByteStream::ByteStream(InputFile& file)
    : file_(&file),
      size_(file.Size()),
      buffer_(static_cast<std::size_t>(
          std::clamp<std::uint64_t>(file.Size(), 1, kStreamBufferBytes))) {}

// Builds a new stream on the same source; this one's position, buffer and failure are not carried
// over.
ByteStream ByteStream::Twin() const {
  if (file_ != nullptr) return ByteStream(*file_);
  return ByteStream(std::span<const std::uint8_t>(data_, static_cast<std::size_t>(size_)));
}

// Needs a file source and pos_ below size_, which Take has checked. It overwrites the buffer, so
// spans that Take returned from it earlier no longer hold their bytes. With a 100-byte buffer,
// size 250 and position 200, it asks for 50.
bool ByteStream::Fill() noexcept {
  const auto want =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), size_ - pos_));
  const std::ptrdiff_t got = file_->ReadAt(pos_, buffer_.data(), want);
  if (got < 0) {
    failure_ = Failure::kReadError;
    return false;
  }
  buffer_start_ = pos_;
  buffer_fill_ = static_cast<std::size_t>(got);
  // The file held these bytes when it was opened: it has been cut short since.
  if (buffer_fill_ < want) failure_ = Failure::kShortened;
  // A shortened read still counts as success if it brought bytes: Take hands those out, and the
  // next call stops at the recorded failure.
  return buffer_fill_ > 0;
}

// May return fewer than n bytes before the end, since it never joins two buffer fills: with 10
// bytes left in the buffer, Take(30) gives 10 and the next call refills. An empty span means the
// end, a failure or n of 0.
std::span<const std::uint8_t> ByteStream::Take(std::size_t n) noexcept {
  if (Failed() || pos_ >= size_ || n == 0) return {};
  if (data_ != nullptr) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos_));
    const std::span<const std::uint8_t> bytes(data_ + pos_, count);
    pos_ += count;
    return bytes;
  }
  // Besides running off the buffer's end, the position can have been moved past it by a direct
  // read in Read.
  if (pos_ < buffer_start_ || pos_ >= buffer_start_ + buffer_fill_) {
    if (!Fill()) return {};
  }
  const auto at = static_cast<std::size_t>(pos_ - buffer_start_);
  const std::size_t count = std::min(n, buffer_fill_ - at);
  pos_ += count;
  return {buffer_.data() + at, count};
}

// Loops until n bytes are copied, or the source ends or fails, and returns the number copied. With
// a 100-byte buffer holding 10 unread bytes, a read of 250 first takes those 10, then reads the
// other 240 directly if the file has them.
std::size_t ByteStream::Read(std::uint8_t* out, std::size_t n) noexcept {
  std::size_t done = 0;
  while (done < n) {
    const bool buffered = pos_ >= buffer_start_ && pos_ < buffer_start_ + buffer_fill_;
    // Buffered bytes are used up first, and a remainder smaller than the buffer goes through Take,
    // which leaves the bytes after it buffered for later reads.
    if (file_ != nullptr && !buffered && n - done >= buffer_.size() && !Failed() && pos_ < size_) {
      // A long read goes straight to its destination.
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(n - done, size_ - pos_));
      const std::ptrdiff_t got = file_->ReadAt(pos_, out + done, want);
      if (got < 0) {
        failure_ = Failure::kReadError;
        break;
      }
      pos_ += static_cast<std::uint64_t>(got);
      done += static_cast<std::size_t>(got);
      // This also ends the loop when got is 0: the next round skips this branch and Take returns
      // nothing.
      if (static_cast<std::size_t>(got) < want) failure_ = Failure::kShortened;
      continue;
    }
    const std::span<const std::uint8_t> bytes = Take(n - done);
    if (bytes.empty()) break;
    std::memcpy(out + done, bytes.data(), bytes.size());
    done += bytes.size();
  }
  return done;
}

std::string ByteStream::FailureReason() const {
  // kReadError is set only after a call through file_, so the pointer is not null here.
  if (failure_ == Failure::kReadError) return file_->ErrorReason();
  if (failure_ == Failure::kShortened) return "the file was cut short while it was read";
  return {};
}

// Take and Read are noexcept and return short both at the end and on failure; this call tells the
// two apart.
void ByteStream::ThrowIfFailed() const {
  if (Failed()) throw ImageError(FailureReason());
}

}  // namespace corvale
