// The inspector's window: how it opens and closes, its controls, the texts it shows for a
// press (checked against corvale-render's --probe --stats line), the keyboard walk with the main
// read-outs and the view following, the text copies, the names screen readers announce, the
// reference picture's part (checked against corvale-render --ref --show) and the values toggle
// (the saved view checked against corvale-render --values).

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "core/app/ui_layout.hpp"
#include "core/app/ui_texts.hpp"
#include "core/codec/codec.hpp"
#include "core/jpeg/jpeg_reference.hpp"
#include "core/stats/block_stats.hpp"
#include "gui_support.hpp"
#include "support.hpp"

namespace corvale::test {
namespace {

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class InspectorTest : public WindowTest {
 protected:
  qt::TInspectorForm& I() { return *W().Inspector; }

  QWidget* Control(std::string_view name) {
    QWidget* widget = I().Control(name);
    EXPECT_NE(widget, nullptr) << "no inspector control " << name;
    return widget;
  }
  QString InspText(std::string_view name) {
    const auto* label = qobject_cast<QLabel*>(Control(name));
    return label != nullptr ? label->text() : QStringLiteral("(not a label)");
  }
  QComboBox& Choice() { return *qobject_cast<QComboBox*>(Control(ui::kMatrixChoiceControl)); }

  // Opens the inspector with the main window's key and waits until it has the focus.
  void OpenWithKey() {
    ASSERT_NO_FATAL_FAILURE(Activate(W()));
    QTest::keyClick(&W(), Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return I().isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(Activate(I()));
  }
  // Makes the window the one with the focus, once the activations already asked for (by a
  // click, a window shown or hidden) are done.
  void Activate(QWidget& window) {
    QCoreApplication::processEvents();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));
  }
  // A key pressed while `target`, a control of the inspector, has the focus.
  void Key(std::string_view target, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* widget = Control(target);
    widget->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), widget) << target;
    QTest::keyClick(widget, key, modifiers);
  }
  // A click on the view; then, as a user would, a click back into the inspector (a click on the
  // main window makes it the active one).
  void Press(int x, int y) {
    QTest::mousePress(W().Image1, Qt::LeftButton, {}, QPoint(x, y));
    QTest::mouseRelease(W().Image1, Qt::LeftButton, {}, QPoint(x, y));
    if (I().isVisible()) {
      ASSERT_NO_FATAL_FAILURE(Activate(I()));
    }
  }
  // Opens a file written from `image`, as the user would.
  std::string OpenImage(const Bitmap& image) {
    const std::string path = dir_.File("probe.bmp");
    WriteBytes(path, EncodeBmp(image));
    Open(path);
    return path;
  }
  QString Clipboard() { return QGuiApplication::clipboard()->text(); }
  // Picks the item of the named choice as a user does: in its open list, with the Return key.
  void Pick(std::string_view name, const QString& item) {
    auto* choice = qobject_cast<QComboBox*>(Control(name));
    ASSERT_NE(choice, nullptr);
    const int index = choice->findText(item);
    ASSERT_GE(index, 0) << item.toStdString();
    choice->showPopup();
    QAbstractItemView* list = choice->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    list->setCurrentIndex(list->model()->index(index, 0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }));
  }
  // The main window's caption ends with `suffix`.
  bool CaptionEnds(const char* suffix) { return W().windowTitle().endsWith(Utf8(suffix)); }

  TempDir dir_;
};

// What corvale-render prints with `arguments`, having succeeded.
QString RunRender(const QStringList& arguments) {
  QProcess render;
  render.start(QStringLiteral(CORVALE_RENDER), arguments);
  EXPECT_TRUE(render.waitForFinished(60000));
  EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
  return QString::fromUtf8(render.readAllStandardOutput());
}

// What corvale-render prints for a press at view point (x, y) on the file at 100 %, without
// its line end.
QString RenderProbeLine(const std::string& path, int x, int y, bool hex) {
  QStringList arguments = {QString::fromStdString(path), QStringLiteral("--probe"),
                           QStringLiteral("%1,%2").arg(x).arg(y), QStringLiteral("--stats"),
                           QStringLiteral("--mb"), QStringLiteral("8")};
  if (hex) arguments << QStringLiteral("--hex");
  QString line = RunRender(arguments);
  if (line.endsWith(QLatin1Char('\n'))) line.chop(1);
  return line;
}

