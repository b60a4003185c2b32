/*
 * Decodes the two kinds of text header in a Y4M file, the stream header and the one in front of a
 * frame's samples, from bytes the caller has already read. Stream parameters are gathered first
 * and the colour tag is looked up afterwards, so their order does not matter. Malformed input ends
 * in ImageError, while a frame header that merely runs out of bytes gives an empty result, which
 * lets a cut file be told from a wrong one.
 */
#include "core/frames/y4m.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/image/bitmap.hpp"

namespace corvale {
namespace {

// The shifts are the powers of two by which chroma is smaller than luma: 1, 1 halves both
// directions (4:2:0), 1, 0 the width alone (4:2:2).
struct ColourTag {
  std::string_view tag;
  PlaneKind kind;
  int bit_depth;
  int shift_x;
  int shift_y;
};

// Tags are compared whole, so "420p10" is not taken for "420". "420jpeg" has to stay, as it is the
// tag assumed when the header has no C.
constexpr std::array<ColourTag, 17> kColourTags = {{
    {"420jpeg", PlaneKind::kYuv, 8, 1, 1},
    {"420paldv", PlaneKind::kYuv, 8, 1, 1},
    {"420mpeg2", PlaneKind::kYuv, 8, 1, 1},
    {"420", PlaneKind::kYuv, 8, 1, 1},
    {"422", PlaneKind::kYuv, 8, 1, 0},
    {"444", PlaneKind::kYuv, 8, 0, 0},
    {"mono", PlaneKind::kGrey, 8, 0, 0},
    {"420p10", PlaneKind::kYuv, 10, 1, 1},
    {"422p10", PlaneKind::kYuv, 10, 1, 0},
    {"444p10", PlaneKind::kYuv, 10, 0, 0},
    {"420p12", PlaneKind::kYuv, 12, 1, 1},
    {"422p12", PlaneKind::kYuv, 12, 1, 0},
    {"444p12", PlaneKind::kYuv, 12, 0, 0},
    {"420p16", PlaneKind::kYuv, 16, 1, 1},
    {"422p16", PlaneKind::kYuv, 16, 1, 0},
    {"444p16", PlaneKind::kYuv, 16, 0, 0},
    {"mono16", PlaneKind::kGrey, 16, 0, 0},
}};

constexpr std::string_view kSignature = "YUV4MPEG2";

std::string Quoted(std::string_view text) {
  // Long or unprintable parameters are shown shortened, with their bytes escaped.
  constexpr std::size_t kShown = 40;
  std::string out = "'";
  for (char c : text.substr(0, kShown)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  if (text.size() > kShown) out += "...";
  out += "'";
  return out;
}

// A width or height parameter's digits; runs longer than any limit allows stay unconverted.
std::int64_t Dimension(std::string_view parameter, const char* what) {
  // Drops the leading W or H. A bare "W" leaves an empty run, which all_of would accept, hence the
  // separate check for empty below.
  const std::string_view digits = parameter.substr(1);
  const bool all_digits =
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::string message = "the Y4M header's ";
  message += what;
  message += ' ';
  message += Quoted(parameter);
  if (digits.empty() || !all_digits) throw ImageError(message + " is not a whole number");
  // Fifteen digits come to at most 999999999999999, well inside int64, so the loop below cannot
  // overflow. Leading zeros count towards the fifteen.
  if (digits.size() > 15) throw ImageError(message + " is beyond any size this viewer accepts");
  std::int64_t v = 0;
  for (char c : digits) v = 10 * v + (c - '0');
  return v;
}

}  // namespace

std::uint64_t Y4mHeader::FrameBytes() const {
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h = static_cast<std::uint64_t>(height);
  std::uint64_t samples = w * h;
  if (kind == PlaneKind::kYuv) {
    // Adding one less than the divisor rounds odd sizes up: 5x3 in 4:2:0 has 3x2 chroma, so 15 + 2
    // * 6 = 27 samples, or 54 bytes above 8 bits.
    samples +=
        2 * (((w + (1u << shift_x) - 1) >> shift_x) * ((h + (1u << shift_y) - 1) >> shift_y));
  }
  return samples * (bit_depth > 8 ? 2u : 1u);
}

Y4mHeader ParseY4mHeader(std::span<const std::uint8_t> data, std::uint64_t max_pixels) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()),
                              std::min(data.size(), kMaxY4mHeaderBytes));
  // Compares as many bytes as there are, so a file ending after "YUV4" passes here and is reported
  // below as ending inside the header. After a complete signature a space or newline must follow.
  if (!text.starts_with(kSignature.substr(0, std::min(text.size(), kSignature.size()))) ||
      (text.size() > kSignature.size() && text[kSignature.size()] != ' ' &&
       text[kSignature.size()] != '\n')) {
    throw ImageError("not a Y4M file (it does not start with YUV4MPEG2)");
  }
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) {
    if (text.size() >= kMaxY4mHeaderBytes) {
      std::string message = "the Y4M header does not end within its first ";
      message += std::to_string(kMaxY4mHeaderBytes);
      message += " bytes";
      throw ImageError(message);
    }
    throw ImageError("the file ends inside the Y4M header");
  }

  Y4mHeader header;
  header.header_bytes = end + 1;
  std::optional<std::int64_t> width, height;
  std::string_view tag = "420jpeg";
  std::optional<bool> full_range;
  // Each parameter follows a single space: "YUV4MPEG2 W1920 H1080 ...\n".
  std::size_t pos = kSignature.size();
  // At the top of a pass pos is on a space. For "YUV4MPEG2 W16 H8\n" end is 16 and pos goes 9, 13,
  // 16, giving "W16" and "H8".
  while (pos < end) {
    ++pos;  // the space
    // Spaces beyond the newline belong to frame data; the min keeps them, and npos, from carrying
    // next past end.
    const std::size_t next = std::min(text.find(' ', pos), end);
    const std::string_view parameter = text.substr(pos, next - pos);
    if (parameter.empty()) {
      throw ImageError(
          "the Y4M header has an empty parameter (two spaces in a row, or a space "
          "at its end)");
    }
    switch (parameter[0]) {
      case 'W':
        width = Dimension(parameter, "width");
        break;
      case 'H':
        height = Dimension(parameter, "height");
        break;
      case 'C':
        tag = parameter.substr(1);
        break;
      case 'X':
        if (parameter == "XCOLORRANGE=FULL") full_range = true;
        if (parameter == "XCOLORRANGE=LIMITED") full_range = false;
        break;
      default:
        break;  // frame rate, interlacing, aspect ratio and the rest: not needed here
    }
    pos = next;
  }
  if (!width) throw ImageError("the Y4M header gives no width (W)");
  if (!height) throw ImageError("the Y4M header gives no height (H)");
  const auto found = std::find_if(kColourTags.begin(), kColourTags.end(),
                                  [&](const ColourTag& c) { return c.tag == tag; });
  if (found == kColourTags.end()) {
    std::string parameter = "C";
    parameter += tag;
    std::string message = "the Y4M colour space ";
    message += Quoted(parameter);
    message += " is not one this viewer reads (it reads";
    for (const ColourTag& c : kColourTags) {
      message += c.tag == kColourTags[0].tag ? " " : ", ";
      message += c.tag;
    }
    throw ImageError(message + ")");
  }
  // Works on the 64-bit values, before they are narrowed to int.
  CheckImageSize(*width, *height, max_pixels);
  header.width = static_cast<int>(*width);
  header.height = static_cast<int>(*height);
  header.kind = found->kind;
  header.bit_depth = found->bit_depth;
  header.shift_x = found->shift_x;
  header.shift_y = found->shift_y;
  // An XCOLORRANGE with some other value leaves full_range as it was, so the default by kind can
  // still apply.
  header.full_range = full_range.value_or(found->kind == PlaneKind::kGrey);
  return header;
}

