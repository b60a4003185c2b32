#include "win/inspector_form.hpp"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/app/ui_layout.hpp"
#include "core/app/ui_texts.hpp"
#include "win/controls.hpp"

namespace corvale::win {
namespace {

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
constexpr int kFontHeight = -13;  // the main window's font: characters 13 design pixels high

// The virtual key of a key's name in ui::kInspectorKeys: a letter or digit, or a named key.
UINT VirtualKeyOf(std::string_view name) {
  static constexpr std::pair<std::string_view, UINT> kNamed[] = {
      {"Left", VK_LEFT},  {"Right", VK_RIGHT}, {"Up", VK_UP},         {"Down", VK_DOWN},
      {"Home", VK_HOME},  {"End", VK_END},     {"Escape", VK_ESCAPE}, {"Return", VK_RETURN},
      {"PgUp", VK_PRIOR}, {"PgDown", VK_NEXT}, {"Delete", VK_DELETE}, {"Insert", VK_INSERT},
      {"Space", VK_SPACE},
  };
  if (name.size() == 1 &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) {
    return static_cast<UINT>(name[0]);
  }
  for (const auto& [text, key] : kNamed) {
    if (text == name) return key;
  }
  throw std::logic_error("unsupported inspector key " + std::string(name));
}

// A key of a table ("Ctrl+Shift+Left": Left with Ctrl and Shift held) and its action.
template <typename Key>
Key ParseKey(const ui::InspectorKey& entry) {
  Key key{0, false, false, entry.key, entry.action};
  std::string_view text = entry.key;
  for (std::size_t plus = text.find('+'); plus != std::string_view::npos && plus + 1 < text.size();
       plus = text.find('+')) {
    const std::string_view modifier = text.substr(0, plus);
    if (modifier == "Ctrl") {
      key.ctrl = true;
    } else if (modifier == "Shift") {
      key.shift = true;
    } else {
      throw std::logic_error("unsupported inspector key " + std::string(entry.key));
    }
    text.remove_prefix(plus + 1);
  }
  key.virtual_key = VirtualKeyOf(text);
  return key;
}

}  // namespace

TInspectorForm::TInspectorForm(HINSTANCE instance, HWND owner, Controller& controller)
    : instance_(instance), owner_(owner), controller_(controller) {
  for (const ui::InspectorKey& entry : ui::kInspectorKeys) keys_.push_back(ParseKey<Key>(entry));
  for (const ui::InspectorKey& entry : ui::kInspectorReleaseKeys) {
    release_keys_.push_back(ParseKey<Key>(entry));
  }
  for (const ui::InspectorKey& entry : ui::kKeysAnEditKeeps) {
    edit_keys_.push_back(ParseKey<Key>(entry));
  }

  RegisterWindowClass(instance, kClassName, Procedure);
  window_ = CreateWindowExW(kExStyle, kClassName, Wide(ui::kInspectorCaption).c_str(), kStyle,
                            CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, owner, nullptr, instance, this);
  if (window_ == nullptr) throw std::runtime_error("The inspector cannot be created.");

  // One control per entry of the layout table; creation order is tab order.
  const std::vector<ui::ControlEntry>& table = ui::InspectorControls();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ui::ControlEntry& entry = table[i];
    HWND control =
        MakeControl(entry, window_, kInspectorControlId + static_cast<int>(i), instance);
    controls_.push_back(control);
    checked_.emplace_back();
    names_.Set(control, Wide(entry.accessible));
  }
  LayOut(WindowDpi(owner));
}

