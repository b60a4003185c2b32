// Save and Copy, Paste of pictures of other formats, the keyboard shortcuts.

#include <QCheckBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "core/codec/codec.hpp"
#include "core/image/pixels.hpp"
#include "gui_support.hpp"
#include "support.hpp"

namespace corvale::test {
namespace {

using OutputTest = WindowTest;

// CheckBox_S decides what is written: the source image at its own size when clear, the zoomed and
// moved view when set.
TEST_F(OutputTest, SaveWritesTheWholeImageOrTheDisplayedView) {
  const TempDir dir;
  const Bitmap image = NoiseBitmap(30, 20, 3);
  Paste(image);
  QTest::mouseClick(W().Button_P, Qt::LeftButton);  // 110 %
  // (0, 0) would mean the control's centre to QTest; a drag from x 1 to 12 moves the image by 10.
  QTest::mousePress(W().Image1, Qt::LeftButton, {}, QPoint(1, 0));
  QTest::mouseRelease(W().Image1, Qt::LeftButton, {}, QPoint(12, 0));

  // The fake dialog takes its answers from this queue, so each name must be pushed before the
  // trigger that opens the dialog.
  Fake().save_names.push_back(QString::fromStdString(dir.File("whole.bmp")));
  W().FileSave1->trigger();
  W().CheckBox_S->setChecked(true);
  Fake().save_names.push_back(QString::fromStdString(dir.File("view.png.bmp")));
  W().FileSaveAs1->trigger();  // the same handler
  ASSERT_TRUE(Fake().errors.empty()) << Fake().errors.front().toStdString();
  // Neither the zoom nor the drag may reach the file: decoding it gives back the pasted pixels.
  EXPECT_EQ(DecodeFile(dir.File("whole.bmp"), FormatCode::kBmp), image);
  const Bitmap view = DecodeFile(dir.File("view.png.bmp"), FormatCode::kBmp);
  // The view is brought to 24 bits first, to match what decoding the saved file returns.
  EXPECT_EQ(view, To24Bit(State().picture));
  // 30 columns at 110 % make 33.
  EXPECT_EQ(view.Width(), 33);
  // Moving by 10 source columns is 11 view columns at 110 %. View column 9 therefore lies left of
  // the image and is grey, and column 11 shows source column 0.
  EXPECT_EQ(Rgb(view, 9, 0), 0x808080u);
  EXPECT_EQ(Rgb(view, 11, 0), Rgb(image, 0, 0));

  // Saving again under the same name replaces the file without a question.
  W().CheckBox_S->setChecked(false);
  Fake().save_names.push_back(QString::fromStdString(dir.File("view.png.bmp")));
  W().FileSave1->trigger();
  // The file held the 33-pixel-wide view until now, so equality with the 30-pixel-wide image
  // proves that it was overwritten.
  EXPECT_EQ(DecodeFile(dir.File("view.png.bmp"), FormatCode::kBmp), image);
  EXPECT_TRUE(Fake().confirms.empty());
}

// Covers three ways a save can end without a file: no view to write, an extension that is refused,
// and a cancelled dialog.
TEST_F(OutputTest, SaveRefusesOtherExtensionsAndAnEmptyView) {
  const TempDir dir;
  Fake().save_names.push_back(QString::fromStdString(dir.File("early.bmp")));
  W().CheckBox_S->setChecked(true);
  W().FileSave1->trigger();
  ASSERT_EQ(Fake().errors.size(), 1u);
  EXPECT_EQ(Fake().errors[0], QStringLiteral("Cannot assign a TPicture to a TBitmap"));
  W().CheckBox_S->setChecked(false);
  Paste(NoiseBitmap(8, 8));
  // JPG and Png differ from the extensions in the message only by case, jpeg and tiff by one
  // letter, and the plain name has none. Each one is refused.
  for (const char* name : {"photo.JPG", "photo.jpeg", "photo.tiff", "photo", "photo.Png"}) {
    Fake().save_names.push_back(QString::fromStdString(dir.File(name)));
    W().FileSave1->trigger();
  }
  ASSERT_EQ(Fake().confirms.size(), 5u);
  for (const QString& text : Fake().confirms) {
    EXPECT_EQ(text, QStringLiteral("保存画像がbmp,jpg,tif,gif,pngではありません。"));
  }
  // Holds for early.bmp as well: no failed save may leave even an empty file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  W().FileSave1->trigger();  // cancelled
  // One dialog for the early save, five for the refused names and one cancelled: the dialog opens
  // before the view or the name is checked.
  EXPECT_EQ(Fake().save_dialogs, 7);
  EXPECT_EQ(Fake().errors.size(), 1u);
}

TEST_F(OutputTest, CopyPutsTheImageOrTheViewOnTheClipboard) {
  const Bitmap image = NoiseBitmap(12, 9, 5);
  // Nothing to copy yet: the clipboard is emptied.
  QGuiApplication::clipboard()->setText(QStringLiteral("old"));
  W().Clipout->trigger();
  const QMimeData* emptied = QGuiApplication::clipboard()->mimeData();
  // A cleared clipboard may come back as no data object or as an empty one, depending on the
  // platform, so both pass.
  EXPECT_TRUE(emptied == nullptr || (!emptied->hasText() && !emptied->hasImage()));

  Paste(image);
  // The grid is switched on before both copies, to show that it stays out of the image copy and
  // appears in the view copy.
  W().Edit_Mbs->setText(QStringLiteral("4"));
  W().CheckBox_D->setChecked(true);
  QTest::mouseClick(W().Button_P, Qt::LeftButton);
  // Ten clicks in all, each adding 10 points: 100 + 10 x 10 = 200.
  for (int i = 0; i < 9; ++i) QTest::mouseClick(W().Button_P, Qt::LeftButton);  // 200 %
  ASSERT_EQ(Text("Label_P"), QStringLiteral(" 200%"));
  W().Clipout->trigger();
  // With CheckBox_S clear the copy is the source itself, without the zoom or the grid that are
  // both on.
  EXPECT_EQ(FromImage(QGuiApplication::clipboard()->image()), image);
  W().CheckBox_S->setChecked(true);
  W().Clipout->trigger();
  const Bitmap copied = FromImage(QGuiApplication::clipboard()->image());
  EXPECT_EQ(copied, ViewPicture());
  EXPECT_EQ(copied.Width(), 24);
  // At 200 % view pixel (1, 1) belongs to source pixel (0, 0), which lies on no grid line and
  // keeps its colour.
  EXPECT_EQ(Rgb(copied, 1, 1), Rgb(image, 0, 0));
  // Source column 3 is a grid column with blocks of 4: view columns 6 and 7 are blended.
  const std::uint32_t c = Rgb(image, 3, 0);
  // Each channel is averaged with 128 on its own, so no carry runs into its neighbour: 200 becomes
  // (200 + 128) >> 1 = 164.
  const std::uint32_t blended = ((((c >> 16) & 0xFF) + 128) >> 1) << 16 |
                                ((((c >> 8) & 0xFF) + 128) >> 1) << 8 | (((c & 0xFF) + 128) >> 1);
  EXPECT_EQ(Rgb(copied, 7, 0), blended);
  EXPECT_TRUE(Fake().errors.empty());
}

TEST_F(OutputTest, PasteKeepsStoredColoursOfAnyPictureFormat) {
  // Straight alpha: every pixel keeps its colour values, transparent ones included.
  QImage argb(3, 1, QImage::Format_ARGB32);
  argb.setPixel(0, 0, qRgba(10, 20, 30, 0));
  argb.setPixel(1, 0, qRgba(200, 100, 50, 128));
  argb.setPixel(2, 0, qRgba(1, 2, 3, 255));
  QGuiApplication::clipboard()->setImage(argb);
  W().Clipin->trigger();
  ASSERT_TRUE(Fake().errors.empty());
  // 10, 20, 30 in hexadecimal. A detour through premultiplied alpha would have turned this fully
  // transparent pixel black.
  EXPECT_EQ(Rgb(State().bmp0, 0, 0), 0x0A141Eu);
  EXPECT_EQ(Rgb(State().bmp0, 1, 0), 0xC86432u);
  EXPECT_EQ(Rgb(State().bmp0, 2, 0), 0x010203u);
  EXPECT_EQ(W().windowTitle(), QStringLiteral("Corvale(") + QString::fromStdString(State().OS) +
                                   QStringLiteral(") Clipboard 【ドラッグで移動】"));

  QImage indexed(2, 2, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 254)});
  indexed.fill(0);
  // In an indexed image setPixel takes a palette index, so this pixel gets the second entry, the
  // blue one.
  indexed.setPixel(1, 1, 1);
  QGuiApplication::clipboard()->setImage(indexed);
  W().Clipin->trigger();
  EXPECT_EQ(Rgb(State().bmp0, 0, 0), 0xFF0000u);
  EXPECT_EQ(Rgb(State().bmp0, 1, 1), 0x0000FEu);
  EXPECT_EQ(Text("Label_W"), QStringLiteral(" W:2"));
}

