// The inspector: the probe's moves and pans, the keyboard walk against presses on the same
// pixels, the texts it shows, and the text it copies.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app/controller.hpp"
#include "core/app/inspector.hpp"
#include "core/app/ui_layout.hpp"
#include "core/app/held_keys.hpp"
#include "core/app/viewer.hpp"
#include "core/base/error.hpp"
#include "support.hpp"

namespace corvale {
namespace {

std::map<std::string, std::string> TextsOf(const InspectorTexts& texts) {
  std::map<std::string, std::string> out;
  for (const InspectorText& t : texts) out[t.control] = t.text;
  return out;
}

// The space bar as a user holds it: its press shows B once, its repeats and a second press
// while it is down do nothing, its release (not a repeat's) flips back, and when the keyboard
// goes elsewhere a held key counts as released, once.
TEST(Inspector, HeldKeysRunOnePressAndOneRelease) {
  enum Kind { kDown, kRepeat, kUp, kUpOfRepeat, kFocusLost };
  struct Event {
    Kind kind;
    std::vector<std::string> run;  // the actions the event runs
  };
  const struct {
    const char* what;
    std::vector<Event> events;
  } cases[] = {
      {"tap", {{kDown, {"FlipToB"}}, {kUp, {"FlipBack"}}}},
      {"held with repeats",
       {{kDown, {"FlipToB"}}, {kRepeat, {}}, {kUpOfRepeat, {}}, {kRepeat, {}}, {kUp, {"FlipBack"}}}},
      {"pressed again while down", {{kDown, {"FlipToB"}}, {kDown, {}}, {kUp, {"FlipBack"}}}},
      {"release without a press", {{kUp, {}}, {kDown, {"FlipToB"}}, {kUp, {"FlipBack"}}}},
      {"focus lost while held",
       {{kDown, {"FlipToB"}}, {kFocusLost, {"FlipBack"}}, {kUp, {}}, {kFocusLost, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeldKeys keys;
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      const Event& e = c.events[i];
      std::vector<std::string> run;
      switch (e.kind) {
        case kDown:
        case kRepeat:
          if (keys.Press("Space", e.kind == kRepeat)) run.emplace_back("FlipToB");
          break;
        case kUp:
        case kUpOfRepeat:
          if (const auto action = keys.Release("Space", e.kind == kUpOfRepeat)) {
            run.emplace_back(*action);
          }
          break;
        case kFocusLost:
          for (const std::string_view action : keys.ReleaseAll()) run.emplace_back(action);
          break;
      }
      EXPECT_EQ(run, e.run) << "event " << i;
    }
  }
  HeldKeys keys;
  EXPECT_THROW(keys.Press("N", false), std::logic_error) << "N is no held key";
}

TEST(Inspector, ProbeMovesOnePixelOrOneBlockAndStaysOnTheImage) {
  const Size image{20, 10};
  struct Case {
    SourcePoint from;
    ProbeMove move;
    int mb;
    SourcePoint to;
  };
  const Case cases[] = {
      {{5, 5}, ProbeMove::kLeft, 8, {4, 5}},
      {{5, 5}, ProbeMove::kDown, 8, {5, 6}},
      {{5, 5}, ProbeMove::kBlockRight, 8, {13, 5}},
      {{5, 5}, ProbeMove::kBlockUp, 4, {5, 1}},
      {{0, 0}, ProbeMove::kLeft, 8, {0, 0}},            // at the edge it stays
      {{17, 9}, ProbeMove::kBlockRight, 8, {19, 9}},    // a block step stops at the last pixel
      {{17, 9}, ProbeMove::kBlockDown, 8, {17, 9}},
      {{5, 5}, ProbeMove::kBlockLeft, 0, {4, 5}},       // no blocks: one pixel
      {{5, 5}, ProbeMove::kBlockLeft, -3, {4, 5}},
      {{-40, 99}, ProbeMove::kRight, 8, {0, 9}},        // from the margin to the nearest pixel
      {{5, 5}, ProbeMove::kBlockRight, 1 << 30, {19, 5}},
  };
  for (const Case& c : cases) {
    const SourcePoint to = MoveProbe(c.from, c.move, c.mb, image);
    EXPECT_EQ(to, c.to) << c.from.x << "," << c.from.y << " move " << static_cast<int>(c.move)
                        << " mb " << c.mb;
  }
}

TEST(Inspector, PanToShowKeepsAShownPixelAndCentresOneThatIsNot) {
  struct Case {
    ViewTransform t;
    Size view;
    SourcePoint p;
    PanOffsets pan;
  };
  const Case cases[] = {
      // 100 %: the view of 50 x 40 shows columns -dX .. 49 - dX.
      {{100, 0, 0}, {50, 40}, {49, 39}, {0, 0}},
      {{100, 0, 0}, {50, 40}, {50, 10}, {25 - 50, 0}},
      {{100, -10, 0}, {50, 40}, {9, 10}, {25 - 9, 0}},
      // 300 %: view column v shows v * 100 div 300; the middle pixel 25 shows 8.
      {{300, 0, 0}, {50, 40}, {16, 13}, {0, 0}},
      {{300, 0, 0}, {50, 40}, {17, 14}, {8 - 17, 20 * 100 / 300 - 14}},
      // 50 %: column v shows 2v, so the view of 50 covers 0..98.
      {{50, 0, 0}, {50, 40}, {98, 78}, {0, 0}},
      {{50, 0, 0}, {50, 40}, {99, 0}, {50 - 99, 0}},
      // An empty view pans nothing.
      {{100, 3, 4}, {0, 0}, {500, 500}, {3, 4}},
  };
  for (const Case& c : cases) {
    const PanOffsets pan = PanToShow(c.t, c.view, c.p);
    EXPECT_EQ(pan, c.pan) << c.t.ratio << "% " << c.p.x << "," << c.p.y;
    // Whenever it pans, the pixel ends up under the view's middle.
    if (pan.dX != c.t.dX) {
      EXPECT_EQ(ViewToSourceX(c.view.width / 2, {c.t.ratio, pan.dX, 0}), c.p.x);
    }
    if (pan.dY != c.t.dY) {
      EXPECT_EQ(ViewToSourceY(c.view.height / 2, {c.t.ratio, 0, pan.dY}), c.p.y);
    }
  }
}

// A view point that shows source pixel p under the viewer's current transform, if any.
std::optional<std::pair<int, int>> ViewPointOf(const Snapshot& s, SourcePoint p) {
  const ViewTransform t{s.ratio, s.dX, s.dY};
  std::optional<int> vx, vy;
  for (int v = 0; v < s.view_size.width && !vx; ++v) {
    if (ViewToSourceX(v, t) == p.x) vx = v;
  }
  for (int v = 0; v < s.view_size.height && !vy; ++v) {
    if (ViewToSourceY(v, t) == p.y) vy = v;
  }
  if (!vx || !vy) return std::nullopt;
  return std::pair{*vx, *vy};
}

// Each step of a keyboard walk reads out and inspects exactly what a press on the probed pixel
// reads out, and pans only when the pixel left the view.
TEST(Inspector, KeyboardWalkMatchesPressesOnTheSamePixels) {
  const Bitmap image = test::NoiseBitmap(70, 50, 9);
  // A screen that leaves a view of 100 x 60 pixels: at 300 % it shows 34 x 20 source pixels.
  const Screen screen{{300, 260}};
  ControlSettings c;
  c.hex = true;
  c.macroblock_text = "6";
  Viewer walker("64");
  walker.Paste(image, c, screen);
  walker.SetZoom(300, c, screen);
  walker.SetInspectorOpen(true, c);
  ASSERT_EQ(walker.Snap().view_size, (Size{100, 60}));
  walker.MouseDown(31, 31, c);  // source pixel (10, 10)
  walker.MouseUp(31, 31, c);

  const ProbeMove walk[] = {ProbeMove::kRight,     ProbeMove::kBlockRight, ProbeMove::kBlockRight,
                            ProbeMove::kBlockRight, ProbeMove::kBlockRight, ProbeMove::kBlockRight,
                            ProbeMove::kBlockDown,  ProbeMove::kBlockDown,  ProbeMove::kBlockDown,
                            ProbeMove::kUp,         ProbeMove::kBlockLeft,  ProbeMove::kLeft};
  SourcePoint expected{10, 10};
  int pans = 0;
  for (const ProbeMove move : walk) {
    const Snapshot before = walker.Snap();
    const int dx = before.dX, dy = before.dY;
    walker.Probe(move, c);
    expected = MoveProbe(expected, move, 6, {70, 50});
    const Snapshot after = walker.Snap();
    const auto at = ViewPointOf(after, expected);
    ASSERT_TRUE(at) << "the probed pixel is on the view";
    const bool was_shown = ViewPointOf(before, expected).has_value();
    EXPECT_EQ(after.dX != dx || after.dY != dy, !was_shown);
    pans += after.dX != dx || after.dY != dy;

    // A second viewer in the same state, pressed on that pixel.
    Viewer presser("64");
    presser.Paste(image, c, screen);
    presser.SetZoom(300, c, screen);
    presser.MouseDown(0, 0, c);
    presser.MouseUp(after.dX * 3, after.dY * 3, c);  // the same pan, as a drag at 300 %
    ASSERT_EQ(presser.Snap().dX, after.dX);
    ASSERT_EQ(presser.Snap().dY, after.dY);
    presser.SetInspectorOpen(true, c);
    presser.MouseDown(at->first, at->second, c);
    EXPECT_EQ(after.readouts, presser.Snap().readouts) << after.readouts.x << after.readouts.y;
    EXPECT_EQ(after.inspector, presser.Snap().inspector);
    EXPECT_EQ(walker.ReadoutLine(), presser.ReadoutLine());
  }
  EXPECT_GE(pans, 2) << "the walk leaves the view to the right and below";

  // Home goes back to the pressed pixel (panning to it), and the main read-outs follow.
  walker.ProbeHome(c);
  EXPECT_EQ(walker.Snap().readouts.x, " X:10");
  EXPECT_EQ(walker.Snap().readouts.y, " Y:10");
  EXPECT_TRUE(ViewPointOf(walker.Snap(), {10, 10}));
}

TEST(Inspector, ProbeBeforeAPressStartsAtTheViewsTopLeftAndNeedsAnImage) {
  ControlSettings c;
  Viewer v("64");
  v.Probe(ProbeMove::kRight, c);  // no image: nothing happens
  EXPECT_EQ(v.Snap().readouts, Readouts{});
  v.Paste(test::NoiseBitmap(30, 20), c, Screen{{1920, 1080}});
  v.ProbeHome(c);  // nothing pressed yet
  EXPECT_EQ(v.Snap().readouts, Readouts{});
  v.Probe(ProbeMove::kRight, c);
  EXPECT_EQ(v.Snap().readouts.x, " X:1");
  EXPECT_EQ(v.Snap().readouts.y, " Y:0");
  // During a drag the keys do nothing; a macroblock size that is not a number fails as a press.
  v.MouseDown(5, 5, c);
  v.Probe(ProbeMove::kRight, c);
  EXPECT_EQ(v.Snap().readouts.x, " X:5");
  v.MouseUp(5, 5, c);
  c.macroblock_text = "x";
  EXPECT_THROW(v.Probe(ProbeMove::kRight, c), ConvertError);
  EXPECT_EQ(v.Snap().readouts.x, " X:5");
}

TEST(Inspector, TextsFollowThePressAndComputeNothingWhileClosed) {
  // Pixel (x, y) has R = x, G = y, B = 200; blocks of 4 on a 10 x 6 image.
  const Bitmap image =
      test::MakeBitmap(10, 6, [](int x, int y) { return (x << 16) | (y << 8) | 200; });
  ControlSettings c;
  c.macroblock_text = "4";
  Viewer v("64");
  v.Paste(image, c, Screen{{1920, 1080}});
  v.MouseDown(9, 5, c);
  EXPECT_TRUE(v.Snap().inspector.empty()) << "closed: nothing computed";
  v.SetInspectorOpen(true, c);
  auto t = TextsOf(v.Snap().inspector);
  EXPECT_EQ(t["Insp_X"], " X:9");
  EXPECT_EQ(t["Insp_R"], " R:9");
  const YCbCr ycc = RgbToYCbCr(9, 5, 200);
  EXPECT_EQ(t["Insp_Luma"], " Y:" + std::to_string(ycc.y));
  EXPECT_EQ(t["Insp_Mbn"], " MBn:5");
  // The corner block is cut to 2 x 2: R is 8 or 9, G is 4 or 5.
  EXPECT_EQ(t["Insp_Rect"], " x:8..9 y:4..5 (2x2)");
  EXPECT_EQ(t["Stat_R_mean"], "8.500");
  EXPECT_EQ(t["Stat_R_sd"], "0.500");
  EXPECT_EQ(t["Stat_G_min"], "4");
  EXPECT_EQ(t["Stat_B_max"], "200");
  EXPECT_EQ(t["Stat_B_sd"], "0.000");
  // Hexadecimal read-outs; the figures stay decimal, as in the CSV.
  c.hex = true;
  v.MouseDown(9, 5, c);
  t = TextsOf(v.Snap().inspector);
  EXPECT_EQ(t["Insp_B"], " B:C8");
  EXPECT_EQ(t["Stat_B_max"], "200");
  // Outside the image and without blocks: N/A.
  v.MouseDown(50, 1, c);
  t = TextsOf(v.Snap().inspector);
  EXPECT_EQ(t["Insp_R"], " R:N/A");
  EXPECT_EQ(t["Insp_Cb"], " Cb:N/A");
  EXPECT_EQ(t["Stat_edge_step"], "N/A");
  c.macroblock_text = "0";
  v.MouseDown(1, 1, c);
  t = TextsOf(v.Snap().inspector);
  EXPECT_EQ(t["Insp_R"], " R:01");
  EXPECT_EQ(t["Stat_Y_mean"], "N/A");
  // A new picture clears the probe: prefixes and empty figures.
  v.Paste(image, c, Screen{{1920, 1080}});
  t = TextsOf(v.Snap().inspector);
  EXPECT_EQ(t["Insp_X"], " X:");
  EXPECT_EQ(t["Stat_Y_mean"], "");
  // Every changing text belongs to a control of the window.
  for (const InspectorText& text : v.Snap().inspector) {
    bool found = false;
    for (const ui::ControlEntry& control : ui::InspectorControls()) {
      found = found || control.name == text.control;
    }
    EXPECT_TRUE(found) << text.control;
  }
}

TEST(Inspector, BlockMatrixAndReadoutLine) {
  const Bitmap image =
      test::MakeBitmap(10, 6, [](int x, int y) { return (x << 16) | (y << 8) | 200; });
  const BlockStats corner = *BlockStatsAt(image, 4, 9, 5);
  EXPECT_EQ(BlockMatrixText(image, corner, MatrixChannel::kRgb, false),
            "8,4,200\t9,4,200\n8,5,200\t9,5,200\n");
  EXPECT_EQ(BlockMatrixText(image, corner, MatrixChannel::kB, true), "C8\tC8\nC8\tC8\n");
  const std::string y = std::to_string(RgbToYCbCr(8, 4, 200).y);
  EXPECT_EQ(BlockMatrixText(image, corner, MatrixChannel::kY, false).substr(0, y.size() + 1),
            y + "\t");
  // A block too large for text is refused with its size.
  BlockStats huge = corner;
  huge.width = 1025;
  huge.height = 1024;
  try {
    BlockMatrixText(image, huge, MatrixChannel::kR, false);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("1025 x 1024"), std::string::npos) << e.what();
  }
  // The line: the nine probe fields, then 34 figures (N/A without a block).
  Readouts r = SourceReadouts(image, 9, 5, 4, false);
  const std::string line = ReadoutLineText(r, corner);
  const std::string start = ProbeLine(r) + "\t2\t1\t5\t8\t4\t2\t2\t8.500\t0.500\t8\t9\t";
  EXPECT_EQ(line.substr(0, start.size()), start);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 8 + 34);
  const std::string none = ReadoutLineText(r, std::nullopt);
  EXPECT_EQ(none.substr(ProbeLine(r).size()), [] {
    std::string s;
    for (int i = 0; i < 34; ++i) s += "\tN/A";
    return s;
  }());
}

}  // namespace
}  // namespace corvale
