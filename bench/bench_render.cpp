// The view renderer against the floor and the alternatives, measured in one run:
//   memcpy    a copy of the view's bytes (4 a pixel), the floor every other figure is divided by;
//   render    corvale::RenderView into the 32-bit view the window paints, made beforehand;
//   render_alloc  the same into a fresh view each time;
//   literal   the pixel rule written plainly: per pixel the mapping, range tests, grid test and
//             a 32-bit word of three bytes and alpha, with one row pointer per view row;
//   qt_scaled / qt_draw  QImage::scaled (Qt::FastTransformation) and QPainter::drawImage without
//             smoothing, producing a view of the same size (grid off only), once on 24-bit BGR
//             images (the same bytes as ours) and once on 32-bit RGB (Qt's own fast format, the
//             source converted beforehand).
// Cases: views of 1720x880 and 3640x1960 from a 4000x3000 source at 25, 100, 400 and 1600 %,
// grid off and on (MB 8), pan 0.
//
// bench/report.py turns the JSON output into the table of ratios to memcpy. Extra modes (they
// replace the benchmarks):
//   --check        compare every implementation with RenderView, pixel by pixel, on the benchmark
//                  cases and on a small image at zooms along the ladder; prints differing counts.
//   --once=IMPL,W,H,ZOOM,GRID  run one implementation once; under callgrind, collect with
//                  --toggle-collect='*cg_once_*' to count the instructions of that one call.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/image/bitmap.hpp"
#include "core/image/bitmap32.hpp"
#include "core/view/view.hpp"

namespace {

using corvale::Bitmap;
using corvale::Bitmap32;
using corvale::GridSettings;
using corvale::ViewTransform;

constexpr int kSourceWidth = 4000;
constexpr int kSourceHeight = 3000;
constexpr std::uint8_t kGrey = 128;

struct Case {
  int view_width;
  int view_height;
  int zoom;
  bool grid;
  ViewTransform Transform() const { return {zoom, 0, 0}; }
  GridSettings Grid() const { return {grid, 8}; }
  std::string Name() const {
    return std::to_string(view_width) + "x" + std::to_string(view_height) + "/z" +
           std::to_string(zoom) + (grid ? "/grid_on" : "/grid_off");
  }
};

std::vector<Case> BenchCases() {
  std::vector<Case> cases;
  for (const auto& [w, h] : {std::pair{1720, 880}, std::pair{3640, 1960}}) {
    for (int zoom : {25, 100, 400, 1600}) {
      for (bool grid : {false, true}) cases.push_back({w, h, zoom, grid});
    }
  }
  return cases;
}

// A photo-like picture: smooth gradients and soft blobs with a little grain, so neighbouring
// pixels are similar but no two rows are alike. Deterministic.
Bitmap MakeSource(int width, int height) {
  Bitmap b(width, height);
  std::uint32_t seed = 12345;
  auto grain = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 24) & 15u) - 8;
  };
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b.Row(y);
    for (int x = 0; x < width; ++x) {
      const int u = x * 256 / width;
      const int v = y * 256 / height;
      const int ring = ((x / 7 - 300) * (x / 7 - 300) + (y / 5 - 250) * (y / 5 - 250)) / 97;
      const int base[3] = {(u + v) / 2, (255 - u + ring) & 255, (v * 3 / 4 + (ring & 63))};
      for (int k = 0; k < 3; ++k) {
        row[3 * x + k] = static_cast<std::uint8_t>(std::clamp(base[k] + grain(), 0, 255));
      }
    }
  }
  return b;
}

// A grid column or row: s mod mb = mb - 1, the remainder taking the sign of s.
bool GridLine(std::int64_t s, int mb) { return mb != 0 && s % mb == mb - 1; }

// A view of the case's size, its pixels undefined.
Bitmap32 MakeView(int width, int height) {
  Bitmap32 view;
  view.Resize(width, height);
  return view;
}

// The pixel rule as stated, one pixel and one byte at a time, as 0xFFRRGGBB words.
void RenderLiteral(const Bitmap& source, const ViewTransform& t, const GridSettings& g,
                   Bitmap32& view) {
  const int w0 = source.Width();
  const int h0 = source.Height();
  const bool grid_on = g.On();
  for (int y = 0; y < view.Height(); ++y) {
    const std::int64_t sy = std::int64_t{y} * 100 / t.ratio - t.dY;
    const bool row_inside = sy >= 0 && sy < h0;
    const bool grid_row = GridLine(sy, g.mb);
    const std::uint8_t* in = row_inside ? source.Row(static_cast<int>(sy)) : nullptr;
    std::uint32_t* out = view.Row(y);
    for (int x = 0; x < view.Width(); ++x) {
      const std::int64_t sx = std::int64_t{x} * 100 / t.ratio - t.dX;
      std::uint32_t pixel = 0xFF000000u;
      for (int k = 0; k < 3; ++k) {
        std::uint8_t value;
        if (!row_inside) {
          value = kGrey;
        } else if (sx < 0 || sx >= w0) {
          value = kGrey;
        } else if (grid_on && (GridLine(sx, g.mb) || grid_row)) {
          value = static_cast<std::uint8_t>((in[3 * sx + k] + 128) >> 1);
        } else {
          value = in[3 * sx + k];
        }
        pixel |= std::uint32_t{value} << (8 * k);
      }
      out[x] = pixel;
    }
  }
}

