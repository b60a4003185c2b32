// corvale-e2e-driver.exe: reads and works the controls of a running corvale.exe from another
// process of the same Wine (or Windows) session, for the end-to-end test.
//
//   driver wait MILLISECONDS        waits for the main window; prints its caption
//   driver caption                  the main window's caption
//   driver list                     one line per control: name, class, text, screen rectangle
//                                   (left top right bottom), checked (0/1/-), enabled (0/1)
//   driver menus                    the menu bar: each menu's caption, then its items indented
//                                   (Windows only: Wine keeps a menu private to its process)
//   driver click NAME [TIMES]       clicks a button, check box or tool button (TIMES times)
//   driver action NAME              runs an action as its menu item or shortcut does
//   driver settext NAME TEXT        puts TEXT into an edit box
//   driver focus NAME               gives a control the keyboard focus
//   driver focused                  the name of the control that has the keyboard focus
//   driver window                   the main window's outer and client rectangles on screen
//   driver tooltip                  the text of the tooltip on show, if any
//   driver boxes                    each other visible window of the program: caption, class,
//                                   owned (0/1), shows an icon (0/1); then its child controls'
//                                   classes and texts, indented
//   driver press CAPTION BUTTON     presses the button with that text in the window so captioned
//   driver close CAPTION            closes the window so captioned as its title bar's close
//                                   button does
//   driver rect CAPTION             that window's client area on screen
//   driver place CAPTION TEXT       the screen rectangle of the control with that text in the
//                                   window so captioned
//   driver idle                     returns once corvale.exe's window thread has taken messages
//                                   twice: a dialog it was about to show is then on show
//   driver filename PATH            types PATH into the open file dialog's name box and presses
//                                   its default button
//   driver inspector                the inspector's controls in layout order, one line
//                                   each: name, class, text, screen rectangle, checked (0/1/-);
//                                   status 1 when the inspector is not shown
//   driver choose NAME ITEM         selects the item with that text in a choice box and tells
//                                   its window, as a pick by the user does
//   driver clipboard                the text on the clipboard (CF_UNICODETEXT), as it is
//
// NAME is a control of the main window's layout table, "Image1", or a control of the block
// inspector's layout table (ui::InspectorControls()). corvale.exe gives an inspector control
// the identifier 4000 plus its place in that table.
//
// Output is UTF-8, fields separated by tabs. Exit status 0 on success, 1 when the window or
// control is not there, 2 on a usage error.

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/ui_layout.hpp"
#include "core/app/ui_layout.hpp"

namespace {

// The identifiers corvale.exe gives its actions and tool-bar controls.
constexpr int kActionId = 1000;
constexpr int kControlId = 2000;
constexpr int kViewId = 3000;
constexpr int kInspectorControlId = 4000;

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

void Print(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
            &written, nullptr);
}

// The text of a window of another process (WM_GETTEXT is carried across processes).
std::wstring TextOf(HWND window) {
  wchar_t buffer[1024] = {};
  SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer),
                      SMTO_ABORTIFHUNG, 2000, nullptr);
  return buffer;
}

std::wstring ClassOf(HWND window) {
  wchar_t buffer[256] = {};
  GetClassNameW(window, buffer, static_cast<int>(std::size(buffer)));
  return buffer;
}

// Text without tabs and line breaks, so that it stays one field.
std::string Field(std::wstring text) {
  for (wchar_t& c : text) {
    if (c == L'\t' || c == L'\r' || c == L'\n') c = L' ';
  }
  return Utf8(text);
}

HWND MainWindow() { return FindWindowW(L"CorvaleMainWindow", nullptr); }
HWND Inspector() { return FindWindowW(L"CorvaleInspector", nullptr); }

struct Found {
  HWND window = nullptr;
  int id = 0;
};

