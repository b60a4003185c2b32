/*
 * Checks the arithmetic behind the inspector's figures and behind dragging, without any window. A
 * press goes from view coordinates through zoom and pan to a picture pixel, and from there to
 * colour texts, macroblock numbers and a swatch. Expected values are written out by hand, so the
 * tables double as worked examples of the rounding. Divisions drop the remainder towards zero,
 * also for negative operands, and extreme inputs must neither wrap nor overflow.
 */
#include <gtest/gtest.h>

#include "core/view/readouts.hpp"
#include "support.hpp"

namespace corvale {
namespace {

// A 100 x 60 image whose pixel (x, y) has red x, green y, blue 7; pixel (3, 4) is (10, 255, 0).
Bitmap Image100x60() {
  // The colour encodes the position, so a wrong pixel shows in the R and G texts. Both coordinates
  // stay below 256 and fit a channel. Pixel (3, 4) breaks the pattern with values that tell
  // decimal from hexadecimal and test the padding: 10 is "0A" and 0 is "00".
  return test::MakeBitmap(100, 60, [](int x, int y) -> std::uint32_t {
    if (x == 3 && y == 4) return 0x0AFF00;
    return (static_cast<std::uint32_t>(x) << 16) | (static_cast<std::uint32_t>(y) << 8) | 7;
  });
}

// The transform is the zoom in percent followed by the horizontal and vertical pan; x and y are
// the pressed point in the view, before either is undone.
struct PressCase {
  const char* what;
  ViewTransform t;
  int x, y, mb;
  bool hex;
  Readouts expected;
};

TEST(Press, ReadoutTexts) {
  const Bitmap image = Image100x60();
  // With a pan of 20 at 100 %, a press at x = 5 lies at 5 - 20 = -15, left of the picture:
  // coordinates are still shown, the rest is N/A and the swatch is grey.
  const Readouts na_rgb_mb{" X:-15",   " Y:5",     " R:N/A",   " G:N/A", " B:N/A",
                           " MBx:N/A", " MBy:N/A", " MBn:N/A", 0x808080};
  // In the worked example 199 and 35 at 200 % give pixel (99, 17). With size 8 that is column 12,
  // row 2, and 100 pixels make 13 columns, the last one partial, so the number is 2 * 13 + 12 =
  // 38. The swatch holds blue in its high byte and red in its low one: 0x071163 is blue 7, green
  // 17, red 99.
  const PressCase cases[] = {
      {"worked example",
       {200, 0, 0},
       199,
       35,
       8,
       false,
       {" X:99", " Y:17", " R:99", " G:17", " B:7", " MBx:12", " MBy:2", " MBn:38", 0x071163}},
      {"last partial column",
       {100, 0, 0},
       99,
       8,
       8,
       false,
       {" X:99", " Y:8", " R:99", " G:8", " B:7", " MBx:12", " MBy:1", " MBn:25", 0x070863}},
      {"decimal",
       {100, 0, 0},
       3,
       4,
       8,
       false,
       {" X:3", " Y:4", " R:10", " G:255", " B:0", " MBx:0", " MBy:0", " MBn:0", 0x00FF0A}},
      {"hexadecimal",
       {100, 0, 0},
       3,
       4,
       8,
       true,
       {" X:3", " Y:4", " R:0A", " G:FF", " B:00", " MBx:0", " MBy:0", " MBn:0", 0x00FF0A}},
      {"macroblock size 0",
       {100, 0, 0},
       3,
       4,
       0,
       false,
       {" X:3", " Y:4", " R:10", " G:255", " B:0", " MBx:N/A", " MBy:N/A", " MBn:N/A", 0x00FF0A}},
      {"dragged 20 right", {100, 20, 0}, 5, 5, 8, false, na_rgb_mb},
      {"just right of the image",
       {100, 0, 0},
       100,
       0,
       8,
       false,
       {" X:100", " Y:0", " R:N/A", " G:N/A", " B:N/A", " MBx:N/A", " MBy:N/A", " MBn:N/A",
        0x808080}},
      {"negative macroblock size truncates",
       {100, 0, 0},
       9,
       0,
       -8,
       false,
       {" X:9", " Y:0", " R:9", " G:0", " B:7", " MBx:-1", " MBy:0", " MBn:-1", 0x070009}},
      {"macroblock size near the 32-bit limit",
       {100, 0, 0},
       99,
       59,
       2147483647,
       false,
       {" X:99", " Y:59", " R:99", " G:59", " B:7", " MBx:0", " MBy:0", " MBn:0", 0x073B63}},
      {"press far out at 1 %",
       {1, 0, 0},
       2147483647,
       -5,
       8,
       false,
       {" X:214748364700", " Y:-500", " R:N/A", " G:N/A", " B:N/A", " MBx:N/A", " MBy:N/A",
        " MBn:N/A", 0x808080}},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PressReadouts(image, c.t, c.x, c.y, c.mb, c.hex), c.expected);
  }
}

TEST(Press, NoImageShowsCoordinatesOnly) {
  // The view transform alone gives the coordinates, so they need no picture.
  const Readouts r = PressReadouts(Bitmap(), {100, 0, 0}, 4, 6, 8, false);
  EXPECT_EQ(r.x, " X:4");
  EXPECT_EQ(r.y, " Y:6");
  EXPECT_EQ(r.r, " R:N/A");
  EXPECT_EQ(r.mbn, " MBn:N/A");
  EXPECT_EQ(r.swatch, 0x808080u);
}

TEST(Macroblock, NumbersRowByRowAndComputesWide) {
  // -8 columns of width 100: (-8 + 99) div -8 = -11; -1 * -11 + -1.
  EXPECT_EQ(MacroblockAt(9, 8, -8, 100).number, 10);
  // Sizes near the 32-bit limits do not overflow.
  const Macroblock m = MacroblockAt(5, 5, INT32_MIN, 100);
  // 5 divided by INT32_MIN truncates to 0 in both directions, so the number is 0 whatever the
  // column count.
  EXPECT_EQ(m.column, 0);
  EXPECT_EQ(m.number, 0);
  // One-pixel blocks: row 3000000000 times 100 columns plus column 99, far beyond 32 bits.
  EXPECT_EQ(MacroblockAt(99, 3000000000LL, 1, 100).number, 300000000099LL);
}

// The distance is multiplied by 100 and divided by the zoom: 7 at 50 % moves 14, and -5 at 400 %
// moves -1, not -2.
TEST(Drag, DistanceConvertedAtTheZoomRemainderDropped) {
  const struct {
    int ratio, from, to, expected;
  } cases[] = {
      {100, 0, 10, 10}, {400, 0, 3, 0}, {400, 0, 4, 1},   {400, 0, -3, 0},
      {400, 0, -5, -1}, {50, 0, 7, 14}, {220, 10, 10, 0}, {1, 0, 3, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ratio << "%: " << c.from << " -> " << c.to);
    // Both axes get the same drag from different starting pans, 5 and -5, so the result must be
    // added to the old offset and not replace it.
    EXPECT_EQ(DragPan({c.ratio, 5, -5}, c.from, c.from, c.to, c.to),
              (PanOffsets{5 + c.expected, -5 + c.expected}));
  }
  // Offsets stop at the 32-bit limits instead of wrapping.
  EXPECT_EQ(DragPan({1, 2147483600, -2147483600}, 0, 0, 1000, -1000),
            (PanOffsets{2147483647, -2147483647 - 1}));
}

}  // namespace
}  // namespace corvale
