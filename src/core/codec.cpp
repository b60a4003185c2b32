#include "core/codec.hpp"

#include <algorithm>
#include <new>

#include "core/codec_file.hpp"
#include "core/error.hpp"
#include "core/file_io.hpp"

namespace corvale {

namespace {

bool StartsWith(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> sig) {
  if (data.size() < sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), data.begin());
}

}  // namespace

FormatCode SniffFormat(std::span<const std::uint8_t> data) {
  if (StartsWith(data, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return FormatCode::kPng;
  if (StartsWith(data, {0xFF, 0xD8, 0xFF})) return FormatCode::kJpeg;
  if (StartsWith(data, {'G', 'I', 'F', '8'})) return FormatCode::kGif;
  if (StartsWith(data, {'I', 'I', 42, 0}) || StartsWith(data, {'M', 'M', 0, 42}) ||
      StartsWith(data, {'I', 'I', 43, 0}) || StartsWith(data, {'M', 'M', 0, 43})) {
    return FormatCode::kTiff;
  }
  if (StartsWith(data, {'B', 'M'})) return FormatCode::kBmp;
  return FormatCode::kNone;
}

Bitmap DecodeImage(std::span<const std::uint8_t> data, FormatCode code,
                   const DecodeLimits& limits) {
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

std::vector<std::uint8_t> EncodeImage(const Bitmap& bitmap, FormatCode code, Progress* progress) {
  if (bitmap.Empty()) throw ImageError("there is no image to write");
  switch (code) {
    case FormatCode::kBmp:
      return EncodeBmp(bitmap, progress);
    case FormatCode::kJpeg:
      return EncodeJpeg(bitmap, progress);
    case FormatCode::kTiff:
      return EncodeTiff(bitmap, progress);
    case FormatCode::kGif:
      return EncodeGif(bitmap, progress);
    case FormatCode::kPng:
      return EncodePng(bitmap, progress);
    case FormatCode::kNone:
      break;
  }
  throw ImageError("the file type is not one this viewer writes");
}

Bitmap DecodeFile(const std::string& path, FormatCode code, const DecodeLimits& limits) {
  try {
    OpenFile file(path);
    if (file.Size() == 0) throw ImageError("the file is empty");
    // A PNG is decoded from the file as libpng reads it, a BMP as its rows come, and a TIFF
    // from a mapping of the file, so that the file is never held whole; the content decides
    // for a TIFF-named file, as in DecodeImage. JPEG and GIF are decoded from the whole file in
    // memory (a small part of the image they decode to).
    FormatCode content = code;
    if (code == FormatCode::kTiff) {
      std::uint8_t head[8] = {};
      const std::ptrdiff_t got = file.ReadAt(0, head, sizeof head);
      if (got < 0) throw ImageError(file.ErrorReason());
      const FormatCode sniffed = SniffFormat({head, static_cast<std::size_t>(got)});
      if (sniffed != FormatCode::kNone) content = sniffed;
    }
    if (content == FormatCode::kPng) return DecodePngFile(file, limits);
    if (content == FormatCode::kBmp) return DecodeBmpFile(file, limits);
    if (content == FormatCode::kTiff) return DecodeTiffFile(file, limits);
    const FileBytes bytes = file.ReadAll();
    if (bytes.size == 0) throw ImageError("the file is empty");
    return DecodeImage(bytes.Bytes(), code, limits);
  } catch (const ImageError& e) {
    throw ImageError(path + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw ImageError(path + ": there is not enough memory to decode the image");
  }
}

void EncodeFile(const std::string& path, FormatCode code, const Bitmap& bitmap,
                Progress* progress) {
  try {
    std::vector<std::uint8_t> data = EncodeImage(bitmap, code, progress);
    // The last moment to cancel: once the file is being replaced, the save completes.
    if (progress != nullptr && progress->Cancelled()) throw Cancelled();
    WriteFileReplacing(path, data);
  } catch (const ImageError& e) {
    throw ImageError(path + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw ImageError(path + ": there is not enough memory to encode the image");
  }
}

}  // namespace corvale
