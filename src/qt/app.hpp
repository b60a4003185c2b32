#pragma once

#include <QApplication>
#include <memory>

#include "qt/about.hpp"
#include "qt/platform.hpp"
#include "qt/sdi_main.hpp"

namespace corvale::qt {

// Application-wide settings: the widget style, the names and the program icon.
void SetUpApplication(QApplication& app);

// The program's two windows, created as at start-up: the main window, then the hidden About
// box. The globals SDIAppForm and AboutBox point at them while they live.
class AppWindows {
 public:
  explicit AppWindows(std::unique_ptr<Platform> platform = std::make_unique<Platform>());
  ~AppWindows();
  AppWindows(const AppWindows&) = delete;
  AppWindows& operator=(const AppWindows&) = delete;

  TSDIAppForm& Main() { return *main_; }
  TAboutBox& About() { return *about_; }

 private:
  std::unique_ptr<TSDIAppForm> main_;
  std::unique_ptr<TAboutBox> about_;
};

}  // namespace corvale::qt