TEST_F(InspectorTest, MainWindowKeyOpensItOwnedWithCaptionAndEveryControlInPlace) {
  ASSERT_NO_FATAL_FAILURE(Activate(W()));
  const QRect main_before = W().geometry();
  EXPECT_FALSE(I().isVisible());
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());
  EXPECT_TRUE(State().inspector_open);
  EXPECT_EQ(I().windowTitle(), QStringLiteral("ブロック情報"));
  EXPECT_EQ(I().size(), QSize(800, 444));
  EXPECT_TRUE(I().isWindow());
  EXPECT_EQ(I().parentWidget(), &W());
  EXPECT_FALSE(I().isModal());
  // Opening it leaves the main window where and as it was.
  EXPECT_EQ(W().geometry(), main_before);

  const QRect client(QPoint(0, 0), I().size());
  const QRect with_jpeg(0, 0, ui::kInspectorClientWithJpeg.width,
                        ui::kInspectorClientWithJpeg.height);
  for (const ui::ControlEntry& c : ui::InspectorControls()) {
    SCOPED_TRACE(c.name);
    const QWidget* w = Control(c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), &I());
    EXPECT_EQ(w->geometry(), QRect(c.left, c.top, c.width, c.height));
    // The JPEG page's controls wait, hidden, right of the rest until the page opens; the
    // planes page below the rest until a picture with planes is shown.
    const bool page = c.page != ui::ControlPage::kMain;
    const QRect with_planes(0, 0, ui::kInspectorClientWithPlanes.width,
                            ui::kInspectorClientWithPlanes.height);
    EXPECT_TRUE((c.page == ui::ControlPage::kJpeg     ? with_jpeg
                 : c.page == ui::ControlPage::kPlanes ? with_planes
                                                      : client)
                    .contains(w->geometry()));
    EXPECT_EQ(w->isVisible(), !page);
    EXPECT_EQ(w->accessibleName(), Utf8(c.accessible));
    switch (c.kind) {
      case ui::ControlKind::kLabel:
      case ui::ControlKind::kText:
        ASSERT_NE(qobject_cast<const QLabel*>(w), nullptr);
        // Before any press the labels show their first texts.
        EXPECT_EQ(qobject_cast<const QLabel*>(w)->text(), Utf8(c.text));
        break;
      case ui::ControlKind::kButton:
        ASSERT_NE(qobject_cast<const QPushButton*>(w), nullptr);
        EXPECT_EQ(qobject_cast<const QPushButton*>(w)->text(), Utf8(c.text));
        break;
      case ui::ControlKind::kChoice: {
        const auto* choice = qobject_cast<const QComboBox*>(w);
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->currentText(), Utf8(c.text));
        QStringList items, expected;
        for (int i = 0; i < choice->count(); ++i) items << choice->itemText(i);
        for (const std::string_view item : c.items) expected << Utf8(item);
        EXPECT_EQ(items, expected);
        break;
      }
      case ui::ControlKind::kCheckBox:
        ASSERT_NE(qobject_cast<const QCheckBox*>(w), nullptr);
        EXPECT_EQ(qobject_cast<const QCheckBox*>(w)->text(), Utf8(c.text));
        EXPECT_FALSE(qobject_cast<const QCheckBox*>(w)->isChecked());
        break;
      case ui::ControlKind::kEdit:
        ASSERT_NE(qobject_cast<const QLineEdit*>(w), nullptr);
        EXPECT_EQ(qobject_cast<const QLineEdit*>(w)->text(), Utf8(c.text));
        break;
      case ui::ControlKind::kToolButton:
        ADD_FAILURE() << "the inspector has no tool buttons";
        break;
    }
  }
  // The choices hold the items the core lists, e.g. the matrix's channels and the
  // amplifications.
  EXPECT_EQ(Choice().itemText(6), QStringLiteral("Cr"));
  EXPECT_EQ(qobject_cast<QComboBox*>(Control(ui::kAmpChoiceControl))->itemText(3),
            QStringLiteral("x8"));
  // The Japanese texts are drawn with Japanese glyphs.
  EXPECT_TRUE(QFontMetrics(Control("Head_Rgb")->font()).inFont(QChar(0x753B)));  // 画
}

TEST_F(InspectorTest, EveryWayOfClosingItGoesThroughTheCore) {
  struct Way {
    const char* name;
    std::function<void()> close;
  };
  const Way ways[] = {
      {"Escape", [this] { Key("Button_CopyLine", Qt::Key_Escape); }},
      {"Ctrl+I in the inspector",
       [this] { Key(ui::kMatrixChoiceControl, Qt::Key_I, Qt::ControlModifier); }},
      {"its Close button", [this] { QTest::mouseClick(Control("Button_Close"), Qt::LeftButton); }},
      {"the close box", [this] { I().close(); }},
      {"Ctrl+I in the main window",
       [this] {
         ASSERT_NO_FATAL_FAILURE(Activate(W()));
         QTest::keyClick(&W(), Qt::Key_I, Qt::ControlModifier);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_NO_FATAL_FAILURE(OpenWithKey());
    way.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !I().isVisible(); }));
    EXPECT_FALSE(State().inspector_open);
  }
  EXPECT_TRUE(W().isVisible());
  EXPECT_TRUE(Fake().errors.empty());
}

TEST_F(InspectorTest, ExitTakesTheOpenInspectorAlong) {
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());
  W().FileExit1->trigger();
  EXPECT_FALSE(W().isVisible());
  // No window of the program stays, so the program ends.
  EXPECT_FALSE(I().isVisible());
}