// The part of the view that shows the image, and the source rectangle it shows, by the mapping.
struct Inside {
  int x = 0, y = 0, width = 0, height = 0;      // view pixels
  int sx = 0, sy = 0, swidth = 0, sheight = 0;  // source pixels
};

Inside InsideOf(const Case& c, int source_width = kSourceWidth, int source_height = kSourceHeight) {
  const ViewTransform t = c.Transform();
  Inside r;
  auto axis = [&t](int view_side, int source_side, auto map, int& first, int& count, int& sfirst,
                   int& scount) {
    int begin = -1;
    int end = -1;
    for (int v = 0; v < view_side; ++v) {
      const std::int64_t s = map(v, t);
      if (s >= 0 && s < source_side) {
        if (begin < 0) begin = v;
        end = v + 1;
      }
    }
    if (begin < 0) return;
    first = begin;
    count = end - begin;
    sfirst = static_cast<int>(map(begin, t));
    scount = static_cast<int>(map(end - 1, t)) - sfirst + 1;
  };
  axis(c.view_width, source_width, corvale::ViewToSourceX, r.x, r.width, r.sx, r.swidth);
  axis(c.view_height, source_height, corvale::ViewToSourceY, r.y, r.height, r.sy, r.sheight);
  return r;
}

// The source as Qt sees it: the same bytes as BGR888 (no copy), or converted once to RGB32.
struct QtSources {
  QImage bgr;
  QImage rgb32;
};

QtSources MakeQtSources(const Bitmap& source) {
  QtSources s;
  s.bgr = QImage(source.Row(0), source.Width(), source.Height(),
                 static_cast<qsizetype>(source.Stride()), QImage::Format_BGR888);
  s.rgb32 = s.bgr.convertToFormat(QImage::Format_RGB32);
  return s;
}

