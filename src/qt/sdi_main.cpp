#include "qt/sdi_main.hpp"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"
#include "core/codec/formats.hpp"
#include "core/app/ui_layout.hpp"
#include "qt/about.hpp"
#include "qt/busy.hpp"
#include "qt/controls.hpp"
#include "qt/icons.hpp"

namespace corvale::qt {

TSDIAppForm* SDIAppForm = nullptr;

namespace {

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The colour value of the read-outs (red in the low byte) as a Qt colour.
QColor FromColorValue(std::uint32_t value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

void SetBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, colour);
    palette.setColor(group, QPalette::Window, colour);
  }
  widget->setPalette(palette);
}

// The first local file among dropped URLs: the one a drop opens.
std::optional<QString> DroppedFile(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return std::nullopt;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) return url.toLocalFile();
  }
  return std::nullopt;
}

}  // namespace

template <typename Widget>
Widget* TSDIAppForm::ControlNamed(std::string_view name) const {
  return static_cast<Widget*>(controls_.at(name));
}

// The platform's side of the commands for this window: dialogs and boxes through `Platform`,
// the controls' settings, the clipboard, the wait cursor, and the drawing of the snapshot.
class TSDIAppForm::WindowFrontEnd : public FrontEnd {
 public:
  explicit WindowFrontEnd(TSDIAppForm& form) : form_(form) {}

  ControlSettings Controls() override {
    ControlSettings settings;
    settings.macroblock_text =
        form_.ControlNamed<QLineEdit>(ui::kMacroblockControl)->text().toStdString();
    for (const ui::CheckSetting& entry : ui::kCheckSettings) {
      settings.*entry.setting = form_.ControlNamed<QCheckBox>(entry.control)->isChecked();
    }
    for (const ui::ChoiceSetting& entry : ui::kInspectorChoiceSettings) {
      settings.*entry.setting = form_.Inspector->ChoiceIndex(entry.control);
    }
    for (const ui::EditSetting& entry : ui::kInspectorEditSettings) {
      settings.*entry.setting = form_.Inspector->EditText(entry.control);
    }
    return settings;
  }
  Size ScreenSize() override { return form_.platform_->ScreenSize(&form_); }
  double ScreenScale() override { return form_.platform_->ScreenScale(&form_); }
  std::optional<std::string> ChooseOpenFile(OpenList list) override {
    return FileName(
        form_.platform_->OpenFileName(&form_, list == OpenList::kPicturesAndFrames));
  }
  std::optional<std::string> ChooseSaveFile() override {
    return FileName(form_.platform_->SaveFileName(&form_));
  }
  void Confirm(std::string_view text) override { form_.platform_->Confirm(Utf8(text)); }
  void ShowError(std::string_view message) override {
    form_.platform_->ShowError(&form_, Utf8(message));
  }
  Bitmap ClipboardGet() override {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    QImage image;
    if (mime != nullptr && mime->hasImage()) image = qvariant_cast<QImage>(mime->imageData());
    return ToBitmap(image);
  }
  void ClipboardPut(const Bitmap& bitmap) override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (bitmap.Empty()) {
      clipboard->clear();
    } else {
      clipboard->setImage(ToQImage(bitmap));
    }
  }
  void ClipboardPutText(std::string_view text) override {
    QGuiApplication::clipboard()->setText(Utf8(text));
  }
  void RunBusy(Progress& progress, const std::function<void()>& work) override {
    RunWithProgress(&form_, progress, work);
  }
  // A focused line edit takes the edit keys itself, so the actions arrive here only when no
  // edit box has the focus, and then do nothing.
  void EditText(TextEdit edit) override {
    auto* focused = qobject_cast<QLineEdit*>(form_.focusWidget());
    if (focused == nullptr) return;
    switch (edit) {
      case TextEdit::kCut:
        focused->cut();
        break;
      case TextEdit::kCopy:
        focused->copy();
        break;
      case TextEdit::kPaste:
        focused->paste();
        break;
    }
  }
  void ShowAbout(const AboutTexts& texts) override {
    if (AboutBox == nullptr) return;
    AboutBox->ProductName->setText(Utf8(texts.product_name));
    AboutBox->Version->setText(Utf8(texts.version));
    AboutBox->Copyright->setText(Utf8(texts.copyright));
    AboutBox->Comments->setText(Utf8(texts.comments));
    AboutBox->exec();
  }
  void Close() override { form_.close(); }
  void Present(const Snapshot& state, const Changes& changes) override {
    form_.setWindowTitle(Utf8(state.caption));
    for (const ui::ShownText& entry : ui::kShownTexts) {
      auto* label = form_.ControlNamed<QLabel>(entry.control);
      const QString text = Utf8(entry.text(state));
      label->setText(text);
      // A screen reader announces the read-out's name and, as its description, its figure.
      label->setAccessibleDescription(text);
    }
    SetBackground(form_.ControlNamed<QWidget>(ui::kSwatchControl),
                  FromColorValue(state.readouts.swatch));
    form_.Image1->SetDeviceSize(state.view_size);
    if (changes.picture) form_.Image1->SetPicture(state.picture);
    if (changes.window && state.window_size) form_.ResizeOuter(*state.window_size);
    if (changes.macroblock_text) {
      form_.ControlNamed<QLineEdit>(ui::kMacroblockControl)
          ->setText(Utf8(*changes.macroblock_text));
    }
    form_.Inspector->Present(state);
  }

 private:
  // A chosen name in the file system's encoding, as the core opens files.
  static std::optional<std::string> FileName(const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    return QFile::encodeName(*name).toStdString();
  }

  TSDIAppForm& form_;
};

