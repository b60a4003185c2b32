/*
 * Turns the text that describes a raw YUV file, its name or the command-line value, into a frame
 * size and a layout, and computes how many bytes a frame takes. Both parsers get width and height
 * through SizeOf, then look the layout up with FindYuvLayout. Layouts are handed out as pointers
 * into one constant table, so they stay valid for the whole run and must not be freed. Bad input
 * ends in ImageError.
 */
#include "core/frames/yuv_layout.hpp"

#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "core/base/error.hpp"
#include "core/image/bitmap.hpp"

namespace corvale {
namespace {

// Names have to be lower case, since FindYuvLayout lowers the name it looks up. The first entry
// doubles as the layout of a file name that gives none, so a new one must not go in front of it.
constexpr std::array<YuvLayout, 15> kLayouts = {{
    {"yuv420p", PlaneKind::kYuv, 8, 1, 1, PlaneOrder::kYuv, 0},
    {"yv12", PlaneKind::kYuv, 8, 1, 1, PlaneOrder::kYvu, 0},
    {"nv12", PlaneKind::kYuv, 8, 1, 1, PlaneOrder::kYInterleavedUv, 0},
    {"nv21", PlaneKind::kYuv, 8, 1, 1, PlaneOrder::kYInterleavedVu, 0},
    {"yuv422p", PlaneKind::kYuv, 8, 1, 0, PlaneOrder::kYuv, 0},
    {"yuv444p", PlaneKind::kYuv, 8, 0, 0, PlaneOrder::kYuv, 0},
    {"gray", PlaneKind::kGrey, 8, 0, 0, PlaneOrder::kY, 0},
    {"yuv420p10le", PlaneKind::kYuv, 10, 1, 1, PlaneOrder::kYuv, 0},
    {"yuv422p10le", PlaneKind::kYuv, 10, 1, 0, PlaneOrder::kYuv, 0},
    {"yuv444p10le", PlaneKind::kYuv, 10, 0, 0, PlaneOrder::kYuv, 0},
    {"yuv420p12le", PlaneKind::kYuv, 12, 1, 1, PlaneOrder::kYuv, 0},
    {"yuv420p16le", PlaneKind::kYuv, 16, 1, 1, PlaneOrder::kYuv, 0},
    {"p010le", PlaneKind::kYuv, 10, 1, 1, PlaneOrder::kYInterleavedUv, 6},
    {"gray10le", PlaneKind::kGrey, 10, 0, 0, PlaneOrder::kY, 0},
    {"gray16le", PlaneKind::kGrey, 16, 0, 0, PlaneOrder::kY, 0},
}};

// tolower is undefined for most negative values, which a byte above 0x7F gives where char is
// signed; the cast prevents that.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

// Whether a part of a name looks like a pixel format's name, known or not: a family's letters
// followed by digits ("yuv422p12le", "nv16", "p210le"), or "gray"/"grey" with anything after.
bool LooksLikeLayout(const std::string& part) {
  if (part.starts_with("gray") || part.starts_with("grey")) return true;
  // The single letters need three digits ("p010le", "i420"), so that "p1" or "i2" stay words.
  struct Family {
    std::string_view letters;
    std::size_t digits;
  };
  // Too few digits for one family does not end the search. "p210le" has three digits after the p
  // and counts; "yuv", as in the file extension, has none and passes as a plain word.
  for (const Family family : {Family{"yuva", 1}, Family{"yuvj", 1}, Family{"yuv", 1},
                              Family{"nv", 1}, Family{"yv", 1}, Family{"i", 3}, Family{"p", 3}}) {
    if (!part.starts_with(family.letters)) continue;
    std::size_t n = 0;
    while (family.letters.size() + n < part.size() && IsDigit(part[family.letters.size() + n])) ++n;
    if (n >= family.digits) return true;
  }
  return false;
}

[[noreturn]] void UnknownLayout(std::string_view name) {
  std::string message = "the raw layout '";
  message += name;
  message += "' is not one this viewer reads (it reads ";
  message += YuvLayoutNames();
  message += ")";
  throw ImageError(message);
}

// Width and height from two runs of digits, checked against the limits.
RawFormat SizeOf(std::string_view width, std::string_view height, std::uint64_t max_pixels) {
  // Longer runs are far beyond any limit; they are not converted, so that nothing overflows.
  constexpr std::size_t kMaxDigits = 15;
  if (width.size() > kMaxDigits || height.size() > kMaxDigits) {
    std::string message = "the image size ";
    message += width;
    message += "x";
    message += height;
    message += " is larger than the ";
    message += std::to_string(max_pixels);
    message += " pixels this viewer accepts";
    throw ImageError(message);
  }
  auto value = [](std::string_view digits) {
    std::int64_t v = 0;
    for (char c : digits) v = 10 * v + (c - '0');
    return v;
  };
  const std::int64_t w = value(width), h = value(height);
  CheckImageSize(w, h, max_pixels);
  // The size was checked in 64 bits before this narrowing. The layout stays null here; both
  // parsers set it before they return.
  return {nullptr, static_cast<int>(w), static_cast<int>(h)};
}

}  // namespace

std::span<const YuvLayout> YuvLayouts() { return kLayouts; }

const YuvLayout* FindYuvLayout(std::string_view name) {
  std::string lowered = Lowered(name);
  // The alias has no entry of its own, so the layout returned for "i420" bears the name "yuv420p".
  if (lowered == "i420") lowered = "yuv420p";
  for (const YuvLayout& layout : kLayouts) {
    if (layout.name == lowered) return &layout;
  }
  return nullptr;
}

std::string YuvLayoutNames() {
  std::string names;
  for (const YuvLayout& layout : kLayouts) {
    if (!names.empty()) names += ", ";
    names += layout.name;
    if (layout.name == "yuv420p") names += " (i420)";
  }
  return names;
}

std::uint64_t FrameBytes(const YuvLayout& layout, std::int64_t width, std::int64_t height) {
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h = static_cast<std::uint64_t>(height);
  std::uint64_t samples = w * h;
  if (layout.kind == PlaneKind::kYuv) {
    // Rounds odd sizes up: 5x3 in yuv422p has chroma 3 wide and 3 high, so 15 + 2 * 9 = 33
    // samples. Interleaving changes the order of samples and not their number, so layout.order
    // plays no part.
    const std::uint64_t cw = (w + (1u << layout.shift_x) - 1) >> layout.shift_x;
    const std::uint64_t ch = (h + (1u << layout.shift_y) - 1) >> layout.shift_y;
    samples += 2 * cw * ch;
  }
  return samples * static_cast<std::uint64_t>(layout.BytesPerSample());
}

RawFormat ParseRawName(std::string_view file_name, std::uint64_t max_pixels) {
  const std::size_t slash = file_name.find_last_of("/\\");
  const std::string_view name =
      slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);

