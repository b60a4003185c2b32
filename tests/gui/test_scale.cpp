// At a device pixel ratio of 2 (QT_SCALE_FACTOR=2): one image pixel is one device pixel at
// 100 %, and a press reads out the device pixel under the pointer.

#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>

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

}  // namespace
}  // namespace corvale::test