TSDIAppForm::TSDIAppForm(std::unique_ptr<Platform> platform, QWidget* parent)
    : QMainWindow(parent),
      platform_(std::move(platform)),
      front_end_(std::make_unique<WindowFrontEnd>(*this)),
      controller_(std::make_unique<Controller>(*front_end_, std::string(ui::BuildTag()))) {
  setObjectName(QStringLiteral("SDIAppForm"));
  setWindowIcon(ProgramIcon());
  setFont(UiFont(13));
  // Dark text on the light face colour, whatever the desktop's theme.
  QPalette face = palette();
  face.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
  face.setColor(QPalette::Button, QColor(0xF0, 0xF0, 0xF0));
  face.setColor(QPalette::Base, Qt::white);
  for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
    face.setColor(QPalette::Active, role, Qt::black);
    face.setColor(QPalette::Inactive, role, Qt::black);
  }
  setPalette(face);
  setAcceptDrops(true);

  BuildActions();
  BuildMenus();
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(client);

  // The splitter lies under the view: nothing is aligned beside it, so it resizes nothing.
  Splitter1 = new QFrame(client);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setCursor(Qt::SplitHCursor);
  Image1 = new ViewWidget(client);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->move(ui::kViewLeft, ui::kViewTop);
  // Any button presses and releases; the view's coordinates are all that count.
  connect(Image1, &ViewWidget::pressed, this,
          [this](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
            controller_->Image1MouseDown(x, y);
          });
  connect(Image1, &ViewWidget::released, this,
          [this](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
            controller_->Image1MouseUp(x, y);
          });
  connect(Image1, &ViewWidget::wheeled, this,
          [this](int notches, int x, int y) { controller_->Image1MouseWheel(x, y, notches); });
  BuildToolBars(client);

  Inspector = new TInspectorForm(
      this, [this](std::string_view action) { controller_->Execute(action); },
      [this] { controller_->Execute("CloseInspector"); });
  // The key works wherever the focus is in this window; the inspector has its own.
  InspectorKey =
      new QShortcut(QKeySequence(Utf8(ui::kInspectorShortcut), QKeySequence::PortableText), this,
                    [this] { controller_->Execute("ToggleInspector"); });
  InspectorKey->setObjectName(QStringLiteral("InspectorKey"));
  for (const ui::InspectorKey& key : ui::kMainWindowKeys) {
    auto* shortcut =
        new QShortcut(QKeySequence(Utf8(key.key), QKeySequence::PortableText), this,
                      [this, action = key.action] { controller_->Execute(action); });
    shortcut->setObjectName(Utf8(key.action));
  }

  controller_->PresentAll();
  resize(ui::kStartClientWidth, ui::kStartClientHeight + menuBar()->sizeHint().height());
  move(ui::kStartLeft, ui::kStartTop);
  LayOutClient();
  Button_Ci->setFocus();
}

TSDIAppForm::~TSDIAppForm() {
  if (SDIAppForm == this) SDIAppForm = nullptr;
}

