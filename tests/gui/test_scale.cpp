// Scaled screens. At every device pixel ratio (the runs with QT_SCALE_FACTOR 1.25, 1.5 and 2,
// and the unscaled run) the window's fixed allowances scale with it, so that every control
// lies inside the window and the whole view shows, one image pixel to one device pixel at
// 100 %. At a ratio of 2 only: a press reads out the device pixel under the pointer.

#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "core/view/view.hpp"
#include "gui_support.hpp"
#include "qt/platform.hpp"
#include "support.hpp"

namespace corvale::test {
namespace {

class DeviceScaleTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (W().devicePixelRatioF() == 2.0) return;
    // The run that sets the scale factor must really get it.
    ASSERT_NE(qgetenv("QT_SCALE_FACTOR"), QByteArray("2"))
        << "device pixel ratio " << W().devicePixelRatioF();
    GTEST_SKIP() << "runs at a device pixel ratio of 2 (QT_SCALE_FACTOR=2)";
  }
};

TEST_F(DeviceScaleTest, OneImagePixelIsOneDevicePixel) {
  const Bitmap image = NoiseBitmap(31, 17, 11);
  W().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W()));
  Paste(image);
  EXPECT_EQ(W().Image1->DeviceSize(), (Size{31, 17}));
  EXPECT_EQ(W().Image1->size(), QSize(16, 9));
  // The window's outer size counts device pixels too, its fixed allowances scaled by 2:
  // 2 x 750 wide and 17 + 2 x 115 high, which is 750 x 123.5 logical pixels, rounded up.
  EXPECT_EQ(W().frameGeometry().size(), QSize(750, 124));
  const QPixmap shot = W().Image1->grab();
  ASSERT_EQ(shot.devicePixelRatio(), 2.0);
  const QImage pixels = shot.toImage();
  ASSERT_EQ(pixels.size(), QSize(32, 18));
  Bitmap shown(31, 17);
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 31; ++x) {
      const QRgb p = pixels.pixel(x, y);
      std::uint8_t* d = shown.Row(y) + 3 * x;
      d[0] = static_cast<std::uint8_t>(qBlue(p));
      d[1] = static_cast<std::uint8_t>(qGreen(p));
      d[2] = static_cast<std::uint8_t>(qRed(p));
    }
  }
  EXPECT_EQ(shown, image);
}

TEST_F(DeviceScaleTest, ScreenSizeIsCountedInDevicePixels) {
  qt::Platform platform;
  const QSize logical = W().screen()->geometry().size();
  EXPECT_EQ(platform.ScreenSize(&W()), (Size{2 * logical.width(), 2 * logical.height()}));
}

TEST_F(DeviceScaleTest, PressMapsToTheDevicePixelUnderThePointer) {
  Paste(NoiseBitmap(31, 17, 11));
  // Logical (5.75, 3.25) covers device pixel (11, 6).
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5.75, 3.25),
                    W().Image1->mapToGlobal(QPointF(5.75, 3.25)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(W().Image1, &press);
  EXPECT_EQ(Text("Label_X"), QStringLiteral(" X:11"));
  EXPECT_EQ(Text("Label_Y"), QStringLiteral(" Y:6"));
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10.5, 3.25),
                      W().Image1->mapToGlobal(QPointF(10.5, 3.25)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(W().Image1, &release);
  EXPECT_EQ(State().dX, 21 - 11);
  QTest::mousePress(W().Image1, Qt::LeftButton, {}, QPoint(15, 8));
  EXPECT_EQ(Text("Label_X"), QStringLiteral(" X:20"));
  EXPECT_TRUE(Fake().errors.empty());
}

// The control's device pixels, as a grab paints them, from the top-left corner.
Bitmap GrabDevicePixels(QWidget* widget, Size size) {
  const QImage pixels = widget->grab().toImage();
  Bitmap shown(size.width, size.height);
  for (int y = 0; y < size.height && y < pixels.height(); ++y) {
    for (int x = 0; x < size.width && x < pixels.width(); ++x) {
      const QRgb p = pixels.pixel(x, y);
      std::uint8_t* d = shown.Row(y) + 3 * x;
      d[0] = static_cast<std::uint8_t>(qBlue(p));
      d[1] = static_cast<std::uint8_t>(qGreen(p));
      d[2] = static_cast<std::uint8_t>(qRed(p));
    }
  }
  return shown;
}

