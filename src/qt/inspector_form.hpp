#pragma once

#include <QKeyCombination>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/inspector.hpp"

class QComboBox;

namespace corvale::qt {

// The block inspector: a modeless window owned by the main window, built from the core's layout
// (ui::InspectorControls). It shows the texts the core computes for the probe, runs its buttons'
// and keys' actions through `run` (Controller::ExecuteInspector) and asks `close_requested`
// (Controller::SetInspectorOpen(false)) when its close box is pressed; whether it shows is the
// core's to say, in Present.
class TInspectorForm : public QWidget {
  Q_OBJECT

 public:
  TInspectorForm(QWidget* owner, std::function<void(std::string_view)> run,
                 std::function<void()> close_requested);

  // Shows or hides the window as `open` says (taking the focus when it opens) and sets the
  // texts of its labels.
  void Present(bool open, const InspectorTexts& texts);
  // The block matrix's channel as the choice control holds it.
  MatrixChannel MatrixChoice() const;
  // A control of the layout by its name, or null.
  QWidget* Control(std::string_view name) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The action of ui::kInspectorKeys bound to the key of `event`, or empty.
  std::string_view ActionOf(const QKeyEvent& event) const;
  // The first showing: beside the owner's right edge, kept on its screen.
  void PlaceBesideOwner();

  std::function<void(std::string_view)> run_;
  std::function<void()> close_requested_;
  std::map<std::string, QWidget*, std::less<>> controls_;  // owned by the window
  QComboBox* matrix_choice_ = nullptr;
  std::vector<std::pair<QKeyCombination, std::string_view>> keys_;
  bool placed_ = false;
};

}  // namespace corvale::qt
