// The main window as built: caption, controls with their places, texts and tooltips, menus,
// actions and their shortcuts, tab order.

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "gui_support.hpp"

namespace corvale::test {
namespace {

using LayoutTest = WindowTest;

TEST_F(LayoutTest, StartsWithCaptionEmptyViewAndDesignGeometry) {
  // The number in the caption follows the pointer size: 8-byte pointers give "Corvale(64)", other
  // sizes "Corvale(32)".
  const QString os = sizeof(void*) == 8 ? QStringLiteral("64") : QStringLiteral("32");
  EXPECT_EQ(W().windowTitle(),
            QStringLiteral("Corvale(") + os + QStringLiteral(")  【ドラッグで移動】"));
  W().show();
  // Sizes and positions are compared only after the window is exposed, since a layout may still be
  // pending before that. A window that never appears ends the test here.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W()));
  // The heights add up: the two bars take rows 0 to 51, the splitter starts at 52, and 52 + 210
  // gives the 262 rows checked here.
  EXPECT_EQ(W().centralWidget()->size(), QSize(734, 262));
  EXPECT_EQ(W().pos(), QPoint(197, 111));
  EXPECT_EQ(W().Image1->DeviceSize(), (Size{179, 148}));
  EXPECT_EQ(W().Image1->pos(), QPoint(1, 53));
  EXPECT_TRUE(W().Image1->Picture().isNull());
  EXPECT_EQ(W().Splitter1->geometry(), QRect(0, 52, 3, 210));
  EXPECT_EQ(W().Edit_Mbs->text(), QStringLiteral("8"));
  EXPECT_FALSE(W().CheckBox_S->isChecked());
  EXPECT_FALSE(W().CheckBox_D->isChecked());
  EXPECT_FALSE(W().CheckBox_H->isChecked());
  EXPECT_EQ(W().Edit_C->palette().color(QPalette::Base), QColor(Qt::white));
  // A disabled field is also skipped by the focus walk in the tab order test, whose list therefore
  // has no Edit_S2.
  EXPECT_FALSE(W().Edit_S2->isEnabled());
  EXPECT_FALSE(About().isVisible());
  EXPECT_EQ(W().ToolBar1->geometry(), QRect(0, 0, 734, 26));
  EXPECT_EQ(W().ToolBar2->geometry(), QRect(0, 26, 734, 26));
}

// What one tool bar control must look like. Top and height have no field because the test expects
// 0 and 26 for each row.
struct ControlRow {
  const char* name;
  // Object name of the parent widget; left is counted from that widget's edge.
  const char* bar;
  int left;
  int width;  // 0: sized to its text
  // The text as TextOf reports it, in UTF-8; empty for a button that shows an icon.
  const char* text;
  const char* tooltip;
};

// Within a bar the controls stand edge to edge: 5 + 23 = 28 is the left of ToolButton2, and 28 +
// 23 = 51 that of Button_Ci. Changing a width therefore shifts each later left in the same bar.
// Label_Mbs has no fixed width, but its neighbour at 477 leaves it 54 pixels.
const ControlRow kControls[] = {
    {"ToolButton1", "ToolBar1", 5, 23, "", "開く"},
    {"ToolButton2", "ToolBar1", 28, 23, "", "保存"},
    {"Button_Ci", "ToolBar1", 51, 40, "Clipin", "ｸﾘｯﾌﾟﾎﾞｰﾄﾞから取得"},
    {"Button_Co", "ToolBar1", 91, 52, "Clipout", "ｸﾘｯﾌﾟﾎﾞｰﾄﾞへ転送"},
    {"Label_W", "ToolBar1", 143, 70, " W:", "画像幅"},
    {"Label_H", "ToolBar1", 213, 70, " H:", "画像高"},
    {"CheckBox_S", "ToolBar1", 283, 140, " 表示部保存/出力", "保存/出力の範囲切替"},
    {"Label_Mbs", "ToolBar1", 423, 0, " MBsize", ""},
    {"Edit_Mbs", "ToolBar1", 477, 40, "8", "MBサイズ設定"},
    {"CheckBox_D", "ToolBar1", 517, 93, " MB枠表示", "枠表示ON/OFF切替"},
    {"Edit_S1", "ToolBar1", 610, 10, "", ""},
    {"Button_P", "ToolBar2", 0, 20, "＋", "拡大"},
    {"Button_M", "ToolBar2", 20, 20, "－", "縮小"},
    {"Button_F", "ToolBar2", 40, 20, "Fit", "原サイズ"},
    {"Label_P", "ToolBar2", 60, 60, " 100%", "拡大縮小率"},
    {"Label_X", "ToolBar2", 120, 60, " X:", "水平現在位置"},
    {"Label_Y", "ToolBar2", 180, 60, " Y:", "垂直現在位置"},
    {"Edit_S2", "ToolBar2", 240, 5, "Edit_S2", ""},
    {"CheckBox_H", "ToolBar2", 245, 50, "Hex", "10進/16進切替"},
    {"Label_R", "ToolBar2", 295, 50, " R:", "R画素値"},
    {"Label_G", "ToolBar2", 345, 50, " G:", "G画素値"},
    {"Label_B", "ToolBar2", 395, 50, " B:", "B画素値"},
    {"Edit_C", "ToolBar2", 445, 30, "", "色表示"},
    {"Label_Mbx", "ToolBar2", 475, 75, " MBx:", "水平MB位置"},
    {"Label_Mby", "ToolBar2", 550, 75, " MBy:", "垂直MB位置"},
    {"Label_Mbn", "ToolBar2", 625, 100, " MBn:", "MB位置(全体)"},
};

// Reads the text of a control whose class is known only at run time, by trying casts in turn.
// QToolButton must come before QAbstractButton, its base class, or the icon rule would never
// apply. The final "?" matches no row, so a control of another class fails the comparison.
QString TextOf(const QWidget* w) {
  if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (const auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  // With an icon the text counts as not shown, whatever it holds, which is why the rows of
  // ToolButton1 and ToolButton2 expect an empty text.
  if (const auto* t = qobject_cast<const QToolButton*>(w))
    return t->icon().isNull() ? t->text() : QString();
  if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  return QStringLiteral("?");
}

TEST_F(LayoutTest, EveryToolBarControlHasItsPlaceTextAndTooltip) {
  for (const ControlRow& row : kControls) {
    // The checks below are shared by all rows, so the trace is what tells which control failed.
    SCOPED_TRACE(row.name);
    const auto* w = W().findChild<QWidget*>(QString::fromLatin1(row.name));
    // A missing control ends the whole test, because the next lines dereference the pointer.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(row.bar));
    EXPECT_EQ(w->x(), row.left);
    EXPECT_EQ(w->y(), 0);
    EXPECT_EQ(w->height(), 26);
    if (row.width != 0) {
      EXPECT_EQ(w->width(), row.width);
    }
    EXPECT_EQ(TextOf(w), QString::fromUtf8(row.text));
    EXPECT_EQ(w->toolTip(), QString::fromUtf8(row.tooltip));
  }
  // The two check boxes of the first bar show their captions left of the box.
  EXPECT_EQ(W().CheckBox_S->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(W().CheckBox_D->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(W().CheckBox_H->layoutDirection(), Qt::LeftToRight);
  // Open and Save show their pictures.
  EXPECT_FALSE(W().ToolButton1->icon().isNull());
  EXPECT_FALSE(W().ToolButton2->icon().isNull());
  // Read-outs and the macroblock box use 13-pixel text with Japanese glyphs.
  for (const QWidget* w :
       {static_cast<QWidget*>(W().Label_P), static_cast<QWidget*>(W().Edit_Mbs)}) {
    EXPECT_EQ(w->font().pixelSize(), 13);
  }
  // U+67A0 occurs in this box's own caption, so the font must have a glyph for it.
  EXPECT_TRUE(QFontMetrics(W().CheckBox_D->font()).inFont(QChar(0x67A0)));  // 枠
}

// Compares the menu entries with the window's own QAction objects rather than by caption, so a
// second action with the same text would fail.
TEST_F(LayoutTest, MenusHoldTheirCommandsInOrder) {
  QList<QMenu*> menus;
  for (QAction* a : W().menuBar()->actions()) menus << a->menu();
  // The sizes are asserted before indexing, as an index past the end of a QList is not allowed.
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->title(), QStringLiteral("ファイル(&F)"));
  EXPECT_EQ(menus[1]->title(), QStringLiteral("ヘルプ(&H)"));
  const QList<QAction*> file = menus[0]->actions();
  ASSERT_EQ(file.size(), 4);
  EXPECT_EQ(file[0], W().FileOpen1);
  EXPECT_EQ(file[1], W().FileSave1);
  EXPECT_TRUE(file[2]->isSeparator());
  EXPECT_EQ(file[3], W().FileExit1);
  ASSERT_EQ(menus[1]->actions().size(), 1);
  EXPECT_EQ(menus[1]->actions()[0], W().HelpAbout1);
  // Save As is reachable from nothing: no menu, button or key carries it.
  EXPECT_TRUE(W().FileSaveAs1->associatedObjects().isEmpty());
  EXPECT_TRUE(W().FileSaveAs1->shortcut().isEmpty());
}

// What one QAction must carry. The shortcut is in Qt's portable notation, empty when the action
// has none; text and tooltip are UTF-8.
struct ActionRow {
  const char* name;
  const char* text;
  const char* shortcut;
  const char* tooltip;
};

// Finds each action by object name, so those that sit in no menu, such as EditCut1 or ImgInc, are
// covered too.
TEST_F(LayoutTest, ActionsCarryCaptionsShortcutsAndShortHints) {
  const ActionRow rows[] = {
      {"FileNew1", "新規作成(&N)", "Ctrl+N", "新規"},
      {"FileOpen1", "開く(&O)", "Ctrl+O", "開く"},
      {"FileSave1", "保存(&S)", "Ctrl+S", "保存"},
      {"FileSaveAs1", "名前を付けて保存(&A)...", "", "名前を付けて保存"},
      {"FileExit1", "終了(&X)", "", "終了"},
      {"EditCut1", "切り取り(&T)", "Ctrl+X", "切り取り"},
      {"EditCopy1", "コピー(&C)", "Ctrl+C", "コピー"},
      {"EditPaste1", "貼り付け(&P)", "Ctrl+V", "貼り付け"},
      {"HelpAbout1", "バージョン情報(&A)...", "", "バージョン情報"},
      {"Clipin", "Clipin", "", "Clipin"},
      {"Clipout", "Clipout", "", "Clipout"},
      {"ImgInc", "ImgInc", "", "ImgInc"},
      {"ImgDec", "ImgDec", "", "ImgDec"},
      {"Fit", "Fit", "", "Fit"},
  };
  for (const ActionRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto* a = W().findChild<QAction*>(QString::fromLatin1(row.name));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), QString::fromUtf8(row.text));
    // The portable form reads "Ctrl+N" on each platform and in each language, while the native
    // form may be translated or use symbols.
    EXPECT_EQ(a->shortcut().toString(QKeySequence::PortableText),
              QString::fromLatin1(row.shortcut));
    // An action without a hint falls back to its caption as tooltip.
    EXPECT_EQ(a->toolTip(), QString::fromUtf8(row.tooltip));
  }
  EXPECT_EQ(W().HelpAbout1->statusTip(),
            QStringLiteral("プログラム情報，バージョン番号，著作権の表示"));
}

TEST_F(LayoutTest, TabOrderRunsThroughFirstBarThenSecond) {
  // The order is not simply left to right: CheckBox_D at 517 comes before CheckBox_S at 283, and
  // Edit_C at 445 before CheckBox_H at 245.
  const QWidget* expected[] = {W().Button_Ci,  W().Button_Co, W().Edit_Mbs,  W().CheckBox_D,
                               W().CheckBox_S, W().Edit_S1,   W().Button_P,  W().Button_M,
                               W().Button_F,   W().Edit_C,    W().CheckBox_H};
  QWidget* w = W().Button_Ci;
  // Starts at 1 because the walk begins on expected[0]. After a mismatch it goes on from the
  // widget it found, so one misplaced control can fail several steps.
  for (std::size_t i = 1; i < std::size(expected); ++i) {
    // Qt's focus chain is a ring that also holds widgets the Tab key passes over. The loop steps
    // first and tests afterwards, so it leaves the current control, then skips those without
    // focus, disabled ones, proxied ones, menus and unnamed inner widgets.
    do {
      w = w->nextInFocusChain();
    } while (w->focusPolicy() == Qt::NoFocus || !w->isEnabled() || w->focusProxy() != nullptr ||
             qobject_cast<QMenu*>(w) != nullptr || w->objectName().isEmpty());
    EXPECT_EQ(w, expected[i]) << "after " << expected[i - 1]->objectName().toStdString()
                              << " comes " << w->objectName().toStdString();
  }
  EXPECT_EQ(W().ToolButton1->focusPolicy(), Qt::NoFocus);
}

}  // namespace
}  // namespace corvale::test
