// The program on the desktop: its command line, Qt's own texts in Japanese, files dropped on the
// window, and long work on a worker thread with a progress dialog and Cancel.

#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/codec.hpp"
#include "core/error.hpp"
#include "gui_support.hpp"
#include "qt/command_line.hpp"
#include "qt/platform.hpp"
#include "support.hpp"

namespace corvale::test {
namespace {

using Action = qt::CommandLine::Action;

TEST(CommandLineTest, ArgumentsAreReadAsUsageSays) {
  const struct {
    QStringList arguments;
    Action action;
    const char* file;
  } cases[] = {
      {{}, Action::kRun, ""},
      {{"a.png"}, Action::kRun, "a.png"},
      {{"--", "-odd name.bmp"}, Action::kRun, "-odd name.bmp"},
      {{"-"}, Action::kRun, "-"},
      {{"--help"}, Action::kHelp, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"--version"}, Action::kVersion, ""},
      // Help wins over anything else, then the version.
      {{"--bogus", "a.png", "b.png", "--help"}, Action::kHelp, ""},
      {{"--version", "--bogus"}, Action::kVersion, ""},
      {{"--bogus"}, Action::kUsageError, ""},
      {{"-x", "a.png"}, Action::kUsageError, ""},
      {{"a.png", "b.png"}, Action::kUsageError, ""},
      {{""}, Action::kUsageError, ""},
      {{"--", "--help"}, Action::kRun, "--help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    const qt::CommandLine line = qt::ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.file, QString::fromUtf8(c.file));
    EXPECT_EQ(line.error.isEmpty(), c.action != Action::kUsageError) << line.error.toStdString();
  }
}

TEST(CommandLineTest, HelpAndVersionPrintAndExitZeroUsageErrorsExitTwo) {
  const struct {
    QStringList arguments;
    int exit_code;
    const char* out;  // what standard output starts with
    const char* err;  // what standard error holds
  } cases[] = {
      {{"--help"}, 0, "Usage: corvale [FILE]", ""},
      {{"--version"}, 0, "corvale 1.10\n", ""},
      {{"--bogus"}, 2, "", "unknown option: --bogus"},
      {{"a.png", "b.png"}, 2, "", "Usage: corvale [FILE]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(CORVALE_PROGRAM), c.arguments);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.exit_code);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    if (*c.out == '\0') {
      EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    } else {
      EXPECT_TRUE(out.startsWith(QString::fromUtf8(c.out))) << out.toStdString();
    }
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.err))) << err.toStdString();
    if (c.exit_code == 0) {
      EXPECT_FALSE(err.contains(QStringLiteral("corvale"))) << err.toStdString();
    }
  }
}

using JapaneseTest = WindowTest;

TEST_F(JapaneseTest, QtsOwnDialogsBoxesAndMenusSpeakJapanese) {
  // The file dialogs: their labels and buttons.
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "open");
    const auto dialog = qt::MakeImageFileDialog(nullptr, save);
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    for (const QPushButton* button : dialog->findChildren<QPushButton*>()) texts << button->text();
    for (const char* japanese : {"アドレス:", "ファイル名(&N):", "ファイルの種類:", "キャンセル"}) {
      EXPECT_TRUE(texts.contains(QString::fromUtf8(japanese))) << japanese;
    }
    EXPECT_TRUE(texts.contains(save ? QStringLiteral("保存(&S)") : QStringLiteral("開く(&O)")));
    for (const char* english : {"Look in:", "File &name:", "&Open", "&Save", "Cancel"}) {
      EXPECT_FALSE(texts.contains(QString::fromUtf8(english))) << english;
    }
  }
  // A message box's buttons.
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("t"), QStringLiteral("x"),
                  QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
  // The edit boxes' context menu.
  const std::unique_ptr<QMenu> menu(W().Edit_Mbs->createStandardContextMenu());
  QStringList items;
  for (const QAction* action : menu->actions())
    items << action->text().section(QLatin1Char('\t'), 0, 0);
  for (const char* japanese :
       {"元に戻す(&U)", "切り取り(&T)", "コピー(&C)", "貼り付け(&P)", "すべてを選択"}) {
    EXPECT_TRUE(items.contains(QString::fromUtf8(japanese))) << japanese;
  }
  // The messages the program quotes from the platform stay as they are.
  W().Edit_Mbs->setText(QStringLiteral("x"));
  W().Fit->trigger();
  ASSERT_EQ(Fake().errors.size(), 1u);
  EXPECT_EQ(Fake().errors[0], QStringLiteral("'x' is not a valid integer value"));
}