TEST_F(InspectorTest, PressFillsItsTextsAndCopiesTheLineCorvaleRenderPrints) {
  const Bitmap image = NoiseBitmap(60, 40, 7);
  const std::string path = OpenImage(image);
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());
  // Nothing pressed yet: nothing to copy, and the error box says so.
  Key("Button_CopyLine", Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(Fake().errors.size(), 1u);
  EXPECT_EQ(Fake().errors[0], Utf8(ui::kNothingProbedMessage));

  const std::string header = BlockStatsHeader();
  for (const bool hex : {false, true}) {
    SCOPED_TRACE(hex ? "hexadecimal" : "decimal");
    W().CheckBox_H->setChecked(hex);
    ASSERT_NO_FATAL_FAILURE(Press(13, 9));
    const QString line = RenderProbeLine(path, 13, 9, hex);
    const QStringList cells = line.split(QLatin1Char('\t'));
    // The eight read-outs, the swatch, then the statistics in the CSV's columns.
    const QStringList columns = Utf8(header).split(QLatin1Char(','));
    ASSERT_EQ(cells.size(), 9 + columns.size()) << line.toStdString();

    // Position, colour and block as the main read-outs show them.
    const char* const same[][2] = {{"Insp_X", "Label_X"},     {"Insp_Y", "Label_Y"},
                                   {"Insp_R", "Label_R"},     {"Insp_G", "Label_G"},
                                   {"Insp_B", "Label_B"},     {"Insp_Mbx", "Label_Mbx"},
                                   {"Insp_Mby", "Label_Mby"}, {"Insp_Mbn", "Label_Mbn"}};
    for (const auto& [inspector, main] : same) EXPECT_EQ(InspText(inspector), Text(main));
    EXPECT_EQ(InspText("Insp_X"), QStringLiteral(" X:13"));
    EXPECT_EQ(InspText("Insp_Rect"), QStringLiteral(" x:8..15 y:8..15 (8x8)"));
    const std::uint32_t c = Rgb(image, 13, 9);
    const YCbCr ycc = RgbToYCbCr(static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF),
                                 static_cast<int>(c & 0xFF));
    const QString luma = hex ? QStringLiteral("%1").arg(ycc.y, 2, 16, QLatin1Char('0')).toUpper()
                             : QString::number(ycc.y);
    EXPECT_EQ(InspText("Insp_Luma"), QStringLiteral(" Y:") + luma);
    // Every figure of the table is the one corvale-render prints in its column.
    for (qsizetype i = 0; i < columns.size(); ++i) {
      const QString& column = columns[i];
      const auto* label = qobject_cast<QLabel*>(I().Control(("Stat_" + column).toStdString()));
      if (label == nullptr) continue;  // the block's place: MBx, MBy, MBn and the rectangle
      EXPECT_EQ(label->text(), cells[9 + i]) << column.toStdString();
    }
    EXPECT_EQ(InspText("Stat_Y_mean"), cells[9 + columns.indexOf(QStringLiteral("Y_mean"))]);

    // Ctrl+C and the button copy that line.
    QGuiApplication::clipboard()->clear();
    Key(ui::kMatrixChoiceControl, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), line);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(Control("Button_CopyLine"), Qt::LeftButton);
    EXPECT_EQ(Clipboard(), line);
  }
  EXPECT_EQ(Fake().errors.size(), 1u);
}

TEST_F(InspectorTest, KeysWalkTheProbeAndTheViewPansWhenItLeavesIt) {
  // A 300 x 200 image on a 400 x 300 screen: the view shows 200 x 100 of it.
  Fake().screen = {400, 300};
  const Bitmap image = NoiseBitmap(300, 200, 3);
  OpenImage(image);
  ASSERT_EQ(W().Image1->DeviceSize(), (Size{200, 100}));
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());
  ASSERT_NO_FATAL_FAILURE(Press(195, 50));
  // The choice holds an item in the middle, which its own arrow keys would change.
  Choice().setCurrentIndex(3);

  struct Step {
    const char* what;
    const char* focus;  // the inspector's control that has the focus
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int times;
    int x, y;    // where the probe is then
    int dx, dy;  // the pan
  };
  const Step steps[] = {
      {"right within the view", "Button_CopyLine", Qt::Key_Right, {}, 4, 199, 50, 0, 0},
      {"right out of the view: one jump that centres x", "Choice_Matrix", Qt::Key_Right, {}, 1,
       200, 50, -100, 0},
      {"a block left, still shown", "Choice_Matrix", Qt::Key_Left, Qt::ShiftModifier, 1, 192, 50,
       -100, 0},
      {"a pixel up", "Choice_Matrix", Qt::Key_Up, {}, 1, 192, 49, -100, 0},
      {"blocks down until it leaves", "Button_CopyBlock", Qt::Key_Down, Qt::ShiftModifier, 7, 192,
       105, -100, -55},
      {"a block right", "Button_Close", Qt::Key_Right, Qt::ShiftModifier, 1, 200, 105, -100, -55},
      {"Home: back to the pressed pixel", "Choice_Matrix", Qt::Key_Home, {}, 1, 195, 50, -100, 0},
      {"blocks left: a jump at 99, then the edge stops it", "Button_CopyLine", Qt::Key_Left,
       Qt::ShiftModifier, 30, 0, 50, 1, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    for (int i = 0; i < s.times; ++i) Key(s.focus, s.key, s.modifiers);
    EXPECT_EQ(Text("Label_X"), QStringLiteral(" X:%1").arg(s.x));
    EXPECT_EQ(Text("Label_Y"), QStringLiteral(" Y:%1").arg(s.y));
    EXPECT_EQ(InspText("Insp_X"), Text("Label_X"));
    EXPECT_EQ(InspText("Insp_Y"), Text("Label_Y"));
    const std::uint32_t c = Rgb(image, s.x, s.y);
    EXPECT_EQ(Text("Label_R"), QStringLiteral(" R:%1").arg(c >> 16));
    EXPECT_EQ(W().Edit_C->palette().color(QPalette::Base),
              QColor(static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF),
                     static_cast<int>(c & 0xFF)));
    EXPECT_EQ(State().dX, s.dx);
    EXPECT_EQ(State().dY, s.dy);
    // The view shows the panned image (grey left of it).
    EXPECT_EQ(Rgb(ViewPicture(), 0, 0), s.dx > 0 ? 0x808080u : Rgb(image, -s.dx, -s.dy));
  }
  // The choice kept its item through the arrows it had the focus for.
  EXPECT_EQ(Choice().currentIndex(), 3);
  // A tab still moves the focus between the inspector's controls.
  Control("Button_CopyLine")->setFocus();
  QTest::keyClick(Control("Button_CopyLine"), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Control("Button_CopyBlock"));
  EXPECT_TRUE(Fake().errors.empty());
}

