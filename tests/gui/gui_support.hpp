#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/image/bitmap.hpp"
#include "qt/app.hpp"

namespace corvale::test {

// Answers the window's dialogs from queues, records its message boxes and poses as a screen of
// a chosen size.
class FakePlatform : public qt::Platform {
 public:
  // Names the dialogs answer with, in turn; a null name or an empty queue cancels.
  std::deque<QString> open_names;
  std::deque<QString> save_names;
  std::vector<QString> confirms;
  std::vector<QString> errors;
  Size screen{1920, 1080};
  int open_dialogs = 0;
  int frame_open_dialogs = 0;  // of which listed files of frames
  int save_dialogs = 0;

  std::optional<QString> OpenFileName(QWidget*, bool with_frames) override {
    ++open_dialogs;
    if (with_frames) ++frame_open_dialogs;
    return Next(open_names);
  }
  std::optional<QString> SaveFileName(QWidget*) override {
    ++save_dialogs;
    return Next(save_names);
  }
  void Confirm(const QString& text) override { confirms.push_back(text); }
  void ShowError(QWidget*, const QString& text) override { errors.push_back(text); }
  Size ScreenSize(const QWidget*) override { return screen; }
  // The available area of the screen, in logical pixels: the whole of `screen` unless set.
  std::optional<QRect> available;
  QRect AvailableGeometry(const QWidget* window) override {
    if (available) return *available;
    const qreal dpr = window != nullptr ? window->devicePixelRatioF() : 1.0;
    return {0, 0, static_cast<int>(screen.width / dpr), static_cast<int>(screen.height / dpr)};
  }

 private:
  static std::optional<QString> Next(std::deque<QString>& queue) {
    if (queue.empty()) return std::nullopt;
    const QString next = queue.front();
    queue.pop_front();
    if (next.isNull()) return std::nullopt;
    return std::optional<QString>(std::in_place, next);
  }
};

// The program's windows with a fake platform.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  qt::TSDIAppForm& W() { return windows_->Main(); }
  qt::TAboutBox& About() { return windows_->About(); }
  FakePlatform& Fake() { return *fake_; }
  Snapshot State() { return W().State(); }

  QString Text(const char* label_name);
  // Opens `path` through the Open command, the dialog answering with it.
  void Open(const std::string& path);
  // Puts the bitmap on the clipboard and runs Paste.
  void Paste(const Bitmap& bitmap);
  // What the view shows, one entry per device pixel of the control's picture.
  Bitmap ViewPicture();
  // The window's outer size in device pixels.
  Size OuterSize();
  // Shows the window and waits until it has the focus, for key and shortcut tests.
  void ShowActive();

 private:
  std::unique_ptr<qt::AppWindows> windows_;
  FakePlatform* fake_ = nullptr;
};

// The bitmap as a QImage (RGB32), pixel for pixel.
QImage ToImage(const Bitmap& bitmap);
// A QImage (any format) as a bitmap of its stored colours.
Bitmap FromImage(const QImage& image);

}  // namespace corvale::test

// Readable values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }
inline void PrintTo(const QPoint& p, std::ostream* os) {
  *os << "(" << p.x() << ", " << p.y() << ")";
}
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.width() << "x" << r.height() << " at (" << r.x() << ", " << r.y() << ")";
}
namespace corvale {
inline void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }
}  // namespace corvale