void TSDIAppForm::BuildActions() {
  std::map<std::string_view, QAction*> actions;
  for (const ui::ActionEntry& entry : ui::kActions) {
    auto* action = new QAction(Utf8(entry.caption), this);
    action->setObjectName(Utf8(entry.name));
    // The hint is "short|long": the short part is the tooltip; the long part would go to a
    // status line, which the window does not have.
    const QStringList parts = Utf8(entry.hint).split(QLatin1Char('|'));
    if (!parts.constFirst().isEmpty()) action->setToolTip(parts.constFirst());
    if (parts.size() > 1) action->setStatusTip(parts.at(1));
    if (!entry.shortcut.empty()) {
      action->setShortcut(QKeySequence(Utf8(entry.shortcut), QKeySequence::PortableText));
      addAction(action);  // the shortcut works wherever the focus is in the window
    }
    connect(action, &QAction::triggered, this,
            [this, name = entry.name] { controller_->Execute(name); });
    actions[entry.name] = action;
  }
  FileNew1 = actions.at("FileNew1");
  FileOpen1 = actions.at("FileOpen1");
  FileSave1 = actions.at("FileSave1");
  FileSaveAs1 = actions.at("FileSaveAs1");
  FileExit1 = actions.at("FileExit1");
  EditCut1 = actions.at("EditCut1");
  EditCopy1 = actions.at("EditCopy1");
  EditPaste1 = actions.at("EditPaste1");
  HelpAbout1 = actions.at("HelpAbout1");
  Clipin = actions.at("Clipin");
  Clipout = actions.at("Clipout");
  ImgInc = actions.at("ImgInc");
  ImgDec = actions.at("ImgDec");
  Fit = actions.at("Fit");
  FileOpen1->setIcon(OpenIcon());
  FileSave1->setIcon(SaveIcon());
}

void TSDIAppForm::BuildMenus() {
  for (const ui::MenuEntry& entry : ui::kMenus) {
    QMenu* menu = menuBar()->addMenu(Utf8(entry.caption));
    menu->setObjectName(Utf8(entry.name));
    menu->menuAction()->setStatusTip(Utf8(entry.hint));
    for (const std::string_view item : entry.items) {
      if (item == "-") {
        menu->addSeparator()->setObjectName(QStringLiteral("N1"));
      } else {
        menu->addAction(findChild<QAction*>(Utf8(item), Qt::FindDirectChildrenOnly));
      }
    }
    (entry.name == "File1" ? File1 : Help1) = menu;
  }
}

void TSDIAppForm::BuildToolBars(QWidget* client) {
  const QFont readout_font = UiFont(13);
  ToolBar1 = new QFrame(client);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar2 = new QFrame(client);
  ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
  // The two bars read as one band across the window: a raised (light) edge along the top of
  // the first and a line along the bottom of the second, drawn in eventFilter, with no side
  // edges that would step where the bars meet.
  ToolBar1->installEventFilter(this);
  ToolBar2->installEventFilter(this);

  // Buttons trigger their action, as the menu items and keys do.
  const ControlHooks hooks{
      [this](std::string_view action) {
        findChild<QAction*>(Utf8(action), Qt::FindDirectChildrenOnly)->trigger();
      },
      [this](std::string_view action) {
        return findChild<QAction*>(Utf8(action), Qt::FindDirectChildrenOnly);
      }};
  for (const ui::ControlEntry& entry : ui::kControls) {
    controls_[entry.name] = MakeControl(entry, entry.bar == 1 ? ToolBar1 : ToolBar2, hooks);
  }
  // Screen readers name each read-out by its hint; the visible text stays as it is.
  for (const ui::ShownText& entry : ui::kShownTexts) {
    controls_.at(entry.control)->setAccessibleName(Utf8(ui::Control(entry.control).hint));
  }
  auto get = [this](auto*& member, std::string_view name) {
    member = static_cast<std::remove_reference_t<decltype(member)>>(controls_.at(name));
  };
  get(ToolButton1, "ToolButton1");
  get(ToolButton2, "ToolButton2");
  get(Button_Ci, "Button_Ci");
  get(Button_Co, "Button_Co");
  get(Label_W, "Label_W");
  get(Label_H, "Label_H");
  get(CheckBox_S, "CheckBox_S");
  get(Label_Mbs, "Label_Mbs");
  get(Edit_Mbs, "Edit_Mbs");
  get(CheckBox_D, "CheckBox_D");
  get(Edit_S1, "Edit_S1");
  get(Button_P, "Button_P");
  get(Button_M, "Button_M");
  get(Button_F, "Button_F");
  get(Label_P, "Label_P");
  get(Label_X, "Label_X");
  get(Label_Y, "Label_Y");
  get(Edit_S2, "Edit_S2");
  get(CheckBox_H, "CheckBox_H");
  get(Label_R, "Label_R");
  get(Label_G, "Label_G");
  get(Label_B, "Label_B");
  get(Edit_C, "Edit_C");
  get(Label_Mbx, "Label_Mbx");
  get(Label_Mby, "Label_Mby");
  get(Label_Mbn, "Label_Mbn");

  // The looks of the edit boxes that are not for typing.
  Edit_Mbs->setFont(readout_font);
  // "Fit" is the one word on a 20-pixel button: two pixels smaller, it keeps clear of the
  // button's frame.
  QFont fit_font = Button_F->font();
  fit_font.setPixelSize(11);
  Button_F->setFont(fit_font);
  // The spacer shows the bar beneath it (the face colour and the bar's edge line) rather than
  // covering the edge with a patch of its own.
  Edit_S1->setFrame(false);
  SetBackground(Edit_S1, Qt::transparent);
  // The separator is a flat dark bar, not a rounded box that looks like a scroll-bar handle.
  Edit_S2->setFrame(false);
  Edit_S2->setEnabled(false);
  SetBackground(Edit_S2, QColor(0x64, 0x64, 0x64));
  QPalette separator = Edit_S2->palette();
  separator.setColor(QPalette::Disabled, QPalette::Text, QColor(0x64, 0x64, 0x64));
  Edit_S2->setPalette(separator);
  SetBackground(Edit_C, Qt::white);
  for (QLineEdit* edit : {Edit_Mbs, Edit_C, Edit_S1, Edit_S2}) edit->installEventFilter(this);

  for (std::size_t i = 0; i + 1 < std::size(ui::kTabOrder); ++i) {
    setTabOrder(controls_.at(ui::kTabOrder[i]), controls_.at(ui::kTabOrder[i + 1]));
  }
}

