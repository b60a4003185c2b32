#pragma once

#include <windows.h>

#include <functional>

#include "core/image/bitmap32.hpp"
#include "core/view/view.hpp"

namespace corvale::win {

// The view control Image1: shows a 32-bit picture from its top left corner, one picture pixel
// on one device pixel, the window's face colour where the picture does not reach; and reports
// presses and releases of any mouse button in its own device pixels. A press captures the
// mouse, so the release of a drag arrives here also when it happens outside the control.
class ViewControl {
 public:
  // pressed: true for a press, false for a release; x and y relative to the control.
  using MouseHandler = std::function<void(bool pressed, int x, int y)>;

  ViewControl(HINSTANCE instance, HWND parent, int id, MouseHandler on_mouse);
  ~ViewControl();
  ViewControl(const ViewControl&) = delete;
  ViewControl& operator=(const ViewControl&) = delete;

  HWND Handle() const { return window_; }
  // The picture to show from now on. It is painted from the core's buffer, without a copy, so
  // it must stay alive and unchanged until the next picture is set (the core keeps it until its
  // next command).
  void SetPicture(const Bitmap32& picture);
  // The control's place in its parent and its size, in device pixels.
  void Place(int left, int top);
  void Resize(Size size);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void Paint();
  void Mouse(bool pressed, LPARAM position);

  HWND window_ = nullptr;
  MouseHandler on_mouse_;
  const Bitmap32* picture_ = nullptr;
};

}  // namespace corvale::win