  // The first size: a whole run of digits, 'x', and the whole run that follows.
  std::optional<RawFormat> size;
  for (std::size_t i = 0; i < name.size() && !size; ++i) {
    // Tries a run from its first digit. In "clip2_640x360_nv12.yuv" the "2" is passed over because
    // no x follows it, and the size found is 640x360.
    if (!IsDigit(name[i]) || (i > 0 && IsDigit(name[i - 1]))) continue;
    std::size_t j = i;
    while (j < name.size() && IsDigit(name[j])) ++j;
    if (j + 1 >= name.size() || Lower(name[j]) != 'x' || !IsDigit(name[j + 1])) continue;
    std::size_t k = j + 1;
    while (k < name.size() && IsDigit(name[k])) ++k;
    size = SizeOf(name.substr(i, j - i), name.substr(j + 1, k - j - 1), max_pixels);
  }
  if (!size) {
    throw ImageError(
        "the file name gives no frame size: name a raw YUV file like "
        "\"name_1920x1080_yuv420p.yuv\" (the size, then the layout), or give both with the "
        "option --yuv WxH:LAYOUT");
  }

  // The first part naming a layout.
  const YuvLayout* layout = nullptr;
  std::size_t start = 0;
  // When the name ends in a separator, start reaches name.size(), where substr still gives an
  // empty part that is skipped; one further it would throw, but the loop has ended by then.
  while (start <= name.size() && layout == nullptr) {
    std::size_t end = name.find_first_of("_-.", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty()) {
      layout = FindYuvLayout(part);
      // Parts are judged in name order: "a_nv16_nv12.yuv" is refused at nv16 although a known
      // layout follows, while "a_nv12_nv16.yuv" stops at nv12 and is accepted.
      if (layout == nullptr && LooksLikeLayout(Lowered(part))) UnknownLayout(part);
    }
    start = end + 1;
  }
  size->layout = layout != nullptr ? layout : &kLayouts[0];
  return *size;
}

RawFormat ParseRawOption(std::string_view value, std::uint64_t max_pixels) {
  const std::size_t colon = value.find(':');
  const std::size_t x = value.find_first_of("xX");
  auto digits = [](std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
      if (!IsDigit(c)) return false;
    }
    return true;
  };
  // For "640x360:nv12" x is 3 and colon is 7, so the width is characters 0 to 2 and the height 4
  // to 6. An x found after the colon belongs to the layout, and an empty run fails digits.
  if (colon == std::string_view::npos || x == std::string_view::npos || x > colon ||
      !digits(value.substr(0, x)) || !digits(value.substr(x + 1, colon - x - 1))) {
    std::string message = "'";
    message += value;
    message += "' is not a raw frame format: give it as WxH:LAYOUT, e.g. 1920x1080:yuv420p";
    throw ImageError(message);
  }
  RawFormat format = SizeOf(value.substr(0, x), value.substr(x + 1, colon - x - 1), max_pixels);
  format.layout = FindYuvLayout(value.substr(colon + 1));
  // UnknownLayout does not return, so the format returned below has a layout. When size and layout
  // are both bad, the size error comes first.
  if (format.layout == nullptr) UnknownLayout(value.substr(colon + 1));
  return format;
}

}  // namespace corvale
