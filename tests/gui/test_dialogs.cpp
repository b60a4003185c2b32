// The real dialogs and boxes, driven while they run: the About box, the file dialogs and the
// "確認" box.

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui_support.hpp"
#include "qt/platform.hpp"
#include "support.hpp"

namespace corvale::test {
namespace {

// Calls `act` with the modal window once one is shown (polling, so that the caller can go on to
// run the modal loop); closes it afterwards if `act` left it open, so that no test can hang.
// The polling timer belongs to `window`.
void WhenModal(QWidget& window, const std::function<void(QWidget*)>& act) {
  // The timer is armed before the caller opens its dialog. It can only fire once an event loop
  // runs, which is the one the dialog itself starts.
  auto* timer = new QTimer(&window);
  timer->setInterval(10);
  auto waited = std::make_shared<int>(0);
  // The callback and the counter are captured by value because this function returns before the
  // first tick. Whatever `act` itself refers to stays in the test, which must therefore still be
  // running when the timer fires.
  QObject::connect(timer, &QTimer::timeout, [timer, act, waited] {
    QWidget* modal = QApplication::activeModalWidget();
    // The counter only rises while no modal window exists, so at 10 ms a tick the 500th empty
    // poll, after about 5 seconds, falls through to the failure below.
    if (modal == nullptr && ++*waited < 500) return;
    // Stopped before `act` runs, since `act` may spin the event loop (`qWaitFor` does) and another
    // tick would call it a second time. The timer is deleted later because this is its own slot.
    timer->stop();
    timer->deleteLater();
    if (modal == nullptr) {
      ADD_FAILURE() << "no modal window appeared";
      return;
    }
    act(modal);
    // A failed ASSERT inside `act` leaves only that lambda, so control still arrives here and the
    // dialog is ended with Rejected.
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog != nullptr && dialog->isVisible()) {
      dialog->done(QDialog::Rejected);
    }
  });
  timer->start();
}

using DialogTest = WindowTest;

TEST_F(DialogTest, AboutBoxShowsItsTextsClosesOnEnterButNotOnEsc) {
  // The box is shown twice, so the second pass checks that closing it left it fit to be shown
  // again.
  for (int showing = 0; showing < 2; ++showing) {
    // Set only at the end of the lambda, so an ASSERT that leaves it early is also noticed after
    // the trigger returns.
    bool checked = false;
    WhenModal(W(), [&](QWidget* modal) {
      ASSERT_EQ(modal, &About());
      EXPECT_EQ(modal->windowTitle(), QStringLiteral("バージョン情報"));
      const QString os = QString::fromStdString(State().OS);
      EXPECT_EQ(About().ProductName->text(),
                QStringLiteral("製品名：Corvale(") + os + QStringLiteral(")"));
      EXPECT_EQ(About().Version->text(), QStringLiteral("バージョン 1.10"));
      EXPECT_EQ(About().Copyright->text(),
                QStringLiteral("Copyright (C) 2026 The Corvale developers"));
      EXPECT_EQ(About().Comments->text(), QStringLiteral("Simple_Image_Viewer(Basic)"));
      EXPECT_TRUE(About().ProgramIcon->pixmap().isNull());
      EXPECT_TRUE(About().ProgramIcon->text().isEmpty());
      // Designed at 120 pixels per inch.
      EXPECT_EQ(About().size(), QSize(About().Scaled(367), About().Scaled(268)));
      EXPECT_EQ(About().OKButton->geometry(), QRect(About().Scaled(148), About().Scaled(219),
                                                    About().Scaled(80), About().Scaled(41)));
      EXPECT_EQ(About().Comments->pos(), QPoint(About().Scaled(10), About().Scaled(128)));
      EXPECT_GE(About().Comments->width(), About().Comments->sizeHint().width() - 1);
      // The focus arrives with the window's activation, a moment after the box is shown.
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == About().OKButton; }))
          << "the focus is on " << QApplication::focusWidget();
      QTest::keyClick(modal, Qt::Key_Escape);
      EXPECT_TRUE(About().isVisible());
      // Return goes to the focused widget, which is why the wait for the OK button's focus has to
      // come first.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      EXPECT_FALSE(About().isVisible());
      checked = true;
    });
    W().HelpAbout1->trigger();
    EXPECT_TRUE(checked);
  }
  // Accepted shows that Return closed the box; the fallback in `WhenModal` would have left
  // Rejected.
  EXPECT_EQ(About().result(), QDialog::Accepted);
}