TEST_F(InspectorTest, BlockCopyHoldsTheChosenValues) {
  // Red 16x + y, green 0x20, blue 0x3A + x; blocks of 2: the press at (2, 1) takes the last,
  // one-pixel-wide column.
  Paste(MakeBitmap(3, 2, [](int x, int y) {
    return static_cast<std::uint32_t>(((16 * x + y) << 16) | 0x2000 | (0x3A + x));
  }));
  W().Edit_Mbs->setText(QStringLiteral("2"));
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());
  ASSERT_NO_FATAL_FAILURE(Press(2, 1));
  struct Case {
    const char* channel;
    bool hex;
    bool by_key;
    const char* text;
  };
  const Case cases[] = {
      {"RGB", false, true, "32,32,60\n33,32,60\n"},
      {"R", false, false, "32\n33\n"},
      {"B", true, true, "3C\n3C\n"},
      {"RGB", true, false, "20,20,3C\n21,20,3C\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.channel) + (c.hex ? " hex" : "") + (c.by_key ? " Ctrl+B" : ""));
    Choice().setCurrentIndex(Choice().findText(QString::fromLatin1(c.channel)));
    W().CheckBox_H->setChecked(c.hex);
    QGuiApplication::clipboard()->clear();
    if (c.by_key) {
      Key("Button_Close", Qt::Key_B, Qt::ControlModifier);
    } else {
      QTest::mouseClick(Control("Button_CopyBlock"), Qt::LeftButton);
    }
    EXPECT_EQ(Clipboard(), QString::fromLatin1(c.text));
  }
  // Without blocks there is nothing to copy, and the error box says so.
  W().Edit_Mbs->setText(QStringLiteral("0"));
  ASSERT_NO_FATAL_FAILURE(Press(2, 1));
  Key("Button_Close", Qt::Key_B, Qt::ControlModifier);
  ASSERT_EQ(Fake().errors.size(), 1u);
  EXPECT_EQ(Fake().errors[0], Utf8(ui::kNoBlockProbedMessage));
}

TEST_F(InspectorTest, ScreenReadersGetTheReadoutsNamesAndFigures) {
  Paste(MakeBitmap(8, 8, [](int x, int y) { return static_cast<std::uint32_t>(x * 16 + y); }));
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());
  ASSERT_NO_FATAL_FAILURE(Press(3, 2));
  struct Row {
    QWidget* widget;
    const char* name;
    const char* shown;
  };
  const Row rows[] = {
      {W().Label_X, "水平現在位置", " X:3"},
      {W().Label_Mbn, "MB位置(全体)", " MBn:0"},
      {W().Label_P, "拡大縮小率", " 100%"},
      {Control("Insp_Y"), "垂直位置", " Y:2"},
      {Control("Stat_B_max"), "B max", "119"},  // blue x * 16 + y over the 8 x 8 block
      {Control("Button_CopyBlock"), "MB値をコピー", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row.widget);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(row.name));
    if (row.shown != nullptr) {
      // The label still shows its read-out, which is announced as the description.
      EXPECT_EQ(qobject_cast<QLabel*>(row.widget)->text(), QString::fromUtf8(row.shown));
      EXPECT_EQ(a->text(QAccessible::Description), QString::fromUtf8(row.shown));
    }
  }
  // Qt names a choice by its current item on Linux; elsewhere by the name it is given.
  EXPECT_EQ(Control(ui::kMatrixChoiceControl)->accessibleName(), QStringLiteral("MB値の成分"));
  // The main window's read-outs keep their tooltips.
  EXPECT_EQ(W().Label_X->toolTip(), QStringLiteral("水平現在位置"));
}

