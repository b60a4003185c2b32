// The program on the desktop: its command line, Qt's own texts in Japanese, files dropped on the
// window, and long work on a worker thread with its progress dialog and Cancel.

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
#include <thread>

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"
#include "core/app/ui_texts.hpp"
#include "gui_support.hpp"
#include "qt/busy.hpp"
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
    const auto dialog = qt::MakeImageFileDialog(nullptr, save, false);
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
// the event loop the busy work keeps running. The polling timer belongs to the window.
void WhenProgressShows(QWidget& window, int patience_ms,
                       const std::function<void(QProgressDialog*)>& act) {
  auto* timer = new QTimer(&window);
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

// Long work as a decoder does it: rows reported (the first 999 of 1000, then holding there)
// until the user cancels, which ends it with Cancelled. It gives up after 20 seconds, so that a
// cancel that never lands fails the test instead of hanging it.
void WorkUntilCancelled(Progress& progress) {
  QElapsedTimer clock;
  clock.start();
  for (std::uint64_t row = 0; clock.elapsed() < 20000;
       row = std::min<std::uint64_t>(row + 1, 999)) {
    ReportRows(&progress, row, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

using BusyTest = WindowTest;

TEST_F(BusyTest, LongWorkShowsRowsAfterTheDelayAndCancelStopsIt) {
  const struct {
    const char* name;
    std::function<void(QProgressDialog&)> cancel;
  } cases[] = {
      {"the Cancel button",
       [](QProgressDialog& dialog) {
         auto* button = dialog.findChild<QPushButton*>();
         ASSERT_NE(button, nullptr);
         EXPECT_EQ(button->text(), QStringLiteral("キャンセル"));
         QTest::mouseClick(button, Qt::LeftButton);
       }},
      {"the Escape key", [](QProgressDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
  };
  W().show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QElapsedTimer clock;
    qint64 shown_after = -1;
    QString label;
    WhenProgressShows(W(), 5000, [&](QProgressDialog* dialog) {
      ASSERT_NE(dialog, nullptr) << "no progress dialog";
      shown_after = clock.elapsed();
      EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Corvale"));
      EXPECT_NE(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor";
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return dialog->labelText().endsWith(QStringLiteral(" / 1000 行")); }));
      label = dialog->labelText();
      c.cancel(*dialog);
    });
    Progress progress;
    clock.start();
    EXPECT_THROW(qt::RunWithProgress(&W(), progress, [&] { WorkUntilCancelled(progress); }),
                 Cancelled);
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_GE(shown_after, ui::kProgressDelayMs);
    EXPECT_TRUE(label.startsWith(QStringLiteral("処理中… ")) &&
                !label.contains(QStringLiteral(" 0 /")))
        << label.toStdString();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(W().findChild<QProgressDialog*>(), nullptr);
  }
}

TEST_F(BusyTest, ShortWorkShowsNoDialogAndItsErrorReachesTheCaller) {
  // The work lasts until the caller's thread has taken its first event, far short of the
  // dialog's delay: meanwhile the wait cursor shows and no dialog exists; then its error reaches
  // the caller, and neither dialog nor wait cursor is left.
  std::atomic<bool> looked{false};
  bool wait_cursor = false;
  bool dialog = true;
  QTimer::singleShot(0, &W(), [&] {
    wait_cursor = QGuiApplication::overrideCursor() != nullptr;
    dialog = W().findChild<QProgressDialog*>() != nullptr;
    looked = true;
    looked.notify_one();
  });
  Progress progress;
  try {
    qt::RunWithProgress(&W(), progress, [&] {
      looked.wait(false);
      throw ImageError("x.png: the data ends early");
    });
    ADD_FAILURE() << "no exception";
  } catch (const ImageError& e) {
    EXPECT_STREQ(e.what(), "x.png: the data ends early");
  }
  EXPECT_TRUE(looked);
  EXPECT_TRUE(wait_cursor) << "no wait cursor during the work";
  EXPECT_FALSE(dialog) << "a progress dialog before the delay";
  EXPECT_EQ(W().findChild<QProgressDialog*>(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace corvale::test
