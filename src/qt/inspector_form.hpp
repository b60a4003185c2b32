#pragma once

#include <QKeyCombination>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/ui_layout.hpp"
#include "core/app/held_keys.hpp"

class QComboBox;
class QScreen;

namespace corvale::qt {

// The inspector: a modeless window owned by the main window, built from the core's layout
// (ui::InspectorControls). It shows the texts the core computes for the probe, runs the actions
// of its buttons, check boxes, choices (when the user picks an item) and keys through `run`
// (Controller::Execute) and asks `close_requested` (the CloseInspector command)
// when its close box is pressed; whether it shows, the texts, the ticks and the choices that
// follow the viewer's state are the core's to say, in Present.
class TInspectorForm : public QWidget {
  Q_OBJECT

 public:
  TInspectorForm(QWidget* owner, std::function<void(std::string_view)> run,
                 std::function<void()> close_requested);

  // Shows or hides the window as the state says (taking the focus when it opens), sets the
  // texts of its labels, the ticks of its check boxes and the items of the choices that follow
  // the state.
  void Present(const Snapshot& state);
  // The index of the item the named choice holds, and the text of the named edit box.
  int ChoiceIndex(std::string_view name) const;
  std::string EditText(std::string_view name) const;
  // A control of the layout by its name, or null.
  QWidget* Control(std::string_view name) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // A key of the core's tables: the key combination, its name in the table and its action.
  struct BoundKey {
    QKeyCombination combination;
    std::string_view key;
    std::string_view action;
  };
  using KeyTable = std::vector<BoundKey>;
  // The entry of `table` for the key and modifiers of `event`, or null.
  static const BoundKey* Find(const KeyTable& table, const QKeyEvent& event);
  // The entry of `table` for the key of `event`, whatever the modifiers, or null.
  static const BoundKey* FindKey(const KeyTable& table, const QKeyEvent& event);
  // Whether the key is the focused edit box's own (ui::kKeysAnEditKeeps).
  bool EditKeeps(const QKeyEvent& event) const;
  // Runs the release actions of the keys still held: the window no longer gets their releases.
  void ReleaseHeldKeys();
  // The first showing: beside the owner's right edge, kept on its screen.
  void PlaceBesideOwner();
  // Moves the window back onto its screen's available area where it reaches past it (a wider
  // window), and where a point puts it for that.
  void KeepOnScreen();
  QPoint OnScreen(QPoint at, const QScreen* on) const;

  std::function<void(std::string_view)> run_;
  std::function<void()> close_requested_;
  std::map<std::string, QWidget*, std::less<>> controls_;  // owned by the window
  KeyTable keys_;          // ui::kInspectorKeys: run on the press
  KeyTable release_keys_;  // ui::kInspectorReleaseKeys: run on the release
  KeyTable edit_keys_;     // ui::kKeysAnEditKeeps: the focused edit box's own
  // Which keys of release_keys_ are down.
  HeldKeys held_keys_;
  bool placed_ = false;
  ui::InspectorPages pages_;
};

}  // namespace corvale::qt
