#pragma once

#include <cstdint>
#include <string>

#include "core/image/bitmap.hpp"
#include "core/view/view.hpp"

// What a press on the view reads out, and how far a drag pans.
namespace corvale {

// The bare prefixes of the read-out labels, which they show until the first press.
inline constexpr const char* kPrefixX = " X:";
inline constexpr const char* kPrefixY = " Y:";
inline constexpr const char* kPrefixR = " R:";
inline constexpr const char* kPrefixG = " G:";
inline constexpr const char* kPrefixB = " B:";
inline constexpr const char* kPrefixMbx = " MBx:";
inline constexpr const char* kPrefixMby = " MBy:";
inline constexpr const char* kPrefixMbn = " MBn:";
inline constexpr const char* kNotAvailable = "N/A";

inline constexpr std::uint32_t kColorWhite = 0xFFFFFF;
inline constexpr std::uint32_t kColorGray = 0x808080;

// The texts of the eight read-out labels and the swatch colour (red in the low byte).
struct Readouts {
  std::string x = kPrefixX;
  std::string y = kPrefixY;
  std::string r = kPrefixR;
  std::string g = kPrefixG;
  std::string b = kPrefixB;
  std::string mbx = kPrefixMbx;
  std::string mby = kPrefixMby;
  std::string mbn = kPrefixMbn;
  std::uint32_t swatch = kColorWhite;
  friend bool operator==(const Readouts&, const Readouts&) = default;
};

// The macroblock that holds source pixel (sx, sy) for blocks of mb x mb pixels (mb != 0) on an
// image `image_width` wide: column sx div mb, row sy div mb, and number row * columns + column,
// numbered as BlockGrid counts them (a last partial column counts as a whole one).
struct Macroblock {
  std::int64_t column;
  std::int64_t row;
  std::int64_t number;
};
Macroblock MacroblockAt(std::int64_t sx, std::int64_t sy, int mb, int image_width);

// The read-outs of source pixel (sx, sy): its coordinates always, and for a pixel inside the
// image its colour (two upper-case hex digits when `hex`) and, when mb != 0, its macroblock;
// "N/A" and a grey swatch otherwise.
Readouts SourceReadouts(const Bitmap& image, std::int64_t sx, std::int64_t sy, int mb, bool hex);

// The read-outs of a press at view point (view_x, view_y): those of the source pixel it shows.
Readouts PressReadouts(const Bitmap& image, const ViewTransform& t, int view_x, int view_y, int mb,
                       bool hex);

// The read-outs as one line of tab-separated fields, without a line end: the eight texts, then
// the swatch colour as RRGGBB (upper-case hex).
std::string ProbeLine(const Readouts& r);

// The pan offsets after a drag from view point (press_x, press_y) to (release_x, release_y):
// each offset moves by (distance * 100) div ratio source pixels, any remainder dropped. Offsets
// that would leave 32 bits stop at its limits.
struct PanOffsets {
  int dX;
  int dY;
  friend bool operator==(const PanOffsets&, const PanOffsets&) = default;
};
PanOffsets DragPan(const ViewTransform& t, int press_x, int press_y, int release_x, int release_y);

// A source pixel; it may lie outside the image (a press on the grey margin).
struct SourcePoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const SourcePoint&, const SourcePoint&) = default;
};

// The probe's moves: one pixel, one block (mb pixels), or back to the pressed pixel.
enum class ProbeMove {
  kLeft,
  kRight,
  kUp,
  kDown,
  kBlockLeft,
  kBlockRight,
  kBlockUp,
  kBlockDown,
};

// Where the probe goes from `from` by `move` on an image of `image` pixels: one pixel, or mb
// pixels for a block step (one pixel when mb < 1, as there are no blocks then), and kept on the
// image, so a probe on the margin comes back to the nearest edge pixel. The image is not empty.
SourcePoint MoveProbe(SourcePoint from, ProbeMove move, int mb, Size image);

// The pan offsets that bring source pixel `p` onto a view of `view` pixels: unchanged on an axis
// where some view pixel at or before the view's last one shows a source pixel at or beyond `p`
// and the first shows one at or before it (the pixel lies within the part of the image the view
// shows); otherwise the offset that puts `p` under the view's middle pixel, view / 2. The
// offsets stay within 32 bits.
PanOffsets PanToShow(const ViewTransform& t, Size view, SourcePoint p);

}  // namespace corvale
