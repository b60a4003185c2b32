#pragma once

// Small helpers over the Win32 API shared by the windows of the program: text conversions,
// owning handles, the DPI of a window and the user-interface font.

#include <windows.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvale::win {

// UTF-16 of a UTF-8 text (the core's texts). Invalid UTF-8 becomes U+FFFD.
std::wstring Wide(std::string_view utf8);
// UTF-8 of a UTF-16 text; nothing when it holds an unpaired surrogate, which UTF-8 cannot carry.
std::optional<std::string> Utf8(std::wstring_view wide);
// UTF-8 of a UTF-16 text with every unpaired surrogate replaced by U+FFFD (for messages).
std::string Utf8Lossy(std::wstring_view wide);

// The text of a window or control.
std::wstring WindowText(HWND window);
// Sets the text of a window or control unless it already shows it (spares a repaint).
void SetText(HWND window, const std::wstring& text);

// Owning GDI handles (fonts, bitmaps, brushes), deleted with DeleteObject.
struct GdiDeleter {
  void operator()(void* handle) const noexcept { DeleteObject(static_cast<HGDIOBJ>(handle)); }
};
template <class Handle>
using GdiHandle = std::unique_ptr<std::remove_pointer_t<Handle>, GdiDeleter>;
using FontHandle = GdiHandle<HFONT>;
using BitmapHandle = GdiHandle<HBITMAP>;
using BrushHandle = GdiHandle<HBRUSH>;

// A window destroyed with the object unless it is gone already.
struct WindowDeleter {
  void operator()(HWND window) const noexcept {
    if (IsWindow(window)) DestroyWindow(window);
  }
};
using WindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

// The C++ object behind a window of one of the program's own classes: the creation parameter
// given to CreateWindowExW, kept with the window from WM_NCCREATE on; null before that, and
// after the window's procedure has cleared it.
template <class Form>
Form* FormOf(HWND window, UINT message, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Shows the message of an exception that escaped a window's handler in an error box owned by
// `owner`, as the commands report theirs.
void ShowUncaught(HWND owner, const std::exception& error) noexcept;

// Runs a window's message handler so that no exception crosses into the system, which cannot
// carry one: an escaped exception is shown (ShowUncaught) and the message counts as handled.
template <class Handler>
LRESULT Guarded(HWND owner, Handler&& handler) noexcept {
  try {
    return handler();
  } catch (const std::exception& error) {
    ShowUncaught(owner, error);
    return 0;
  }
}

// Registers, unless it is registered already, a class of the program's own windows: the
// dialog colour behind its controls, the messages going to `procedure`, the system cursor
// `cursor` (the arrow unless given) and, when `icon` names one of the program's icon
// resources, that icon at the large and the small size.
void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure,
                         const wchar_t* cursor = IDC_ARROW, const wchar_t* icon = nullptr);

// Moves a window to the place Windows suggests with WM_DPICHANGED (`l` of that message),
// keeping its size: the window has laid itself out again for the new DPI.
void MoveToSuggestedPlace(HWND window, LPARAM l);

// The pixels per inch a window is drawn at: its monitor's in a per-monitor aware process,
// 96 in a process that is not DPI aware (Windows enlarges its windows itself).
UINT WindowDpi(HWND window);
// The pixels per inch of the monitor that holds most of `rect`, as WindowDpi sees it.
UINT DpiAt(const RECT& rect);
// A design length at `design_dpi` pixels per inch, in pixels at `dpi`, rounded to nearest.
int Scale(int design, UINT dpi, UINT design_dpi = 96);
// The outer rectangle of a window whose client area is `client`, for the frame at `dpi`.
RECT OuterRect(RECT client, DWORD style, bool has_menu, DWORD ex_style, UINT dpi);
// The whole area of the monitor that holds most of the window, in its pixels.
RECT MonitorRect(HWND window);
// The part of that monitor a window may cover (without the task bar), in its pixels.
RECT MonitorWorkArea(HWND window);

// The font of the interface at a height of `design_height` pixels at `design_dpi` (negative:
// the character height, as a font's height is given), in pixels at `dpi`. The face is the
// first installed of the usual Japanese interface faces, else the system's message font.
FontHandle UiFont(int design_height, UINT dpi, UINT design_dpi = 96);
// A fixed-pitch font for figures in columns, `design_height` pixels high at 96 dpi.
FontHandle FixedPitchFont(int design_height, UINT dpi);

// Width in pixels of a single-line text in `font`.
int TextWidth(HFONT font, const std::wstring& text);

// Casts a function of the system looked up by name to its type.
template <class Function>
Function LoadSystemFunction(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (handle == nullptr) handle = LoadLibraryW(module);
  if (handle == nullptr) return nullptr;
  // void (*)() matches every function type, so the two casts change no calling convention.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
}

}  // namespace corvale::win
