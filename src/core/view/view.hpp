#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/image/bitmap.hpp"
#include "core/image/bitmap32.hpp"
#include "core/image/size.hpp"
#include "core/stats/block_grid.hpp"

// The view engine: which source pixel each view pixel shows, how big the view and the window
// are, the zoom ladder and the renderer. All of it is integer arithmetic with division that
// truncates toward zero; products that could leave 32 bits are formed in 64 bits, so the
// results equal the 32-bit ones wherever those do not overflow.
namespace corvale {

// Zoom in percent (1 to 10000 on the ladder) and pan offsets in source pixels.
struct ViewTransform {
  int ratio = 100;
  int dX = 0;
  int dY = 0;
};

// Source column shown by view column `view_x`: (view_x * 100) div ratio - dX. The division
// comes first, so the offset counts source pixels. Likewise for rows.
constexpr std::int64_t ViewToSourceX(std::int64_t view_x, const ViewTransform& t) {
  return view_x * 100 / t.ratio - t.dX;
}
constexpr std::int64_t ViewToSourceY(std::int64_t view_y, const ViewTransform& t) {
  return view_y * 100 / t.ratio - t.dY;
}

// The window's fixed allowances, in design pixels (96 dpi). They are scaled to device pixels by
// the screen's scale; the view itself is always counted in device pixels.
inline constexpr int kWMIN = 750;               // smallest main-window width
inline constexpr int kScreenMargin = 200;       // the view leaves this much of the screen free
inline constexpr int kWindowExtraWidth = 20;    // frame and view offset beside the view
inline constexpr int kWindowExtraHeight = 115;  // menu, tool bars and frame above and below it

// The screen that holds the main window: its size in device pixels and its scale, the device
// pixels per design pixel (1 at 96 dpi, 2 on a 2x desktop). Made from a size alone it is a
// screen at scale 1.
struct Screen {
  Size size;
  double scale = 1.0;
  Screen(Size screen_size = {}, double screen_scale = 1.0)  // NOLINT: a Size is a 1x screen
      : size(screen_size), scale(screen_scale) {}
};

// A length in design pixels in device pixels at `scale`, rounded to the nearest (halves away
// from zero). A scale that is not a positive finite number counts as 1.
int ScaleDesignPixels(int design, double scale);

struct ViewAndWindowSize {
  Size view;    // the view control, view pixels
  Size window;  // the main window's outer size, frame included
  friend bool operator==(const ViewAndWindowSize&, const ViewAndWindowSize&) = default;
};

// The view is the image at `ratio` percent, (side * ratio) div 100, cut to the screen less
// kScreenMargin each way (never below 0). The window is the view plus kWindowExtraWidth when the
// view is wider than wmin, else wmin wide, and the view plus kWindowExtraHeight high. The view
// and the screen are device pixels; wmin and the three allowances are design pixels, scaled by
// `scale` (ScaleDesignPixels), so that at any scale the tool bars fit the window and the whole
// view shows. At scale 1 every length is as given.
ViewAndWindowSize SizeViewAndWindow(Size image, int ratio, Size screen, int wmin = kWMIN,
                                    double scale = 1.0);

// A place and a rectangle on the desktop, in the units the window system gives them.
struct ScreenPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};
struct ScreenRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Where a window `size` large, its top-left corner at `at`, goes once it has been resized: when
// it reaches past the right (bottom) edge of `area`, the part of the screen a window may cover,
// it moves left (up) until it fits, but never past the area's left (top) edge; otherwise it
// stays where it is. An empty area moves nothing.
ScreenPoint KeepOnScreen(ScreenPoint at, Size size, const ScreenRect& area);

// The zoom read-out: " " + ratio + "%", as in " 100%".
std::string ZoomText(int ratio);

// The step of the zoom ladder from `ratio`: direction 0 zooms in, any other value zooms out.
// The result is added (in) or subtracted (out); 0 means the zoom stays.
int Calc_StepRatio(int direction, int ratio);
int ZoomInRatio(int ratio);   // ratio + Calc_StepRatio(0, ratio)
int ZoomOutRatio(int ratio);  // ratio - Calc_StepRatio(1, ratio)

// The macroblock grid: on when `enabled` and mb != 0. Source column sx is a grid column when
// sx mod mb == mb - 1 (remainder with the sign of the dividend), and likewise for rows, so a
// negative mb marks nothing and mb 1 marks every pixel.
struct GridSettings {
  bool enabled = false;
  int mb = 8;
  bool On() const { return enabled && mb != 0; }
};

inline constexpr std::uint8_t kBackground = 128;  // grey of the margins, every channel

