/*
 * Wraps a child window that shows a borrowed picture and turns mouse messages into callbacks. The
 * constructor hands the object to CreateWindowExW, so Procedure can find it again through FormOf
 * and pass painting and button messages to Paint and Mouse. Wheel messages do not come through
 * Procedure: the code that receives them calls Wheel. SetPicture only stores a pointer and asks
 * for a repaint, and Paint later reads the pixels through that pointer.
 */
#include "win/view_control.hpp"

#include <windowsx.h>

#include "win/win32.hpp"

namespace corvale::win {
namespace {

constexpr wchar_t kClassName[] = L"CorvaleView";

// Each ViewControl constructor calls this, so a class already registered for the instance is left
// as it is. No background brush is set, because Paint fills the whole client area itself.
void RegisterClassOnce(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, kClassName, &existing)) return;
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = procedure;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.lpszClassName = kClassName;
  RegisterClassExW(&cls);
}

// Button messages carry the buttons that are still down in their WPARAM, so a release with none of
// these bits set was the last one.
constexpr WPARAM kAnyButton = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;

}  // namespace

ViewControl::ViewControl(HINSTANCE instance, HWND parent, int id, MouseHandler on_mouse)
    : on_mouse_(std::move(on_mouse)) {
  RegisterClassOnce(instance, Procedure);
  window_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0,
                            0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            instance, this);
}

ViewControl::~ViewControl() {
  if (IsWindow(window_)) {
    // DestroyWindow sends messages to Procedure before it returns. With the pointer cleared,
    // FormOf yields null and they go to DefWindowProcW instead of an object being destroyed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void ViewControl::SetPicture(const Bitmap32& picture) {
  picture_ = &picture;
  InvalidateRect(window_, nullptr, FALSE);
}

void ViewControl::Place(int left, int top) {
  SetWindowPos(window_, HWND_TOP, left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void ViewControl::Resize(Size size) {
  RECT now{};
  GetClientRect(window_, &now);
  // A client rectangle starts at 0,0, so right and bottom are its width and height.
  if (now.right == size.width && now.bottom == size.height) return;
  SetWindowPos(window_, nullptr, 0, 0, size.width, size.height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK ViewControl::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = FormOf<ViewControl>(window, message, l);
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  // Messages arrive before CreateWindowExW returns, so the handle is stored here for handlers that
  // use window_ during creation.
  if (message == WM_NCCREATE) self->window_ = window;
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_PAINT:
      self->Paint();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      SetCapture(window);
      self->Mouse(true, l);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      // The capture ends with the last button released.
      if ((w & kAnyButton) == 0 && GetCapture() == window) ReleaseCapture();
      self->Mouse(false, l);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

bool ViewControl::Wheel(WPARAM w, LPARAM l) {
  POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};  // screen coordinates
  if (WindowFromPoint(at) != window_) return false;
  ScreenToClient(window_, &at);
  RECT client{};
  GetClientRect(window_, &client);
  if (!PtInRect(&client, at)) return false;
  // A turn back starts the count again, as a notch's worth of steps one way is a notch.
  const int delta = GET_WHEEL_DELTA_WPARAM(w);
  if ((wheel_steps_ > 0 && delta < 0) || (wheel_steps_ < 0 && delta > 0)) wheel_steps_ = 0;
  wheel_steps_ += delta;
  // The division truncates toward zero, so the remainder keeps its direction: -180 steps give -1
  // notch and leave -60 for the next message.
  const int notches = wheel_steps_ / WHEEL_DELTA;
  wheel_steps_ -= notches * WHEEL_DELTA;
  if (notches != 0 && on_wheel_) on_wheel_(notches, at.x, at.y);
  return true;
}

void ViewControl::Mouse(bool pressed, LPARAM position) {
  if (on_mouse_) on_mouse_(pressed, GET_X_LPARAM(position), GET_Y_LPARAM(position));
}

void ViewControl::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  RECT client{};
  GetClientRect(window_, &client);
  if (picture_ != nullptr && !picture_->Empty()) {
    // The pixels are those of a top-down 32-bit DIB, so they are drawn as they are: a negative
    // height says the first row is the top one.
    const Bitmap32& picture = *picture_;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.Width();
    info.bmiHeader.biHeight = -picture.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(picture.Width()),
                      static_cast<DWORD>(picture.Height()), 0, 0, 0,
                      static_cast<UINT>(picture.Height()), picture.Bytes(), &info, DIB_RGB_COLORS);
    // Takes the picture's area out of the clip region, so the fill below colours only what lies
    // outside it and does not paint over the pixels just drawn.
    ExcludeClipRect(dc, 0, 0, picture.Width(), picture.Height());
  }
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  EndPaint(window_, &paint);
}

}  // namespace corvale::win
