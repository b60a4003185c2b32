#pragma once

#include <QKeyCombination>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/block_window.hpp"

class QComboBox;

namespace corvale::qt {

// The block inspector: a modeless window owned by the main window, built from the core's layout
// (ui::InspectorControls). It shows the texts the core computes for the probe, runs the actions
// of its buttons, check boxes, choices (when the user picks an item) and keys through `run`
// (Controller::ExecuteInspector) and asks `close_requested` (Controller::SetInspectorOpen(false))
// when its close box is pressed; whether it shows, the texts, the ticks and the choices that
// follow the viewer's state are the core's to say, in Present.
class TBlockForm : public QWidget {
  Q_OBJECT

 public:
  TBlockForm(QWidget* owner, std::function<void(std::string_view)> run,
                 std::function<void()> close_requested);

  // Shows or hides the window as the state says (taking the focus when it opens), sets the
  // texts of its labels, the ticks of its check boxes and the items of the choices that follow
  // the state.
  void Present(const Snapshot& state);
  // The block matrix's channel as the choice control holds it.
  MatrixChannel MatrixChoice() const;
  // The index of the item the named choice holds, and the text of the named edit box.
  int ChoiceIndex(std::string_view name) const;
  std::string EditText(std::string_view name) const;
  // A control of the layout by its name, or null.
  QWidget* Control(std::string_view name) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  using KeyTable = std::vector<std::pair<QKeyCombination, std::string_view>>;
  // The action `table` binds to the key of `event`, or empty.
  static std::string_view ActionOf(const KeyTable& table, const QKeyEvent& event);
  // Whether the key is the focused edit box's own (ui::kKeysAnEditKeeps).
  bool EditKeeps(const QKeyEvent& event) const;
  // Runs the release actions of the keys still held: the window no longer gets their releases.
  void ReleaseHeldKeys();
  // The first showing: beside the owner's right edge, kept on its screen.
  void PlaceBesideOwner();

  std::function<void(std::string_view)> run_;
  std::function<void()> close_requested_;
  std::map<std::string, QWidget*, std::less<>> controls_;  // owned by the window
  QComboBox* matrix_choice_ = nullptr;
  KeyTable keys_;          // ui::kInspectorKeys: run on the press
  KeyTable release_keys_;  // ui::kInspectorReleaseKeys: run on the release
  KeyTable edit_keys_;     // ui::kKeysAnEditKeeps: the focused edit box's own
  // The keys of release_keys_ pressed and not yet released, with their release actions.
  std::vector<std::pair<Qt::Key, std::string_view>> held_;
  bool placed_ = false;
};

}  // namespace corvale::qt