void TSDIAppForm::LayOutClient() {
  const QWidget* client = centralWidget();
  if (client == nullptr || ToolBar1 == nullptr) return;
  ToolBar1->setGeometry(0, 0, client->width(), ui::kBarHeight);
  ToolBar2->setGeometry(0, ui::kBarHeight, client->width(), ui::kBarHeight);
  Splitter1->setGeometry(0, ui::kSplitterTop, 3, std::max(0, client->height() - ui::kSplitterTop));
}

void TSDIAppForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  LayOutClient();
}

void TSDIAppForm::ResizeOuter(Size outer) {
  // The viewer sizes the window in device pixels, frame included; the frame is whatever the
  // window system reports around the client geometry (nothing before the window is shown).
  const qreal dpr = devicePixelRatioF();
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize logical(static_cast<int>(std::ceil(outer.width / dpr - 1e-9)),
                      static_cast<int>(std::ceil(outer.height / dpr - 1e-9)));
  resize((logical - frame).expandedTo(QSize(1, 1)));

  // A window that now reaches past the right or bottom edge of the screen's available area
  // moves back onto it, as far as it fits there; otherwise it stays where it is.
  const QRect area = platform_->AvailableGeometry(this);
  const ScreenPoint at{pos().x(), pos().y()};
  const ScreenPoint to = KeepOnScreen(at, {logical.width(), logical.height()},
                                      {area.left(), area.top(), area.width(), area.height()});
  if (to != at) move(to.x, to.y);
}

Outcome TSDIAppForm::OpenFile(const QString& name) {
  return controller_->OpenFile(QFile::encodeName(name).toStdString());
}

void TSDIAppForm::closeEvent(QCloseEvent* event) {
  // The window stays while work runs on its image; Cancel ends the work first.
  if (controller_->Busy()) {
    event->ignore();
    return;
  }
  // The inspector goes with the window, so that the program ends with it.
  Inspector->hide();
  QMainWindow::closeEvent(event);
}

void TSDIAppForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!controller_->Busy() && DroppedFile(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TSDIAppForm::dragMoveEvent(QDragMoveEvent* event) {
  if (!controller_->Busy() && DroppedFile(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TSDIAppForm::dropEvent(QDropEvent* event) {
  const std::optional<QString> file = DroppedFile(event->mimeData());
  if (controller_->Busy() || !file) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Opened once the drop is over, so that the program the file came from is not kept waiting.
  QTimer::singleShot(0, this, [this, name = *file] { OpenFile(name); });
}

bool TSDIAppForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && (watched == ToolBar1 || watched == ToolBar2)) {
    auto* bar = static_cast<QWidget*>(watched);
    QPainter painter(bar);
    const int last = bar->width() - 1;
    if (bar == ToolBar1) {
      painter.setPen(Qt::white);
      painter.drawLine(0, 0, last, 0);
    } else {
      painter.setPen(QColor(0xA0, 0xA0, 0xA0));
      painter.drawLine(0, bar->height() - 1, last, bar->height() - 1);
    }
    return true;
  }
  // The edit boxes would take a dropped file's name as text: a file dropped on them opens as
  // anywhere else on the window.
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!DroppedFile(drop->mimeData())) break;
      if (event->type() == QEvent::Drop) {
        dropEvent(drop);
      } else {
        dragMoveEvent(static_cast<QDragMoveEvent*>(event));
      }
      return true;
    }
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace corvale::qt
