// Block maps: the level rule, the figures' names against the CSV columns they come from, a map
// of a picture whose blocks are flat against the levels worked out by hand, and the inspector's
// commands (the choice, the bounds, the refusals).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/app/choices.hpp"
#include "core/app/controller.hpp"
#include "core/app/ui_layout.hpp"
#include "core/stats/block_map.hpp"
#include "core/stats/block_stats.hpp"
#include "core/stats/compare.hpp"
#include "core/view/channel_view.hpp"
#include "core/view/false_colour.hpp"
#include "recording_front_end.hpp"
#include "support.hpp"

namespace corvale {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BlockMap, LevelRule) {
  struct Case {
    double value, low, high;
    bool psnr;
    int level;
  };
  const Case cases[] = {
      {0, 0, 255, false, 0},       {255, 0, 255, false, 255},  {100, 0, 255, false, 100},
      {255, 0, 510, false, 128},   // 127.5: halves go up
      {3, 0, 2040, false, 0},      // 0.375
      {5, 0, 2040, false, 1},      // 0.625
      {-7, 0, 10, false, 0},       {11, 0, 10, false, 255},    // clamped
      {4, 4, 4, false, 0},         {9, 4, 4, false, 0},        // high == low: every block 0
      {kInf, 10, 50, true, 255},   {kNaN, 0.2, 0.9, false, 0}, // without a value
      {30, 20, 40, true, 128},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapLevel(c.value, c.low, c.high, c.psnr), c.level)
        << c.value << " in " << c.low << ".." << c.high;
  }
}

// Every figure is a column of the CSV output, under the same name.
TEST(BlockMap, FiguresAreTheCsvColumns) {
  const std::string columns = "," + BlockStatsHeader() + "," + CompareHeader() + ",";
  ASSERT_EQ(MapFigures().size(), 45u);
  for (const MapFigure& f : MapFigures()) {
    EXPECT_NE(columns.find("," + f.name + ","), std::string::npos) << f.name;
    EXPECT_EQ(f.needs_reference,
              ("," + CompareHeader() + ",").find("," + f.name + ",") != std::string::npos)
        << f.name;
    EXPECT_EQ(MapFigureIndex(f.name), &f - MapFigures().data());
  }
  EXPECT_EQ(MapFigureIndex("R_psnr"), 29);
  EXPECT_TRUE(MapFigures()[29].is_psnr);
  EXPECT_FALSE(MapFigureIndex("r_mean").has_value());
}

// A picture of 8 x 8 blocks of one colour each, cut at the right and bottom.
constexpr int kMb = 8;
constexpr int kWidth = 29;
constexpr int kHeight = 19;
int BlockRed(int bx, int by) { return (bx * 53 + by * 91 + 17) % 256; }
Bitmap FlatBlocks() {
  return test::MakeBitmap(kWidth, kHeight, [](int x, int y) {
    const int r = BlockRed(x / kMb, y / kMb);
    return static_cast<std::uint32_t>(r << 16 | (255 - r) << 8 | 40);
  });
}

// The picture of R_mean's levels worked out by hand: the block's red, between the smallest and
// the largest red.
Bitmap ExpectedMap(bool false_colour, std::optional<double> low = {},
                   std::optional<double> high = {}) {
  int lo = 255, hi = 0;
  for (int by = 0; by * kMb < kHeight; ++by) {
    for (int bx = 0; bx * kMb < kWidth; ++bx) {
      lo = std::min(lo, BlockRed(bx, by));
      hi = std::max(hi, BlockRed(bx, by));
    }
  }
  const double l = low.value_or(lo), h = high.value_or(hi);
  return test::MakeBitmap(kWidth, kHeight, [&](int x, int y) {
    const double t = 255.0 * (BlockRed(x / kMb, y / kMb) - l) / (h - l);
    const int v = static_cast<int>(std::clamp(std::floor(t + 0.5), 0.0, 255.0));
    if (!false_colour) return static_cast<std::uint32_t>(v) * 0x010101u;
    const auto& e = kViridis[static_cast<std::size_t>(v)];
    return std::uint32_t{e[0]} << 16 | std::uint32_t{e[1]} << 8 | e[2];
  });
}

std::vector<std::uint32_t> Pixels(const Bitmap32& view) {
  return {view.Row(0), view.Row(0) + static_cast<std::size_t>(view.Width()) * view.Height()};
}

TEST(BlockMap, FlatBlocksMapToTheirLevelsAtEveryZoom) {
  const Bitmap a = FlatBlocks();
  const BlockFigures figures = ComputeBlockFigures(a, nullptr, kMb, *MapFigureIndex("R_mean"));
  const ViewTransform transforms[] = {{100, 0, 0}, {7, 0, 0},    {30, -3, 0},
                                      {150, 1, 0}, {300, -2, -1}, {2400, -1, 0}};
  const GridSettings grids[] = {{false, 8}, {true, 8}, {true, 3}};
  for (const bool false_colour : {false, true}) {
    const Bitmap expected = ExpectedMap(false_colour);
    const std::vector<std::uint8_t> levels = MapLevels(figures, std::nullopt, std::nullopt);
    for (const ViewTransform& t : transforms) {
      for (const GridSettings& g : grids) {
        Bitmap32 got, want;
        got.Resize(51, 33);
        want.Resize(51, 33);
        RenderBlockMap(levels, figures.grid, {kWidth, kHeight}, t, g, got, {}, false_colour);
        RenderView(expected, t, g, want);
        EXPECT_EQ(Pixels(got), Pixels(want)) << "zoom " << t.ratio << " pan " << t.dX << ","
                                             << t.dY << " grid " << g.On() << "/" << g.mb
                                             << " false colour " << false_colour;
      }
    }
  }
  // Bounds of the user's: clamped outside them.
  const Bitmap expected = ExpectedMap(false, 60.0, 180.5);
  Bitmap32 got, want;
  got.Resize(kWidth, kHeight);
  want.Resize(kWidth, kHeight);
  RenderBlockMap(MapLevels(figures, 60.0, 180.5), figures.grid, {kWidth, kHeight}, {}, {}, got);
  RenderView(expected, {}, {}, want);
  EXPECT_EQ(Pixels(got), Pixels(want));
}

