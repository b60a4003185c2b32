#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "core/image/pixels.hpp"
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
                                          const GridSettings& grid, Size view, Bitmap32& painted) {
  painted.Resize(view.width, view.height);
  RenderView(src, t, grid, painted);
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
