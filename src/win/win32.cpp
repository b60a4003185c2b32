/*
 * Implements the Win32 helpers: text conversion, window text, class registration, DPI and monitor
 * queries, and fonts. The per-window and per-monitor DPI functions are looked up at run time and
 * kept in function statics, with older calls as the fallback when a lookup finds nothing. Lengths
 * pass from a DPI query through Scale into the font functions, which return owning handles. The
 * interface face is picked on first use and then shared by each UiFont call.
 */
#include "win/win32.hpp"

#include "core/app/ui_texts.hpp"

#include <algorithm>
#include <array>
#include <climits>

namespace corvale::win {
namespace {

// Converts in two passes, the first measuring and the second filling the string. The flags decide
// what an unpaired surrogate does: with WC_ERR_INVALID_CHARS the measuring pass fails and nothing
// is returned, with 0 it becomes U+FFFD. Empty text is answered first, because the system call
// treats a length of 0 as an error.
std::optional<std::string> ToUtf8(std::wstring_view wide, DWORD flags) {
  if (wide.empty()) return std::string();
  // One UTF-16 unit needs at most three UTF-8 bytes, so below this bound the byte count always
  // fits the int that the system call returns.
  if (wide.size() > static_cast<std::size_t>(INT_MAX / 4)) return std::nullopt;
  const int length = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, nullptr, 0, nullptr,
                                       nullptr);
  if (size <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, flags, wide.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// Being called at all means that the face exists, so the first call sets the flag and returns 0 to
// end the enumeration.
int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceInstalled(HDC dc, const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExW(dc, &wanted, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// The face of the interface, chosen once per run.
const std::wstring& InterfaceFace() {
  // The initializer of a function static runs once, even with several threads. The order of kFaces
  // is the order of preference, since the loop stops at the first installed face.
  static const std::wstring face = [] {
    static constexpr std::array<const wchar_t*, 6> kFaces = {
        L"Yu Gothic UI", L"Meiryo UI", L"MS UI Gothic", L"Noto Sans CJK JP", L"Noto Sans JP",
        L"IPAexGothic"};
    HDC dc = GetDC(nullptr);
    std::wstring chosen;
    for (const wchar_t* candidate : kFaces) {
      if (FaceInstalled(dc, candidate)) {
        chosen = candidate;
        break;
      }
    }
    ReleaseDC(nullptr, dc);
    // None of the listed faces is installed. If the metrics query fails too, the name stays empty
    // and the font mapper chooses a face from the other font attributes.
    if (chosen.empty()) {
      NONCLIENTMETRICSW metrics{};
      metrics.cbSize = sizeof metrics;
      if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        chosen = metrics.lfMessageFont.lfFaceName;
      }
    }
    return chosen;
  }();
  return face;
}

}  // namespace

void ShowUncaught(HWND owner, const std::exception& error) noexcept {
  // Wide allocates and may throw. An exception leaving this noexcept function would end the
  // program, so it is caught here.
  try {
    MessageBoxW(owner, Wide(error.what()).c_str(), Wide(ui::kProgramName).c_str(),
                MB_OK | MB_ICONERROR);
  } catch (...) {
    // No memory left for the message's text: the box is left out.
  }
}

std::wstring Wide(std::string_view utf8) {
  // Empty text returns early because a length of 0 is an error for MultiByteToWideChar, and longer
  // text than an int can count is given back as an empty string.
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}

std::optional<std::string> Utf8(std::wstring_view wide) {
  return ToUtf8(wide, WC_ERR_INVALID_CHARS);
}

std::string Utf8Lossy(std::wstring_view wide) { return ToUtf8(wide, 0).value_or(std::string()); }

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // One extra unit makes room for the terminator that GetWindowTextW writes. The reported length
  // may be larger than the real text, so the string is cut to the count actually copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

void SetText(HWND window, const std::wstring& text) {
  if (WindowText(window) != text) SetWindowTextW(window, text.c_str());
}

void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure,
                         const wchar_t* cursor, const wchar_t* icon) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  if (GetClassInfoExW(instance, name, &cls)) return;
  // The lookup used the same struct, so it is zeroed again and nothing from the query can reach
  // the registration.
  cls = WNDCLASSEXW{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = procedure;
  cls.hInstance = instance;
  if (icon != nullptr) {
    cls.hIcon = LoadIconW(instance, icon);
    // LoadIconW gives the large size, so the small one is loaded separately. With LR_SHARED the
    // system owns the icon and it must not be destroyed here.
    cls.hIconSm = static_cast<HICON>(LoadImageW(instance, icon, IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  }
  cls.hCursor = LoadCursorW(nullptr, cursor);
  cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  cls.lpszClassName = name;
  RegisterClassExW(&cls);
}

void MoveToSuggestedPlace(HWND window, LPARAM l) {
  const auto* suggested = reinterpret_cast<const RECT*>(l);
  SetWindowPos(window, nullptr, suggested->left, suggested->top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Asks the window first. Without the function, with a null window or on a result of 0, it reads
// the DPI from the screen's device context, and 96 is the last resort.
UINT WindowDpi(HWND window) {
  static const auto get_dpi_for_window =
      LoadSystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (get_dpi_for_window != nullptr && window != nullptr) {
    const UINT dpi = get_dpi_for_window(window);
    if (dpi != 0) return dpi;
  }
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Uses the monitor nearest to the rectangle, so one that lies off every screen still gets an
// answer. When the function is absent or fails, WindowDpi(nullptr) supplies the screen's value.
UINT DpiAt(const RECT& rect) {
  static const auto get_dpi_for_monitor =
      LoadSystemFunction<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  if (get_dpi_for_monitor != nullptr) {
    UINT x = 0;
    UINT y = 0;
    // 0: MDT_EFFECTIVE_DPI, the scale the user chose for the monitor (96 when not aware).
    if (SUCCEEDED(get_dpi_for_monitor(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), 0, &x,
                                      &y)) &&
        y != 0) {
      return y;
    }
  }
  return WindowDpi(nullptr);
}

// MulDiv keeps a 64-bit product, so the multiplication cannot overflow before the division. 13 at
// 120 dpi is 13 * 120 / 96 = 16.25, giving 16, and -13 gives -16, so negative font heights keep
// their sign.
int Scale(int design, UINT dpi, UINT design_dpi) {
  return MulDiv(design, static_cast<int>(dpi), static_cast<int>(design_dpi));
}

// `client` is a copy that the call widens in place. For a client area at 0,0 a frame moves left
// and top below zero, so the outer width is right minus left, not right alone. The older call
// knows no DPI argument, so `dpi` has no effect on that path.
RECT OuterRect(RECT client, DWORD style, bool has_menu, DWORD ex_style, UINT dpi) {
  static const auto adjust_for_dpi =
      LoadSystemFunction<AdjustWindowRectExForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (adjust_for_dpi != nullptr) {
    adjust_for_dpi(&client, style, has_menu ? TRUE : FALSE, ex_style, dpi);
  } else {
    AdjustWindowRectEx(&client, style, has_menu ? TRUE : FALSE, ex_style);
  }
  return client;
}

RECT MonitorRect(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
    return info.rcMonitor;
  }
  // The primary screen's size stands in when the monitor cannot be queried.
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

RECT MonitorWorkArea(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
    return info.rcWork;
  }
  RECT area{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) area = MonitorRect(window);
  return area;
}

FontHandle UiFont(int design_height, UINT dpi, UINT design_dpi) {
  LOGFONTW font{};
  font.lfHeight = Scale(design_height, dpi, design_dpi);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  // lstrcpynW cuts the name to LF_FACESIZE - 1 characters and always ends it with a null, so it
  // cannot run past the field.
  lstrcpynW(font.lfFaceName, InterfaceFace().c_str(), LF_FACESIZE);
  return FontHandle(CreateFontIndirectW(&font));
}

FontHandle FixedPitchFont(int design_height, UINT dpi) {
  LOGFONTW font{};
  font.lfHeight = Scale(design_height, dpi, 96);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  lstrcpynW(font.lfFaceName, L"Courier New", LF_FACESIZE);
  return FontHandle(CreateFontIndirectW(&font));
}

int TextWidth(HFONT font, const std::wstring& text) {
  HDC dc = GetDC(nullptr);
  // Text is measured in the font selected into the device context. The previous font goes back
  // before the release, so the caller's font is not left selected and can be deleted later.
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

}  // namespace corvale::win