// QImage::scaled: the source rectangle the view shows, scaled to the part of the view that shows
// it; grey around it when the view is larger than the zoomed image.
QImage QtScaled(const QImage& source, const Case& c, const Inside& in) {
  const QImage part = source.copy(in.sx, in.sy, in.swidth, in.sheight);
  QImage scaled = part.scaled(in.width, in.height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (in.width == c.view_width && in.height == c.view_height) return scaled;
  QImage view(c.view_width, c.view_height, source.format());
  view.fill(QColor(kGrey, kGrey, kGrey));
  const int bpp = source.depth() / 8;
  for (int y = 0; y < in.height; ++y) {
    std::memcpy(view.scanLine(in.y + y) + bpp * in.x, scaled.constScanLine(y),
                static_cast<std::size_t>(bpp) * static_cast<std::size_t>(in.width));
  }
  return view;
}

// QPainter::drawImage: the whole source drawn at ratio/100 scale, nearest neighbour, clipped by
// the view; grey behind it when the zoomed image does not cover the view.
QImage QtDraw(const QImage& source, const Case& c, const Inside& in) {
  QImage view(c.view_width, c.view_height, source.format());
  if (in.width != c.view_width || in.height != c.view_height) {
    view.fill(QColor(kGrey, kGrey, kGrey));
  }
  QPainter p(&view);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  const double scale = c.zoom / 100.0;
  p.scale(scale, scale);
  const ViewTransform t = c.Transform();
  p.drawImage(QPointF(-t.dX, -t.dY), source);
  p.end();
  return view;
}

// Pixels of a Qt result whose colour differs from the renderer's view.
std::int64_t CountDiffering(const Bitmap32& expected, const QImage& got) {
  if (got.width() != expected.Width() || got.height() != expected.Height()) return -1;
  std::int64_t n = 0;
  for (int y = 0; y < expected.Height(); ++y) {
    const std::uint32_t* e = expected.Row(y);
    const std::uint8_t* g = got.constScanLine(y);
    for (int x = 0; x < expected.Width(); ++x) {
      std::uint32_t rgb;
      if (got.format() == QImage::Format_BGR888) {
        rgb = g[3 * x] | (std::uint32_t{g[3 * x + 1]} << 8) | (std::uint32_t{g[3 * x + 2]} << 16);
      } else {
        rgb = reinterpret_cast<const QRgb*>(g)[x] & 0xFFFFFFu;
      }
      if (rgb != (e[x] & 0xFFFFFFu)) ++n;
    }
  }
  return n;
}

const Bitmap& Source() {
  static const Bitmap source = MakeSource(kSourceWidth, kSourceHeight);
  return source;
}
const QtSources& QtSource() {
  static const QtSources s = MakeQtSources(Source());
  return s;
}

void SetCommonCounters(benchmark::State& state, const Case& c) {
  const auto bytes = std::int64_t{4} * c.view_width * c.view_height;
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["view_bytes"] = static_cast<double>(bytes);
}

void BM_Memcpy(benchmark::State& state, Case c) {
  // Two view-sized buffers, both written once so their pages exist before timing.
  const std::size_t bytes = std::size_t{4} * c.view_width * c.view_height;
  std::vector<std::uint8_t> from(bytes, 1);
  std::vector<std::uint8_t> to(bytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  SetCommonCounters(state, c);
}

void BM_Render(benchmark::State& state, Case c) {
  const Bitmap& source = Source();
  Bitmap32 view = MakeView(c.view_width, c.view_height);
  for (auto _ : state) {
    corvale::RenderView(source, c.Transform(), c.Grid(), view);
    benchmark::DoNotOptimize(view.Row(0));
    benchmark::ClobberMemory();
  }
  SetCommonCounters(state, c);
}

void BM_RenderAlloc(benchmark::State& state, Case c) {
  const Bitmap& source = Source();
  for (auto _ : state) {
    Bitmap32 view = MakeView(c.view_width, c.view_height);
    corvale::RenderView(source, c.Transform(), c.Grid(), view);
    benchmark::DoNotOptimize(view.Row(0));
    benchmark::ClobberMemory();
  }
  SetCommonCounters(state, c);
}

void BM_Literal(benchmark::State& state, Case c) {
  const Bitmap& source = Source();
  Bitmap32 view = MakeView(c.view_width, c.view_height);
  for (auto _ : state) {
    RenderLiteral(source, c.Transform(), c.Grid(), view);
    benchmark::DoNotOptimize(view.Row(0));
    benchmark::ClobberMemory();
  }
  SetCommonCounters(state, c);
}

template <QImage (*Fn)(const QImage&, const Case&, const Inside&)>
void BM_Qt(benchmark::State& state, Case c, bool rgb32) {
  const QImage& source = rgb32 ? QtSource().rgb32 : QtSource().bgr;
  const Inside in = InsideOf(c);
  for (auto _ : state) {
    QImage view = Fn(source, c, in);
    benchmark::DoNotOptimize(view.constBits());
    benchmark::ClobberMemory();
  }
  SetCommonCounters(state, c);
}

// Qt spreads large scaling and drawing jobs over its thread pool, so every benchmark is timed
// by the wall clock and reports the CPU time of the whole process, worker threads included.
template <typename... Args>
void Register(const char* impl, const Case& c, Args&&... args) {
  std::string name = impl;
  name += '/';
  name += c.Name();
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
      ->UseRealTime()
      ->MeasureProcessCPUTime()
      ->Unit(benchmark::kMicrosecond);
}

void RegisterAll() {
  for (const Case& c : BenchCases()) {
    Register("memcpy", c, BM_Memcpy, c);
    Register("render", c, BM_Render, c);
    Register("render_alloc", c, BM_RenderAlloc, c);
    Register("literal", c, BM_Literal, c);
    if (!c.grid) {
      Register("qt_scaled_bgr888", c, BM_Qt<QtScaled>, c, false);
      Register("qt_scaled_rgb32", c, BM_Qt<QtScaled>, c, true);
      Register("qt_draw_bgr888", c, BM_Qt<QtDraw>, c, false);
      Register("qt_draw_rgb32", c, BM_Qt<QtDraw>, c, true);
    }
  }
}

// Pixel-by-pixel comparison of every implementation with RenderView.
int Check() {
  std::printf(
      "| case | literal | qt_scaled (bgr888) | qt_scaled (rgb32) | qt_draw (bgr888) | "
      "qt_draw (rgb32) | view pixels |\n|---|---|---|---|---|---|---|\n");
  auto compare = [](const Bitmap& source, const QtSources& qs, const Case& c,
                    const std::string& label) {
    Bitmap32 expected = MakeView(c.view_width, c.view_height);
    corvale::RenderView(source, c.Transform(), c.Grid(), expected);
    Bitmap32 literal = MakeView(c.view_width, c.view_height);
    RenderLiteral(source, c.Transform(), c.Grid(), literal);
    std::int64_t literal_diff = 0;
    for (int y = 0; y < c.view_height; ++y) {
      for (int x = 0; x < c.view_width; ++x)
        literal_diff += expected.Row(y)[x] != literal.Row(y)[x];
    }
    std::string qt_cols;
    for (auto fn : {QtScaled, QtDraw}) {
      for (const QImage* img : {&qs.bgr, &qs.rgb32}) {
        if (c.grid) {
          qt_cols += " - |";
          continue;
        }
        const Inside in = InsideOf(c, source.Width(), source.Height());
        const std::int64_t d = CountDiffering(expected, fn(*img, c, in));
        char cell[64];
        std::snprintf(
            cell, sizeof cell, " %lld (%.1f %%) |", static_cast<long long>(d),
            100.0 * static_cast<double>(d) / (static_cast<double>(c.view_width) * c.view_height));
        qt_cols += cell;
      }
    }
    std::printf("| %s | %lld |%s %lld |\n", label.c_str(), static_cast<long long>(literal_diff),
                qt_cols.c_str(), static_cast<long long>(c.view_width) * c.view_height);
    return literal_diff;
  };

  std::int64_t literal_failures = 0;
  for (const Case& c : BenchCases()) {
    literal_failures += compare(Source(), QtSource(), c, "4000x3000 -> " + c.Name()) != 0;
  }
  // A small image, the view sized as the viewer sizes it on a 1920x1080 screen.
  const Bitmap small = MakeSource(64, 48);
  const QtSources small_qt = MakeQtSources(small);
  for (int zoom : {25, 30, 50, 90, 100, 110, 150, 220, 330, 400, 1600, 2500}) {
    const corvale::Size v =
        corvale::SizeViewAndWindow({small.Width(), small.Height()}, zoom, {1920, 1080}).view;
    const Case c{v.width, v.height, zoom, false};
    literal_failures += compare(small, small_qt, c, "64x48 -> " + c.Name()) != 0;
  }
  return literal_failures == 0 ? 0 : 1;
}

// One call of one implementation, for instruction counts under callgrind. Each has its own
// name so that --toggle-collect can select it.
[[gnu::noinline]] void cg_once_copy(std::vector<std::uint8_t>& to,
                                    const std::vector<std::uint8_t>& from) {
  std::memcpy(to.data(), from.data(), to.size());
  benchmark::DoNotOptimize(to.data());
}
[[gnu::noinline]] void cg_once_render(const Case& c, Bitmap32& view) {
  corvale::RenderView(Source(), c.Transform(), c.Grid(), view);
  benchmark::DoNotOptimize(view.Row(0));
}
[[gnu::noinline]] void cg_once_literal(const Case& c, Bitmap32& view) {
  RenderLiteral(Source(), c.Transform(), c.Grid(), view);
  benchmark::DoNotOptimize(view.Row(0));
}
[[gnu::noinline]] void cg_once_qt_scaled(const Case& c, const QImage& s, const Inside& in) {
  QImage v = QtScaled(s, c, in);
  benchmark::DoNotOptimize(v.constBits());
}
[[gnu::noinline]] void cg_once_qt_draw(const Case& c, const QImage& s, const Inside& in) {
  QImage v = QtDraw(s, c, in);
  benchmark::DoNotOptimize(v.constBits());
}

int Once(std::string_view request) {
  char impl[32] = {};
  int w = 0, h = 0, zoom = 0, grid = 0;
  if (std::sscanf(std::string(request).c_str(), "%31[^,],%d,%d,%d,%d", impl, &w, &h, &zoom,
                  &grid) != 5) {
    std::fprintf(stderr, "--once=IMPL,W,H,ZOOM,GRID\n");
    return 2;
  }
  const Case c{w, h, zoom, grid != 0};
  const std::string_view which = impl;
  Source();
  Bitmap32 view = MakeView(w, h);
  for (int y = 0; y < h; ++y) std::fill_n(view.Row(y), w, 0x01010101u);
  if (which == "memcpy") {
    const std::size_t bytes = std::size_t{4} * w * h;
    std::vector<std::uint8_t> to(bytes, 1);
    const std::vector<std::uint8_t> from(bytes, 2);
    cg_once_copy(to, from);
  } else if (which == "render") {
    cg_once_render(c, view);
  } else if (which == "literal") {
    cg_once_literal(c, view);
  } else if (which.starts_with("qt_")) {
    const QImage& s = which.ends_with("rgb32") ? QtSource().rgb32 : QtSource().bgr;
    if (which.starts_with("qt_scaled")) cg_once_qt_scaled(c, s, InsideOf(c));
    if (which.starts_with("qt_draw")) cg_once_qt_draw(c, s, InsideOf(c));
  } else {
    std::fprintf(stderr, "unknown implementation %s\n", impl);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--check") return Check();
    if (arg.starts_with("--once=")) return Once(arg.substr(7));
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
