#include "core/codec.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "core/error.hpp"

namespace corvale {

namespace {

// Files larger than this are refused before they are read: no image the viewer accepts
// needs more (kMaxPixels at 4 bytes a pixel is 1 GiB).
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{2} << 30;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string SystemReason(int err) { return std::generic_category().message(err); }

bool StartsWith(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> sig) {
  if (data.size() < sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), data.begin());
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) throw ImageError(SystemReason(ec.value()));
  if (std::filesystem::is_directory(status)) throw ImageError("it is a folder, not a file");
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) throw ImageError(SystemReason(errno));
  // Read straight into a buffer of the file's size; a file that grows meanwhile is read on
  // in chunks.
  const std::uintmax_t expected = std::filesystem::file_size(path, ec);
  if (!ec && expected > kMaxFileBytes) throw ImageError("the file is larger than 2 GiB");
  std::vector<std::uint8_t> data(ec ? 0 : static_cast<std::size_t>(expected));
  data.resize(std::fread(data.data(), 1, data.size(), file.get()));
  for (;;) {
    std::uint8_t chunk[1 << 16];
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
    data.insert(data.end(), chunk, chunk + n);
    if (data.size() > kMaxFileBytes) throw ImageError("the file is larger than 2 GiB");
    if (n < sizeof chunk) break;
  }
  if (std::ferror(file.get())) throw ImageError("the file could not be read");
  return data;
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

std::vector<std::uint8_t> EncodeImage(const Bitmap& bitmap, FormatCode code) {
  if (bitmap.Empty()) throw ImageError("there is no image to write");
  switch (code) {
    case FormatCode::kBmp:
      return EncodeBmp(bitmap);
    case FormatCode::kJpeg:
      return EncodeJpeg(bitmap);
    case FormatCode::kTiff:
      return EncodeTiff(bitmap);
    case FormatCode::kGif:
      return EncodeGif(bitmap);
    case FormatCode::kPng:
      return EncodePng(bitmap);
    case FormatCode::kNone:
      break;
  }
  throw ImageError("the file type is not one this viewer writes");
}

Bitmap DecodeFile(const std::string& path, FormatCode code, const DecodeLimits& limits) {
  try {
    const std::vector<std::uint8_t> data = ReadWholeFile(path);
    if (data.empty()) throw ImageError("the file is empty");
    return DecodeImage(data, code, limits);
  } catch (const ImageError& e) {
    throw ImageError(path + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw ImageError(path + ": there is not enough memory to decode the image");
  }
}

void EncodeFile(const std::string& path, FormatCode code, const Bitmap& bitmap) {
  namespace fs = std::filesystem;
  std::string temp;
  try {
    const std::vector<std::uint8_t> data = EncodeImage(bitmap, code);

    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (fs::is_directory(status)) throw ImageError("it is a folder, not a file");
    if (fs::exists(status)) {
      // A read-only file is not replaced, even where the user could: no write permission bit
      // set is taken as read-only, for every user alike.
      constexpr auto kWrite =
          fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
      if ((status.permissions() & kWrite) == fs::perms::none)
        throw ImageError("the file is read-only");
      // Opening for update neither truncates nor creates, but fails on a file this user may not
      // write.
      FilePtr probe(std::fopen(path.c_str(), "r+b"));
      if (!probe) throw ImageError(SystemReason(errno));
    }

    // A new file in the same folder, so that the rename below is one step on one file system.
    std::random_device random;
    FilePtr out;
    for (int attempt = 0; attempt < 16 && !out; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
      temp = path + suffix;
      out.reset(std::fopen(temp.c_str(), "wbx"));
      if (!out && errno != EEXIST) {
        const int err = errno;
        temp.clear();
        throw ImageError(SystemReason(err));
      }
    }
    if (!out) {
      temp.clear();
      throw ImageError("no temporary file could be made beside it");
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), out.get()) == data.size();
    const int write_err = errno;
    const bool closed = std::fclose(out.release()) == 0;
    if (!written || !closed) throw ImageError(SystemReason(written ? errno : write_err));
    fs::rename(temp, path, ec);
    if (ec) throw ImageError(SystemReason(ec.value()));
  } catch (const ImageError& e) {
    if (!temp.empty()) {
      std::error_code ignored;
      fs::remove(temp, ignored);
    }
    throw ImageError(path + ": " + e.what());
  } catch (const std::bad_alloc&) {
    if (!temp.empty()) {
      std::error_code ignored;
      fs::remove(temp, ignored);
    }
    throw ImageError(path + ": there is not enough memory to encode the image");
  }
}

}  // namespace corvale
