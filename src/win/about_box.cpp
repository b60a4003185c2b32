#include "win/about_box.hpp"

#include <stdexcept>

#include "core/app/ui_layout.hpp"

namespace corvale::win {
namespace {

constexpr wchar_t kClassName[] = L"CorvaleAboutBox";
// The box's design (ui::kAboutBox) is in pixels at this many per inch.
constexpr UINT kDesignDpi = static_cast<UINT>(ui::kAboutBox.design_dpi);
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

constexpr RECT RectOf(const ui::DesignRect& r) {
  return {r.left, r.top, r.left + r.width, r.top + r.height};
}
constexpr POINT PointOf(const ui::DesignPoint& p) { return {p.x, p.y}; }

}  // namespace

TAboutBox::TAboutBox(HINSTANCE instance, HWND owner) : instance_(instance), owner_(owner) {
  RegisterWindowClass(instance, kClassName, Procedure);
  window_ = CreateWindowExW(kExStyle, kClassName, Wide(ui::kAboutCaption).c_str(), kStyle,
                            CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, owner, nullptr, instance, this);
  if (window_ == nullptr) throw std::runtime_error("The About box cannot be created.");
  // A lowered outer bevel and no inner one: the static edge.
  Panel1 = CreateWindowExW(WS_EX_STATICEDGE, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                           window_, nullptr, instance, nullptr);
  OKButton = CreateWindowExW(0, L"BUTTON", L"OK",
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
                             window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)),
                             instance, nullptr);
  // The picture area stays empty.
  ProgramIcon = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Panel1,
                                nullptr, instance, nullptr);
  const auto label = [&](DWORD style) {
    return CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOPREFIX | style, 0, 0,
                           0, 0, Panel1, nullptr, instance, nullptr);
  };
  ProductName = label(SS_LEFTNOWORDWRAP);
  Version = label(SS_LEFTNOWORDWRAP);
  Copyright = label(SS_LEFTNOWORDWRAP);
  Comments = label(SS_LEFT);  // wraps at blanks
  LayOut(WindowDpi(owner_));
}

TAboutBox::~TAboutBox() {
  if (IsWindow(window_)) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void TAboutBox::LayOut(UINT dpi) {
  dpi_ = dpi;
  const auto s = [dpi](int design) { return Scale(design, dpi, kDesignDpi); };
  // The new font reaches the controls before the old one is deleted.
  const ui::AboutLayout& design = ui::kAboutBox;
  // A negative height: the characters' height, as the design gives it.
  FontHandle font = UiFont(-design.font_pixels, dpi, kDesignDpi);
  for (HWND control : {OKButton, ProductName, Version, Copyright, Comments}) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  }
  font_ = std::move(font);
  const RECT outer = OuterRect(RECT{0, 0, s(design.client.width), s(design.client.height)},
                               kStyle, false, kExStyle, dpi);
  SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const auto place = [&](HWND control, const RECT& r) {
    MoveWindow(control, s(r.left), s(r.top), s(r.right) - s(r.left), s(r.bottom) - s(r.top),
               FALSE);
  };
  place(Panel1, RectOf(design.panel));
  place(OKButton, RectOf(design.ok));
  place(ProgramIcon, RectOf(design.picture));

  // The labels take the size of their texts; the comment wraps at blanks within its design
  // width, widened to its longest word.
  HDC dc = GetDC(window_);
  const HGDIOBJ old = SelectObject(dc, font_.get());
  const auto fit = [&](HWND control, POINT at, int wrap_width) {
    const std::wstring text = WindowText(control);
    RECT r{0, 0, wrap_width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_NOPREFIX | (wrap_width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    MoveWindow(control, s(at.x), s(at.y), r.right - r.left, r.bottom - r.top, FALSE);
  };
  fit(ProductName, PointOf(design.product_name), 0);
  fit(Version, PointOf(design.version), 0);
  fit(Copyright, PointOf(design.copyright), 0);
  fit(Comments, PointOf(design.comments), s(design.comments_width));
  SelectObject(dc, old);
  ReleaseDC(window_, dc);
  InvalidateRect(window_, nullptr, TRUE);
}

void TAboutBox::ShowModal(const AboutTexts& texts) {
  SetWindowTextW(window_, Wide(texts.caption).c_str());
  SetWindowTextW(ProductName, Wide(texts.product_name).c_str());
  SetWindowTextW(Version, Wide(texts.version).c_str());
  SetWindowTextW(Copyright, Wide(texts.copyright).c_str());
  SetWindowTextW(Comments, Wide(texts.comments).c_str());

  // Sized for the monitor it appears on, the one that holds the main window, and centred on it.
  const RECT screen = MonitorRect(owner_);
  LayOut(DpiAt(screen));
  RECT box{};
  GetWindowRect(window_, &box);
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  SetWindowPos(window_, nullptr, screen.left + (screen.right - screen.left - width) / 2,
               screen.top + (screen.bottom - screen.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);

  EnableWindow(owner_, FALSE);
  shown_ = true;
  ShowWindow(window_, SW_SHOW);
  SetFocus(OKButton);
  MSG message;
  while (shown_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // The run is ending: pass the quit on to the main loop.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      Close();
      break;
    }
    if (!IsDialogMessageW(window_, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void TAboutBox::Close() {
  if (!shown_) return;
  shown_ = false;
  // The owner is enabled again before the box goes, so that it becomes the active window.
  EnableWindow(owner_, TRUE);
  ShowWindow(window_, SW_HIDE);
}

LRESULT CALLBACK TAboutBox::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = FormOf<TAboutBox>(window, message, l);
  if (self == nullptr || self->window_ == nullptr) return DefWindowProcW(window, message, w, l);
  return self->Handle(message, w, l);
}

LRESULT TAboutBox::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case DM_GETDEFID:  // Enter presses OK
      return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_COMMAND:
      // OK closes; Esc (IDCANCEL) does not, as no button cancels.
      if (LOWORD(w) == IDOK) Close();
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_DPICHANGED: {
      LayOut(HIWORD(w));
      MoveToSuggestedPlace(window_, l);
      return 0;
    }
    default:
      return DefWindowProcW(window_, message, w, l);
  }
}

}  // namespace corvale::win