// Runs at whatever device pixel ratio the run has, which must be the one asked for.
class ScaledWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    const QByteArray asked = qgetenv("QT_SCALE_FACTOR");
    if (!asked.isEmpty()) {
      ASSERT_DOUBLE_EQ(W().devicePixelRatioF(), asked.toDouble());
    }
  }
};

TEST_F(ScaledWindowTest, ControlsStayInsideAndTheWholeViewShows) {
  const qreal dpr = W().devicePixelRatioF();
  SCOPED_TRACE(testing::Message() << "device pixel ratio " << dpr);
  W().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W()));
  const struct {
    const char* name;
    Size image;
  } cases[] = {
      {"no image yet", {0, 0}},
      {"small image, narrowest window", {300, 200}},
      {"cut to the screen", {1900, 1000}},
      {"wide and flat", {1100, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap image = NoiseBitmap(c.image.width, c.image.height, 5);
    if (image.Empty()) {
      W().Fit->trigger();
    } else {
      Paste(image);
    }
    ASSERT_TRUE(Fake().errors.empty()) << Fake().errors.front().toStdString();
    const ViewAndWindowSize want = SizeViewAndWindow(c.image, 100, Fake().screen, kWMIN, dpr);
    EXPECT_EQ(W().Image1->DeviceSize(), want.view);
    // The window is as large as the core sized it, up to the rounding to whole logical pixels.
    const Size outer = OuterSize();
    EXPECT_GE(outer.width, want.window.width);
    EXPECT_GE(outer.height, want.window.height);
    EXPECT_LT(outer.width, want.window.width + dpr + 1);
    EXPECT_LT(outer.height, want.window.height + dpr + 1);
    QApplication::processEvents();
    // Every control of the tool bars, and the whole view, lie inside the window.
    const QRect window = W().rect();
    for (QWidget* bar :
         {static_cast<QWidget*>(W().ToolBar1), static_cast<QWidget*>(W().ToolBar2)}) {
      for (QWidget* control : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect placed(control->mapTo(&W(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(window.contains(placed))
            << control->objectName().toStdString() << " lies outside the window";
      }
    }
    const QRect view(W().Image1->mapTo(&W(), QPoint(0, 0)), W().Image1->size());
    EXPECT_TRUE(view.isEmpty() || window.contains(view)) << "the view is cut";
    EXPECT_GE(W().Image1->width() * dpr, want.view.width);
    EXPECT_GE(W().Image1->height() * dpr, want.view.height);
    // At 100 % the view shows the renderer's picture, one image pixel per device pixel.
    if (!image.Empty()) {
      const Bitmap rendered = RenderView24(image, {100, 0, 0}, {}, want.view);
      EXPECT_EQ(GrabDevicePixels(W().Image1, want.view), rendered);
    }
  }
}

TEST_F(ScaledWindowTest, AWindowGrownPastTheScreenEdgeMovesBackOntoIt) {
  const qreal dpr = W().devicePixelRatioF();
  // A screen with a panel along its top.
  Fake().screen = {1920, 1080};
  const QRect area(0, 30, static_cast<int>(1920 / dpr), static_cast<int>(1080 / dpr) - 30);
  Fake().available = area;
  // Near the bottom right corner, a small window moves back as far as the image needs.
  const QPoint corner(area.right() - 100, area.bottom() - 50);
  W().move(corner);
  Paste(NoiseBitmap(400, 300));
  const QRect placed = W().frameGeometry();
  EXPECT_EQ(placed.right(), area.right());
  EXPECT_EQ(placed.bottom(), area.bottom());
  // A window that fits stays where it is, when it grows and when it shrinks.
  const QPoint inside(area.left() + 10, area.top() + 20);
  W().move(inside);
  for (const Size image : {Size{600, 400}, Size{50, 40}}) {
    Paste(NoiseBitmap(image.width, image.height));
    EXPECT_EQ(W().pos(), inside);
  }
  // Zooming in grows it past the edge again: it moves back, no further than the screen's
  // left and top edges.
  W().move(area.right() - 50, area.top() + 20);
  for (int i = 0; i < 40; ++i) W().ImgInc->trigger();
  EXPECT_EQ(W().frameGeometry().right(), area.right());
  EXPECT_GE(W().pos().x(), area.left());
  EXPECT_EQ(W().pos().y(), area.top() + 20);
  EXPECT_TRUE(Fake().errors.empty());
}

}  // namespace
}  // namespace corvale::test
