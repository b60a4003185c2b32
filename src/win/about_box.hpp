#pragma once

#include <windows.h>

#include "core/app/viewer_state.hpp"
#include "win/win32.hpp"

namespace corvale::win {

// The About box: a fixed-size modal box naming the product and build, the version, the
// copyright line and a comment, with an OK button. It is made hidden at start-up and shown by
// the About command. Its layout is designed at 120 pixels per inch and scaled to the pixels
// per inch of the monitor it is shown on.
class TAboutBox {
 public:
  TAboutBox(HINSTANCE instance, HWND owner);
  ~TAboutBox();
  TAboutBox(const TAboutBox&) = delete;
  TAboutBox& operator=(const TAboutBox&) = delete;

  HWND Handle() const { return window_; }
  // Sets the four texts and the caption, shows the box centred on the screen with the focus on
  // OK, and returns when it closes (OK, Enter or the title bar's close button; not Esc). The
  // owner takes no input meanwhile.
  void ShowModal(const AboutTexts& texts);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void LayOut(UINT dpi);
  void Close();

  HINSTANCE instance_;
  HWND owner_;
  HWND window_ = nullptr;
  HWND Panel1 = nullptr;
  HWND OKButton = nullptr;
  HWND ProgramIcon = nullptr;
  HWND ProductName = nullptr;
  HWND Version = nullptr;
  HWND Copyright = nullptr;
  HWND Comments = nullptr;
  FontHandle font_;
  UINT dpi_ = 0;
  bool shown_ = false;
};

}  // namespace corvale::win