TEST_F(OutputTest, ShortcutsOpenAndSaveButNeverTouchThePicture) {
  // Qt delivers shortcuts only to the active window.
  ShowActive();
  Paste(NoiseBitmap(10, 10));
  // The cache key changes when a pixmap is replaced or altered, so comparing it at the end covers
  // all the key presses in between.
  const qint64 picture = W().Image1->Picture().cacheKey();
  W().Button_Ci->setFocus();
  QTest::keyClick(&W(), Qt::Key_O, Qt::ControlModifier);
  // No file name is queued, so this dialog and the next are cancelled and the picture stays.
  EXPECT_EQ(Fake().open_dialogs, 1);
  QTest::keyClick(&W(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Fake().save_dialogs, 1);
  QTest::keyClick(&W(), Qt::Key_N, Qt::ControlModifier);
  // Ctrl+V and Ctrl+C with a button focused: neither pastes nor copies the picture.
  QGuiApplication::clipboard()->setImage(ToImage(NoiseBitmap(4, 4, 9)));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
  // The picture is 10 wide and the clipboard's 4, so a paste would show here and a copy in the
  // next check.
  EXPECT_EQ(State().bmp0.Width(), 10);
  EXPECT_EQ(FromImage(QGuiApplication::clipboard()->image()), NoiseBitmap(4, 4, 9));

  // In the macroblock box they cut, copy and paste its text.
  W().Edit_Mbs->setFocus();
  W().Edit_Mbs->setText(QStringLiteral("16"));
  W().Edit_Mbs->selectAll();
  QTest::keyClick(W().Edit_Mbs, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("16"));
  // Copying left the selection in place, so the cut still takes the whole text.
  QTest::keyClick(W().Edit_Mbs, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(W().Edit_Mbs->text(), QString());
  QTest::keyClick(W().Edit_Mbs, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(W().Edit_Mbs, Qt::Key_V, Qt::ControlModifier);
  // Two pastes into the emptied box, the second after the first: the cut text stayed on the
  // clipboard.
  EXPECT_EQ(W().Edit_Mbs->text(), QStringLiteral("1616"));
  EXPECT_EQ(W().Image1->Picture().cacheKey(), picture);
  EXPECT_EQ(Fake().open_dialogs, 1);
  EXPECT_TRUE(Fake().errors.empty());
}

}  // namespace
}  // namespace corvale::test