TInspectorForm::~TInspectorForm() {
  if (IsWindow(window_)) {
    names_.Clear();
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void TInspectorForm::LayOut(UINT dpi) {
  dpi_ = dpi;
  const auto s = [dpi](int design) { return Scale(design, dpi); };
  // The new font reaches the controls before the old one is deleted.
  FontHandle font = UiFont(kFontHeight, dpi);
  FontHandle fixed = FixedPitchFont(kFixedFontHeight, dpi);
  const std::vector<ui::ControlEntry>& table = ui::InspectorControls();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ui::ControlEntry& entry = table[i];
    PlaceControl(controls_[i], entry, dpi,
                 entry.kind == ui::ControlKind::kText ? fixed.get() : font.get());
  }
  font_ = std::move(font);
  fixed_font_ = std::move(fixed);
  const Size client = ui::InspectorClientSize(pages_);
  const RECT outer =
      OuterRect(RECT{0, 0, s(client.width), s(client.height)}, kStyle, false, kExStyle, dpi);
  SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(window_, nullptr, TRUE);
}

void TInspectorForm::PlaceBesideOwner() {
  // Right of the main window, its top edge level with the main window's, moved back onto the
  // monitor's work area where it would reach past it.
  RECT owner{};
  GetWindowRect(owner_, &owner);
  RECT self{};
  GetWindowRect(window_, &self);
  const RECT area = MonitorWorkArea(owner_);
  const ScreenPoint to =
      KeepOnScreen({owner.right, owner.top}, {self.right - self.left, self.bottom - self.top},
                   {area.left, area.top, area.right - area.left, area.bottom - area.top});
  SetWindowPos(window_, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Laid out for the monitor it now lies on.
  if (const UINT dpi = WindowDpi(window_); dpi != dpi_) LayOut(dpi);
  placed_ = true;
}

void TInspectorForm::KeepOnMonitor() {
  // Moved back onto the work area of its monitor where it reaches past it (a wider window).
  RECT self{};
  GetWindowRect(window_, &self);
  const RECT area = MonitorWorkArea(window_);
  const ScreenPoint to =
      KeepOnScreen({self.left, self.top}, {self.right - self.left, self.bottom - self.top},
                   {area.left, area.top, area.right - area.left, area.bottom - area.top});
  if (to.x != self.left || to.y != self.top) {
    SetWindowPos(window_, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void TInspectorForm::Present(const Snapshot& state) {
  if (window_ == nullptr) return;
  for (const InspectorText& entry : state.inspector) {
    // A static control breaks its lines at CR LF.
    std::wstring text = Wide(entry.text);
    for (std::size_t at = 0; (at = text.find(L'\n', at)) != std::wstring::npos; at += 2) {
      text.insert(at, 1, L'\r');
    }
    SetText(Control(entry.control), text);
  }
  // The check boxes and choices that follow the viewer's state; setting a choice's selection
  // sends no notification, so no action runs.
  const std::vector<ui::ControlEntry>& table = ui::InspectorControls();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].kind == ui::ControlKind::kCheckBox) {
      checked_[i] = ui::InspectorChecked(state, table[i].name);
      if (checked_[i]) {
        SendMessageW(controls_[i], BM_SETCHECK, *checked_[i] ? BST_CHECKED : BST_UNCHECKED, 0);
      }
    } else if (table[i].kind == ui::ControlKind::kChoice) {
      const std::optional<int> index = ui::InspectorChoiceIndex(state, table[i].name);
      if (index && SendMessageW(controls_[i], CB_GETCURSEL, 0, 0) != *index) {
        SendMessageW(controls_[i], CB_SETCURSEL, static_cast<WPARAM>(*index), 0);
      }
    }
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (const std::optional<bool> enabled = ui::InspectorEnabled(state, table[i].name)) {
      EnableWindow(controls_[i], *enabled ? TRUE : FALSE);
    }
  }
  // The JPEG page and the planes page: their controls and the window's size follow whether
  // they show.
  if (const ui::InspectorPages pages = ui::ShownPages(state); pages != pages_) {
    pages_ = pages;
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i].page != ui::ControlPage::kMain) {
        ShowWindow(controls_[i], ui::PageShown(pages_, table[i].page) ? SW_SHOWNA : SW_HIDE);
      }
    }
    LayOut(dpi_);
    if (placed_) KeepOnMonitor();
  }
  const bool shown = IsWindowVisible(window_) != FALSE;
  if (state.inspector_open && !shown) {
    if (!placed_) PlaceBesideOwner();
    ShowWindow(window_, SW_SHOW);
  } else if (!state.inspector_open && shown) {
    // The main window takes the keyboard back when the inspector had it.
    const bool active = GetActiveWindow() == window_;
    ShowWindow(window_, SW_HIDE);
    if (active && IsWindowEnabled(owner_)) SetActiveWindow(owner_);
  }
}

void TInspectorForm::ReadSettings(ControlSettings& settings) const {
  for (const ui::ChoiceSetting& entry : ui::kInspectorChoiceSettings) {
    const LRESULT index = SendMessageW(Control(entry.control), CB_GETCURSEL, 0, 0);
    settings.*entry.setting = index < 0 ? 0 : static_cast<int>(index);
  }
  for (const ui::EditSetting& entry : ui::kInspectorEditSettings) {
    settings.*entry.setting = Utf8Lossy(WindowText(Control(entry.control)));
  }
}

void TInspectorForm::Run(std::string_view action) {
  try {
    controller_.Execute(action);
  } catch (const std::exception& e) {
    ShowUncaught(owner_, e);
  }
}

void TInspectorForm::ReleaseHeldKeys() {
  // Each release action runs once, for the press that was taken.
  for (const std::string_view action : held_keys_.ReleaseAll()) Run(action);
}

