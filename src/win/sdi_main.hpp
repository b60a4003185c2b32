#pragma once

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/controller.hpp"
#include "core/app/ui_layout.hpp"
#include "win/accessible.hpp"
#include "win/inspector_form.hpp"
#include "win/view_control.hpp"
#include "win/win32.hpp"

namespace corvale::win {

class TAboutBox;

// The main window: the menu, two tool bars of commands, settings and read-outs, and the view,
// built from the core's layout tables. Every command runs in the core's Controller; the window
// forwards menu items, buttons, shortcuts (by their action's name) and the view's mouse events
// to it, answers the platform operations it asks for, and draws the snapshot it hands back.
class TSDIAppForm {
 public:
  explicit TSDIAppForm(HINSTANCE instance);
  ~TSDIAppForm();
  TSDIAppForm(const TSDIAppForm&) = delete;
  TSDIAppForm& operator=(const TSDIAppForm&) = delete;

  HWND Handle() const { return window_; }
  // Shows the window at its start place and size.
  void Show();
  // Opens the file of that name (relative to the current folder) as the Open command does once
  // the chosen name is known, after the message being handled: the file named on the command
  // line, or dropped on the window.
  void OpenLater(const std::wstring& name);
  // Keyboard handling before a message is dispatched: the shortcuts, then Tab and the arrow
  // keys between the controls. True when the message has been handled.
  bool PreTranslate(MSG& message);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK BarProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);

  void BuildMenu();
  void BuildControls();
  void BuildTooltips();
  void ApplyDpi();
  void LayOut();
  void EditCommand(UINT message);
  void Command(int id);
  LRESULT ControlColour(UINT message, HDC dc, HWND control);
  bool Notify(NMHDR& header);
  HWND Control(std::string_view name) const;
  void ResizeOuter(Size outer);
  void OpenPending();

  class WindowFrontEnd;
  friend class WindowFrontEnd;

  HINSTANCE instance_;
  HWND window_ = nullptr;
  UINT dpi_ = 96;
  HWND ToolBar1 = nullptr;
  HWND ToolBar2 = nullptr;
  HWND Splitter1 = nullptr;
  HWND tool_buttons_ = nullptr;  // ToolButton1 and ToolButton2
  HWND tooltip_ = nullptr;
  HMENU MainMenu1 = nullptr;
  std::array<HWND, std::size(ui::kControls)> controls_{};
  std::vector<std::wstring> hints_;  // the tooltip of each control, kept for the tooltips
  std::unique_ptr<ViewControl> Image1;
  FontHandle font_;
  BitmapHandle open_picture_;
  BitmapHandle save_picture_;
  struct ImageListDeleter {
    void operator()(HIMAGELIST list) const noexcept { ImageList_Destroy(list); }
  };
  std::unique_ptr<std::remove_pointer_t<HIMAGELIST>, ImageListDeleter> image_list_;
  struct AcceleratorDeleter {
    void operator()(HACCEL table) const noexcept { DestroyAcceleratorTable(table); }
  };
  std::unique_ptr<std::remove_pointer_t<HACCEL>, AcceleratorDeleter> accelerators_;
  BrushHandle swatch_brush_;
  COLORREF swatch_ = RGB(255, 255, 255);
  HWND focus_ = nullptr;  // the control that had the focus when the window was deactivated
  std::optional<std::wstring> pending_open_;  // the file OpenLater names

  AccessibleNames names_;  // the read-outs' names for screen readers

  std::unique_ptr<WindowFrontEnd> front_end_;
  std::unique_ptr<Controller> controller_;
  // The inspector, owned by this window; made hidden with it.
  std::unique_ptr<TInspectorForm> inspector_;
};

// The two windows of the running program; set by wWinMain.
extern TSDIAppForm* SDIAppForm;
extern TAboutBox* AboutBox;

}  // namespace corvale::win