// The control called `name` (a tool-bar control, "Image1" or an inspector control); for a tool
// button its tool bar.
Found FindControl(HWND main, std::string_view name) {
  int wanted = 0;
  if (name == "Image1") {
    wanted = kViewId;
  } else {
    for (std::size_t i = 0; i < std::size(corvale::ui::kControls); ++i) {
      if (corvale::ui::kControls[i].name == name) wanted = kControlId + static_cast<int>(i);
    }
    // The inspector's controls are its own children.
    const auto& inspector = corvale::ui::InspectorControls();
    for (std::size_t i = 0; i < inspector.size(); ++i) {
      if (inspector[i].name == name) {
        const int id = kInspectorControlId + static_cast<int>(i);
        HWND window = Inspector();
        return {window != nullptr ? GetDlgItem(window, id) : nullptr, id};
      }
    }
  }
  if (wanted == 0) return {};
  struct Search {
    int id;
    HWND found;
    HWND toolbar;
  } search{wanted, nullptr, nullptr};
  EnumChildWindows(
      main,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(child) == s->id) {
          s->found = child;
          return FALSE;
        }
        if (ClassOf(child) == TOOLBARCLASSNAMEW) s->toolbar = child;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) {
    const auto& entry = corvale::ui::kControls[static_cast<std::size_t>(wanted - kControlId)];
    if (wanted != kViewId && entry.kind == corvale::ui::ControlKind::kToolButton) {
      return {search.toolbar, wanted};
    }
  }
  return {search.found, wanted};
}

std::string RectText(const RECT& r) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%ld\t%ld\t%ld\t%ld", static_cast<long>(r.left),
                static_cast<long>(r.top), static_cast<long>(r.right), static_cast<long>(r.bottom));
  return buffer;
}

int List(HWND main) {
  for (std::size_t i = 0; i <= std::size(corvale::ui::kControls); ++i) {
    const bool view = i == std::size(corvale::ui::kControls);
    const std::string_view name = view ? "Image1" : corvale::ui::kControls[i].name;
    const Found found = FindControl(main, name);
    if (found.window == nullptr) {
      Print(std::string(name) + "\tmissing");
      continue;
    }
    RECT r{};
    std::wstring text;
    std::string checked = "-";
    const std::wstring cls = ClassOf(found.window);
    if (cls == TOOLBARCLASSNAMEW) {
      // The button's rectangle inside its tool bar, made screen coordinates.
      const auto index = SendMessageW(found.window, TB_COMMANDTOINDEX, static_cast<WPARAM>(found.id), 0);
      GetWindowRect(found.window, &r);
      // Tool buttons lie side by side, each as wide as the tool bar's buttons.
      const LRESULT size = SendMessageW(found.window, TB_GETBUTTONSIZE, 0, 0);
      const LONG width = LOWORD(size);
      r.left += static_cast<LONG>(index) * width;
      r.right = r.left + width;
      r.bottom = r.top + HIWORD(size);
    } else {
      GetWindowRect(found.window, &r);
      text = TextOf(found.window);
      if (cls == L"Button") {
        const LONG_PTR style = GetWindowLongPtrW(found.window, GWL_STYLE) & BS_TYPEMASK;
        if (style == BS_AUTOCHECKBOX || style == BS_CHECKBOX) {
          checked = SendMessageW(found.window, BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0";
        }
      }
    }
    Print(std::string(name) + "\t" + Field(cls) + "\t" + Field(text) + "\t" + RectText(r) + "\t" +
          checked + "\t" + (IsWindowEnabled(found.window) ? "1" : "0"));
  }
  return 0;
}

int ListInspector(HWND main) {
  HWND inspector = Inspector();
  if (inspector == nullptr || !IsWindowVisible(inspector)) return 1;
  for (const auto& entry : corvale::ui::InspectorControls()) {
    const Found found = FindControl(main, entry.name);
    if (found.window == nullptr) {
      Print(std::string(entry.name) + "\tmissing");
      continue;
    }
    RECT r{};
    GetWindowRect(found.window, &r);
    const char* checked = "-";
    if (entry.kind == corvale::ui::ControlKind::kCheckBox) {
      checked = SendMessageW(found.window, BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0";
    }
    Print(std::string(entry.name) + "\t" + Field(ClassOf(found.window)) + "\t" + Field(TextOf(found.window)) +
          "\t" + RectText(r) + "\t" + checked);
  }
  return 0;
}

int Clipboard() {
  if (!OpenClipboard(nullptr)) return 1;
  std::string text;
  bool found = false;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = Utf8(wide);
      found = true;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  if (!found) return 1;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
            &written, nullptr);
  return 0;
}

int Menus(HWND main) {
  HMENU bar = GetMenu(main);
  if (bar == nullptr) return 1;
  const int count = GetMenuItemCount(bar);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    GetMenuStringW(bar, static_cast<UINT>(i), text, static_cast<int>(std::size(text)), MF_BYPOSITION);
    Print(Field(text));
    HMENU popup = GetSubMenu(bar, i);
    const int items = GetMenuItemCount(popup);
    for (int j = 0; j < items; ++j) {
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_BITMAP;
      GetMenuItemInfoW(popup, static_cast<UINT>(j), TRUE, &info);
      if (info.fType & MFT_SEPARATOR) {
        Print("  -");
        continue;
      }
      wchar_t item[256] = {};
      GetMenuStringW(popup, static_cast<UINT>(j), item, static_cast<int>(std::size(item)),
                     MF_BYPOSITION);
      // The tab between caption and shortcut is shown as " | ".
      std::wstring shown = item;
      const auto tab = shown.find(L'\t');
      if (tab != std::wstring::npos) shown.replace(tab, 1, L" | ");
      Print("  " + Field(shown) + "\t" + std::to_string(info.wID) + "\t" +
            (info.hbmpItem != nullptr ? "picture" : "-"));
    }
  }
  return 0;
}