TEST_F(InspectorTest, ReferencePartShowsTheDifferenceFlipsWithTheSpaceBarAndStepsToBlocks) {
  // A, and B differing from it in blocks 1 and 5 of the 3 x 2 blocks of 8.
  const Bitmap a = NoiseBitmap(24, 16, 5);
  Bitmap b = a;
  b.Row(2)[3 * 9 + 1] ^= 0x11;    // green of (9, 2)
  b.Row(12)[3 * 20 + 2] ^= 0x40;  // red of (20, 12)
  const std::string a_path = OpenImage(a);
  const std::string b_path = dir_.File("reference.bmp");
  WriteBytes(b_path, EncodeBmp(b));
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());

  // Without B, the shown picture's choice goes back to A and the error box says why.
  ASSERT_NO_FATAL_FAILURE(Pick(ui::kShownChoiceControl, QStringLiteral("B")));
  ASSERT_EQ(Fake().errors.size(), 1u);
  EXPECT_EQ(qobject_cast<QComboBox*>(Control(ui::kShownChoiceControl))->currentIndex(), 0);
  Fake().errors.clear();

  QGuiApplication::clipboard()->setImage(ToImage(b));
  QTest::mouseClick(Control("Button_PasteRef"), Qt::LeftButton);
  EXPECT_EQ(InspText("Insp_RefName"), QStringLiteral(" Clipboard (24x16)"));

  // |A-B| x8 from the choices: the picture corvale-render draws from the two files.
  ASSERT_NO_FATAL_FAILURE(Pick(ui::kShownChoiceControl, QStringLiteral("|A-B|")));
  ASSERT_NO_FATAL_FAILURE(Pick(ui::kAmpChoiceControl, QStringLiteral("x8")));
  EXPECT_TRUE(CaptionEnds(" [|A-B| x8]")) << W().windowTitle().toStdString();
  const std::string rendered = dir_.File("diff.bmp");
  RunRender({QString::fromStdString(a_path), QString::fromStdString(rendered),
             QStringLiteral("--ref"), QString::fromStdString(b_path), QStringLiteral("--show"),
             QStringLiteral("diff:8")});
  EXPECT_EQ(ViewPicture(), DecodeFile(rendered, FormatCode::kBmp));

  // The space bar shows B while it is held, its repeats included, and clicks no button: the
  // focused one would drop B.
  auto* shown = qobject_cast<QComboBox*>(Control(ui::kShownChoiceControl));
  QWidget* focus = Control("Button_ClearRef");
  focus->setFocus();
  QTest::keyPress(focus, Qt::Key_Space);
  EXPECT_TRUE(CaptionEnds(" [B: Clipboard]")) << W().windowTitle().toStdString();
  EXPECT_EQ(shown->currentText(), QStringLiteral("B"));
  EXPECT_EQ(ViewPicture(), b);
  for (const QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
    QKeyEvent repeat(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(focus, &repeat);
  }
  EXPECT_TRUE(CaptionEnds(" [B: Clipboard]")) << W().windowTitle().toStdString();
  QTest::keyRelease(focus, Qt::Key_Space);
  EXPECT_TRUE(CaptionEnds(" [|A-B| x8]")) << W().windowTitle().toStdString();
  EXPECT_EQ(shown->currentText(), QStringLiteral("|A-B|"));
  EXPECT_TRUE(State().reference.loaded);
  // Held while the main window is activated: that window gets the release, so the inspector
  // counts the key as released when it loses the focus.
  QTest::keyPress(focus, Qt::Key_Space);
  EXPECT_TRUE(CaptionEnds(" [B: Clipboard]")) << W().windowTitle().toStdString();
  ASSERT_NO_FATAL_FAILURE(Activate(W()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return CaptionEnds(" [|A-B| x8]"); }))
      << W().windowTitle().toStdString();
  ASSERT_NO_FATAL_FAILURE(Activate(I()));

  // N and Shift+N step among the differing blocks: the block's top-left pixel is pressed.
  struct Step {
    Qt::KeyboardModifiers modifiers;
    const char* step;
    const char* x;
    const char* y;
  };
  const Step steps[] = {{{}, " 1 / 2", " X:8", " Y:0"},
                        {{}, " 2 / 2", " X:16", " Y:8"},
                        {Qt::ShiftModifier, " 1 / 2", " X:8", " Y:0"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.step);
    Key(ui::kShownChoiceControl, Qt::Key_N, s.modifiers);
    EXPECT_EQ(InspText("Insp_Step"), QString::fromLatin1(s.step));
    EXPECT_EQ(Text("Label_X"), QString::fromLatin1(s.x));
    EXPECT_EQ(Text("Label_Y"), QString::fromLatin1(s.y));
  }
  EXPECT_TRUE(Fake().errors.empty());

  // A threshold that is not a number: the error box names it.
  auto* threshold = qobject_cast<QLineEdit*>(Control(ui::kThresholdControl));
  threshold->setText(QStringLiteral("2..5"));
  QTest::mouseClick(Control("Button_NextDiff"), Qt::LeftButton);
  ASSERT_EQ(Fake().errors.size(), 1u);
  EXPECT_TRUE(Fake().errors[0].contains(QStringLiteral("'2..5'")))
      << Fake().errors[0].toStdString();
}

