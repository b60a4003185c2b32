#include "qt/sdi_main.hpp"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <cmath>
#include <exception>
#include <string_view>
#include <utility>

#include "core/formats.hpp"
#include "qt/about.hpp"
#include "qt/icons.hpp"

namespace corvale::qt {

TSDIAppForm* SDIAppForm = nullptr;

namespace {

// Tool-bar geometry in logical pixels: every control is 26 high at the top of its bar.
constexpr int kBarHeight = 26;
constexpr int kViewLeft = 1;
constexpr int kViewTop = 53;
constexpr int kSplitterTop = 52;
// The client area below the menu before the first sizing, and the window's place.
constexpr int kStartClientWidth = 734;
constexpr int kStartClientHeight = 262;
constexpr int kStartLeft = 197;
constexpr int kStartTop = 111;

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

}  // namespace

TSDIAppForm::TSDIAppForm(std::unique_ptr<Platform> platform, QWidget* parent)
    : QMainWindow(parent), platform_(std::move(platform)), viewer_(OsTag()) {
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
  Image1->move(kViewLeft, kViewTop);
  Image1->SetDeviceSize(viewer_.view_size);
  connect(Image1, &ViewWidget::pressed, this, &TSDIAppForm::Image1MouseDown);
  connect(Image1, &ViewWidget::released, this, &TSDIAppForm::Image1MouseUp);
  BuildToolBars(client);

  setWindowTitle(QString::fromStdString(viewer_.caption));
  resize(kStartClientWidth, kStartClientHeight + menuBar()->sizeHint().height());
  move(kStartLeft, kStartTop);
  LayOutClient();
  Button_Ci->setFocus();
}

TSDIAppForm::~TSDIAppForm() {
  if (SDIAppForm == this) SDIAppForm = nullptr;
}

void TSDIAppForm::BuildActions() {
  // `hint` is "short|long": the short part is the tooltip; the long part would go to a status
  // line, which the window does not have.
  auto make = [this](const char* name, const char* text, const char* hint,
                     const QKeySequence& key = {}) {
    auto* action = new QAction(QString::fromUtf8(text), this);
    action->setObjectName(QString::fromLatin1(name));
    const QStringList parts = QString::fromUtf8(hint).split(QLatin1Char('|'));
    if (!parts.constFirst().isEmpty()) action->setToolTip(parts.constFirst());
    if (parts.size() > 1) action->setStatusTip(parts.at(1));
    if (!key.isEmpty()) {
      action->setShortcut(key);
      addAction(action);  // the shortcut works wherever the focus is in the window
    }
    return action;
  };
  FileNew1 = make("FileNew1", "新規作成(&N)", "新規|新規ファイルの作成",
                  QKeySequence(Qt::CTRL | Qt::Key_N));
  FileOpen1 =
      make("FileOpen1", "開く(&O)", "開く|ファイルを開く", QKeySequence(Qt::CTRL | Qt::Key_O));
  FileSave1 = make("FileSave1", "保存(&S)", "保存|現在のファイルを保存",
                   QKeySequence(Qt::CTRL | Qt::Key_S));
  FileSaveAs1 = make("FileSaveAs1", "名前を付けて保存(&A)...",
                     "名前を付けて保存|現在のファイルをほかの名前で保存");
  FileExit1 = make("FileExit1", "終了(&X)", "終了|アプリケーションの終了");
  EditCut1 = make("EditCut1", "切り取り(&T)", "切り取り|選択部分を切り取り，クリップボードに送る",
                  QKeySequence(Qt::CTRL | Qt::Key_X));
  EditCopy1 = make("EditCopy1", "コピー(&C)", "コピー|選択範囲をクリップボードにコピー",
                   QKeySequence(Qt::CTRL | Qt::Key_C));
  EditPaste1 = make("EditPaste1", "貼り付け(&P)", "貼り付け|クリップボードの内容を貼り付ける",
                    QKeySequence(Qt::CTRL | Qt::Key_V));
  HelpAbout1 = make("HelpAbout1", "バージョン情報(&A)...",
                    "バージョン情報|プログラム情報，バージョン番号，著作権の表示");
  Clipin = make("Clipin", "Clipin", "");
  Clipout = make("Clipout", "Clipout", "");
  ImgInc = make("ImgInc", "ImgInc", "");
  ImgDec = make("ImgDec", "ImgDec", "");
  Fit = make("Fit", "Fit", "");
  FileOpen1->setIcon(OpenIcon());
  FileSave1->setIcon(SaveIcon());

  connect(FileOpen1, &QAction::triggered, this, &TSDIAppForm::FileOpen1Execute);
  connect(FileSave1, &QAction::triggered, this, &TSDIAppForm::FileSave1Execute);
  connect(FileSaveAs1, &QAction::triggered, this, &TSDIAppForm::FileSave1Execute);
  connect(FileExit1, &QAction::triggered, this, &TSDIAppForm::FileExit1Execute);
  connect(HelpAbout1, &QAction::triggered, this, &TSDIAppForm::HelpAbout1Execute);
  connect(Clipin, &QAction::triggered, this, &TSDIAppForm::ClipinExecute);
  connect(Clipout, &QAction::triggered, this, &TSDIAppForm::ClipoutExecute);
  connect(ImgInc, &QAction::triggered, this, &TSDIAppForm::ImgIncExecute);
  connect(ImgDec, &QAction::triggered, this, &TSDIAppForm::ImgDecExecute);
  connect(Fit, &QAction::triggered, this, &TSDIAppForm::FitExecute);

  // The text-editing actions work on the focused edit box only, never on the picture. A
  // focused line edit takes these keys itself, so they arrive here only when no edit box has
  // the focus, and then do nothing.
  auto focused_edit = [this] { return qobject_cast<QLineEdit*>(focusWidget()); };
  connect(EditCut1, &QAction::triggered, this, [focused_edit] {
    if (QLineEdit* edit = focused_edit()) edit->cut();
  });
  connect(EditCopy1, &QAction::triggered, this, [focused_edit] {
    if (QLineEdit* edit = focused_edit()) edit->copy();
  });
  connect(EditPaste1, &QAction::triggered, this, [focused_edit] {
    if (QLineEdit* edit = focused_edit()) edit->paste();
  });
}

void TSDIAppForm::BuildMenus() {
  File1 = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
  File1->setObjectName(QStringLiteral("File1"));
  File1->menuAction()->setStatusTip(QStringLiteral("ファイル関連のコマンド"));
  File1->addAction(FileOpen1);
  File1->addAction(FileSave1);
  File1->addSeparator()->setObjectName(QStringLiteral("N1"));
  File1->addAction(FileExit1);
  Help1 = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
  Help1->setObjectName(QStringLiteral("Help1"));
  Help1->menuAction()->setStatusTip(QStringLiteral("ヘルプトピック"));
  Help1->addAction(HelpAbout1);
}

void TSDIAppForm::BuildToolBars(QWidget* client) {
  const QFont readout_font = UiFont(13);
  auto place = [](QWidget* widget, const char* name, int left, int width) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, 0, width, kBarHeight);
  };
  auto label = [&](QWidget* bar, const char* name, int left, int width, const char* text,
                   const char* tip) {
    auto* l = new QLabel(QString::fromUtf8(text), bar);
    place(l, name, left, width);
    l->setFont(readout_font);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (*tip != '\0') l->setToolTip(QString::fromUtf8(tip));
    return l;
  };
  auto button = [&](QWidget* bar, const char* name, int left, int width, const QString& text,
                    const char* tip, QAction* action) {
    auto* b = new QPushButton(text, bar);
    place(b, name, left, width);
    b->setToolTip(QString::fromUtf8(tip));
    connect(b, &QPushButton::clicked, action, &QAction::trigger);
    return b;
  };
  auto check = [&](QWidget* bar, const char* name, int left, int width, const char* text,
                   const char* tip, bool caption_left) {
    auto* c = new QCheckBox(QString::fromUtf8(text), bar);
    place(c, name, left, width);
    c->setToolTip(QString::fromUtf8(tip));
    if (caption_left) c->setLayoutDirection(Qt::RightToLeft);
    return c;
  };
  auto edit = [&](QWidget* bar, const char* name, int left, int width, const char* text) {
    auto* e = new QLineEdit(QString::fromUtf8(text), bar);
    place(e, name, left, width);
    return e;
  };
  auto tool = [&](QWidget* bar, const char* name, int left, QAction* action) {
    auto* t = new QToolButton(bar);
    place(t, name, left, 23);
    t->setDefaultAction(action);
    t->setAutoRaise(true);
    t->setFocusPolicy(Qt::NoFocus);
    t->setIconSize(QSize(16, 16));
    return t;
  };

  ToolBar1 = new QFrame(client);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  ToolBar1->setLineWidth(1);
  ToolButton1 = tool(ToolBar1, "ToolButton1", 5, FileOpen1);
  ToolButton2 = tool(ToolBar1, "ToolButton2", 28, FileSave1);
  Button_Ci = button(ToolBar1, "Button_Ci", 51, 40, Clipin->text(), "ｸﾘｯﾌﾟﾎﾞｰﾄﾞから取得", Clipin);
  Button_Co = button(ToolBar1, "Button_Co", 91, 52, Clipout->text(), "ｸﾘｯﾌﾟﾎﾞｰﾄﾞへ転送", Clipout);
  Label_W = label(ToolBar1, "Label_W", 143, 70, " W:", "画像幅");
  Label_H = label(ToolBar1, "Label_H", 213, 70, " H:", "画像高");
  CheckBox_S =
      check(ToolBar1, "CheckBox_S", 283, 140, " 表示部保存/出力", "保存/出力の範囲切替", true);
  Label_Mbs = label(ToolBar1, "Label_Mbs", 423, 0, " MBsize", "");
  Label_Mbs->resize(Label_Mbs->sizeHint().width(), kBarHeight);
  Edit_Mbs = edit(ToolBar1, "Edit_Mbs", 477, 40, "8");
  Edit_Mbs->setFont(readout_font);
  Edit_Mbs->setToolTip(QStringLiteral("MBサイズ設定"));
  CheckBox_D = check(ToolBar1, "CheckBox_D", 517, 93, " MB枠表示", "枠表示ON/OFF切替", true);
  Edit_S1 = edit(ToolBar1, "Edit_S1", 610, 10, "");
  Edit_S1->setFrame(false);
  SetBackground(Edit_S1, QColor(0xF0, 0xF0, 0xF0));

  ToolBar2 = new QFrame(client);
  ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
  ToolBar2->setStyleSheet(QStringLiteral("#ToolBar2 { border-bottom: 1px solid #A0A0A0; }"));
  Button_P = button(ToolBar2, "Button_P", 0, 20, QStringLiteral("＋"), "拡大", ImgInc);
  Button_M = button(ToolBar2, "Button_M", 20, 20, QStringLiteral("－"), "縮小", ImgDec);
  Button_F = button(ToolBar2, "Button_F", 40, 20, Fit->text(), "原サイズ", Fit);
  Label_P = label(ToolBar2, "Label_P", 60, 60, " 100%", "拡大縮小率");
  Label_X = label(ToolBar2, "Label_X", 120, 60, " X:", "水平現在位置");
  Label_Y = label(ToolBar2, "Label_Y", 180, 60, " Y:", "垂直現在位置");
  Edit_S2 = edit(ToolBar2, "Edit_S2", 240, 5, "Edit_S2");
  Edit_S2->setEnabled(false);
  SetBackground(Edit_S2, QColor(0x64, 0x64, 0x64));
  CheckBox_H = check(ToolBar2, "CheckBox_H", 245, 50, "Hex", "10進/16進切替", false);
  Label_R = label(ToolBar2, "Label_R", 295, 50, " R:", "R画素値");
  Label_G = label(ToolBar2, "Label_G", 345, 50, " G:", "G画素値");
  Label_B = label(ToolBar2, "Label_B", 395, 50, " B:", "B画素値");
  Edit_C = edit(ToolBar2, "Edit_C", 445, 30, "");
  Edit_C->setToolTip(QStringLiteral("色表示"));
  SetBackground(Edit_C, Qt::white);
  Label_Mbx = label(ToolBar2, "Label_Mbx", 475, 75, " MBx:", "水平MB位置");
  Label_Mby = label(ToolBar2, "Label_Mby", 550, 75, " MBy:", "垂直MB位置");
  Label_Mbn = label(ToolBar2, "Label_Mbn", 625, 100, " MBn:", "MB位置(全体)");

  // Tab order: the first bar, then the second; each bar in its own order.
  const QWidget* order[] = {Button_Ci, Button_Co, Edit_Mbs, CheckBox_D, CheckBox_S, Edit_S1,
                            Button_P,  Button_M,  Button_F, Edit_C,     CheckBox_H, Edit_S2};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
  }
}