struct Box {
  HWND window;
  std::wstring caption;
};

// The visible top-level windows of corvale.exe other than the main window.
std::vector<Box> Boxes(HWND main) {
  struct Search {
    DWORD process;
    HWND main;
    std::vector<Box> boxes;
  } search{0, main, {}};
  GetWindowThreadProcessId(main, &search.process);
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == s->process && window != s->main && IsWindowVisible(window) &&
            ClassOf(window) != L"tooltips_class32") {
          s->boxes.push_back({window, TextOf(window)});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.boxes;
}

// Whether a message box shows an icon: its icon control (a static of style SS_ICON) holds one.
bool ShowsIcon(HWND box) {
  bool icon = false;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        if (ClassOf(child) == L"Static" &&
            (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            SendMessageW(child, STM_GETICON, 0, 0) != 0) {
          *reinterpret_cast<bool*>(data) = true;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&icon));
  return icon;
}

int ListBoxes(HWND main) {
  for (const Box& box : Boxes(main)) {
    Print(Field(box.caption) + "\t" + Field(ClassOf(box.window)) + "\t" +
          (GetWindow(box.window, GW_OWNER) != nullptr ? "1" : "0") + "\t" +
          (ShowsIcon(box.window) ? "1" : "0"));
    EnumChildWindows(
        box.window,
        [](HWND child, LPARAM) -> BOOL {
          if (IsWindowVisible(child)) {
            Print("  " + Field(ClassOf(child)) + "\t" + Field(TextOf(child)));
          }
          return TRUE;
        },
        0);
  }
  return 0;
}

