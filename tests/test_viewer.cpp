/*
 * Drives Viewer without a window: each case builds its own instance, sends it paste, zoom, mouse
 * and copy calls, and reads the outcome through Snap(). Settings and the screen size are arguments
 * of the calls, so a case changes behaviour by editing its ControlSettings between them. Expected
 * pictures come from test::RenderView24 and are compared as 24-bit bitmaps. TakeChanges() reports
 * what changed since it was last called, so a case calls it once to discard earlier changes before
 * checking a single step.
 */
#include <gtest/gtest.h>

#include "core/base/error.hpp"
#include "core/image/pixels.hpp"
#include "core/app/viewer.hpp"
#include "support.hpp"

namespace corvale {
namespace {

constexpr Size kScreen{1920, 1080};

TEST(Viewer, StartsEmptyWithTheBareCaption) {
  const Viewer v("64");
  EXPECT_EQ(v.Snap().caption, "Corvale(64)  【ドラッグで移動】");
  EXPECT_EQ(Viewer("32").Snap().caption, "Corvale(32)  【ドラッグで移動】");
  EXPECT_TRUE(v.Snap().bmp0.Empty());
  EXPECT_EQ(v.Snap().ratio, 100);
  EXPECT_EQ(v.Snap().zoom_text, " 100%");
  EXPECT_EQ(v.Snap().picture_kind, ViewPicture::kNone);
  // The window size stays unset until a paste or a zoom computes one.
  EXPECT_FALSE(v.Snap().window_size.has_value());
}

TEST(Viewer, PasteAdoptsResetsAndRenders) {
  Viewer v("64");
  ControlSettings c;
  v.Paste(test::NoiseBitmap(300, 200), c, kScreen);
  v.ImgInc(c, kScreen);
  v.MouseDown(10, 10, c);
  // The pan is kept in image pixels: 20 screen pixels at 110% are 20 / 1.1 = 18.18, stored as 18.
  v.MouseUp(30, 10, c);
  ASSERT_EQ(v.Snap().ratio, 110);
  ASSERT_EQ(v.Snap().dX, 18);

  const Bitmap second = test::NoiseBitmap(1800, 900, 3);
  v.Paste(second, c, kScreen);
  EXPECT_EQ(v.Snap().caption, "Corvale(64) Clipboard 【ドラッグで移動】");
  EXPECT_EQ(v.Snap().ratio, 100);
  EXPECT_EQ(v.Snap().dX, 0);
  EXPECT_EQ(v.Snap().dY, 0);
  EXPECT_EQ(v.Snap().zoom_text, " 100%");
  EXPECT_EQ(v.Snap().width_text, " W:1800");
  EXPECT_EQ(v.Snap().height_text, " H:900");
  EXPECT_EQ(v.Snap().readouts, Readouts{});
  EXPECT_EQ(v.Snap().readouts.x, " X:");
  EXPECT_EQ(v.Snap().readouts.swatch, 0xFFFFFFu);
  // The image exceeds the room on both axes, so the view stops 200 short of the screen: 1920 - 200
  // by 1080 - 200. The window adds 20 to the width and 115 to the height.
  EXPECT_EQ(v.Snap().view_size, (Size{1720, 880}));
  EXPECT_EQ(v.Snap().window_size, (Size{1740, 995}));
  ASSERT_EQ(v.Snap().picture_kind, ViewPicture::kRendered);
  EXPECT_TRUE(To24Bit(v.Snap().picture) ==
              test::RenderView24(second, {100, 0, 0}, {}, {1720, 880}));
}

TEST(Viewer, ZoomAnchorsTheTopLeftAndFitClearsThePan) {
  Viewer v("64");
  ControlSettings c;
  v.Paste(test::NoiseBitmap(50, 40), c, kScreen);
  v.MouseDown(0, 0, c);
  v.MouseUp(-7, -3, c);
  EXPECT_EQ(v.Snap().dX, -7);
  v.ImgInc(c, kScreen);
  EXPECT_EQ(v.Snap().ratio, 110);
  EXPECT_EQ(v.Snap().zoom_text, " 110%");
  EXPECT_EQ(v.Snap().view_size, (Size{55, 44}));
  // Zooming leaves the pan alone; being in image pixels, it keeps the same image point at the top
  // left.
  EXPECT_EQ(v.Snap().dX, -7);
  EXPECT_TRUE(To24Bit(v.Snap().picture) ==
              test::RenderView24(v.Snap().bmp0, {110, -7, -3}, {}, {55, 44}));
  v.ImgDec(c, kScreen);
  v.ImgDec(c, kScreen);
  EXPECT_EQ(v.Snap().ratio, 90);
  v.Fit(c, kScreen);
  EXPECT_EQ(v.Snap().ratio, 100);
  EXPECT_EQ(v.Snap().dX, 0);
  EXPECT_EQ(v.Snap().dY, 0);
  EXPECT_EQ(v.Snap().view_size, (Size{50, 40}));
  // 50 + 20 would be narrower than the 750 minimum, so only the height follows the view: 40 + 115.
  EXPECT_EQ(v.Snap().window_size, (Size{750, 155}));
}

TEST(Viewer, ZoomWithNoImageStillMovesTheZoom) {
  Viewer v("64");
  ControlSettings c;
  v.ImgDec(c, kScreen);
  EXPECT_EQ(v.Snap().ratio, 90);
  EXPECT_EQ(v.Snap().zoom_text, " 90%");
  EXPECT_EQ(v.Snap().view_size, (Size{0, 0}));
  EXPECT_EQ(v.Snap().window_size, (Size{750, 115}));
  EXPECT_EQ(v.Snap().picture_kind, ViewPicture::kRendered);
}

TEST(Viewer, PressReadsOutAndReleasePans) {
  Viewer v("64");
  ControlSettings c;
  // Each pixel encodes its own position, x in red and y in green, so a readout shows which pixel
  // was read.
  v.Paste(test::MakeBitmap(100, 60, [](int x, int y) { return (x << 16) | (y << 8) | 7; }), c,
          kScreen);
  v.TakeChanges();
  v.MouseDown(99, 8, c);
  EXPECT_EQ(v.Snap().readouts.x, " X:99");
  // 25 fits 8-pixel blocks counted from 0: a 100-pixel row takes 13, the last one partial, and
  // (99, 8) is column 12 of row 1, 13 + 12.
  EXPECT_EQ(v.Snap().readouts.mbn, " MBn:25");
  EXPECT_FALSE(v.TakeChanges().picture) << "a press never renders";
  c.hex = true;  // read at the next press only
  EXPECT_EQ(v.Snap().readouts.r, " R:99");
  v.MouseUp(99, 8, c);
  EXPECT_EQ(v.Snap().dX, 0);
  EXPECT_TRUE(v.TakeChanges().picture) << "a click renders";
  v.MouseDown(99, 8, c);
  EXPECT_EQ(v.Snap().readouts.r, " R:63");
  // A release with no press before it does nothing.
  v.MouseUp(50, 50, c);
  // Discards the render of the real release, so the check below sees the stray one alone.
  v.TakeChanges();
  v.MouseUp(80, 80, c);
  EXPECT_FALSE(v.TakeChanges().picture);
  // Still 50 - 99, from the first release.
  EXPECT_EQ(v.Snap().dX, -49);
}

TEST(Viewer, BadMacroblockTextBlocksRenderingButKeepsEarlierSteps) {
  Viewer v("64");
  ControlSettings c;
  v.Paste(test::NoiseBitmap(40, 30), c, kScreen);
  const Bitmap shown = To24Bit(v.Snap().picture);
  c.macroblock_text = "abc";

  // Ratio, zoom text and view size are set before the macroblock text is converted, so they
  // survive the throw while the picture stays the old one.
  EXPECT_THROW(v.ImgInc(c, kScreen), ConvertError);
  EXPECT_EQ(v.Snap().ratio, 110);
  EXPECT_EQ(v.Snap().zoom_text, " 110%");
  EXPECT_EQ(v.Snap().view_size, (Size{44, 33}));
  EXPECT_TRUE(To24Bit(v.Snap().picture) == shown);

  const Readouts before = v.Snap().readouts;
  try {
    v.MouseDown(3, 4, c);
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
  // The press records its flag and start point first and fills the readouts only after the
  // conversion succeeds.
  EXPECT_EQ(v.Snap().readouts, before);
  EXPECT_TRUE(v.Snap().mouse_down);
  EXPECT_EQ(v.Snap().sX, 3);
  EXPECT_THROW(v.MouseUp(14, 4, c), ConvertError);
  // 11 screen pixels at 110% make 10 image pixels.
  EXPECT_EQ(v.Snap().dX, 10);
  EXPECT_TRUE(v.Snap().mouse_down) << "the failed release ends before clearing the flag";

  c.macroblock_text = "8";
  v.Fit(c, kScreen);
  EXPECT_TRUE(To24Bit(v.Snap().picture) ==
              test::RenderView24(v.Snap().bmp0, {100, 0, 0}, {}, {40, 30}));
}

TEST(Viewer, PasteWhoseRenderFailsShowsTheAdoptedImage) {
  Viewer v("64");
  ControlSettings c;
  c.macroblock_text = "";
  const Bitmap image = test::NoiseBitmap(20, 10);
  EXPECT_THROW(v.Paste(image, c, kScreen), ConvertError);
  // The image is adopted before rendering, so a failed render leaves the image itself on show.
  EXPECT_EQ(v.Snap().picture_kind, ViewPicture::kImage);
  EXPECT_TRUE(To24Bit(v.Snap().picture) == image);
  EXPECT_EQ(v.Snap().width_text, " W:20");
}

// The copy takes the view when "表示部保存/出力" is ticked, else the image itself.
TEST(Viewer, CopyTakesTheViewOrTheImage) {
  Viewer v("64");
  ControlSettings c;
  v.Paste(test::NoiseBitmap(30, 20), c, kScreen);
  // Panning makes the view differ from the image; unpanned at 100% the two could not be told
  // apart.
  v.MouseDown(0, 0, c);
  v.MouseUp(10, 0, c);
  c.save_view = true;
  EXPECT_TRUE(v.CopySource(c) == To24Bit(v.Snap().picture));
  // Compares addresses: both calls must return the same bitmap, not equal copies.
  EXPECT_TRUE(&v.SaveSource(c) == &v.CopySource(c));
  c.save_view = false;
  EXPECT_TRUE(&v.CopySource(c) == &v.Snap().bmp0);
}

TEST(Viewer, ExitFreesTheImage) {
  Viewer v("64");
  ControlSettings c;
  v.Paste(test::NoiseBitmap(8, 8), c, kScreen);
  v.Exit();
  EXPECT_TRUE(v.Snap().bmp0.Empty());
}

}  // namespace
}  // namespace corvale
