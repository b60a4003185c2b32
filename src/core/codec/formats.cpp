/*
 * Maps a path's extension to a format code through one table that opening and saving share, and a
 * code to its display name. A row added to the table reaches both lookups, while the name needs
 * its own case in FormatName.
 */
#include "core/codec/formats.hpp"

#include <array>
#include <string>
#include <utility>

#include "core/base/path_names.hpp"

namespace corvale {

namespace {

constexpr std::array<std::pair<std::string_view, FormatCode>, 5> kExtensions{{
    {".bmp", FormatCode::kBmp},
    {".jpg", FormatCode::kJpeg},
    {".tif", FormatCode::kTiff},
    {".gif", FormatCode::kGif},
    {".png", FormatCode::kPng},
}};

// Folds only A to Z, whatever the locale: ".JPG" equals ".jpg", while the bytes of accented UTF-8
// letters must match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

FormatCode OpenFormatCode(std::string_view path) {
  const std::string ext = ExtractFileExt(path);
  for (const auto& [text, code] : kExtensions) {
    if (EqualsIgnoringAsciiCase(ext, text)) return code;
  }
  return FormatCode::kNone;
}

FormatCode SaveFormatCode(std::string_view path) {
  const std::string ext = ExtractFileExt(path);
  for (const auto& [text, code] : kExtensions) {
    if (ext == text) return code;
  }
  return FormatCode::kNone;
}

std::string_view FormatName(FormatCode code) {
  switch (code) {
    case FormatCode::kBmp:
      return "BMP";
    case FormatCode::kJpeg:
      return "JPEG";
    case FormatCode::kTiff:
      return "TIFF";
    case FormatCode::kGif:
      return "GIF";
    case FormatCode::kPng:
      return "PNG";
    // There is no default label, so compilers that check enum switches can report a forgotten
    // code; values outside the enum also reach "unknown".
    case FormatCode::kNone:
      break;
  }
  return "unknown";
}

}  // namespace corvale
