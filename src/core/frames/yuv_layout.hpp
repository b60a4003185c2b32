#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/image/planes.hpp"

namespace corvale {

// How the planes of one frame follow each other in a raw file.
enum class PlaneOrder {
  kYuv,             // Y, then U, then V
  kYvu,             // Y, then V, then U
  kYInterleavedUv,  // Y, then U and V interleaved sample by sample (U first)
  kYInterleavedVu,  // Y, then V and U interleaved (V first)
  kY,               // Y alone
};

// A raw frame layout, named as ffmpeg names pixel formats. Samples of more than 8 bits are
// little-endian 16-bit words holding the sample shifted left by sample_shift (6 for p010le,
// whose 10 bits are the word's high bits; 0 otherwise).
struct YuvLayout {
  std::string_view name;
  PlaneKind kind;
  int bit_depth;
  int shift_x;
  int shift_y;
  PlaneOrder order;
  int sample_shift;

  int BytesPerSample() const { return bit_depth > 8 ? 2 : 1; }
};

// Every layout a raw file may have, in the order they are listed to the user.
std::span<const YuvLayout> YuvLayouts();
// The layout of a name (or its alias "i420" for yuv420p), in any case; nullptr for none.
const YuvLayout* FindYuvLayout(std::string_view name);
// The layouts' names, comma-separated, for messages.
std::string YuvLayoutNames();

// Bytes of one frame of width x height in the layout (chroma sizes rounded up).
std::uint64_t FrameBytes(const YuvLayout& layout, std::int64_t width, std::int64_t height);

// A raw file's frame size and layout.
struct RawFormat {
  const YuvLayout* layout = nullptr;
  int width = 0;
  int height = 0;
};

// The size and layout a raw file's name gives (folders in front are ignored):
// - the size is the first "WxH" of the name, digits 'x' (or 'X') digits, each run of digits
//   taken whole (digits touching the size are part of it);
// - the layout is a part of the name between '_', '-', '.' or the ends that names a layout,
//   in any case; without one, yuv420p;
// - a part that looks like a layout name ("yuv444p12le", "nv16") but is none is refused
//   rather than read as yuv420p.
// Throws ImageError when the name gives no size (the message shows the pattern and the
// command-line option), when the size is zero or beyond `max_pixels`, or for an unknown layout.
RawFormat ParseRawName(std::string_view file_name, std::uint64_t max_pixels);
// The command-line option's value "WxH:LAYOUT" (the layout in any case). Throws ImageError.
RawFormat ParseRawOption(std::string_view value, std::uint64_t max_pixels);

}  // namespace corvale
