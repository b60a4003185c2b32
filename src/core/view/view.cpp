/*
 * Works out the view and window sizes, the place of a resized window, the zoom steps and the pan
 * that goes with a zoom. The functions keep no state. ZoomKeepingPoint takes the new ratio and the
 * view size at that ratio, so both must be worked out before it.
 */
#include "core/view/view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/int_text.hpp"

namespace corvale {

int ScaleDesignPixels(int design, double scale) {
  // Scales beyond 16 exist on no screen; the bound keeps every product inside an int.
  if (!std::isfinite(scale) || scale <= 0.0 || scale == 1.0) return design;
  return static_cast<int>(std::lround(design * std::min(scale, 16.0)));
}

ViewAndWindowSize SizeViewAndWindow(Size image, int ratio, Size screen, int wmin, double scale) {
  const int margin = ScaleDesignPixels(kScreenMargin, scale);
  const int min_width = ScaleDesignPixels(wmin, scale);
  auto view_side = [ratio, margin](int side, int screen_side) {
    const std::int64_t zoomed = std::int64_t{side} * ratio / 100;
    const std::int64_t limit = std::int64_t{screen_side} - margin;
    // A screen smaller than the margin makes limit negative, hence the floor of 0. With margin 200
    // and a 1920 wide screen, a 3000 wide image gives 1500 at 50 % and 1720 at 100 %.
    return static_cast<int>(std::max<std::int64_t>(0, std::min(zoomed, limit)));
  };
  ViewAndWindowSize out;
  out.view = {view_side(image.width, screen.width), view_side(image.height, screen.height)};
  out.window.width = out.view.width > min_width
                         ? out.view.width + ScaleDesignPixels(kWindowExtraWidth, scale)
                         : min_width;
  out.window.height = out.view.height + ScaleDesignPixels(kWindowExtraHeight, scale);
  return out;
}

ScreenPoint KeepOnScreen(ScreenPoint at, Size size, const ScreenRect& area) {
  if (area.width <= 0 || area.height <= 0) return at;
  const auto back = [](int place, int length, int first, int end) {
    // In an area from 0 to 1920, a length of 600 at 1500 moves to 1320; a length of 2000 would
    // need -80 and stops at 0.
    return place + length <= end ? place : std::max(first, end - length);
  };
  return {back(at.x, size.width, area.left, area.left + area.width),
          back(at.y, size.height, area.top, area.top + area.height)};
}

std::string ZoomText(int ratio) {
  std::string text(" ");
  text += IntToStr(ratio);
  text += '%';
  return text;
}

// The comparisons differ on a limit itself so that steps undo each other there: 200 goes in by 20
// to 220 and 220 out by 20, while 200 goes out by 10 to 190 and 190 in by 10.
int Calc_StepRatio(int direction, int ratio) {
  struct Band {
    int limit;
    int step;
  };
  static constexpr Band kBands[] = {{10, 1},     {200, 10},   {500, 20},   {1000, 50},
                                    {2000, 100}, {5000, 200}, {10000, 500}};
  if (direction == 0) {
    // Zooming in: the band of the first limit the zoom is below.
    for (const Band& band : kBands) {
      if (ratio < band.limit) return band.step;
    }
    return 0;
  }
  // Zooming out: the band of the first limit the zoom is below or on; nothing below 2.
  if (ratio < 2) return 0;
  for (const Band& band : kBands) {
    if (ratio <= band.limit) return band.step;
  }
  return 0;
}

int ZoomInRatio(int ratio) { return ratio + Calc_StepRatio(0, ratio); }
int ZoomOutRatio(int ratio) { return ratio - Calc_StepRatio(1, ratio); }

ViewTransform ZoomKeepingPoint(const ViewTransform& before, int new_ratio, int view_x, int view_y,
                               Size new_view) {
  const auto keep = [&](int point, int extent, std::int64_t source, int offset) {
    if (point < 0 || point >= extent) return offset;
    // Point 300 at 100 % with offset 0 shows source 300; at 200 % the offset becomes 150 - 300 =
    // -150, and 150 + 150 is 300 again.
    const std::int64_t kept = std::int64_t{point} * 100 / new_ratio - source;
    return static_cast<int>(std::clamp<std::int64_t>(kept, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
  };
  return {new_ratio, keep(view_x, new_view.width, ViewToSourceX(view_x, before), before.dX),
          keep(view_y, new_view.height, ViewToSourceY(view_y, before), before.dY)};
}

}  // namespace corvale
