#pragma once

#include <windows.h>

#include <optional>
#include <string_view>
#include <vector>

#include "core/app/controller.hpp"
#include "core/app/ui_layout.hpp"
#include "core/app/held_keys.hpp"
#include "win/accessible.hpp"
#include "win/win32.hpp"

namespace corvale::win {

// The inspector: a modeless window owned by the main window, built from the core's layout
// table (ui::InspectorControls()), shown and filled by the snapshots the main window presents.
// Its buttons and keys (ui::kInspectorKeys) run their actions through
// Controller::Execute; its close box closes it through the CloseInspector command.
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
  // Reads the inspector's choices and edit box into their settings: the block matrix's channel,
  // the settings of ui::kInspectorChoiceSettings (item indexes) and the threshold's text.
  void ReadSettings(ControlSettings& settings) const;
  // The inspector's keys, before a message is dispatched: a key of ui::kInspectorKeys pressed
  // anywhere in the window runs its action (the arrow keys too, when a button or a choice box
  // has the focus, unless a choice box's list is dropped down; not the keys an edit box with the
  // focus types and moves with); the release of a key of ui::kInspectorReleaseKeys whose press
  // was taken runs its release action, and that key's repeats are ignored. The other keys move
  // between its controls as in a dialog box. True when the message has been handled.
  bool PreTranslate(MSG& message);

 private:
  struct Key {
    UINT virtual_key;
    bool ctrl;
    bool shift;
    std::string_view name;  // as the table names it
    std::string_view action;
  };

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void LayOut(UINT dpi);
  void PlaceBesideOwner();
  // Moves the window back onto its monitor's work area where it reaches past it.
  void KeepOnMonitor();
  HWND Control(std::string_view name) const;
  // Runs an inspector action; an error shows in a message box.
  void Run(std::string_view action);
  // Runs the release actions of the held keys.
  void ReleaseHeldKeys();
  // Gives the focus to the control that had it last, else to the first that takes it.
  void RestoreFocus();

  HINSTANCE instance_;
  HWND owner_;
  Controller& controller_;
  HWND window_ = nullptr;
  std::vector<HWND> controls_;  // in the order of ui::InspectorControls()
  // For each control, the ticked state the last snapshot gave a check box (none for the others
  // and for a box whose state is the user's alone).
  std::vector<std::optional<bool>> checked_;
  std::vector<Key> keys_;
  std::vector<Key> release_keys_;
  std::vector<Key> edit_keys_;  // ui::kKeysAnEditKeeps: the focused edit box's own
  HeldKeys held_keys_;  // which release keys are down
  FontHandle font_;
  FontHandle fixed_font_;  // the JPEG page's grids
  static constexpr int kFixedFontHeight = -11;  // characters 11 design pixels high
  ui::InspectorPages pages_;
  UINT dpi_ = 96;
  bool placed_ = false;
  HWND focus_ = nullptr;  // the control that had the focus when the window was deactivated
  AccessibleNames names_;
};

}  // namespace corvale::win
