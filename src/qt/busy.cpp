#include "qt/busy.hpp"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "core/app/ui_texts.hpp"
#include "qt/platform.hpp"

namespace corvale::qt {
namespace {

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// How often the progress of busy work is looked at, in milliseconds.
constexpr int kProgressPollMs = 50;

std::unique_ptr<QProgressDialog> MakeProgressDialog(QWidget* owner) {
  auto dialog = std::make_unique<QProgressDialog>(owner);
  dialog->setObjectName(QStringLiteral("ProgressDialog"));
  dialog->setWindowTitle(Utf8(ui::kProgramName));
  dialog->setCancelButtonText(Utf8(ui::kProgressCancel));
  dialog->setWindowModality(Qt::WindowModal);
  // It lives exactly as long as the work: shown by the caller, never reset or hidden by itself.
  dialog->setAutoReset(false);
  dialog->setAutoClose(false);
  dialog->setMinimumDuration(INT_MAX);
  return dialog;
}

// Rows done of rows total; a busy bar while the total is not known yet.
void ShowProgress(QProgressDialog& dialog, const Progress& progress) {
  const std::uint64_t total = progress.Total();
  const std::uint64_t done = std::min(progress.Done(), total);
  dialog.setLabelText(Utf8(ui::ProgressText(done, total)));
  if (total == 0) {
    dialog.setRange(0, 0);
    return;
  }
  // The bar counts in steps that fit an int; the text gives the rows themselves.
  const std::uint64_t unit = total / INT_MAX + 1;
  dialog.setRange(0, static_cast<int>(total / unit));
  dialog.setValue(static_cast<int>(done / unit));
}

}  // namespace

void RunWithProgress(QWidget* owner, Progress& progress, const std::function<void()>& work) {
  const WaitCursor wait;
  std::exception_ptr failure;
  std::atomic<bool> finished{false};
  QEventLoop loop;
  // The work runs on its own thread; this one goes on painting and polling until it ends.
  // The thread is joined however this function is left.
  std::jthread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    finished.store(true);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });

  std::unique_ptr<QProgressDialog> dialog;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  poll.setInterval(kProgressPollMs);
  const auto look = [&] {
    if (!dialog && clock.elapsed() >= ui::kProgressDelayMs) {
      dialog = MakeProgressDialog(owner);
      // The Cancel button, the Escape key and closing the dialog all cancel the work.
      QObject::connect(dialog.get(), &QProgressDialog::canceled, &loop,
                       [&progress] { progress.Cancel(); });
      QObject::connect(dialog.get(), &QDialog::rejected, &loop, [&progress] { progress.Cancel(); });
      ShowProgress(*dialog, progress);
      dialog->show();
    }
    if (dialog && !progress.Cancelled()) ShowProgress(*dialog, progress);
  };
  QObject::connect(&poll, &QTimer::timeout, &loop, look);
  poll.start();
  if (!finished.load()) loop.exec();
  poll.stop();
  worker.join();
  dialog.reset();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace corvale::qt