TEST_F(InspectorTest, ValuesToggleSavesTheViewCorvaleRenderDraws) {
  const std::string path = OpenImage(NoiseBitmap(5, 4, 9));
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());
  while (State().ratio < 2400) QTest::mouseClick(W().Button_P, Qt::LeftButton);
  auto* values = qobject_cast<QCheckBox*>(Control(ui::kValuesCheckControl));
  // A click on its box (a check box takes clicks on its box and caption only).
  const auto click = [values] {
    QTest::mouseClick(values, Qt::LeftButton, {}, QPoint(6, values->height() / 2));
  };
  W().CheckBox_S->setChecked(true);
  for (const bool hex : {false, true}) {
    SCOPED_TRACE(hex ? "hexadecimal" : "decimal");
    // The base of the values is the one the view is drawn with when the box is ticked.
    W().CheckBox_H->setChecked(hex);
    click();
    EXPECT_TRUE(State().values_shown);
    EXPECT_TRUE(values->isChecked());
    const std::string saved = dir_.File(hex ? "hex.bmp" : "dec.bmp");
    const std::string rendered = dir_.File(hex ? "hex_render.bmp" : "dec_render.bmp");
    Fake().save_names.push_back(QString::fromStdString(saved));
    W().FileSave1->trigger();
    QStringList arguments = {
        QString::fromStdString(path), QString::fromStdString(rendered),
        QStringLiteral("--zoom"),     QString::number(State().ratio),
        QStringLiteral("--pan"),      QStringLiteral("%1,%2").arg(State().dX).arg(State().dY),
        QStringLiteral("--values")};
    if (hex) arguments << QStringLiteral("--hex");
    RunRender(arguments);
    EXPECT_EQ(ReadBytes(saved), ReadBytes(rendered));
    // Unticked, the values go.
    click();
    EXPECT_FALSE(State().values_shown);
    EXPECT_FALSE(values->isChecked());
  }
  EXPECT_TRUE(Fake().errors.empty());
}

// A channel view in false colour, picked and ticked in the inspector, saved as the view and
// compared with corvale-render's --show ch:y --ramp; no B is needed.
TEST_F(InspectorTest, ChannelViewInFalseColourSavesTheViewCorvaleRenderDraws) {
  const std::string path = OpenImage(NoiseBitmap(40, 30, 4));
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());
  QTest::mouseClick(W().Button_P, Qt::LeftButton);
  ASSERT_NO_FATAL_FAILURE(Pick(ui::kShownChoiceControl, QStringLiteral("Y")));
  auto* ramp = qobject_cast<QCheckBox*>(Control(ui::kFalseColourControl));
  ASSERT_NE(ramp, nullptr);
  QTest::mouseClick(ramp, Qt::LeftButton, {}, QPoint(6, ramp->height() / 2));
  EXPECT_TRUE(ramp->isChecked());
  EXPECT_TRUE(State().false_colour);
  W().CheckBox_S->setChecked(true);
  const std::string saved = dir_.File("ramp.bmp"), rendered = dir_.File("ramp_render.bmp");
  Fake().save_names.push_back(QString::fromStdString(saved));
  W().FileSave1->trigger();
  RunRender({QString::fromStdString(path), QString::fromStdString(rendered), QStringLiteral("--zoom"),
             QString::number(State().ratio), QStringLiteral("--show"), QStringLiteral("ch:y"),
             QStringLiteral("--ramp")});
  EXPECT_EQ(ReadBytes(saved), ReadBytes(rendered));
  // The main read-outs keep the pixel's R, G and B: view (3, 3) at 110 % is pixel (2, 2).
  ASSERT_EQ(State().ratio, 110);
  ASSERT_NO_FATAL_FAILURE(Press(3, 3));
  EXPECT_EQ(W().Label_R->text(),
            QStringLiteral(" R:%1").arg(Rgb(NoiseBitmap(40, 30, 4), 2, 2) >> 16));
  EXPECT_TRUE(Fake().errors.empty());
}

// A block map, picked in the inspector with its figure and bounds, saved as the view and compared
// with corvale-render's --show map:F:LO:HI; a low bound above the high one is refused.
TEST_F(InspectorTest, BlockMapSavesTheViewCorvaleRenderDraws) {
  const std::string path = OpenImage(NoiseBitmap(40, 30, 6));
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());
  ASSERT_NO_FATAL_FAILURE(Pick(ui::kMapFigureChoice, QStringLiteral("Y_sd")));
  ASSERT_NO_FATAL_FAILURE(Pick(ui::kShownChoiceControl, QStringLiteral("MBマップ")));
  EXPECT_EQ(State().channel, ViewChannel::kMap);
  auto* low = qobject_cast<QLineEdit*>(Control(ui::kMapLowControl));
  auto* high = qobject_cast<QLineEdit*>(Control(ui::kMapHighControl));
  ASSERT_NE(low, nullptr);
  ASSERT_NE(high, nullptr);
  high->setText(QStringLiteral("20"));
  low->setText(QStringLiteral("60"));
  QTest::mouseClick(qobject_cast<QPushButton*>(Control("Button_MapRange")), Qt::LeftButton);
  ASSERT_EQ(Fake().errors.size(), 1u);
  EXPECT_TRUE(Fake().errors[0].contains(QStringLiteral("low bound is above"))) << Fake().errors[0].toStdString();
  Fake().errors.clear();
  low->setText(QStringLiteral("50.5"));
  high->setText(QStringLiteral("80"));
  QTest::mouseClick(qobject_cast<QPushButton*>(Control("Button_MapRange")), Qt::LeftButton);
  EXPECT_EQ(qobject_cast<QLabel*>(Control("Insp_MapRange"))->text(),
            QStringLiteral(" 50.500 - 80.000"));
  W().CheckBox_S->setChecked(true);
  const std::string saved = dir_.File("map.bmp"), rendered = dir_.File("map_render.bmp");
  Fake().save_names.push_back(QString::fromStdString(saved));
  W().FileSave1->trigger();
  RunRender({QString::fromStdString(path), QString::fromStdString(rendered),
             QStringLiteral("--show"), QStringLiteral("map:Y_sd:50.5:80")});
  EXPECT_EQ(ReadBytes(saved), ReadBytes(rendered));
  EXPECT_TRUE(Fake().errors.empty());
}

