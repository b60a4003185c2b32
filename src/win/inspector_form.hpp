#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

#include "core/app/controller.hpp"
#include "core/app/inspector.hpp"
#include "win/accessible.hpp"
#include "win/win32.hpp"

namespace corvale::win {

// The block inspector: a modeless window owned by the main window, built from the core's layout
// table (ui::InspectorControls()), shown and filled by the snapshots the main window presents.
// Its buttons and keys (ui::kInspectorKeys) run their actions through
// Controller::ExecuteInspector; its close box closes it through Controller::SetInspectorOpen.
// Each control's identifier is kInspectorControlId plus its place in the layout table, so that
// other programs (the end-to-end test's driver) can find it.
class TInspectorForm {
 public:
  static constexpr int kInspectorControlId = 4000;
  static constexpr wchar_t kClassName[] = L"CorvaleInspector";

  // Made hidden; the controller must outlive the window.
  TInspectorForm(HINSTANCE instance, HWND owner, Controller& controller);
  ~TInspectorForm();
  TInspectorForm(const TInspectorForm&) = delete;
  TInspectorForm& operator=(const TInspectorForm&) = delete;

  HWND Handle() const { return window_; }
  // Sets the texts that changed, then shows or hides the window as the snapshot says. The first
  // time it shows, it is placed beside its owner; afterwards it stays where it was.
  void Present(const Snapshot& state);
  // The block matrix's channel chosen in the choice box.
  MatrixChannel Channel() const;
  // The inspector's keys, before a message is dispatched: a key of ui::kInspectorKeys pressed
  // anywhere in the window runs its action (the arrow keys too, when a button or the choice box
  // has the focus, unless the choice box's list is dropped down); the other keys move between
  // its controls as in a dialog box. True when the message has been handled.
  bool PreTranslate(MSG& message);

 private:
  struct Key {
    UINT virtual_key;
    bool ctrl;
    bool shift;
    std::string_view action;
  };

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  LRESULT HandleGuarded(UINT message, WPARAM w, LPARAM l);
  void LayOut(UINT dpi);
  void PlaceBesideOwner();
  HWND Control(std::string_view name) const;
  // Gives the focus to the control that had it last, else to the first that takes it.
  void RestoreFocus();

  HINSTANCE instance_;
  HWND owner_;
  Controller& controller_;
  HWND window_ = nullptr;
  std::vector<HWND> controls_;  // in the order of ui::InspectorControls()
  std::vector<Key> keys_;
  FontHandle font_;
  UINT dpi_ = 96;
  bool placed_ = false;
  HWND focus_ = nullptr;  // the control that had the focus when the window was deactivated
  AccessibleNames names_;
};

}  // namespace corvale::win
