// The commands through the real window: what the controls show after each one, the sizes of
// the view and the window, the mouse, and the failures that end a command part-way.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>

#include "core/codec/codec.hpp"
#include "gui_support.hpp"
#include "support.hpp"

namespace corvale::test {
namespace {

using CommandTest = WindowTest;

// One row of the table below: the fake screen and the pasted image go in, the expected view and
// outer window sizes come out.
struct GeometryCase {
  const char* name;
  Size screen;
  Size image;
  int zoom_ins;  // from 100 %
  Size view;
  Size window;
};

// The rows follow from a few rules. The view is the zoomed image cut to the screen less 200 each
// way, so 1800x900 on 1920x1080 becomes 1720x880. The window is 115 higher than the view. It is 20
// wider when the view is over 750 wide, and 750 otherwise, which is why 750 gives 750 but 751
// gives 771.
TEST_F(CommandTest, ViewAndWindowAreSizedFromImageZoomAndScreen) {
  const GeometryCase cases[] = {
      {"cut to the screen", {1920, 1080}, {1800, 900}, 0, {1720, 880}, {1740, 995}},
      {"narrow image, narrowest window", {1920, 1080}, {300, 200}, 0, {300, 200}, {750, 315}},
      {"exactly the narrowest width", {1920, 1080}, {750, 10}, 0, {750, 10}, {750, 125}},
      {"one pixel wider", {1920, 1080}, {751, 10}, 0, {751, 10}, {771, 125}},
      {"150 percent", {1920, 1080}, {640, 480}, 5, {960, 720}, {980, 835}},
      {"small screen", {1024, 768}, {1000, 700}, 0, {824, 568}, {844, 683}},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fake().screen = c.screen;
    Paste(NoiseBitmap(c.image.width, c.image.height));
    // Five clicks climb from 100 to 150 percent in steps of ten, so 640x480 becomes 960x720.
    for (int i = 0; i < c.zoom_ins; ++i) QTest::mouseClick(W().Button_P, Qt::LeftButton);
    // The same size is checked as device pixels, as the widget's logical size and as the stored
    // picture's size. The first two agree only at a device pixel ratio of 1.
    EXPECT_EQ(W().Image1->DeviceSize(), c.view);
    EXPECT_EQ(W().Image1->size(), QSize(c.view.width, c.view.height));
    EXPECT_EQ(W().Image1->Picture().size(), QSize(c.view.width, c.view.height));
    EXPECT_EQ(OuterSize(), c.window);
    EXPECT_EQ(Text("Label_W"), QStringLiteral(" W:%1").arg(c.image.width));
    EXPECT_EQ(Text("Label_H"), QStringLiteral(" H:%1").arg(c.image.height));
  }
  EXPECT_TRUE(Fake().errors.empty());
}

// With no image the zoom still advances, while the view is 0x0. The window keeps its minimum width
// of 750 and the 115 pixels around an empty view.
TEST_F(CommandTest, ZoomWithNoImageSizesAnEmptyView) {
  QTest::mouseClick(W().Button_P, Qt::LeftButton);
  EXPECT_EQ(Text("Label_P"), QStringLiteral(" 110%"));
  EXPECT_EQ(W().Image1->DeviceSize(), (Size{0, 0}));
  EXPECT_EQ(OuterSize(), (Size{750, 115}));
  EXPECT_TRUE(Fake().errors.empty());
}

TEST_F(CommandTest, OpenShowsTheImageAtFullSizeAndResetsReadouts) {
  const TempDir dir;
  const Bitmap image = NoiseBitmap(300, 200, 7);
  const std::string path = dir.File("a.BMP");
  EncodeFile(path, FormatCode::kBmp, image);
  // Zoom, pan and a read-out first: Open puts them all back.
  Paste(NoiseBitmap(50, 40));
  QTest::mouseClick(W().Button_P, Qt::LeftButton);
  QTest::mousePress(W().Image1, Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseRelease(W().Image1, Qt::LeftButton, {}, QPoint(13, 3));
  // Proves that the press filled the read-out; otherwise the blank labels checked after Open would
  // pass without Open having cleared anything.
  ASSERT_NE(Text("Label_X"), QStringLiteral(" X:"));

  Open(path);
  // Stops here with the error's text if the file did not open, since the later checks would only
  // repeat that failure.
  ASSERT_TRUE(Fake().errors.empty()) << Fake().errors.front().toStdString();
  const QString os = QString::fromStdString(State().OS);
  EXPECT_EQ(W().windowTitle(),
            QStringLiteral("Corvale(") + os + QStringLiteral(") a.BMP 【ドラッグで移動】"));
  EXPECT_EQ(Text("Label_P"), QStringLiteral(" 100%"));
  EXPECT_EQ(Text("Label_W"), QStringLiteral(" W:300"));
  EXPECT_EQ(Text("Label_H"), QStringLiteral(" H:200"));
  for (const auto& [label, text] : {std::pair{"Label_X", " X:"},
                                    {"Label_Y", " Y:"},
                                    {"Label_R", " R:"},
                                    {"Label_G", " G:"},
                                    {"Label_B", " B:"},
                                    {"Label_Mbx", " MBx:"},
                                    {"Label_Mby", " MBy:"},
                                    {"Label_Mbn", " MBn:"}}) {
    EXPECT_EQ(Text(label), QString::fromLatin1(text)) << label;
  }
  EXPECT_EQ(W().Edit_C->palette().color(QPalette::Base), QColor(Qt::white));
  // At 100 percent and with no pan left over, the view must equal the source pixel for pixel, so
  // this also shows that the earlier zoom and drag are gone.
  EXPECT_EQ(ViewPicture(), image);
  EXPECT_EQ(OuterSize(), (Size{750, 315}));
}

TEST_F(CommandTest, ZoomButtonsFollowTheLadderAndFitReturnsTo100) {
  Paste(NoiseBitmap(40, 30));
  const char* in[] = {" 110%", " 120%"};
  for (const char* text : in) {
    QTest::mouseClick(W().Button_P, Qt::LeftButton);
    EXPECT_EQ(Text("Label_P"), QString::fromLatin1(text));
  }
  // From 120 percent, eleven clicks in steps of ten reach 10 and the twelfth moves by one to 9.
  // The sizes are cut to whole pixels: 40 * 9 / 100 = 3.6 gives 3 and 30 * 9 / 100 = 2.7 gives 2.
  for (int i = 0; i < 12; ++i) QTest::mouseClick(W().Button_M, Qt::LeftButton);
  EXPECT_EQ(Text("Label_P"), QStringLiteral(" 9%"));
  EXPECT_EQ(W().Image1->DeviceSize(), (Size{3, 2}));
  QTest::mouseClick(W().Button_F, Qt::LeftButton);
  EXPECT_EQ(Text("Label_P"), QStringLiteral(" 100%"));
  EXPECT_EQ(W().Image1->DeviceSize(), (Size{40, 30}));
}

// Follows one image through three drags, each with a different button. The pan adds up between
// them, so every expected coordinate depends on the steps before it.
TEST_F(CommandTest, PressReadsOutAndReleasePansWithAnyButton) {
  // Pixel (3, 2) is red 10, green 255, blue 0.
  const Bitmap image = MakeBitmap(20, 10, [](int x, int y) {
    return x == 3 && y == 2 ? 0x0AFF00u : static_cast<std::uint32_t>(x * 10 + y);
  });
  Paste(image);
  QTest::mousePress(W().Image1, Qt::RightButton, {}, QPoint(3, 2));
  EXPECT_EQ(Text("Label_X"), QStringLiteral(" X:3"));
  EXPECT_EQ(Text("Label_Y"), QStringLiteral(" Y:2"));
  EXPECT_EQ(Text("Label_R"), QStringLiteral(" R:10"));
  EXPECT_EQ(Text("Label_G"), QStringLiteral(" G:255"));
  EXPECT_EQ(Text("Label_B"), QStringLiteral(" B:0"));
  EXPECT_EQ(Text("Label_Mbx"), QStringLiteral(" MBx:0"));
  EXPECT_EQ(Text("Label_Mbn"), QStringLiteral(" MBn:0"));
  EXPECT_EQ(W().Edit_C->palette().color(QPalette::Base), QColor(10, 255, 0));
  // Ticking Hex changes nothing until the next press.
  W().CheckBox_H->setChecked(true);
  EXPECT_EQ(Text("Label_R"), QStringLiteral(" R:10"));
  // Releasing 5 pixels to the right moves the image with the pointer.
  QTest::mouseRelease(W().Image1, Qt::RightButton, {}, QPoint(8, 2));
  // The drag ran from x = 3 to x = 8, so the image moved 5 to the right.
  EXPECT_EQ(State().dX, 5);
  const Bitmap view = ViewPicture();
  // Columns 0 to 4 of the view now lie left of the image and show the grey filler; column 5 shows
  // the image's column 0.
  EXPECT_EQ(Rgb(view, 4, 0), 0x808080u);
  EXPECT_EQ(Rgb(view, 5, 0), Rgb(image, 0, 0));
  // With the pan of 5, view column 8 is image column 3 again, the same pixel as in the first
  // press. Only the notation differs, now that Hex is ticked: 10 becomes 0A and 255 becomes FF.
  QTest::mousePress(W().Image1, Qt::MiddleButton, {}, QPoint(8, 2));
  EXPECT_EQ(Text("Label_X"), QStringLiteral(" X:3"));
  EXPECT_EQ(Text("Label_R"), QStringLiteral(" R:0A"));
  EXPECT_EQ(Text("Label_G"), QStringLiteral(" G:FF"));
  EXPECT_EQ(Text("Label_B"), QStringLiteral(" B:00"));
  // A press left of the image: the colour and the macroblock are not available.
  QTest::mouseRelease(W().Image1, Qt::MiddleButton, {}, QPoint(8, 2));
  QTest::mousePress(W().Image1, Qt::LeftButton, {}, QPoint(1, 1));
  // View column 1 less the pan of 5 is -4. The coordinate is still shown although no pixel exists
  // there.
  EXPECT_EQ(Text("Label_X"), QStringLiteral(" X:-4"));
  EXPECT_EQ(Text("Label_R"), QStringLiteral(" R:N/A"));
  EXPECT_EQ(Text("Label_Mbn"), QStringLiteral(" MBn:N/A"));
  EXPECT_EQ(W().Edit_C->palette().color(QPalette::Base), QColor(128, 128, 128));
  // The release far outside the control still ends the drag, at its own point.
  QTest::mouseRelease(W().Image1, Qt::LeftButton, {}, QPoint(-39, 1));
  // The drag went from x = 1 to x = -39, which is 40 to the left. It is added to the pan of 5 left
  // by the first drag, and the middle button's drag added nothing because it ended where it began.
  EXPECT_EQ(State().dX, 5 - 40);
  EXPECT_FALSE(State().mouse_down);
  EXPECT_TRUE(Fake().errors.empty());
}

// A zoom runs in steps: ratio, read-out and sizes first, then the render, which needs the
// macroblock size as an integer. The test fixes that order by checking which of them took effect
// when the last one fails.
TEST_F(CommandTest, BadMacroblockSizeStopsTheRenderButKeepsEarlierSteps) {
  Paste(NoiseBitmap(30, 20));
  // The key changes when the picture is replaced or altered, so an equal key later means that no
  // new render arrived.
  const qint64 before = W().Image1->Picture().cacheKey();
  W().Edit_Mbs->setText(QStringLiteral("abc"));
  QTest::mouseClick(W().Button_P, Qt::LeftButton);
  ASSERT_EQ(Fake().errors.size(), 1u);
  EXPECT_EQ(Fake().errors[0], QStringLiteral("'abc' is not a valid integer value"));
  // The zoom, its read-out and the sizes moved on; the picture did not.
  EXPECT_EQ(Text("Label_P"), QStringLiteral(" 110%"));
  // 110 percent of 30x20: the control has its new size while it still holds the old picture.
  EXPECT_EQ(W().Image1->DeviceSize(), (Size{33, 22}));
  EXPECT_EQ(W().Image1->Picture().cacheKey(), before);
  // A press fails the same way and leaves the read-outs.
  QTest::mousePress(W().Image1, Qt::LeftButton, {}, QPoint(1, 1));
  // The release below fails too, as it renders the panned view, and this brings the total to the
  // three counted at the end.
  EXPECT_EQ(Fake().errors.size(), 2u);
  EXPECT_EQ(Text("Label_X"), QStringLiteral(" X:"));
  QTest::mouseRelease(W().Image1, Qt::LeftButton, {}, QPoint(1, 1));
  // Once the text is an integer again the next command renders.
  W().Edit_Mbs->setText(QStringLiteral("8"));
  QTest::mouseClick(W().Button_F, Qt::LeftButton);
  EXPECT_EQ(Fake().errors.size(), 3u);  // zoom, press and the release's render
  EXPECT_NE(W().Image1->Picture().cacheKey(), before);
  // The fit button returns to 100 percent, so the rendered picture has the image's own size again.
  EXPECT_EQ(W().Image1->Picture().size(), QSize(30, 20));
}

TEST_F(CommandTest, GridCheckBoxTakesEffectAtTheNextRender) {
  // An all-black image makes a grid pixel stand out, since any other value must come from the
  // grid.
  Paste(MakeBitmap(16, 16, [](int, int) { return 0x000000u; }));
  W().CheckBox_D->setChecked(true);
  EXPECT_EQ(Rgb(ViewPicture(), 7, 0), 0x000000u);
  // Fit at 100 percent leaves the size alone and serves only to force a render. Column 7 then
  // carries the grid colour and its neighbour, column 6, stays black.
  QTest::mouseClick(W().Button_F, Qt::LeftButton);
  EXPECT_EQ(Rgb(ViewPicture(), 7, 0), 0x404040u);
  EXPECT_EQ(Rgb(ViewPicture(), 6, 0), 0x000000u);
}

TEST_F(CommandTest, UnsupportedOrUnreadableFilesChangeNothing) {
  const TempDir dir;
  const std::string broken = dir.File("broken.bmp");
  // The file has the right extension and the first two bytes of a BMP but ends after five, so it
  // passes the check of the name and fails in the decoder.
  WriteBytes(broken, {'B', 'M', 1, 2, 3});
  Paste(NoiseBitmap(30, 20));
  // A zoom, a read-out and a pan give the test state that differs from a fresh window, so a reset
  // by a failed Open would show.
  QTest::mouseClick(W().Button_P, Qt::LeftButton);  // 110 %
  QTest::mousePress(W().Image1, Qt::LeftButton, {}, QPoint(2, 2));
  QTest::mouseRelease(W().Image1, Qt::LeftButton, {}, QPoint(6, 2));
  const QString caption = W().windowTitle();
  const qint64 picture = W().Image1->Picture().cacheKey();
  const int dx = State().dX;

  // In the last name only the directory ends in .png, so an extension must be looked for in the
  // file name alone.
  for (const char* name : {"photo.jpeg", "photo.tiff", "noext", "dir.png/noext"}) {
    SCOPED_TRACE(name);
    Open(dir.File(name));
    // The list is cleared at the end of each round, so a count of one means exactly one message
    // for each name.
    ASSERT_EQ(Fake().confirms.size(), 1u);
    EXPECT_EQ(Fake().confirms.back(),
              QStringLiteral("入力画像がbmp,jpg,tif,gif,pngではありません。"));
    Fake().confirms.clear();
  }
  Open(broken);
  ASSERT_EQ(Fake().errors.size(), 1u);
  EXPECT_TRUE(Fake().errors[0].startsWith(QString::fromStdString(broken) + QStringLiteral(": ")))
      << Fake().errors[0].toStdString();
  Open(dir.File("missing.bmp"));
  EXPECT_EQ(Fake().errors.size(), 2u);
  // The wait cursor of the decode is gone again after the failure.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // A cancelled dialog does nothing at all.
  W().FileOpen1->trigger();
  // Four unsupported names, the broken file, the missing one and the cancelled dialog make seven.
  EXPECT_EQ(Fake().open_dialogs, 7);

  EXPECT_TRUE(Fake().confirms.empty());
  EXPECT_EQ(W().windowTitle(), caption);
  EXPECT_EQ(Text("Label_P"), QStringLiteral(" 110%"));
  EXPECT_EQ(State().ratio, 110);
  EXPECT_EQ(State().dX, dx);
  EXPECT_EQ(W().Image1->Picture().cacheKey(), picture);
  // Still the read-out of the press at view column 2: 2 * 100 / 110 = 1.8, cut to 1.
  EXPECT_EQ(Text("Label_X"), QStringLiteral(" X:1"));
}

// The zoom before the failed paste makes a reset visible: ratio, caption and the 30 pixel wide
// source must all be as they were.
TEST_F(CommandTest, PasteWithOnlyTextRaisesAndChangesNothing) {
  Paste(NoiseBitmap(30, 20));
  QTest::mouseClick(W().Button_P, Qt::LeftButton);
  const QString caption = W().windowTitle();
  QGuiApplication::clipboard()->setText(QStringLiteral("not a picture"));
  W().Clipin->trigger();
  ASSERT_EQ(Fake().errors.size(), 1u);
  EXPECT_EQ(Fake().errors[0], QStringLiteral("Invalid clipboard format"));
  EXPECT_EQ(State().ratio, 110);
  EXPECT_EQ(Text("Label_P"), QStringLiteral(" 110%"));
  EXPECT_EQ(W().windowTitle(), caption);
  EXPECT_EQ(State().bmp0.Width(), 30);
  // An empty clipboard is refused in the same way as one holding only text, so a second error is
  // added.
  QGuiApplication::clipboard()->clear();
  W().Clipin->trigger();
  EXPECT_EQ(Fake().errors.size(), 2u);
}

TEST_F(CommandTest, ExitFreesTheImageAndClosesTheWindow) {
  // The window is shown first, so that its being hidden at the end is the work of the exit
  // command.
  W().show();
  Paste(NoiseBitmap(10, 10));
  W().FileExit1->trigger();
  EXPECT_TRUE(State().bmp0.Empty());
  EXPECT_FALSE(W().isVisible());
}

// The wheel over the view: a notch is a rung of the zoom buttons' ladder, the pointed pixel stays
// under the pointer; a high-resolution wheel's half notches add up; a horizontal wheel does
// nothing.
TEST_F(CommandTest, WheelNotchZoomsKeepingThePointedPixel) {
  const Bitmap image = NoiseBitmap(300, 200, 5);
  Paste(image);
  const auto wheel = [this](QPoint at, QPoint angle) {
    // The event carries both the local and the global position of the pointer, and no pixel delta.
    // The angle is in eighths of a degree, so 120 is one notch of 15 degrees, with y for the
    // vertical wheel and x for the horizontal one.
    QWheelEvent event(QPointF(at), QPointF(W().Image1->mapToGlobal(at)), QPoint(), angle,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(W().Image1, &event);
  };
  wheel({150, 100}, {0, 120});
  EXPECT_EQ(Text("Label_P"), QStringLiteral(" 110%"));
  // (150 * 100) div 110 = 136 shows source column 150, (100 * 100) div 110 = 90 row 100.
  EXPECT_EQ(State().dX, -14);
  // The row works the same way: 90 less the offset of -10 is source row 100.
  EXPECT_EQ(State().dY, -10);
  EXPECT_EQ(W().Image1->DeviceSize(), (Size{330, 220}));
  // The expected picture is rendered directly from the source with the ratio and offsets checked
  // above, so the view's pixels are compared as well as its numbers.
  EXPECT_EQ(ViewPicture(), RenderView24(image, {110, -14, -10}, {}, {330, 220}));

  // Half a notch back must leave the zoom alone; the second half completes -120 and takes it one
  // rung down.
  wheel({150, 100}, {0, -60});
  EXPECT_EQ(Text("Label_P"), QStringLiteral(" 110%"));
  wheel({150, 100}, {0, -60});
  EXPECT_EQ(Text("Label_P"), QStringLiteral(" 100%"));
  // At 100 percent view column 150 is source column 150 without any offset, so keeping the pointed
  // pixel in place brings the pan back to exactly zero.
  EXPECT_EQ(State().dX, 0);
  EXPECT_EQ(State().dY, 0);
  wheel({150, 100}, {120, 0});
  EXPECT_EQ(Text("Label_P"), QStringLiteral(" 100%"));
  EXPECT_TRUE(Fake().errors.empty());
}

}  // namespace
}  // namespace corvale::test
