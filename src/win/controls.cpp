#include "win/controls.hpp"

#include <commctrl.h>

#include <stdexcept>
#include <string>

#include "win/win32.hpp"

namespace corvale::win {

namespace {

HMENU IdOf(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

}  // namespace

HWND MakeControl(const ui::ControlEntry& entry, HWND parent, int id, HINSTANCE instance) {
  const std::wstring text = Wide(entry.text);
  const DWORD shown = entry.page == ui::ControlPage::kMain ? WS_VISIBLE : 0;
  const auto make = [&](DWORD ex_style, const wchar_t* cls, DWORD style) {
    return CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | shown | style, 0, 0, 0, 0,
                           parent, IdOf(id), instance, nullptr);
  };
  HWND control = nullptr;
  switch (entry.kind) {
    case ui::ControlKind::kToolButton:
      throw std::logic_error("a tool button is made by its tool bar");
    case ui::ControlKind::kButton:
      control = make(0, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON);
      break;
    case ui::ControlKind::kLabel:
      // Single line, clipped at the control's edge, centred in its height; SS_NOTIFY lets a
      // tooltip see the mouse.
      control = make(0, L"STATIC", SS_LEFTNOWORDWRAP | SS_CENTERIMAGE | SS_NOPREFIX | SS_NOTIFY);
      break;
    case ui::ControlKind::kText:
      // Several lines of figures in columns (its window gives it a fixed-pitch font).
      control = make(0, L"STATIC", SS_LEFT | SS_NOPREFIX);
      break;
    case ui::ControlKind::kCheckBox:
      // Ticked by the user's click; a box whose state the snapshot holds is set again at every
      // Present.
      control = make(0, L"BUTTON",
                     WS_TABSTOP | BS_AUTOCHECKBOX | BS_VCENTER |
                         (entry.caption_left ? BS_LEFTTEXT : 0));
      break;
    case ui::ControlKind::kEdit: {
      // The main window's Edit_S1 is a borderless spacer, its Edit_S2 a disabled separator.
      const bool spacer = entry.name == "Edit_S1";
      const bool separator = entry.name == "Edit_S2";
      control = make(spacer ? 0 : WS_EX_CLIENTEDGE, L"EDIT",
                     WS_TABSTOP | ES_AUTOHSCROLL | (separator ? WS_DISABLED : 0));
      break;
    }
    case ui::ControlKind::kChoice: {
      control = make(0, L"COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST);
      if (control == nullptr) break;
      // It shows the item its text names.
      LRESULT first = 0;
      for (const std::string_view item : entry.items) {
        const LRESULT index =
            SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
        if (item == entry.text) first = index;
      }
      SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(first), 0);
      SendMessageW(control, CB_SETMINVISIBLE, static_cast<WPARAM>(entry.items.size()), 0);
      break;
    }
  }
  if (control == nullptr) throw std::runtime_error("A control cannot be created.");
  return control;
}

void PlaceControl(HWND control, const ui::ControlEntry& entry, UINT dpi, HFONT font) {
  const auto s = [dpi](int design) { return Scale(design, dpi); };
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  const int width = entry.width != 0 ? s(entry.width) : TextWidth(font, Wide(entry.text));
  const int height = s(entry.height);
  if (entry.kind != ui::ControlKind::kChoice) {
    MoveWindow(control, s(entry.left), s(entry.top), width, height, FALSE);
    return;
  }
  // A drop-down list's window height includes its list. The closed box is made as high as its
  // design through the height of its selection field, corrected by what the closed box measures
  // (the frame around the field differs between systems and styles).
  const auto items = static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
  MoveWindow(control, s(entry.left), s(entry.top), width, (items + 2) * height, FALSE);
  auto field =
      static_cast<int>(SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
  for (int attempt = 0; attempt < 3; ++attempt) {
    RECT closed{};
    GetWindowRect(control, &closed);
    const int error = static_cast<int>(closed.bottom - closed.top) - height;
    if (error == 0 || field - error < 1) break;
    field -= error;
    SendMessageW(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
  }
}

}  // namespace corvale::win
