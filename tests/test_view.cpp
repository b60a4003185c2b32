#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/image/pixels.hpp"
#include "core/stats/block_stats.hpp"
#include "core/view/readouts.hpp"
#include "core/view/value_font.hpp"
#include "core/view/view.hpp"
#include "support.hpp"

namespace corvale {
namespace {

using test::NoiseBitmap;
using test::RenderView24;
using test::Rgb;

// The pixel rule written out literally, one pixel at a time: the oracle for the renderer.
Bitmap LiteralRender(const Bitmap& src, const ViewTransform& t, bool grid_checked, int mb,
                     Size view) {
  Bitmap out(view.width, view.height);
  const bool grid = grid_checked && mb != 0;
  for (int y = 0; y < view.height; ++y) {
    const std::int64_t sy = std::int64_t{y} * 100 / t.ratio - t.dY;
    for (int x = 0; x < view.width; ++x) {
      const std::int64_t sx = std::int64_t{x} * 100 / t.ratio - t.dX;
      for (int k = 0; k < 3; ++k) {
        std::uint8_t v;
        if (sy < 0 || sy >= src.Height() || sx < 0 || sx >= src.Width()) {
          v = 128;
        } else {
          const std::uint8_t s = src.Row(static_cast<int>(sy))[3 * sx + k];
          const bool line = grid && (sx % mb == mb - 1 || sy % mb == mb - 1);
          v = line ? static_cast<std::uint8_t>((s + 128) >> 1) : s;
        }
        out.Row(y)[3 * x + k] = v;
      }
    }
  }
  return out;
}

// Renders into `painted` (which may hold an earlier view of any size, as the viewer's buffer
// does) and checks the result against the pixel rule: every pixel opaque, and its 24 bits, as
// Save and Copy take them, equal to the literal render's.
testing::AssertionResult RendersByTheRule(const Bitmap& src, const ViewTransform& t,
                                          const GridSettings& grid, Size view, Bitmap32& painted,
                                          const ValueSettings& values = {}) {
  painted.Resize(view.width, view.height);
  RenderView(src, t, grid, painted, values);
  const Bitmap literal = LiteralRender(src, t, grid.enabled, grid.mb, view);
  const Bitmap got = To24Bit(painted);
  for (int y = 0; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) {
      if (painted.Row(y)[x] >> 24 != 0xFFu || Rgb(got, x, y) != Rgb(literal, x, y)) {
        return testing::AssertionFailure()
               << "view pixel " << x << "," << y << " is " << std::hex << painted.Row(y)[x]
               << ", the rule gives " << Rgb(literal, x, y);
      }
    }
  }
  return testing::AssertionSuccess();
}

TEST(Render, MatchesThePixelRuleAtEveryZoomPanAndGrid) {
  const Bitmap src = NoiseBitmap(37, 23, 7);
  const struct {
    int ratio, dX, dY;
    bool grid;
    int mb;
    Size view;
  } cases[] = {
      {100, 0, 0, false, 8, {37, 23}},
      {100, 5, 0, false, 8, {37, 23}},
      {100, -5, 0, false, 8, {37, 23}},
      {100, 0, -3, true, 8, {30, 20}},
      {400, 1, 0, false, 8, {148, 92}},
      {400, 0, 0, true, 8, {148, 92}},
      {800, -3, 2, true, 4, {200, 150}},
      {220, 0, 0, true, 8, {81, 50}},
      {30, 0, 0, false, 8, {11, 6}},
      {50, 3, 1, true, 3, {18, 11}},
      {1, 0, 0, true, 1, {1, 1}},
      {110, 2, 2, true, 1, {40, 25}},
      {100, 0, 0, true, 0, {37, 23}},
      {100, 0, 0, true, -8, {37, 23}},
      {150, 40, 0, true, 8, {55, 34}},
      {150, -40, -30, true, 8, {55, 34}},
      {10000, -36, -22, true, 2, {250, 120}},
      {190, 7, -4, true, 5, {60, 60}},
      {100, 0, 0, true, 1, {37, 23}},
      {300, 2147483647, -2147483647 - 1, true, 8, {20, 10}},
      {100, 0, 0, false, 8, {60, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " pan " << c.dX << "," << c.dY
                                    << " grid " << c.grid << " mb " << c.mb);
    Bitmap32 painted;
    EXPECT_TRUE(RendersByTheRule(src, {c.ratio, c.dX, c.dY}, {c.grid, c.mb}, c.view, painted));
  }
}

TEST(Render, MatchesThePixelRuleOnRandomCases) {
  std::mt19937 rng(20261215);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<int> ladder{1};
  while (ZoomInRatio(ladder.back()) != ladder.back()) ladder.push_back(ZoomInRatio(ladder.back()));
  Bitmap32 painted;
  for (int i = 0; i < 400; ++i) {
    const Bitmap src = NoiseBitmap(pick(1, 24), pick(1, 24), static_cast<std::uint32_t>(i));
    const ViewTransform t{ladder[static_cast<std::size_t>(pick(0, 88))], pick(-30, 30),
                          pick(-30, 30)};
    const GridSettings grid{pick(0, 1) == 1, pick(-6, 12)};
    // Half the views are a random size, half exactly the zoomed image as the viewer sizes it,
    // so that the image often reaches the view's last column.
    Size view{pick(1, 70), pick(1, 50)};
    if (i % 2 == 1 && t.ratio <= 400) {
      view = SizeViewAndWindow({src.Width(), src.Height()}, t.ratio, {4000, 4000}).view;
    }
    SCOPED_TRACE(testing::Message() << "case " << i << ": ratio " << t.ratio << " pan " << t.dX
                                    << "," << t.dY << " mb " << grid.mb);
    // The buffer is reused from case to case, as the viewer reuses it, whatever the size before.
    ASSERT_TRUE(RendersByTheRule(src, t, grid, view, painted));
  }
}

// Every rung of the zoom ladder, with margins on all sides, the grid off and on (with sizes
// that mark every pixel, none, and one in three) and a view cut to the screen.
TEST(Render, MatchesThePixelRuleOnEveryRung) {
  const Bitmap src = NoiseBitmap(37, 23, 5);
  Bitmap32 painted;
  for (int ratio = 1;; ratio = ZoomInRatio(ratio)) {
    for (const GridSettings grid :
         {GridSettings{false, 8}, GridSettings{true, 8}, GridSettings{true, 1},
          GridSettings{true, 3}, GridSettings{true, -4}, GridSettings{true, 0}}) {
      for (const ViewTransform t :
           {ViewTransform{ratio, 0, 0}, ViewTransform{ratio, 3, -2}, ViewTransform{ratio, -5, 4}}) {
        const Size view =
            ratio <= 400 ? Size{37 * ratio / 100 + 9, 23 * ratio / 100 + 7} : Size{173, 61};
        SCOPED_TRACE(testing::Message() << "ratio " << ratio << " pan " << t.dX << "," << t.dY
                                        << " grid " << grid.enabled << " mb " << grid.mb);
        ASSERT_TRUE(RendersByTheRule(src, t, grid, view, painted));
      }
    }
    if (ZoomInRatio(ratio) == ratio) break;
  }
}

TEST(Render, MappingExamples) {
  const ViewTransform z220{220, 0, 0};
  EXPECT_EQ(ViewToSourceX(2, z220), 0);
  EXPECT_EQ(ViewToSourceX(3, z220), 1);
  EXPECT_EQ(ViewToSourceX(4, z220), 1);
  EXPECT_EQ(ViewToSourceX(5, z220), 2);
  const ViewTransform z30{30, 0, 0};
  const std::vector<std::int64_t> got{ViewToSourceX(0, z30), ViewToSourceX(1, z30),
                                      ViewToSourceX(2, z30), ViewToSourceX(3, z30),
                                      ViewToSourceX(4, z30)};
  EXPECT_EQ(got, (std::vector<std::int64_t>{0, 3, 6, 10, 13}));
  // The top-left corner shows (-dX, -dY) at any zoom.
  for (int ratio : {1, 30, 100, 220, 10000}) {
    EXPECT_EQ(ViewToSourceX(0, {ratio, 7, -3}), -7);
    EXPECT_EQ(ViewToSourceY(0, {ratio, 7, -3}), 3);
  }
  // Wide arithmetic: a far view column at 1 % does not wrap.
  EXPECT_EQ(ViewToSourceX(2147483647, {1, 0, 0}), 214748364700);
}

TEST(Render, PanMarginsAndGridLines) {
  const Bitmap src = test::MakeBitmap(40, 40, [](int, int) { return 0xFF0000u; });
  // Panned 5 right at 100 %: five grey columns, then source column 0.
  Bitmap v = RenderView24(src, {100, 5, 0}, {}, {40, 40});
  for (int x = 0; x < 5; ++x) EXPECT_EQ(Rgb(v, x, 0), 0x808080u);
  EXPECT_EQ(Rgb(v, 5, 0), 0xFF0000u);
  // Panned 1 right at 400 %: four grey columns.
  v = RenderView24(src, {400, 1, 0}, {}, {40, 40});
  EXPECT_EQ(Rgb(v, 3, 0), 0x808080u);
  EXPECT_EQ(Rgb(v, 4, 0), 0xFF0000u);
  // Grid of 8 at 400 %: the first line is four view columns wide from column 28; pure red
  // goes half-way to grey (255 -> 191, 0 -> 64).
  v = RenderView24(src, {400, 0, 0}, {true, 8}, {80, 80});
  EXPECT_EQ(Rgb(v, 27, 0), 0xFF0000u);
  for (int x = 28; x < 32; ++x) EXPECT_EQ(Rgb(v, x, 0), 0xBF4040u);
  EXPECT_EQ(Rgb(v, 32, 0), 0xFF0000u);
  EXPECT_EQ(Rgb(v, 0, 28), 0xBF4040u);
  // Margins stay plain grey where a grid row or column would cross them.
  v = RenderView24(src, {100, -30, 0}, {true, 8}, {40, 40});
  for (int x = 10; x < 40; ++x) EXPECT_EQ(Rgb(v, x, 7), 0x808080u);
}

// One run of view columns (or rows) that show the same content column (row) c, the source
// column c - dX: found by walking the view with the mapping, independently of the renderer.
struct ViewRun {
  int begin;
  int end;
  bool whole;  // the run ends inside the view
};
std::vector<ViewRun> ViewRuns(int extent, int ratio) {
  std::vector<ViewRun> runs;
  for (int v = 0; v < extent; ++v) {
    if (v == 0 || std::int64_t{v} * 100 / ratio != std::int64_t{v - 1} * 100 / ratio) {
      runs.push_back({v, v + 1, false});
    } else {
      runs.back().end = v + 1;
    }
  }
  // The last run is whole when the column after the view would show another source column.
  for (ViewRun& run : runs) {
    run.whole = run.end < extent ||
                std::int64_t{extent} * 100 / ratio != std::int64_t{extent - 1} * 100 / ratio;
  }
  return runs;
}

// Where the glyph of a font character starts in the view at `scale`, whether the s x s blocks
// of the view's rectangle there are exactly that glyph's ink and paper (ink == `ink`).
bool GlyphAt(const Bitmap& view, int left, int top, int scale, int value, std::uint32_t ink) {
  const GlyphRows& rows = DigitGlyph(value);
  for (int y = 0; y < kGlyphHeight * scale; ++y) {
    for (int x = 0; x < kGlyphWidth * scale; ++x) {
      const bool set = (rows[static_cast<std::size_t>(y / scale)] >> (4 - x / scale) & 1) != 0;
      if ((Rgb(view, left + x, top + y) == ink) != set) return false;
    }
  }
  return true;
}

int InkOf(int value) {
  int n = 0;
  for (const std::uint8_t row : DigitGlyph(value)) n += std::popcount(row);
  return n;
}

// Reads the values drawn over one whole source pixel: its rectangle of the view shows the
// colour `shown` except for ink of one colour, which must be three lines of glyphs, centred as
// the rule says (each line in the columns, the three together in the rows). Returns the three
// lines separated by '/', or what is wrong.
std::string ReadValues(const Bitmap& view, const ViewRun& cols, const ViewRun& rows, int scale,
                       std::uint32_t shown, std::uint32_t expected_ink) {
  int ink_count = 0;
  for (int y = rows.begin; y < rows.end; ++y) {
    for (int x = cols.begin; x < cols.end; ++x) {
      const std::uint32_t v = Rgb(view, x, y);
      if (v == shown) continue;
      if (v != expected_ink) {
        return testing::PrintToString(testing::Message()
                                      << "pixel " << x << "," << y << " is " << std::hex << v);
      }
      ++ink_count;
    }
  }
  const int top = rows.begin + (rows.end - rows.begin - 23 * scale) / 2;
  std::string text;
  int matched_ink = 0;
  for (int line = 0; line < 3; ++line) {
    // The line is one to three characters, centred; exactly one length must read as glyphs
    // that hold all the ink of the line's rows.
    const int line_top = top + 8 * line * scale;
    int line_ink = 0;
    for (int y = line_top; y < line_top + 7 * scale; ++y) {
      for (int x = cols.begin; x < cols.end; ++x) line_ink += Rgb(view, x, y) == expected_ink;
    }
    std::string read;
    for (int n = 1; n <= 3; ++n) {
      const int left = cols.begin + (cols.end - cols.begin - (6 * n - 1) * scale) / 2;
      std::string chars;
      int ink = 0;
      for (int k = 0; k < n; ++k) {
        for (int value = 0; value < 16; ++value) {
          if (GlyphAt(view, left + 6 * k * scale, line_top, scale, value, expected_ink)) {
            chars += "0123456789ABCDEF"[value];
            ink += InkOf(value) * scale * scale;
            break;
          }
        }
      }
      if (static_cast<int>(chars.size()) != n || ink != line_ink) continue;
      if (!read.empty()) return "line " + std::to_string(line) + " reads two ways";
      read = chars;
      matched_ink += ink;
    }
    if (read.empty()) return "line " + std::to_string(line) + " is no text";
    text += (line == 0 ? "" : "/") + read;
  }
  // Every ink pixel belongs to a matched glyph: nothing else is drawn.
  if (matched_ink != ink_count) return text + " with stray ink";
  return text;
}

// For every zoom where values are drawn, every whole pixel of the view reads back (from the
// font's glyphs) as the colour a press on it reads out, in decimal and in hexadecimal, in ink
// that contrasts with the pixel as shown; every other view pixel is as rendered without values.
TEST(Render, ValuesReadBackAsThePressReadOuts) {
  // Row 0 holds the colours on either side of the contrast rule's luma 128, black and white.
  const std::uint32_t first_row[] = {0x000000, 0xFFFFFF, 0x7F7F7F, 0x808080,
                                     0x0000FF, 0xFF8000, 0x09630A};
  const Bitmap noise = NoiseBitmap(7, 5, 11);
  const Bitmap src = test::MakeBitmap(
      7, 5, [&](int x, int y) { return y == 0 ? first_row[x] : Rgb(noise, x, y); });
  EXPECT_EQ(RgbToYCbCr(0x7F, 0x7F, 0x7F).y, 127);
  EXPECT_EQ(RgbToYCbCr(0x80, 0x80, 0x80).y, 128);

  // Beyond the ladder, 21600 % draws each font pixel 9 view pixels wide.
  std::vector<int> ratios{2401, 2450, 2599, 4799, 9999, 21600};
  for (int r = kValuesMinRatio; r <= 10000; r = ZoomInRatio(r)) {
    ratios.push_back(r);
    if (r == 10000) break;
  }
  Bitmap32 painted;
  for (const int ratio : ratios) {
    const int scale = ratio / 2400;
    ASSERT_EQ(ValueGlyphScale(ratio), scale);
    for (const ViewTransform t :
         {ViewTransform{ratio, 0, 0}, ViewTransform{ratio, 1, 2}, ViewTransform{ratio, -2, -1}}) {
      for (const GridSettings grid : {GridSettings{false, 8}, GridSettings{true, 3}}) {
        for (const bool hex : {false, true}) {
          SCOPED_TRACE(testing::Message() << "ratio " << ratio << " pan " << t.dX << "," << t.dY
                                          << " grid " << grid.enabled << " hex " << hex);
          // A view that cuts the last column and row of pixels it shows.
          const int across = ratio > 10000 ? 3 : 6;
          const int down = ratio > 10000 ? 3 : 4;
          const Size size{ratio * across / 100 + 13, ratio * down / 100 + 7};
          painted.Resize(size.width, size.height);
          RenderView(src, t, grid, painted, {true, hex});
          const Bitmap view = To24Bit(painted);
          Bitmap expected = LiteralRender(src, t, grid.enabled, grid.mb, size);
          int read = 0;
          for (const ViewRun& rows : ViewRuns(size.height, ratio)) {
            for (const ViewRun& cols : ViewRuns(size.width, ratio)) {
              const std::int64_t sx = ViewToSourceX(cols.begin, t);
              const std::int64_t sy = ViewToSourceY(rows.begin, t);
              if (!cols.whole || !rows.whole || sx < 0 || sy < 0 || sx >= 7 || sy >= 5) continue;
              const std::uint32_t shown = Rgb(expected, cols.begin, rows.begin);
              const int luma =
                  RgbToYCbCr(static_cast<int>(shown >> 16), static_cast<int>(shown >> 8 & 0xFF),
                             static_cast<int>(shown & 0xFF))
                      .y;
              const Readouts press = PressReadouts(src, t, cols.begin, rows.begin, 8, hex);
              const std::string want = press.r.substr(std::strlen(kPrefixR)) + "/" +
                                       press.g.substr(std::strlen(kPrefixG)) + "/" +
                                       press.b.substr(std::strlen(kPrefixB));
              ASSERT_EQ(
                  ReadValues(view, cols, rows, scale, shown, luma >= 128 ? 0x000000u : 0xFFFFFFu),
                  want)
                  << "source pixel " << sx << "," << sy;
              ++read;
              // The pixel's rectangle has been checked; the rest must be the plain render.
              for (int y = rows.begin; y < rows.end; ++y) {
                for (int x = cols.begin; x < cols.end; ++x) {
                  const std::uint32_t v = Rgb(view, x, y);
                  expected.Row(y)[3 * x] = static_cast<std::uint8_t>(v);
                  expected.Row(y)[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                  expected.Row(y)[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
                }
              }
            }
          }
          EXPECT_GT(read, 0);
          EXPECT_TRUE(view == expected) << "a pixel outside the whole pixels differs";
        }
      }
    }
  }
}

// Below 2400 % there is no room for the digits: the view is the plain render, values on or off.
TEST(Render, NoValuesBelowTheirZoom) {
  const Bitmap src = NoiseBitmap(37, 23, 5);
  std::vector<int> ratios{2399, 2350, 2301};
  for (int r = 1; r < kValuesMinRatio; r = ZoomInRatio(r)) ratios.push_back(r);
  Bitmap32 painted;
  for (const int ratio : ratios) {
    for (const bool hex : {false, true}) {
      SCOPED_TRACE(testing::Message() << "ratio " << ratio << " hex " << hex);
      ASSERT_TRUE(
          RendersByTheRule(src, {ratio, -1, 2}, {true, 4}, {173, 61}, painted, {true, hex}));
    }
  }
  EXPECT_EQ(ValueGlyphScale(2399), 0);
  EXPECT_EQ(ValueGlyphScale(2400), 1);
}

TEST(ZoomKeepingPoint, KeepsThePointedSourcePixel) {
  constexpr int kMin = INT_MIN;
  constexpr int kMax = INT_MAX;
  const struct {
    const char* name;
    ViewTransform before;
    int new_ratio;
    int x, y;
    Size new_view;
    int dX, dY;  // expected
  } cases[] = {
      // (500 * 100) div 110 = 454 must show source 500: dX = 454 - 500.
      {"one rung in from 100 %", {100, 0, 0}, 110, 500, 300, {1720, 880}, -46, -28},
      {"one rung out to 100 %", {110, 0, 0}, 100, 500, 300, {1720, 880}, 46, 28},
      // At 2400 % view column 100 shows content column 4, source 4 - (-3) = 7; at 2600 %
      // content column 3, so dX = 3 - 7.
      {"high rungs, panned", {2400, -3, 5}, 2600, 100, 50, {1720, 880}, -4, 4},
      {"the top-left corner keeps the pan", {2000, 7, -9}, 2200, 0, 0, {1720, 880}, 7, -9},
      {"the zoom staying keeps the pan", {10000, 12, 3}, 10000, 999, 444, {1720, 880}, 12, 3},
      {"far out", {100, 0, 0}, 1, 1719, 879, {10, 8}, 0, 0},
      {"from 1 % to 2 %", {1, 0, 0}, 2, 7, 5, {1720, 880}, -350, -250},
      // A step out shrank the view: on an axis where the point left it, the pan stays.
      {"the point left the view across", {110, 4, 2}, 100, 1050, 300, {1000, 500}, 4, 30},
      {"the point left the view down", {110, 4, 2}, 100, 300, 600, {1720, 500}, 32, 2},
      {"a point outside the view to start with", {200, 4, 2}, 300, -1, -5, {1720, 880}, 4, 2},
      // Offsets stop at the 32-bit limits.
      {"beyond 32 bits zooming in", {1, kMin, kMin}, 2, 1000, 1000, {1720, 1720}, kMin, kMin},
      {"beyond 32 bits zooming out", {2, kMax, kMax}, 1, 1000, 1000, {1720, 1720}, kMax, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ViewTransform after = ZoomKeepingPoint(c.before, c.new_ratio, c.x, c.y, c.new_view);
    EXPECT_EQ(after.ratio, c.new_ratio);
    EXPECT_EQ(after.dX, c.dX);
    EXPECT_EQ(after.dY, c.dY);
  }
  // On every rung, stepping in and out, the point keeps its source pixel.
  for (int ratio = 1;; ratio = ZoomInRatio(ratio)) {
    for (const int to : {ZoomInRatio(ratio), ZoomOutRatio(ratio)}) {
      for (const auto& [x, y, dX, dY] :
           {std::array{0, 0, 0, 0}, std::array{1719, 879, -3, 11}, std::array{37, 613, 250, -40}}) {
        const ViewTransform before{ratio, dX, dY};
        const ViewTransform after = ZoomKeepingPoint(before, to, x, y, {1720, 880});
        ASSERT_EQ(ViewToSourceX(x, after), ViewToSourceX(x, before)) << ratio << " to " << to;
        ASSERT_EQ(ViewToSourceY(y, after), ViewToSourceY(y, before)) << ratio << " to " << to;
      }
    }
    if (ZoomInRatio(ratio) == ratio) break;
  }
}

TEST(SizeViewAndWindow, ViewIsCutToTheScreenAndTheWindowFollows) {
  const struct {
    Size image;
    int ratio;
    Size screen;
    Size view;
    Size window;
  } cases[] = {
      {{1800, 900}, 100, {1920, 1080}, {1720, 880}, {1740, 995}},
      {{300, 200}, 100, {1920, 1080}, {300, 200}, {750, 315}},
      {{750, 10}, 100, {1920, 1080}, {750, 10}, {750, 125}},
      {{751, 10}, 100, {1920, 1080}, {751, 10}, {771, 125}},
      {{640, 480}, 150, {1920, 1080}, {960, 720}, {980, 835}},
      {{0, 0}, 100, {1920, 1080}, {0, 0}, {750, 115}},
      {{0, 0}, 10000, {1920, 1080}, {0, 0}, {750, 115}},
      {{1720, 880}, 100, {1920, 1080}, {1720, 880}, {1740, 995}},
      {{100, 60}, 1, {1920, 1080}, {1, 0}, {750, 115}},
      // Products beyond 32 bits are formed wide and then cut to the screen.
      {{300000, 300000}, 10000, {1920, 1080}, {1720, 880}, {1740, 995}},
      {{4000, 3000}, 25, {3840, 2160}, {1000, 750}, {1020, 865}},
      // A screen smaller than the margin leaves no view.
      {{100, 100}, 100, {150, 150}, {0, 0}, {750, 115}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image.width << "x" << c.image.height << " at " << c.ratio);
    const ViewAndWindowSize got = SizeViewAndWindow(c.image, c.ratio, c.screen);
    EXPECT_EQ(got.view, c.view);
    EXPECT_EQ(got.window, c.window);
  }
}

TEST(SizeViewAndWindow, FixedAllowancesScaleWithTheScreenButTheViewDoesNot) {
  const struct {
    double scale;
    Size image;
    Size screen;
    Size view;
    Size window;
  } cases[] = {
      // Scale 1 is the unscaled rule; a scale that is no number counts as 1.
      {1.0, {300, 200}, {1920, 1080}, {300, 200}, {750, 315}},
      {0.0, {300, 200}, {1920, 1080}, {300, 200}, {750, 315}},
      // 750, 20, 115 and 200 design pixels become 938, 25, 144 and 250 at 1.25 (rounded).
      {1.25, {300, 200}, {2400, 1350}, {300, 200}, {938, 344}},
      {1.25, {3000, 2000}, {2400, 1350}, {2150, 1100}, {2175, 1244}},
      {1.5, {1125, 10}, {2880, 1620}, {1125, 10}, {1125, 183}},
      {1.5, {1126, 10}, {2880, 1620}, {1126, 10}, {1156, 183}},
      {2.0, {31, 17}, {3840, 2160}, {31, 17}, {1500, 247}},
      {2.0, {4000, 3000}, {3840, 2160}, {3440, 1760}, {3480, 1990}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.image.width << "x" << c.image.height << " at scale " << c.scale);
    const ViewAndWindowSize got = SizeViewAndWindow(c.image, 100, c.screen, kWMIN, c.scale);
    EXPECT_EQ(got.view, c.view);
    EXPECT_EQ(got.window, c.window);
  }
}

// A window that grew past the right or bottom edge of the screen's free area moves back onto
// it as far as it fits; it never moves otherwise.
TEST(KeepOnScreen, MovesAGrownWindowBackOntoTheScreenOnly) {
  const ScreenRect desktop{0, 0, 1920, 1040};
  const ScreenRect second{1920, 30, 1280, 994};  // a monitor right of the first, lower
  const struct {
    const char* name;
    ScreenPoint at;
    Size size;
    ScreenRect area;
    ScreenPoint expected;
  } cases[] = {
      {"inside", {197, 111}, {750, 400}, desktop, {197, 111}},
      {"touching the right and bottom edges", {1170, 640}, {750, 400}, desktop, {1170, 640}},
      {"past the right edge", {1500, 111}, {750, 400}, desktop, {1170, 111}},
      {"past the bottom edge", {197, 900}, {750, 400}, desktop, {197, 640}},
      {"past both", {1800, 1000}, {750, 400}, desktop, {1170, 640}},
      {"larger than the area: its top-left corner at the area's",
       {197, 111},
       {2500, 1400},
       desktop,
       {0, 0}},
      {"left of or above the area, fitting: stays", {-40, -20}, {750, 400}, desktop, {-40, -20}},
      {"on a second monitor", {2900, 800}, {750, 400}, second, {2450, 624}},
      {"larger than the second monitor", {2900, 800}, {1500, 1200}, second, {1920, 30}},
      {"no area known", {1800, 1000}, {750, 400}, {}, {1800, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenPoint to = KeepOnScreen(c.at, c.size, c.area);
    EXPECT_EQ(to.x, c.expected.x);
    EXPECT_EQ(to.y, c.expected.y);
  }
}

TEST(ZoomLadder, StepsBothWays) {
  const struct {
    int ratio, in, out;
  } steps[] = {
      {-5, 1, 0},       {0, 1, 0},        {1, 1, 0},       {2, 1, 1},        {9, 1, 1},
      {10, 10, 1},      {11, 10, 10},     {199, 10, 10},   {200, 20, 10},    {201, 20, 20},
      {500, 50, 20},    {999, 50, 50},    {1000, 100, 50}, {2000, 200, 100}, {4999, 200, 200},
      {5000, 500, 200}, {9999, 500, 500}, {10000, 0, 500}, {10001, 0, 0},    {INT32_MAX, 0, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.ratio);
    EXPECT_EQ(Calc_StepRatio(0, s.ratio), s.in);
    EXPECT_EQ(Calc_StepRatio(1, s.ratio), s.out);
    EXPECT_EQ(Calc_StepRatio(7, s.ratio), s.out);  // any non-zero direction zooms out
  }

  // Walk the whole ladder up from 1 and check it against its definition.
  std::vector<int> ladder{1};
  while (ZoomInRatio(ladder.back()) != ladder.back()) ladder.push_back(ZoomInRatio(ladder.back()));
  EXPECT_EQ(ladder.size(), 89u);
  EXPECT_EQ(ladder.back(), 10000);
  const std::set<int> expected = [] {
    std::set<int> s;
    for (int v = 1; v <= 10; ++v) s.insert(v);
    for (int v = 10; v <= 200; v += 10) s.insert(v);
    for (int v = 200; v <= 500; v += 20) s.insert(v);
    for (int v = 500; v <= 1000; v += 50) s.insert(v);
    for (int v = 1000; v <= 2000; v += 100) s.insert(v);
    for (int v = 2000; v <= 5000; v += 200) s.insert(v);
    for (int v = 5000; v <= 10000; v += 500) s.insert(v);
    return s;
  }();
  EXPECT_EQ(std::set<int>(ladder.begin(), ladder.end()), expected);
  // One step in and one step out undo each other everywhere but at the ends.
  for (std::size_t i = 0; i + 1 < ladder.size(); ++i) {
    EXPECT_EQ(ZoomOutRatio(ladder[i + 1]), ladder[i]);
  }
  EXPECT_EQ(ZoomOutRatio(1), 1);
  EXPECT_EQ(ZoomInRatio(10000), 10000);

  // From 100: 70 zoom-ins reach 10000, 18 zoom-outs reach 1.
  int r = 100;
  for (int i = 0; i < 70; ++i) r = ZoomInRatio(r);
  EXPECT_EQ(r, 10000);
  r = 100;
  for (int i = 0; i < 18; ++i) r = ZoomOutRatio(r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(ZoomOutRatio(5000), 4800);
  EXPECT_EQ(ZoomOutRatio(200), 190);
  EXPECT_EQ(ZoomOutRatio(10), 9);
}

TEST(ZoomText, BlankNumberPercent) {
  EXPECT_EQ(ZoomText(100), " 100%");
  EXPECT_EQ(ZoomText(1), " 1%");
  EXPECT_EQ(ZoomText(10000), " 10000%");
}

}  // namespace
}  // namespace corvale