// A file of frames opened with the inspector's "開く" (its dialog lists files of frames): the
// planes page shows below the rest, Page Down and Page Up step the frames from either window,
// and the whole frame saved is corvale-render's --frame.
TEST_F(InspectorTest, FramesOpenedFromTheInspectorStepWithPageKeys) {
  const std::string path = dir_.File("clip.y4m");
  std::string bytes = "YUV4MPEG2 W8 H6 F25:1 C420jpeg\n";
  for (int f = 0; f < 3; ++f) {
    bytes += "FRAME\n";
    for (int i = 0; i < 8 * 6; ++i) bytes += static_cast<char>(40 + 30 * f + i);
    for (int i = 0; i < 2 * 4 * 3; ++i) bytes += static_cast<char>(100 + 5 * f + i);
  }
  WriteBytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());
  EXPECT_FALSE(Control("Insp_Planes")->isVisible());
  Fake().open_names.push_back(QString::fromStdString(path));
  QTest::mouseClick(qobject_cast<QPushButton*>(Control("Button_OpenPicture")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return W().windowTitle().endsWith(QStringLiteral(" [フレーム 0/3]")); }))
      << W().windowTitle().toStdString();
  EXPECT_EQ(Fake().frame_open_dialogs, 1);
  EXPECT_EQ(I().size(), QSize(ui::kInspectorClientWithPlanes.width,
                              ui::kInspectorClientWithPlanes.height));
  EXPECT_TRUE(Control("Insp_Planes")->isVisible());
  ASSERT_NO_FATAL_FAILURE(Activate(W()));
  QTest::keyClick(&W(), Qt::Key_PageDown);
  EXPECT_TRUE(W().windowTitle().endsWith(QStringLiteral(" [フレーム 1/3]")));
  ASSERT_NO_FATAL_FAILURE(Activate(I()));
  ASSERT_NO_FATAL_FAILURE(Key("Button_Close", Qt::Key_PageDown));
  EXPECT_TRUE(W().windowTitle().endsWith(QStringLiteral(" [フレーム 2/3]")));
  ASSERT_NO_FATAL_FAILURE(Key("Button_Close", Qt::Key_PageUp));
  EXPECT_EQ(InspText("Insp_Frame"), QStringLiteral(" 1 / 3"));
  ASSERT_NO_FATAL_FAILURE(Press(2, 1));
  EXPECT_TRUE(InspText("Insp_Planes").contains(QStringLiteral("y:")));
  const std::string saved = dir_.File("frame.bmp"), rendered = dir_.File("frame_render.bmp");
  Fake().save_names.push_back(QString::fromStdString(saved));
  W().FileSave1->trigger();
  RunRender({QString::fromStdString(path), QString::fromStdString(rendered),
             QStringLiteral("--frame"), QStringLiteral("1"), QStringLiteral("--whole")});
  EXPECT_EQ(ReadBytes(saved), ReadBytes(rendered));
  EXPECT_TRUE(Fake().errors.empty());
}

// A click on a check box or a pick in a choice while a save encodes is refused, and the control
// shows the viewer's state again at once, not the click's.
TEST_F(InspectorTest, ControlsClickedWhileASaveRunsShowTheStateAgain) {
  // Noise does not compress: the PNG encoder works long enough for the clicks below.
  Paste(NoiseBitmap(2400, 2000, 5));
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());
  auto* values = qobject_cast<QCheckBox*>(Control(ui::kValuesCheckControl));
  auto* shown = qobject_cast<QComboBox*>(Control(ui::kShownChoiceControl));
  ASSERT_NE(values, nullptr);
  ASSERT_NE(shown, nullptr);
  bool clicked = false;
  bool values_after = true;
  int shown_after = -1;
  // The wait cursor shows while the encoding runs, as the events go on being handled.
  auto* timer = new QTimer(&W());
  timer->setInterval(2);
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (QGuiApplication::overrideCursor() == nullptr) return;
    timer->stop();
    QTest::mouseClick(values, Qt::LeftButton, {}, QPoint(6, values->height() / 2));
    shown->setCurrentIndex(2);
    emit shown->activated(2);
    values_after = values->isChecked();
    shown_after = shown->currentIndex();
    clicked = true;
  });
  timer->start();
  Fake().save_names.push_back(QString::fromStdString(dir_.File("noise.png")));
  W().FileSave1->trigger();
  timer->stop();
  ASSERT_TRUE(clicked) << "the save ended before the clicks";
  EXPECT_FALSE(values_after);
  EXPECT_EQ(shown_after, 0);
  EXPECT_FALSE(State().values_shown);
  EXPECT_FALSE(values->isChecked());
  EXPECT_EQ(shown->currentIndex(), 0);
  EXPECT_TRUE(Fake().errors.empty());
}

