#pragma once

#include <windows.h>

#include <functional>

#include "core/image/bitmap32.hpp"
#include "core/view/view.hpp"

namespace corvale::win {

// The view control Image1: shows a 32-bit picture from its top left corner, one picture pixel
// on one device pixel, the window's face colour where the picture does not reach; and reports
// presses and releases of any mouse button in its own device pixels. A press captures the
// mouse, so the release of a drag arrives here also when it happens outside the control. The
// vertical wheel's whole notches over it go to a wheel handler (Wheel).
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

  // notches: positive away from the user; x and y relative to the control.
  using WheelHandler = std::function<void(int notches, int x, int y)>;
  void SetWheelHandler(WheelHandler on_wheel) { on_wheel_ = std::move(on_wheel); }
  // A WM_MOUSEWHEEL, which goes to the window with the focus, whichever that is: when the
  // pointer is over this control (and no other window covers it there), adds its steps up to
  // whole notches of WHEEL_DELTA, reports them and returns true; otherwise returns false.
  bool Wheel(WPARAM w, LPARAM l);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void Paint();
  void Mouse(bool pressed, LPARAM position);

  HWND window_ = nullptr;
  MouseHandler on_mouse_;
  WheelHandler on_wheel_;
  int wheel_steps_ = 0;  // a high-resolution wheel's steps not yet a whole notch
  const Bitmap32* picture_ = nullptr;
};

}  // namespace corvale::win