std::optional<std::size_t> ParseY4mFrameHeader(std::span<const std::uint8_t> data,
                                               std::int64_t frame, std::uint64_t offset) {
  constexpr std::string_view kFrame = "FRAME";
  const std::string_view text(reinterpret_cast<const char*>(data.data()),
                              std::min(data.size(), kMaxY4mFrameHeaderBytes));
  auto refuse = [&](const std::string& why) -> std::optional<std::size_t> {
    std::string message = "frame ";
    message += std::to_string(frame);
    message += " (at byte ";
    message += std::to_string(offset);
    message += ") ";
    message += why;
    throw ImageError(message);
  };
  // With "FRA" at the end of the data, three bytes are compared and match, and the result is
  // nullopt further down: a cut frame, not a foreign one. Empty data goes the same way.
  const std::size_t compared = std::min(text.size(), kFrame.size());
  if (text.substr(0, compared) != kFrame.substr(0, compared) ||
      (text.size() > kFrame.size() && text[kFrame.size()] != ' ' && text[kFrame.size()] != '\n')) {
    std::string why = "does not start with the frame header FRAME but with ";
    why += Quoted(text.substr(0, std::min<std::size_t>(text.find('\n'), 8)));
    return refuse(why);
  }
  const std::size_t end = text.find('\n');
  if (end != std::string_view::npos) return end + 1;
  // text is capped at this limit, so reaching it without a newline means the header is too long;
  // with fewer bytes, the data ran out.
  if (text.size() >= kMaxY4mFrameHeaderBytes) {
    std::string why = "has a frame header that does not end within ";
    why += std::to_string(kMaxY4mFrameHeaderBytes);
    why += " bytes";
    return refuse(why);
  }
  return std::nullopt;
}

}  // namespace corvale
