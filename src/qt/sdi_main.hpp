#pragma once

#include <QMainWindow>
#include <map>
#include <memory>
#include <string_view>

#include "core/app/controller.hpp"
#include "qt/inspector_form.hpp"
#include "qt/platform.hpp"
#include "qt/view_widget.hpp"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QShortcut;
class QToolButton;

namespace corvale::qt {

// The main window: two tool bars of commands, settings and read-outs, the view, the menu and the
// actions, built from the core's layout. Every action, button and mouse event goes to the core's
// Controller, which asks the window for the platform's parts (dialogs and boxes through
// `Platform`, clipboard, long work with its progress dialog) and hands it the snapshot to draw.
class TSDIAppForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TSDIAppForm(std::unique_ptr<Platform> platform = std::make_unique<Platform>(),
                       QWidget* parent = nullptr);
  ~TSDIAppForm() override;

  // Open with the name already chosen (from the command line or a drop): the extension rule,
  // the error box and the caption exactly as after the Open dialog.
  Outcome OpenFile(const QString& name);

  Snapshot State() const { return controller_->Snap(); }
  Platform& PlatformOps() { return *platform_; }

  // Actions.
  QAction* FileNew1 = nullptr;
  QAction* FileOpen1 = nullptr;
  QAction* FileSave1 = nullptr;
  QAction* FileSaveAs1 = nullptr;
  QAction* FileExit1 = nullptr;
  QAction* EditCut1 = nullptr;
  QAction* EditCopy1 = nullptr;
  QAction* EditPaste1 = nullptr;
  QAction* HelpAbout1 = nullptr;
  QAction* Clipin = nullptr;
  QAction* Clipout = nullptr;
  QAction* ImgInc = nullptr;
  QAction* ImgDec = nullptr;
  QAction* Fit = nullptr;
  // Menus.
  QMenu* File1 = nullptr;
  QMenu* Help1 = nullptr;
  // Controls.
  QFrame* ToolBar1 = nullptr;
  QToolButton* ToolButton1 = nullptr;
  QToolButton* ToolButton2 = nullptr;
  QPushButton* Button_Ci = nullptr;
  QPushButton* Button_Co = nullptr;
  QLabel* Label_W = nullptr;
  QLabel* Label_H = nullptr;
  QCheckBox* CheckBox_S = nullptr;
  QLabel* Label_Mbs = nullptr;
  QLineEdit* Edit_Mbs = nullptr;
  QCheckBox* CheckBox_D = nullptr;
  QLineEdit* Edit_S1 = nullptr;
  QFrame* ToolBar2 = nullptr;
  QPushButton* Button_P = nullptr;
  QPushButton* Button_M = nullptr;
  QPushButton* Button_F = nullptr;
  QLabel* Label_P = nullptr;
  QLabel* Label_X = nullptr;
  QLabel* Label_Y = nullptr;
  QLineEdit* Edit_S2 = nullptr;
  QCheckBox* CheckBox_H = nullptr;
  QLabel* Label_R = nullptr;
  QLabel* Label_G = nullptr;
  QLabel* Label_B = nullptr;
  QLineEdit* Edit_C = nullptr;
  QLabel* Label_Mbx = nullptr;
  QLabel* Label_Mby = nullptr;
  QLabel* Label_Mbn = nullptr;
  ViewWidget* Image1 = nullptr;
  QFrame* Splitter1 = nullptr;
  // The inspector's window (owned by this one) and the key that opens and closes it.
  TInspectorForm* Inspector = nullptr;
  QShortcut* InspectorKey = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildActions();
  void BuildMenus();
  void BuildToolBars(QWidget* client);
  void ResizeOuter(Size outer);
  void LayOutClient();
  template <typename Widget>
  Widget* ControlNamed(std::string_view name) const;

  class WindowFrontEnd;
  friend class WindowFrontEnd;

  std::map<std::string_view, QWidget*> controls_;  // the tool bars' controls by name
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<WindowFrontEnd> front_end_;
  std::unique_ptr<Controller> controller_;
};

// The main window of the running program; set by whoever creates it.
extern TSDIAppForm* SDIAppForm;

}  // namespace corvale::qt