// The JPEG page through its controls: it opens wider, shows the coded blocks under the press
// as corvale-render --jpeg-blocks lists them, sets the macroblock box from the MCU, copies the
// coefficients with its key, and the reference half makes B by JPEG coding.
TEST_F(InspectorTest, JpegPageShowsTheBlocksCorvaleRenderListsAndMakesB) {
  const std::string path = dir_.File("a.jpg");
  WriteBytes(path, EncodeJpegReference(NoiseBitmap(64, 48, 3), 60, JpegSampling::k420));
  Open(path);
  ASSERT_NO_FATAL_FAILURE(OpenWithKey());
  auto* page = qobject_cast<QCheckBox*>(Control(ui::kJpegCheckControl));
  ASSERT_TRUE(page->isEnabled());
  EXPECT_FALSE(Control("Jpeg_Facts")->isVisible());
  QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(6, page->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Control("Jpeg_Facts")->isVisible(); }));
  EXPECT_TRUE(page->isChecked());
  EXPECT_EQ(I().size(), QSize(ui::kInspectorClientWithJpeg.width,
                              ui::kInspectorClientWithJpeg.height));
  ASSERT_NO_FATAL_FAILURE(Press(37, 21));

  // The rows of corvale-render's list for the blocks under (37, 21): Y (4,2), Cb and Cr (2,1).
  const std::string csv = dir_.File("blocks.csv");
  RunRender({QString::fromStdString(path), QStringLiteral("--jpeg-blocks"),
             QString::fromStdString(csv)});
  const QStringList rows = QString::fromUtf8(ReadBytes(csv)).split(QLatin1Char('\n'));
  const char* names[] = {"Y", "Cb", "Cr"};
  for (int comp = 0; comp < 3; ++comp) {
    SCOPED_TRACE(names[comp]);
    const int bx = comp == 0 ? 4 : 2, by = comp == 0 ? 2 : 1;
    const QString key = QStringLiteral("%1,%2,%3,").arg(comp).arg(bx).arg(by);
    QStringList fields;
    for (const QString& row : rows) {
      if (row.startsWith(key)) fields = row.split(QLatin1Char(','));
    }
    ASSERT_EQ(fields.size(), 7 + 64);
    EXPECT_EQ(InspText("Jpeg_Head" + std::to_string(comp)),
              QStringLiteral(" %1 (%2,%3) nnz:%4 last:%5 bits:%6")
                  .arg(QLatin1String(names[comp]))
                  .arg(bx)
                  .arg(by)
                  .arg(fields[4], fields[5], fields[6]));
    EXPECT_EQ(InspText("Jpeg_Coef" + std::to_string(comp)).simplified().split(QLatin1Char(' ')),
              fields.mid(7));
  }

  // MB=MCU: the macroblock box says 16 (the MCU of 4:2:0), and the read-outs use it.
  QTest::mouseClick(Control(ui::kJpegMcuButton), Qt::LeftButton);
  EXPECT_EQ(W().Edit_Mbs->text(), QStringLiteral("16"));
  EXPECT_EQ(W().Label_Mbx->text(), QStringLiteral(" MBx:2"));
  // Ctrl+J copies the coefficients, component by component.
  Key("Button_CopyCoef", Qt::Key_J, Qt::ControlModifier);
  EXPECT_TRUE(Clipboard().startsWith(QStringLiteral("Y\t4\t2\n"))) << Clipboard().toStdString();
  EXPECT_EQ(Clipboard().count(QLatin1Char('\n')), 27);

  // B from A at quality 40, 4:4:4.
  qobject_cast<QLineEdit*>(Control(ui::kRefQualityControl))->setText(QStringLiteral("40"));
  ASSERT_NO_FATAL_FAILURE(Pick(ui::kRefSamplingChoice, QStringLiteral("4:4:4")));
  QTest::mouseClick(Control("Button_JpegRef"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return State().reference.loaded; }));
  EXPECT_EQ(InspText("Insp_RefName"), QStringLiteral(" JPEG q40 444 (64x48)"));
  EXPECT_TRUE(Fake().errors.empty());

  // Closed again, the page hides and the window is as before.
  QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(6, page->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Control("Jpeg_Facts")->isVisible(); }));
  EXPECT_EQ(I().size(), QSize(ui::kInspectorClient.width, ui::kInspectorClient.height));
}

}  // namespace
}  // namespace corvale::test