// The values of the pixels written into the view: when `shown`, each whole source pixel of the
// view (all its view columns and rows inside the view) at a zoom of kValuesMinRatio or more
// shows its R, G and B as the view shows them before a grid line's blend (a picture's own
// values, a difference view's levels) on three lines, in decimal ("0" to "255") or, with
// `hex`, as two upper-case hexadecimal digits, each line centred in the pixel's own run of view
// columns and the three lines together centred in its run of view rows. The digits (value_font.hpp) are
// black on a pixel whose colour as shown (after the grid's blend) has a JPEG luma Y of 128 or
// more (RgbToYCbCr in block_stats.hpp), white on a darker one. Margins get none. A view of one
// level a pixel (RowSource::ValueLines) shows that level on one line, centred the same way.
struct ValueSettings {
  bool shown = false;
  bool hex = false;
};

// The digits need three lines of a glyph's height with a blank font pixel below each, and three
// characters with a blank one after each: 24 x 18 font pixels. A source pixel's view columns
// (rows) are ratio div 100 or one more, so every pixel has that room from 2400 % on.
inline constexpr int kValuesRoom = 24;  // font pixels, the taller side
inline constexpr int kValuesMinRatio = kValuesRoom * 100;

// View pixels per font pixel of the values at `ratio`: (ratio div 100) div kValuesRoom, so the
// digits grow with the zoom (1 from 2400 %, 2 from 4800 %, 3 from 7200 %, 4 from 9600 %); 0
// below kValuesMinRatio, where no values are drawn.
constexpr int ValueGlyphScale(int ratio) { return ratio / 100 / kValuesRoom; }

// The source pixels of a row a render reads: every pixel of columns [begin, end), or, when
// `sparse` is not empty (zoomed out), only the pixels at its byte offsets from column begin's
// pixel (3 a pixel, rising, each below 3 * (end - begin)).
struct ShownColumns {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::span<const std::uint32_t> sparse;
};

// Where a render takes its source rows from: a picture's own rows, or rows made for the render
// (the difference of two pictures). A row is 24-bit pixels as a Bitmap holds them (blue, green,
// red), and is read as a Bitmap's row is: in whole words and vectors, up to
// Bitmap::kSlackBytes past its last pixel.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Bytes of row buffer the render hands to Row (zero-filled before the first row); 0 when the
  // rows are the source's own.
  virtual std::size_t RowBufferBytes() const { return 0; }
  // The pixel of column shown.begin in source row y (0 <= y < Height()), the shown pixels
  // following it at their places in the row; the bytes between and after them are read but not
  // shown. A made row is written into `buffer` from its start; the render reads it before it
  // asks for another row or part of one.
  virtual const std::uint8_t* Row(std::int64_t y, const ShownColumns& shown,
                                  std::uint8_t* buffer) const = 0;
  // Asks for the memory that row y's shown columns are made from, while another row is worked
  // on.
  virtual void PrefetchRow(std::int64_t y, const ShownColumns& shown) const = 0;
  // The lines of the values of the pixels (ValueSettings): 3, a pixel's R, G and B, or 1, a
  // source of one level a pixel (a channel view), whose level is the first byte of each pixel
  // of ValueRow.
  virtual int ValueLines() const { return 3; }
  // The levels the values of row y's shown columns show, laid out as Row lays out its pixels:
  // the row as shown (`shown_row`), unless the source colours its levels (false colour), when
  // it makes the levels again into `buffer` (RowBufferBytes long) and returns that.
  virtual const std::uint8_t* ValueRow(std::int64_t, const ShownColumns&,
                                       const std::uint8_t* shown_row, std::uint8_t*) const {
    return shown_row;
  }
};

// Renders the view of `source` into `view` (whose size is the view's), in the 32-bit pixels the
// window paints: each view pixel shows its source pixel, alpha 255; pixels outside the image are
// grey (128, 128, 128); with the grid on, source pixels on a grid column or row go half-way to
// grey, (byte + 128) >> 1, while the grey margins stay plain. Only the part of the source that
// the view shows is read, each source row once. With `values` shown, the pixels' values are
// written over them (ValueSettings): the levels the source's rows hold. Save and Copy of the
// view take these pixels as 24 bits (To24Bit).
void RenderView(const RowSource& source, const ViewTransform& t, const GridSettings& grid,
                Bitmap32& view, const ValueSettings& values = {});
// The view of a picture: its own rows.
void RenderView(const Bitmap& source, const ViewTransform& t, const GridSettings& grid,
                Bitmap32& view, const ValueSettings& values = {});

// The transform after a wheel step from `before` to `new_ratio` with the pointer at view point
// (view_x, view_y), the view then being `new_view` large. On each axis where the point lies
// inside the new view, the offset is chosen so that the point shows the source pixel it showed
// before: new dX = (view_x * 100) div new_ratio - ViewToSourceX(view_x, before), which the
// integer view rule keeps exactly (the offsets count whole source pixels). On an axis where
// the point lies outside the new view (a step out shrank it) the offset stays, as a zoom button
// leaves it. Offsets that would leave 32 bits stop at its limits.
ViewTransform ZoomKeepingPoint(const ViewTransform& before, int new_ratio, int view_x, int view_y,
                               Size new_view);

}  // namespace corvale