// Difference figures: the psnr of identical blocks shows 255, SSIM where no window fits 0.
TEST(BlockMap, BlocksWithoutAValue) {
  const Bitmap a = test::NoiseBitmap(24, 10, 3);
  Bitmap b = a;
  b.Row(0)[2] ^= 0x10;  // block (0, 0) differs in red
  const BlockFigures psnr = ComputeBlockFigures(a, &b, 8, *MapFigureIndex("R_psnr"));
  ASSERT_EQ(psnr.values.size(), 6u);
  EXPECT_TRUE(std::isfinite(psnr.values[0]));
  EXPECT_EQ(psnr.low, psnr.values[0]);
  EXPECT_EQ(psnr.high, psnr.values[0]);
  EXPECT_EQ(MapLevels(psnr, {}, {}), (std::vector<std::uint8_t>{0, 255, 255, 255, 255, 255}));
  // The bottom row of blocks is 2 pixels high: no SSIM window fits there.
  const BlockFigures ssim = ComputeBlockFigures(a, &b, 8, *MapFigureIndex("Y_ssim"));
  EXPECT_TRUE(std::isnan(ssim.values[4]));
  EXPECT_EQ(MapLevels(ssim, 0.0, 1.0)[4], 0);
  EXPECT_EQ(MapLevels(ssim, 0.0, 1.0)[1], 255);  // identical: SSIM 1
}

// The inspector: "MBマップ" with the figure and bounds its controls show; a difference figure
// without B, a low bound above the high one and a bound that is not a number are refused, and
// the view and the choices stay as they were.
TEST(BlockMapCommands, ChoiceBoundsAndRefusals) {
  test::RecordingFrontEnd f;
  Controller controller{f, "64"};
  f.clipboard = FlatBlocks();
  ASSERT_EQ(controller.Execute("Clipin"), Outcome::kDone);
  auto painted = [&] { return Pixels(controller.Snap().picture); };
  auto rendered = [&](const Bitmap& picture) {
    const Snapshot s = controller.Snap();
    Bitmap32 view;
    view.Resize(s.view_size.width, s.view_size.height);
    RenderView(picture, {s.ratio, s.dX, s.dY}, {false, 8}, view);
    return Pixels(view);
  };
  const int map_item = *ui::ChoiceIndex(ui::kShownChoices, {ShownPicture::kA, ViewChannel::kMap});
  f.controls.shown_choice = map_item;
  f.controls.map_figure_choice = *MapFigureIndex("R_mean");
  ASSERT_EQ(controller.Execute("SetShown"), Outcome::kDone);
  EXPECT_EQ(painted(), rendered(ExpectedMap(false)));
  EXPECT_EQ(ui::InspectorChoiceIndex(controller.Snap(), ui::kShownChoiceControl), map_item);
  EXPECT_EQ(controller.Snap().map.range_text, "11.000 - 252.000");
  f.controls.map_low_text = " 60";
  f.controls.map_high_text = "180.5";
  ASSERT_EQ(controller.Execute("SetMapRange"), Outcome::kDone);
  EXPECT_EQ(painted(), rendered(ExpectedMap(false, 60.0, 180.5)));
  // Refusals: each says why, and nothing changes.
  const std::vector<std::uint32_t> before = painted();
  struct Refusal {
    const char* figure;
    const char* low;
    const char* high;
    const char* says;
  };
  const Refusal refusals[] = {
      {"R_mean", "200", "100", "low bound is above"},
      {"R_mean", "300", "", "low bound is above"},  // above the figures' own largest
      {"R_mean", "1e", "", "not a valid low bound"},
      {"R_sad", "", "", "reference picture"},
  };
  for (const Refusal& r : refusals) {
    f.controls.map_figure_choice = *MapFigureIndex(r.figure);
    f.controls.map_low_text = r.low;
    f.controls.map_high_text = r.high;
    f.log.clear();
    EXPECT_EQ(controller.Execute("SetMapFigure"), Outcome::kFailed) << r.says;
    ASSERT_EQ(f.Boxes().size(), 1u) << r.says;
    EXPECT_NE(f.Boxes()[0].find(r.says), std::string::npos) << f.Boxes()[0];
    EXPECT_EQ(painted(), before) << r.says;
    EXPECT_EQ(ui::InspectorChoiceIndex(controller.Snap(), ui::kMapFigureChoice),
              *MapFigureIndex("R_mean"));
  }
  // With B the difference figures map; dropping B goes back to A itself.
  f.clipboard = test::NoiseBitmap(kWidth, kHeight, 4);
  ASSERT_EQ(controller.Execute("PasteReference"), Outcome::kDone);
  f.controls.shown_choice = map_item;
  f.controls.map_figure_choice = *MapFigureIndex("ndiff");
  f.controls.map_low_text = f.controls.map_high_text = "";
  ASSERT_EQ(controller.Execute("SetShown"), Outcome::kDone);
  EXPECT_EQ(controller.Snap().channel, ViewChannel::kMap);
  ASSERT_EQ(controller.Execute("ClearReference"), Outcome::kDone);
  EXPECT_EQ(controller.Snap().channel, ViewChannel::kAll);
  EXPECT_EQ(painted(), rendered(FlatBlocks()));
}

}  // namespace
}  // namespace corvale