void TSDIAppForm::LayOutClient() {
  const QWidget* client = centralWidget();
  if (client == nullptr || ToolBar1 == nullptr) return;
  ToolBar1->setGeometry(0, 0, client->width(), kBarHeight);
  ToolBar2->setGeometry(0, kBarHeight, client->width(), kBarHeight);
  Splitter1->setGeometry(0, kSplitterTop, 3, std::max(0, client->height() - kSplitterTop));
}

void TSDIAppForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  LayOutClient();
}

ControlSettings TSDIAppForm::Controls() const {
  return {Edit_Mbs->text().toStdString(), CheckBox_D->isChecked(), CheckBox_H->isChecked(),
          CheckBox_S->isChecked()};
}

Size TSDIAppForm::ScreenSize() const { return platform_->ScreenSize(this); }

void TSDIAppForm::Run(const std::function<void()>& command) {
  const std::uint64_t sizing_before = viewer_.sizing_serial;
  QString failure;
  try {
    command();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // The window follows the viewer's sizes only when a command sized it.
  const bool resize_window = viewer_.sizing_serial != sizing_before;
  try {
    SyncFromViewer(resize_window);
  } catch (const std::exception& e) {
    if (failure.isEmpty()) failure = QString::fromUtf8(e.what());
  }
  if (!failure.isEmpty()) platform_->ShowError(this, failure);
}

void TSDIAppForm::SyncFromViewer(bool resize_window) {
  setWindowTitle(QString::fromStdString(viewer_.caption));
  Label_P->setText(QString::fromStdString(viewer_.zoom_text));
  Label_W->setText(QString::fromStdString(viewer_.width_text));
  Label_H->setText(QString::fromStdString(viewer_.height_text));
  const Readouts& r = viewer_.readouts;
  Label_X->setText(QString::fromStdString(r.x));
  Label_Y->setText(QString::fromStdString(r.y));
  Label_R->setText(QString::fromStdString(r.r));
  Label_G->setText(QString::fromStdString(r.g));
  Label_B->setText(QString::fromStdString(r.b));
  Label_Mbx->setText(QString::fromStdString(r.mbx));
  Label_Mby->setText(QString::fromStdString(r.mby));
  Label_Mbn->setText(QString::fromStdString(r.mbn));
  SetBackground(Edit_C, FromColorValue(r.swatch));
  Image1->SetDeviceSize(viewer_.view_size);
  if (viewer_.picture_serial != shown_serial_) {
    shown_serial_ = viewer_.picture_serial;
    Image1->SetPicture(viewer_.PictureBitmap());
  }
  if (resize_window && viewer_.window_size) ResizeOuter(*viewer_.window_size);
}

void TSDIAppForm::ResizeOuter(Size outer) {
  // The viewer sizes the window in device pixels, frame included; the frame is whatever the
  // window system reports around the client geometry (nothing before the window is shown).
  const qreal dpr = devicePixelRatioF();
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize logical(static_cast<int>(std::ceil(outer.width / dpr - 1e-9)),
                      static_cast<int>(std::ceil(outer.height / dpr - 1e-9)));
  resize((logical - frame).expandedTo(QSize(1, 1)));
}

void TSDIAppForm::FileOpen1Execute() {
  const std::optional<QString> name = platform_->OpenFileName(this);
  if (!name) return;
  bool unsupported = false;
  Run([&] {
    const WaitCursor wait;
    unsupported = viewer_.FileOpen(QFile::encodeName(*name).toStdString(), Controls(),
                                   ScreenSize()) == CommandStatus::kUnsupportedExtension;
  });
  if (unsupported) platform_->Confirm(Utf8(kOpenExtensionMessage));
}

void TSDIAppForm::FileSave1Execute() {
  const std::optional<QString> name = platform_->SaveFileName(this);
  if (!name) return;
  bool unsupported = false;
  Run([&] {
    const WaitCursor wait;
    unsupported = viewer_.Save(QFile::encodeName(*name).toStdString(), Controls()) ==
                  CommandStatus::kUnsupportedExtension;
  });
  if (unsupported) platform_->Confirm(Utf8(kSaveExtensionMessage));
}

void TSDIAppForm::FileExit1Execute() {
  viewer_.Exit();
  close();
}

void TSDIAppForm::HelpAbout1Execute() {
  if (AboutBox == nullptr) return;
  AboutBox->ProductName->setText(QStringLiteral("製品名：Corvale(") +
                                 QString::fromStdString(viewer_.OS) + QStringLiteral(")"));
  AboutBox->Version->setText(QStringLiteral("バージョン 1.10"));
  AboutBox->Copyright->setText(QStringLiteral("Copyright (C) 2026 The Corvale developers"));
  AboutBox->Comments->setText(QStringLiteral("Simple_Image_Viewer(Basic)"));
  AboutBox->exec();
}

void TSDIAppForm::ClipinExecute() {
  Run([&] {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    QImage image;
    if (mime != nullptr && mime->hasImage()) image = qvariant_cast<QImage>(mime->imageData());
    viewer_.Paste(ToBitmap(image), Controls(), ScreenSize());
  });
}

void TSDIAppForm::ClipoutExecute() {
  Run([&] {
    const Bitmap& source = viewer_.CopySource(Controls());
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (source.Empty()) {
      clipboard->clear();
    } else {
      clipboard->setImage(ToQImage(source));
    }
  });
}

void TSDIAppForm::ImgIncExecute() {
  Run([&] { viewer_.ImgInc(Controls(), ScreenSize()); });
}

void TSDIAppForm::ImgDecExecute() {
  Run([&] { viewer_.ImgDec(Controls(), ScreenSize()); });
}

void TSDIAppForm::FitExecute() {
  Run([&] { viewer_.Fit(Controls(), ScreenSize()); });
}

void TSDIAppForm::Image1MouseDown(Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/,
                                  int x, int y) {
  Run([&] { viewer_.MouseDown(x, y, Controls()); });
}

void TSDIAppForm::Image1MouseUp(Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/, int x,
                                int y) {
  Run([&] { viewer_.MouseUp(x, y, Controls()); });
}

}  // namespace corvale::qt
