#include "core/view.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/error.hpp"
#include "core/rtl.hpp"

namespace corvale {

ViewAndWindowSize SizeViewAndWindow(Size image, int ratio, Size screen, int wmin) {
  auto view_side = [ratio](int side, int screen_side) {
    const std::int64_t zoomed = std::int64_t{side} * ratio / 100;
    const std::int64_t limit = std::int64_t{screen_side} - kScreenMargin;
    return static_cast<int>(std::max<std::int64_t>(0, std::min(zoomed, limit)));
  };
  ViewAndWindowSize out;
  out.view = {view_side(image.width, screen.width), view_side(image.height, screen.height)};
  out.window.width = out.view.width > wmin ? out.view.width + kWindowExtraWidth : wmin;
  out.window.height = out.view.height + kWindowExtraHeight;
  return out;
}

std::string ZoomText(int ratio) {
  std::string text(" ");
  text += IntToStr(ratio);
  text += '%';
  return text;
}

int Calc_StepRatio(int direction, int ratio) {
  struct Band {
    int limit;
    int step;
  };
  static constexpr Band kBands[] = {{10, 1},    {200, 10},   {500, 20},   {1000, 50},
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

namespace {

// One run of view columns that show the same source column.
struct Run {
  std::uint32_t source_offset;  // byte offset of the source pixel within its row
  std::uint32_t length;         // view columns
};

// Half-way to grey: what a grid line does to each byte it covers.
inline void BlendToGrey(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>((p[i] + 128u) >> 1);
}

}  // namespace

void RenderView(const Bitmap& source, const ViewTransform& t, const GridSettings& grid,
                Bitmap& view) {
  const int vw = view.Width();
  const int vh = view.Height();
  if (vw <= 0 || vh <= 0) return;
  if (t.ratio < 1) throw Error("the zoom must be at least 1 %");
  const std::int64_t w0 = source.Width();
  const std::int64_t h0 = source.Height();
  const bool grid_on = grid.On();
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(vw);

  // Source columns rise with the view column, so the view columns inside the image form one
  // interval [x_begin, x_end). Outside it every pixel is grey.
  int x_begin = vw;
  int x_end = vw;
  std::vector<Run> runs;
  std::vector<std::pair<int, int>> grid_columns;  // [first, last) view columns of grid lines
  {
    std::int64_t previous = -1;
    for (int x = 0; x < vw; ++x) {
      const std::int64_t sx = ViewToSourceX(x, t);
      if (sx < 0) continue;
      if (sx >= w0) {
        if (x_begin == vw) x_begin = x;
        x_end = x;
        break;
      }
      if (x_begin == vw) x_begin = x;
      if (sx != previous) {
        runs.push_back({static_cast<std::uint32_t>(3 * sx), 1});
        if (grid_on && IsGridLine(sx, grid.mb)) grid_columns.emplace_back(x, x + 1);
        previous = sx;
      } else {
        ++runs.back().length;
        if (grid_on && IsGridLine(sx, grid.mb)) ++grid_columns.back().second;
      }
      x_end = x + 1;
    }
    if (x_begin == vw) x_end = vw;
  }
  const bool any_inside = x_begin < x_end && h0 > 0;
  const bool identity = t.ratio == 100;

  std::int64_t previous_sy = -1;
  std::uint8_t* previous_row = nullptr;
  for (int y = 0; y < vh; ++y) {
    std::uint8_t* out = view.Row(y);
    const std::int64_t sy = ViewToSourceY(y, t);
    if (!any_inside || sy < 0 || sy >= h0) {
      std::memset(out, kBackground, row_bytes);
      continue;
    }
    if (sy == previous_sy) {
      // Rows that show the same source row are the same; a zoomed-in view is mostly these.
      std::memcpy(out, previous_row, row_bytes);
      continue;
    }
    const std::uint8_t* in = source.Row(static_cast<int>(sy));
    std::memset(out, kBackground, 3 * static_cast<std::size_t>(x_begin));
    std::memset(out + 3 * static_cast<std::size_t>(x_end), kBackground,
                3 * static_cast<std::size_t>(vw - x_end));
    std::uint8_t* p = out + 3 * static_cast<std::size_t>(x_begin);
    if (identity) {
      std::memcpy(p, in + runs.front().source_offset, 3 * static_cast<std::size_t>(x_end - x_begin));
    } else {
      for (const Run& run : runs) {
        const std::uint8_t* s = in + run.source_offset;
        const std::uint8_t b = s[0], g = s[1], r = s[2];
        for (std::uint32_t k = 0; k < run.length; ++k) {
          p[0] = b;
          p[1] = g;
          p[2] = r;
          p += 3;
        }
      }
    }
    if (grid_on) {
      if (IsGridLine(sy, grid.mb)) {
        BlendToGrey(out + 3 * static_cast<std::size_t>(x_begin),
                    3 * static_cast<std::size_t>(x_end - x_begin));
      } else {
        for (const auto& [first, last] : grid_columns) {
          BlendToGrey(out + 3 * static_cast<std::size_t>(first),
                      3 * static_cast<std::size_t>(last - first));
        }
      }
    }
    previous_sy = sy;
    previous_row = out;
  }
}

Bitmap RenderView(const Bitmap& source, const ViewTransform& t, const GridSettings& grid,
                  Size view_size) {
  Bitmap view(view_size.width, view_size.height);
  RenderView(source, t, grid, view);
  return view;
}

}  // namespace corvale
