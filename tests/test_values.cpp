// The values toggle and the wheel as the viewer and its commands run them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/controller.hpp"
#include "core/app/viewer.hpp"
#include "core/image/pixels.hpp"
#include "recording_front_end.hpp"
#include "support.hpp"

namespace corvale {
namespace {

constexpr Size kScreen{1920, 1080};

Bitmap Rendered(const Bitmap& image, const ViewTransform& t, Size view, bool hex) {
  Bitmap32 out;
  out.Resize(view.width, view.height);
  RenderView(image, t, {}, out, {true, hex});
  return To24Bit(out);
}

TEST(Values, OffAtStartAndTheToggleRendersAsAZoomStepDoes) {
  Viewer v("64");
  ControlSettings c;
  EXPECT_FALSE(v.Snap().values_shown);
  const Bitmap image = test::NoiseBitmap(6, 4, 3);
  v.Paste(image, c, kScreen);
  v.SetZoom(2400, c, kScreen);
  const Bitmap plain = test::RenderView24(image, {2400, 0, 0}, {}, {144, 96});
  ASSERT_TRUE(To24Bit(v.Snap().picture) == plain);
  v.TakeChanges();

  v.SetValuesShown(true, c);
  EXPECT_TRUE(v.Snap().values_shown);
  EXPECT_TRUE(v.TakeChanges().picture);
  const Bitmap decimal = Rendered(image, {2400, 0, 0}, {144, 96}, false);
  EXPECT_FALSE(decimal == plain);
  EXPECT_TRUE(To24Bit(v.Snap().picture) == decimal);
  // Save and Copy of the view take the digits.
  c.save_view = true;
  EXPECT_TRUE(v.SaveSource(c) == decimal);
  // The base is CheckBox_H's at the render; the next zoom step keeps the values.
  c.hex = true;
  v.ImgDec(c, kScreen);
  v.ImgInc(c, kScreen);
  EXPECT_TRUE(v.CopySource(c) == Rendered(image, {2400, 0, 0}, {144, 96}, true));
  // Below 2400 % the toggle changes nothing in the view.
  v.ImgDec(c, kScreen);
  EXPECT_TRUE(To24Bit(v.Snap().picture) == test::RenderView24(image, {2200, 0, 0}, {}, {132, 88}));

  v.SetZoom(2400, c, kScreen);
  v.SetValuesShown(false, c);
  EXPECT_FALSE(v.Snap().values_shown);
  EXPECT_TRUE(To24Bit(v.Snap().picture) == plain);
}

// A wheel notch is a zoom step with the pan chosen to keep the pointed pixel under the pointer.
TEST(Values, WheelStepsALadderRungKeepingThePointedPixel) {
  ControlSettings c;
  const Bitmap image = test::NoiseBitmap(300, 200, 4);
  Viewer wheel("64");
  Viewer buttons("64");
  wheel.Paste(image, c, kScreen);
  buttons.Paste(image, c, kScreen);

  wheel.MouseWheel(150, 100, 1, c, kScreen);
  buttons.ImgInc(c, kScreen);
  // (150 * 100) div 110 = 136 must show source 150, (100 * 100) div 110 = 90 source 100.
  EXPECT_EQ(wheel.Snap().ratio, 110);
  EXPECT_EQ(wheel.Snap().dX, -14);
  EXPECT_EQ(wheel.Snap().dY, -10);
  EXPECT_EQ(wheel.Snap().zoom_text, buttons.Snap().zoom_text);
  EXPECT_EQ(wheel.Snap().view_size, buttons.Snap().view_size);
  EXPECT_EQ(wheel.Snap().window_size, buttons.Snap().window_size);
  EXPECT_TRUE(wheel.TakeChanges().window);
  EXPECT_TRUE(To24Bit(wheel.Snap().picture) ==
              test::RenderView24(image, {110, -14, -10}, {}, {330, 220}));

  // Back out: the same pixel, and here the pan before.
  wheel.MouseWheel(150, 100, -1, c, kScreen);
  EXPECT_EQ(wheel.Snap().ratio, 100);
  EXPECT_EQ(wheel.Snap().dX, 0);
  EXPECT_EQ(wheel.Snap().dY, 0);

  // Several notches are as many single ones.
  Viewer single("64");
  single.Paste(image, c, kScreen);
  for (const int notches : {3, -5, 2}) {
    wheel.MouseWheel(77, 41, notches, c, kScreen);
    for (int i = 0; i < std::abs(notches); ++i) {
      single.MouseWheel(77, 41, notches > 0 ? 1 : -1, c, kScreen);
    }
    ASSERT_EQ(wheel.Snap().ratio, single.Snap().ratio);
    EXPECT_EQ(wheel.Snap().dX, single.Snap().dX);
    EXPECT_EQ(wheel.Snap().dY, single.Snap().dY);
    EXPECT_TRUE(To24Bit(wheel.Snap().picture) == To24Bit(single.Snap().picture));
  }
  EXPECT_EQ(wheel.Snap().ratio, 100);

  // A step out that shrinks the view from under the point leaves the pan.
  wheel.Fit(c, kScreen);
  wheel.MouseWheel(299, 199, -1, c, kScreen);
  EXPECT_EQ(wheel.Snap().view_size, (Size{270, 180}));
  EXPECT_EQ(wheel.Snap().dX, 0);
  EXPECT_EQ(wheel.Snap().dY, 0);
}

// During a drag a notch does what the zoom buttons do: the zoom changes, the pan waits for the
// release, which applies the drag at the new zoom.
TEST(Values, WheelDuringADragIsAZoomStep) {
  ControlSettings c;
  Viewer v("64");
  v.Paste(test::NoiseBitmap(300, 200, 4), c, kScreen);
  v.MouseDown(10, 10, c);
  v.MouseWheel(200, 100, 1, c, kScreen);
  EXPECT_EQ(v.Snap().ratio, 110);
  EXPECT_EQ(v.Snap().dX, 0);
  EXPECT_EQ(v.Snap().dY, 0);
  EXPECT_TRUE(v.Snap().mouse_down);
  v.MouseUp(32, 21, c);
  EXPECT_EQ(v.Snap().dX, 20);  // (22 * 100) div 110
  EXPECT_EQ(v.Snap().dY, 10);  // (11 * 100) div 110
}

TEST(Values, CommandsPresentWhatTheyChanged) {
  test::RecordingFrontEnd f;
  f.clipboard = test::NoiseBitmap(40, 30);
  Controller c(f, "64");
  c.Execute("Clipin");
  f.log.clear();
  EXPECT_EQ(c.Image1MouseWheel(5, 5, 0), Outcome::kDone);
  EXPECT_TRUE(f.log.empty()) << "no notch, nothing to do";
  EXPECT_EQ(c.Image1MouseWheel(5, 5, 2), Outcome::kDone);
  EXPECT_EQ(c.Snap().ratio, 120);
  EXPECT_EQ(c.Execute("ToggleValues"), Outcome::kDone);
  EXPECT_TRUE(c.Snap().values_shown);
  EXPECT_EQ(f.log, (std::vector<std::string>{"present picture window", "present picture"}));
}

}  // namespace
}  // namespace corvale