// Drops `files` (local paths, or any URL text containing "://") on `target`; true when the
// window took the drag.
bool Drop(QWidget* target, const QStringList& files) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& file : files) {
    urls << (file.contains(QStringLiteral("://")) ? QUrl(file) : QUrl::fromLocalFile(file));
  }
  mime.setUrls(urls);
  const QPoint at(target->width() / 2, target->height() / 2);
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // The file opens once the drop is over.
  QApplication::processEvents();
  return drop.isAccepted();
}

using DropTest = WindowTest;

TEST_F(DropTest, ADroppedFileOpensAsTheOpenCommandWouldOpenIt) {
  const TempDir dir;
  const Bitmap first = NoiseBitmap(40, 30, 1);
  EncodeFile(dir.File("first.png"), FormatCode::kPng, first);
  EncodeFile(dir.File("second.bmp"), FormatCode::kBmp, NoiseBitmap(20, 10, 2));
  const QString first_name = QString::fromStdString(dir.File("first.png"));
  const QString second_name = QString::fromStdString(dir.File("second.bmp"));

  // Several files: the first opens. On an edit box too, whose text stays.
  for (QWidget* target : {static_cast<QWidget*>(&W()), static_cast<QWidget*>(W().Edit_Mbs)}) {
    SCOPED_TRACE(target->objectName().toStdString());
    Paste(NoiseBitmap(5, 5));
    ASSERT_TRUE(Drop(target, {first_name, second_name}));
    EXPECT_TRUE(W().windowTitle().contains(QStringLiteral(" first.png ")))
        << W().windowTitle().toStdString();
    EXPECT_EQ(State().bmp0, first);
    EXPECT_EQ(W().Edit_Mbs->text(), QStringLiteral("8"));
  }
  // A drag that holds no local file is refused.
  EXPECT_FALSE(Drop(&W(), {QStringLiteral("https://example.org/a.png")}));
  EXPECT_TRUE(Fake().errors.empty());
  EXPECT_TRUE(Fake().confirms.empty());
}

TEST_F(DropTest, BadDroppedFilesGetTheOpenCommandsMessagesAndChangeNothing) {
  const TempDir dir;
  WriteBytes(dir.File("broken.gif"), {'G', 'I', 'F', '8', '9', 'a', 1});
  Paste(NoiseBitmap(30, 20));
  W().ImgInc->trigger();
  const QString caption = W().windowTitle();
  const qint64 picture = W().Image1->Picture().cacheKey();
  ASSERT_TRUE(Drop(&W(), {QString::fromStdString(dir.File("photo.jpeg"))}));
  ASSERT_EQ(Fake().confirms.size(), 1u);
  EXPECT_EQ(Fake().confirms[0], QStringLiteral("入力画像がbmp,jpg,tif,gif,pngではありません。"));
  for (const char* name : {"missing.png", "broken.gif"}) {
    const QString path = QString::fromStdString(dir.File(name));
    ASSERT_TRUE(Drop(&W(), {path}));
    ASSERT_FALSE(Fake().errors.empty());
    EXPECT_TRUE(Fake().errors.back().startsWith(path + QStringLiteral(": ")))
        << Fake().errors.back().toStdString();
  }
  EXPECT_EQ(Fake().errors.size(), 2u);
  EXPECT_EQ(W().windowTitle(), caption);
  EXPECT_EQ(State().ratio, 110);
  EXPECT_EQ(W().Image1->Picture().cacheKey(), picture);
}