bool TInspectorForm::PreTranslate(MSG& message) {
  if (window_ == nullptr || (message.hwnd != window_ && !IsChild(window_, message.hwnd))) {
    return false;
  }
  if (message.message == WM_KEYUP) {
    // The release of a held key whose press was taken runs its release action; the button or
    // check box with the focus does not see it (it would be clicked).
    const auto up = std::find_if(release_keys_.begin(), release_keys_.end(), [&](const Key& key) {
      return key.virtual_key == message.wParam && held_keys_.Held(key.name);
    });
    if (up != release_keys_.end()) {
      if (const auto action = held_keys_.Release(up->name, false)) Run(*action);
      return true;
    }
  }
  if (message.message == WM_KEYDOWN) {
    // An open drop-down list keeps its keys (arrows choose, Escape closes it), and an edit box
    // the keys that type and move in it.
    const std::vector<ui::ControlEntry>& table = ui::InspectorControls();
    bool dropped = false;
    bool editing = false;
    for (std::size_t i = 0; i < table.size(); ++i) {
      dropped = dropped || (table[i].kind == ui::ControlKind::kChoice &&
                            SendMessageW(controls_[i], CB_GETDROPPEDSTATE, 0, 0) != 0);
      editing = editing ||
                (table[i].kind == ui::ControlKind::kEdit && GetFocus() == controls_[i]);
    }
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool repeat = (message.lParam & (LPARAM{1} << 30)) != 0;
    const auto matches = [&](const Key& key) {
      return key.virtual_key == message.wParam && key.ctrl == ctrl && key.shift == shift;
    };
    const bool kept_by_edit = editing && std::any_of(edit_keys_.begin(), edit_keys_.end(), matches);
    for (const Key& key : keys_) {
      if (dropped || kept_by_edit || !matches(key)) continue;
      // A key with a release action is held: its repeats do nothing (and reach no control).
      const auto release =
          std::find_if(release_keys_.begin(), release_keys_.end(), [&](const Key& up) {
            return up.virtual_key == key.virtual_key;
          });
      if (release != release_keys_.end() && !held_keys_.Press(release->name, repeat)) {
        return true;
      }
      Run(key.action);
      return true;
    }
  }
  return IsDialogMessageW(window_, &message) != FALSE;
}

HWND TInspectorForm::Control(std::string_view name) const {
  const std::vector<ui::ControlEntry>& table = ui::InspectorControls();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].name == name) return controls_[i];
  }
  throw std::logic_error("no inspector control " + std::string(name));
}

void TInspectorForm::RestoreFocus() {
  // The control that had the focus last, else the first one that takes it.
  HWND target = focus_ != nullptr && IsWindow(focus_) && IsWindowEnabled(focus_) ? focus_ : nullptr;
  for (auto control = controls_.begin(); target == nullptr && control != controls_.end();
       ++control) {
    if ((GetWindowLongPtrW(*control, GWL_STYLE) & WS_TABSTOP) != 0 && IsWindowEnabled(*control)) {
      target = *control;
    }
  }
  if (target != nullptr) SetFocus(target);
}

LRESULT CALLBACK TInspectorForm::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = FormOf<TInspectorForm>(window, message, l);
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  if (message == WM_NCCREATE) self->window_ = window;
  return Guarded(self->owner_, [&] { return self->Handle(message, w, l); });
}

LRESULT TInspectorForm::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND: {
      // A clicked button or check box runs its action, as does a choice with an action when
      // the user picks an item; the choices and the edit box are read at the next command.
      const int index = LOWORD(w) - kInspectorControlId;
      const std::vector<ui::ControlEntry>& table = ui::InspectorControls();
      if (l == 0 || index < 0 || index >= static_cast<int>(table.size())) return 0;
      const ui::ControlEntry& entry = table[static_cast<std::size_t>(index)];
      const bool clicked = HIWORD(w) == BN_CLICKED && (entry.kind == ui::ControlKind::kButton ||
                                                       entry.kind == ui::ControlKind::kCheckBox);
      const bool picked = HIWORD(w) == CBN_SELCHANGE && entry.kind == ui::ControlKind::kChoice;
      // A box whose state the snapshot holds takes back its presented state before the action
      // runs: the action's snapshot sets the new one, and a refused or failed action leaves it.
      if (const std::optional<bool> presented = checked_[static_cast<std::size_t>(index)];
          clicked && presented) {
        SendMessageW(reinterpret_cast<HWND>(l), BM_SETCHECK,
                     *presented ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      if ((clicked || picked) && !entry.action.empty()) controller_.Execute(entry.action);
      return 0;
    }
    case WM_CLOSE:
      // The close box closes it as the core's commands do (nothing happens while work runs).
      controller_.Execute("CloseInspector");
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(w) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window_, focus)) focus_ = focus;
        // A key held while the keyboard goes elsewhere is released here: its release would
        // not come to this window.
        ReleaseHeldKeys();
        return 0;
      }
      RestoreFocus();
      return 0;
    case WM_SETFOCUS:
      RestoreFocus();
      return 0;
    case WM_DPICHANGED: {
      LayOut(HIWORD(w));
      MoveToSuggestedPlace(window_, l);
      return 0;
    }
    case WM_DESTROY:
      // The service asks for the names to be taken off before the controls go.
      names_.Clear();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

}  // namespace corvale::win