TEST_F(DialogTest, FileDialogsShowOneFilterAndListAnyCaseExtensions) {
  const TempDir dir;
  // Only the names matter, so one byte each will do. "b.txt" and "e.jpeg" match none of the
  // filter's patterns, which leaves four names whatever their case.
  for (const char* name : {"a.PNG", "b.txt", "c.bmp", "d.Jpg", "e.jpeg", "f.tif"}) {
    WriteBytes(dir.File(name), {0});
  }
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "open");
    const auto dialog = qt::MakeImageFileDialog(nullptr, save, false);
    EXPECT_EQ(dialog->nameFilters(),
              QStringList{QStringLiteral("画像ファイル (*.bmp *.jpg *.tif *.gif *.png)")});
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->testOption(QFileDialog::DontConfirmOverwrite), true);
    EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
    EXPECT_EQ(dialog->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    dialog->setDirectory(QString::fromStdString(dir.Path()));
    const QModelIndex root = model->setRootPath(QString::fromStdString(dir.Path()));
    // The model lists the folder in the background; wait until the listing stops changing.
    auto listed = [&] {
      QStringList names;
      for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        // Counting only enabled rows works whether the model hides the files the filter rejects or
        // keeps them as disabled rows.
        if (model->flags(index) & Qt::ItemIsEnabled) names << model->fileName(index);
      }
      names.sort();
      return names;
    };
    QStringList shown;
    // Polls for up to about 2 seconds (100 times 20 ms) and stops early once four names are there.
    for (int i = 0; i < 100 && shown.size() < 4; ++i) {
      QTest::qWait(20);
      shown = listed();
    }
    // The loop ends at the fourth name, so this extra wait gives a wrongly listed fifth one time
    // to appear.
    QTest::qWait(100);
    shown = listed();
    EXPECT_EQ(shown, (QStringList{"a.PNG", "c.bmp", "d.Jpg", "f.tif"}));
  }
}

TEST_F(DialogTest, OpenDialogReturnsTheTypedNameAndCancelReturnsNothing) {
  qt::Platform platform;
  const TempDir dir;
  const QString typed = QString::fromStdString(dir.File("typed.png"));
  WhenModal(W(), [&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(typed);
    // `accept` is protected in `QFileDialog`, so it is invoked by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  // The typed file was never created: the save dialog has to return a name that does not exist
  // yet.
  EXPECT_EQ(platform.SaveFileName(nullptr), std::optional<QString>(typed));
  WhenModal(W(), [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  EXPECT_EQ(platform.OpenFileName(nullptr, false), std::nullopt);
}

TEST_F(DialogTest, ConfirmBoxHasNoOwnerNoIconAndOnlyOkAndLeavesTheWindowUsable) {
  qt::Platform platform;
  bool checked = false;
  auto* timer = new QTimer(&W());
  timer->setInterval(10);
  auto waited = std::make_shared<int>(0);
  // `WhenModal` cannot serve here, as it looks for the active modal window and this box must not
  // be modal. The poll searches the visible top-level widgets instead, with the same limit of 500
  // ticks.
  QObject::connect(timer, &QTimer::timeout, [&, timer, waited] {
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* b = qobject_cast<QMessageBox*>(w); b != nullptr && b->isVisible()) box = b;
    }
    if (box == nullptr && ++*waited < 500) return;
    timer->stop();
    timer->deleteLater();
    ASSERT_NE(box, nullptr) << "no box appeared";
    EXPECT_EQ(box->windowTitle(), QStringLiteral("確認"));
    EXPECT_EQ(box->text(), QStringLiteral("入力画像がbmp,jpg,tif,gif,pngではありません。"));
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the main window must stay usable";
    // The click is what lets `Confirm` return, so `checked` can be read straight after the call.
    box->button(QMessageBox::Ok)->click();
    checked = true;
  });
  timer->start();
  platform.Confirm(QStringLiteral("入力画像がbmp,jpg,tif,gif,pngではありません。"));
  EXPECT_TRUE(checked);
}

TEST_F(DialogTest, ErrorsAreShownInAMessageBoxWithTheMessage) {
  qt::Platform platform;
  bool checked = false;
  WhenModal(W(), [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("'x' is not a valid integer value"));
    // Closing the box here leaves the fallback in `WhenModal` nothing to do.
    box->button(QMessageBox::Ok)->click();
    checked = true;
  });
  platform.ShowError(&W(), QStringLiteral("'x' is not a valid integer value"));
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace corvale::test