// Calls `act` with the progress dialog once it shows (or with null after `patience_ms`), from
// the event loop the busy work keeps running.
void WhenProgressShows(qt::TSDIAppForm& window, int patience_ms,
                       const std::function<void(QProgressDialog*)>& act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, &window, patience_ms, act] {
    auto* dialog = window.findChild<QProgressDialog*>(QStringLiteral("ProgressDialog"));
    const bool shown = dialog != nullptr && dialog->isVisible();
    if (!shown && clock->elapsed() < patience_ms) return;
    timer->stop();
    timer->deleteLater();
    act(shown ? dialog : nullptr);
  });
  timer->start();
}

// Holds the window's busy work before it starts until release() (or 10 s at most), so that a
// cancel in the test lands while the work still runs, however fast the decoder is.
class WorkGate {
 public:
  explicit WorkGate(qt::TSDIAppForm& window) : window_(window) {
    window_.SetWorkGate([this] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!released_.load() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~WorkGate() { window_.SetWorkGate(nullptr); }
  WorkGate(const WorkGate&) = delete;
  WorkGate& operator=(const WorkGate&) = delete;
  void release() { released_.store(true); }

 private:
  qt::TSDIAppForm& window_;
  std::atomic<bool> released_{false};
};

using BusyTest = WindowTest;

TEST_F(BusyTest, LongWorkShowsRowsAfterHalfASecondTakesNoCommandAndCancels) {
  Paste(NoiseBitmap(30, 20));
  const QString caption = W().windowTitle();
  QElapsedTimer clock;
  qint64 shown_after = -1;
  QString label;
  WhenProgressShows(W(), 5000, [&](QProgressDialog* dialog) {
    ASSERT_NE(dialog, nullptr) << "no progress dialog";
    shown_after = clock.elapsed();
    EXPECT_TRUE(W().Busy());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    QTest::qWait(2 * 50);  // a poll or two for the rows to show
    label = dialog->labelText();
    // Commands, however they arrive, do nothing meanwhile; the window stays open.
    W().FileOpen1->trigger();
    W().ImgInc->trigger();
    QTest::mouseClick(W().Button_F, Qt::LeftButton);
    W().close();
    EXPECT_TRUE(W().isVisible());
    EXPECT_FALSE(Drop(&W(), {QStringLiteral("/tmp/a.png")}));
    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("キャンセル"));
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  W().show();
  clock.start();
  EXPECT_THROW(W().RunBusy([](Progress& progress) {
    for (std::uint64_t row = 0;; row = std::min<std::uint64_t>(row + 1, 999)) {
      ReportRows(&progress, row, 1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }),
               Cancelled);
  EXPECT_GE(shown_after, qt::TSDIAppForm::kProgressDelayMs);
  EXPECT_TRUE(label.endsWith(QStringLiteral(" / 1000 行")) &&
              !label.contains(QStringLiteral(" 0 /")))
      << label.toStdString();
  EXPECT_EQ(Fake().open_dialogs, 0);
  EXPECT_EQ(State().ratio, 100);
  EXPECT_EQ(W().windowTitle(), caption);
  EXPECT_FALSE(W().Busy());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(W().findChild<QProgressDialog*>(), nullptr);
  // Afterwards the window takes commands again.
  W().ImgInc->trigger();
  EXPECT_EQ(State().ratio, 110);
}

TEST_F(BusyTest, ShortWorkShowsNoDialogAndItsErrorReachesTheCaller) {
  bool dialog_seen = false;
  WhenProgressShows(W(), 300, [&](QProgressDialog* dialog) { dialog_seen = dialog != nullptr; });
  try {
    W().RunBusy([](Progress&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(350));
      throw ImageError("x.png: the data ends early");
    });
    ADD_FAILURE() << "no exception";
  } catch (const ImageError& e) {
    EXPECT_STREQ(e.what(), "x.png: the data ends early");
  }
  EXPECT_FALSE(dialog_seen);
  EXPECT_FALSE(W().Busy());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

using CancelTest = WindowTest;

TEST_F(CancelTest, ACancelledOpenChangesNothing) {
  const TempDir dir;
  const std::string big = dir.File("big.bmp");
  EncodeFile(big, FormatCode::kBmp, NoiseBitmap(5000, 4000, 3));
  W().show();
  Paste(NoiseBitmap(30, 20));
  W().ImgInc->trigger();
  QTest::mousePress(W().Image1, Qt::LeftButton, {}, QPoint(2, 2));
  QTest::mouseRelease(W().Image1, Qt::LeftButton, {}, QPoint(5, 3));
  QTest::mousePress(W().Image1, Qt::LeftButton, {}, QPoint(7, 4));
  const QString caption = W().windowTitle();
  const qint64 picture = W().Image1->Picture().cacheKey();
  const QString readout = Text("Label_X") + Text("Label_R") + Text("Label_Mbn");
  const Size window = OuterSize();
  const int dx = State().dX;

  // The dialog shows at once; Escape cancels as its button does.
  W().SetProgressDelay(0);
  WorkGate gate(W());
  bool cancelled = false;
  WhenProgressShows(W(), 5000, [&](QProgressDialog* dialog) {
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    cancelled = true;
    gate.release();
  });
  Open(big);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(Fake().errors.empty()) << Fake().errors.front().toStdString();
  EXPECT_TRUE(Fake().confirms.empty());
  EXPECT_EQ(W().windowTitle(), caption);
  EXPECT_EQ(W().Image1->Picture().cacheKey(), picture);
  EXPECT_EQ(Text("Label_X") + Text("Label_R") + Text("Label_Mbn"), readout);
  EXPECT_EQ(Text("Label_W"), QStringLiteral(" W:30"));
  EXPECT_EQ(State().ratio, 110);
  EXPECT_EQ(State().dX, dx);
  EXPECT_EQ(OuterSize(), window);
}

TEST_F(CancelTest, ACancelledSaveLeavesTheOldFileUntouched) {
  const TempDir dir;
  const std::string old_file = dir.File("old.png");
  const std::vector<std::uint8_t> old_bytes = EncodeImage(NoiseBitmap(10, 10, 1), FormatCode::kPng);
  WriteBytes(old_file, old_bytes);
  Paste(NoiseBitmap(2000, 2000, 2));
  const QString caption = W().windowTitle();
  W().SetProgressDelay(0);
  bool cancelled = false;
  {
    WorkGate gate(W());
    WhenProgressShows(W(), 5000, [&](QProgressDialog* dialog) {
      ASSERT_NE(dialog, nullptr);
      auto* cancel = dialog->findChild<QPushButton*>();
      ASSERT_NE(cancel, nullptr);
      QTest::mouseClick(cancel, Qt::LeftButton);
      cancelled = true;
      gate.release();
    });
    Fake().save_names.push_back(QString::fromStdString(old_file));
    W().FileSave1->trigger();
  }
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(Fake().errors.empty()) << Fake().errors.front().toStdString();
  EXPECT_EQ(ReadBytes(old_file), old_bytes);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(W().windowTitle(), caption);
  // Saved again without a cancel, the file is replaced.
  W().SetProgressDelay(qt::TSDIAppForm::kProgressDelayMs);
  Fake().save_names.push_back(QString::fromStdString(old_file));
  W().FileSave1->trigger();
  EXPECT_EQ(DecodeFile(old_file, FormatCode::kPng), State().bmp0);
}

}  // namespace
}  // namespace corvale::test