HWND ChildWithText(HWND parent, const std::wstring& text) {
  struct Search {
    std::wstring text;
    HWND found;
  } search{text, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (IsWindowVisible(child) && TextOf(child) == s->text) {
          s->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int Press(HWND main, const std::wstring& caption, const std::wstring& button) {
  for (const Box& box : Boxes(main)) {
    if (box.caption != caption) continue;
    HWND target = ChildWithText(box.window, button);
    if (target == nullptr) return 1;
    PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(target), BN_CLICKED),
                 reinterpret_cast<LPARAM>(target));
    return 0;
  }
  return 1;
}

int FileName(HWND main, const std::wstring& path) {
  for (const Box& box : Boxes(main)) {
    if (ClassOf(box.window) != L"#32770") continue;
    // The name box: the combo box of the Explorer-style dialog (cmb13), else the edit (edt1).
    HWND name = GetDlgItem(box.window, 0x47C);
    if (name == nullptr) name = GetDlgItem(box.window, 0x480);
    if (name == nullptr) continue;
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box.window, IDOK)));
    return 0;
  }
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring command = argv[1];
  if (command == L"wait") {
    const DWORD limit = argc > 2 ? static_cast<DWORD>(_wtoi(argv[2])) : 10000;
    const DWORD start = GetTickCount();
    while (MainWindow() == nullptr || !IsWindowVisible(MainWindow())) {
      if (GetTickCount() - start > limit) return 1;
      Sleep(100);
    }
    Print(Field(TextOf(MainWindow())));
    return 0;
  }
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  if (command == L"caption") {
    Print(Field(TextOf(main)));
    return 0;
  }
  if (command == L"list") return List(main);
  if (command == L"window") {
    RECT outer{};
    RECT client{};
    GetWindowRect(main, &outer);
    GetClientRect(main, &client);
    MapWindowPoints(main, nullptr, reinterpret_cast<POINT*>(&client), 2);
    Print(RectText(outer) + "\t" + RectText(client));
    return 0;
  }
  if (command == L"tooltip") {
    // A tooltip answers WM_GETTEXT with the tip it shows.
    DWORD process = 0;
    GetWindowThreadProcessId(main, &process);
    HWND tip = nullptr;
    while ((tip = FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(tip, &owner);
      if (owner == process && IsWindowVisible(tip)) Print(Field(TextOf(tip)));
    }
    return 0;
  }
  if (command == L"focused") {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info)) return 1;
    for (const auto& entry : corvale::ui::kControls) {
      const Found found = FindControl(main, entry.name);
      if (found.window != nullptr && found.window == info.hwndFocus) {
        Print(std::string(entry.name));
        return 0;
      }
    }
    Print(Field(ClassOf(info.hwndFocus)));
    return 0;
  }
  if (command == L"menus") return Menus(main);
  if (command == L"boxes") return ListBoxes(main);
  if (command == L"press" && argc == 4) return Press(main, argv[2], argv[3]);
  if (command == L"close" && argc == 3) {
    for (const Box& box : Boxes(main)) {
      if (box.caption == argv[2]) {
        PostMessageW(box.window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
      }
    }
    return 1;
  }
  if (command == L"rect" && argc == 3) {
    for (const Box& box : Boxes(main)) {
      if (box.caption == argv[2]) {
        RECT r{};
        GetClientRect(box.window, &r);
        MapWindowPoints(box.window, nullptr, reinterpret_cast<POINT*>(&r), 2);
        Print(RectText(r));
        return 0;
      }
    }
    return 1;
  }
  if (command == L"place" && argc == 4) {
    for (const Box& box : Boxes(main)) {
      if (box.caption != argv[2]) continue;
      HWND control = ChildWithText(box.window, argv[3]);
      if (control == nullptr) return 1;
      RECT r{};
      GetWindowRect(control, &r);
      Print(RectText(r));
      return 0;
    }
    return 1;
  }
  if (command == L"idle") {
    // A dialog shows the first time its thread finds no message waiting, so the first answer
    // may come from inside a dialog not on show yet; the second comes after it is.
    for (int i = 0; i < 2; ++i) {
      if (SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 20000, nullptr) == 0) return 1;
    }
    return 0;
  }
  if (command == L"filename" && argc == 3) return FileName(main, argv[2]);
  if (command == L"inspector") return ListInspector(main);
  if (command == L"clipboard") return Clipboard();
  if (command == L"action" && argc == 3) {
    const std::string name = Utf8(argv[2]);
    for (std::size_t i = 0; i < std::size(corvale::ui::kActions); ++i) {
      if (corvale::ui::kActions[i].name == name) {
        PostMessageW(main, WM_COMMAND, MAKEWPARAM(kActionId + static_cast<int>(i), 0), 0);
        return 0;
      }
    }
    return 1;
  }
  if ((command == L"click" || command == L"settext" || command == L"focus" ||
       command == L"choose") &&
      argc >= 3) {
    const Found found = FindControl(main, Utf8(argv[2]));
    if (found.window == nullptr) return 1;
    if (command == L"choose") {
      if (argc != 4) return 2;
      const LRESULT index = SendMessageW(found.window, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(argv[3]));
      if (index < 0) return 1;
      SendMessageW(found.window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
      // Setting the selection tells no one; a pick by the user sends this.
      PostMessageW(GetParent(found.window), WM_COMMAND, MAKEWPARAM(found.id, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(found.window));
      return 0;
    }
    if (command == L"settext") {
      if (argc != 4) return 2;
      SendMessageW(found.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
      return 0;
    }
    if (command == L"focus") {
      // The focus belongs to the thread of the window: join its input for the call.
      const DWORD thread = GetWindowThreadProcessId(found.window, nullptr);
      AttachThreadInput(GetCurrentThreadId(), thread, TRUE);
      SetFocus(found.window);
      AttachThreadInput(GetCurrentThreadId(), thread, FALSE);
      return 0;
    }
    if (ClassOf(found.window) == TOOLBARCLASSNAMEW) {
      PostMessageW(GetParent(found.window), WM_COMMAND, MAKEWPARAM(found.id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(found.window));
    } else {
      const int times = argc > 3 ? _wtoi(argv[3]) : 1;
      for (int i = 0; i < times; ++i) PostMessageW(found.window, BM_CLICK, 0, 0);
    }
    return 0;
  }
  return 2;
}
