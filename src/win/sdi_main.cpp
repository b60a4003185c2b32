#include "win/sdi_main.hpp"

#include <commctrl.h>
#include <shellapi.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/codec/formats.hpp"
#include "win/about_box.hpp"
#include "win/busy.hpp"
#include "win/controls.hpp"
#include "win/platform.hpp"

namespace corvale::win {

TSDIAppForm* SDIAppForm = nullptr;
TAboutBox* AboutBox = nullptr;

namespace {

constexpr wchar_t kMainClass[] = L"CorvaleMainWindow";
constexpr wchar_t kBarClass[] = L"CorvaleToolBar";
constexpr wchar_t kSplitterClass[] = L"CorvaleSplitter";
constexpr DWORD kMainStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kMainExStyle = 0;

// Command identifiers: an action's is kActionId plus its place in the action table (menu items
// and shortcuts send it); a tool-bar control's is kControlId plus its place in the control
// table (its buttons send it).
constexpr int kActionId = 1000;
constexpr int kControlId = 2000;
constexpr int kViewId = 3000;
// The main window's shortcut that opens and closes the inspector (ui::kInspectorShortcut).
constexpr int kInspectorToggleId = 3100;
// The main window's keys of ui::kMainWindowKeys, in their order.
constexpr int kWindowKeyId = 3200;
constexpr int kSplitterWidth = 3;
constexpr int kPictureSize = 16;  // the command pictures, design pixels
constexpr int kFontHeight = -13;  // the window's font: characters 13 design pixels high
// Posted to open the file named at start-up or dropped, once the message that named it is over.
constexpr UINT kOpenPending = WM_APP + 1;

// The short part of a hint "short|long": what a tooltip shows.
std::string_view ShortHint(std::string_view hint) { return hint.substr(0, hint.find('|')); }

// A control's tooltip: its own hint, else the short hint of the action it triggers.
std::string_view ControlHint(const ui::ControlEntry& entry) {
  if (!entry.hint.empty() || entry.action.empty()) return entry.hint;
  return ShortHint(ui::Action(entry.action).hint);
}

int ActionIndex(std::string_view name) {
  for (std::size_t i = 0; i < std::size(ui::kActions); ++i) {
    if (ui::kActions[i].name == name) return static_cast<int>(i);
  }
  throw std::logic_error("no action " + std::string(name));
}

int ControlIndex(std::string_view name) {
  for (std::size_t i = 0; i < std::size(ui::kControls); ++i) {
    if (ui::kControls[i].name == name) return static_cast<int>(i);
  }
  throw std::logic_error("no control " + std::string(name));
}

// A UTF-16 file name (chosen, named on the command line or dropped) as the UTF-8 the core opens
// files by. A name that UTF-8 cannot hold (an unpaired surrogate) is reported and counts as no
// name.
std::optional<std::string> FileNameForCore(const std::wstring& wide, FrontEnd& front_end) {
  std::optional<std::string> name = Utf8(wide);
  if (!name) {
    front_end.ShowError(Utf8Lossy(wide) +
                        ": the name holds characters that cannot be used; rename the file.");
  }
  return name;
}

// "Ctrl+O", "PgDown" or "PgUp" as an accelerator entry.
ACCEL AcceleratorOf(std::string_view shortcut, int command) {
  if (shortcut == "PgDown" || shortcut == "PgUp") {
    return ACCEL{static_cast<BYTE>(FVIRTKEY),
                 static_cast<WORD>(shortcut == "PgDown" ? VK_NEXT : VK_PRIOR),
                 static_cast<WORD>(command)};
  }
  constexpr std::string_view kCtrl = "Ctrl+";
  if (shortcut.size() != kCtrl.size() + 1 || shortcut.substr(0, kCtrl.size()) != kCtrl) {
    throw std::logic_error("unsupported shortcut " + std::string(shortcut));
  }
  return ACCEL{static_cast<BYTE>(FCONTROL | FVIRTKEY),
               static_cast<WORD>(static_cast<unsigned char>(shortcut.back())),
               static_cast<WORD>(command)};
}

void RegisterClasses(HINSTANCE instance, WNDPROC main_procedure, WNDPROC bar_procedure) {
  RegisterWindowClass(instance, kMainClass, main_procedure, IDC_ARROW, L"MAINICON");
  RegisterWindowClass(instance, kBarClass, bar_procedure);
  // The splitter: the face colour and the horizontal-resize cursor; dragging it resizes nothing.
  RegisterWindowClass(instance, kSplitterClass, DefWindowProcW, IDC_SIZEWE);
}

}  // namespace

// The platform's side of the commands for this window: the controls' settings, the dialogs and
// boxes, the clipboard, the wait cursor, and the drawing of the snapshot.
class TSDIAppForm::WindowFrontEnd : public FrontEnd {
 public:
  explicit WindowFrontEnd(TSDIAppForm& form) : form_(form) {}

  ControlSettings Controls() override {
    ControlSettings settings;
    settings.macroblock_text = Utf8Lossy(WindowText(form_.Control(ui::kMacroblockControl)));
    for (const ui::CheckSetting& entry : ui::kCheckSettings) {
      settings.*entry.setting =
          SendMessageW(form_.Control(entry.control), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    if (form_.inspector_) form_.inspector_->ReadSettings(settings);
    return settings;
  }

  Size ScreenSize() override {
    const RECT screen = MonitorRect(form_.window_);
    return {screen.right - screen.left, screen.bottom - screen.top};
  }

  // The window's DPI over 96: the scale of its fixed allowances. The DPI-unaware build always
  // sees 96.
  double ScreenScale() override { return static_cast<double>(form_.dpi_) / 96.0; }

  std::optional<std::string> ChooseOpenFile(OpenList list) override {
    return ChooseFile(false, list == OpenList::kPicturesAndFrames);
  }
  std::optional<std::string> ChooseSaveFile() override { return ChooseFile(true, false); }

  void Confirm(std::string_view text) override {
    MessageBoxW(nullptr, Wide(text).c_str(), Wide(ui::kConfirmCaption).c_str(), MB_OK);
  }

  void ShowError(std::string_view message) override {
    MessageBoxW(form_.window_, Wide(message).c_str(), Wide(ui::kProgramName).c_str(),
                MB_OK | MB_ICONERROR);
  }

  Bitmap ClipboardGet() override { return ClipboardPicture(form_.window_); }
  void ClipboardPut(const Bitmap& bitmap) override { PutClipboardPicture(form_.window_, bitmap); }
  void ClipboardPutText(std::string_view text) override { PutClipboardText(form_.window_, text); }

  void RunBusy(Progress& progress, const std::function<void()>& work) override {
    RunWithProgress(form_.instance_, form_.window_, progress, work);
  }

  void EditText(TextEdit edit) override {
    form_.EditCommand(edit == TextEdit::kCut    ? WM_CUT
                      : edit == TextEdit::kCopy ? WM_COPY
                                                : WM_PASTE);
  }

  void ShowAbout(const AboutTexts& texts) override {
    if (AboutBox != nullptr) AboutBox->ShowModal(texts);
  }

  // Closing is left to the message loop, so that the command returns first.
  void Close() override { PostMessageW(form_.window_, WM_CLOSE, 0, 0); }

  void Present(const Snapshot& state, const Changes& changes) override {
    SetText(form_.window_, Wide(state.caption));
    for (const ui::ShownText& entry : ui::kShownTexts) {
      SetText(form_.Control(entry.control), Wide(entry.text(state)));
    }
    // The colour value has red in the low byte, as a COLORREF does.
    const auto swatch = static_cast<COLORREF>(state.readouts.swatch & 0xFFFFFF);
    if (swatch != form_.swatch_ || !form_.swatch_brush_) {
      form_.swatch_ = swatch;
      form_.swatch_brush_.reset(CreateSolidBrush(swatch));
      InvalidateRect(form_.Control(ui::kSwatchControl), nullptr, TRUE);
    }
    form_.Image1->Resize(state.view_size);
    if (changes.picture) form_.Image1->SetPicture(state.picture);
    if (changes.window && state.window_size) form_.ResizeOuter(*state.window_size);
    if (changes.macroblock_text) {
      SetText(form_.Control(ui::kMacroblockControl), Wide(*changes.macroblock_text));
    }
    if (form_.inspector_) form_.inspector_->Present(state);
  }

 private:
  std::optional<std::string> ChooseFile(bool save, bool with_frames) {
    const std::optional<std::wstring> wide = ChooseImageFile(form_.window_, save, with_frames);
    if (!wide) return std::nullopt;
    return FileNameForCore(*wide, *this);
  }

  TSDIAppForm& form_;
};

TSDIAppForm::TSDIAppForm(HINSTANCE instance) : instance_(instance) {
  RegisterClasses(instance, Procedure, BarProcedure);
  for (const ui::ControlEntry& entry : ui::kControls) hints_.push_back(Wide(ControlHint(entry)));
  BuildMenu();
  window_ = CreateWindowExW(kMainExStyle, kMainClass, L"", kMainStyle, ui::kStartLeft,
                            ui::kStartTop, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, MainMenu1,
                            instance, this);
  if (window_ == nullptr) throw std::runtime_error("The main window cannot be created.");
  dpi_ = WindowDpi(window_);
  DragAcceptFiles(window_, TRUE);
  front_end_ = std::make_unique<WindowFrontEnd>(*this);
  controller_ = std::make_unique<Controller>(*front_end_, std::string(ui::BuildTag()));
  BuildControls();
  BuildTooltips();
  ApplyDpi();
  // Screen readers announce each read-out by the name of what it shows, its short hint.
  for (const ui::ShownText& entry : ui::kShownTexts) {
    names_.Set(Control(entry.control), Wide(ShortHint(ControlHint(ui::Control(entry.control)))));
  }
  inspector_ = std::make_unique<TInspectorForm>(instance_, window_, *controller_);

  // The start size: the design client area below the menu, frame added for this monitor.
  const RECT outer = OuterRect(RECT{0, 0, Scale(ui::kStartClientWidth, dpi_),
                                    Scale(ui::kStartClientHeight, dpi_)},
                               kMainStyle, true, kMainExStyle, dpi_);
  SetWindowPos(window_, nullptr, ui::kStartLeft, ui::kStartTop, outer.right - outer.left,
               outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
  LayOut();
  controller_->PresentAll();
  focus_ = Control(ui::kTabOrder[0]);
}

TSDIAppForm::~TSDIAppForm() {
  if (IsWindow(window_)) DestroyWindow(window_);
  if (SDIAppForm == this) SDIAppForm = nullptr;
}

void TSDIAppForm::Show() {
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  SetFocus(focus_);
}

void TSDIAppForm::OpenLater(const std::wstring& name) {
  // A name relative to the current folder, made full as the Open dialog gives it.
  const DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  const DWORD written =
      length == 0 ? 0 : GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  full.resize(written > 0 && written < length ? written : 0);
  pending_open_ = full.empty() ? name : full;
  PostMessageW(window_, kOpenPending, 0, 0);
}

void TSDIAppForm::OpenPending() {
  if (!pending_open_) return;
  const std::wstring name = *std::exchange(pending_open_, std::nullopt);
  if (const std::optional<std::string> path = FileNameForCore(name, *front_end_)) {
    controller_->OpenFile(*path);
  }
}

void TSDIAppForm::BuildMenu() {
  MainMenu1 = CreateMenu();
  for (const ui::MenuEntry& menu : ui::kMenus) {
    HMENU popup = CreatePopupMenu();
    for (const std::string_view item : menu.items) {
      if (item == "-") {
        AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      const ui::ActionEntry& action = ui::Action(item);
      std::wstring text = Wide(action.caption);
      if (!action.shortcut.empty()) text += L"\t" + Wide(action.shortcut);
      AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(kActionId + ActionIndex(item)),
                  text.c_str());
    }
    AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                Wide(menu.caption).c_str());
  }
  std::vector<ACCEL> table;
  for (std::size_t i = 0; i < std::size(ui::kActions); ++i) {
    if (ui::kActions[i].shortcut.empty()) continue;
    table.push_back(AcceleratorOf(ui::kActions[i].shortcut, kActionId + static_cast<int>(i)));
  }
  table.push_back(AcceleratorOf(ui::kInspectorShortcut, kInspectorToggleId));
  for (std::size_t i = 0; i < std::size(ui::kMainWindowKeys); ++i) {
    table.push_back(AcceleratorOf(ui::kMainWindowKeys[i].key, kWindowKeyId + static_cast<int>(i)));
  }
  accelerators_.reset(CreateAcceleratorTableW(table.data(), static_cast<int>(table.size())));
}

void TSDIAppForm::BuildControls() {
  for (const int bar : {1, 2}) {
    HWND handle = CreateWindowExW(WS_EX_CONTROLPARENT, kBarClass, bar == 1 ? L"ToolBar1" : L"ToolBar2",
                                  WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
                                  0, 0, window_, nullptr, instance_, nullptr);
    SetWindowLongPtrW(handle, GWLP_USERDATA, bar);
    (bar == 1 ? ToolBar1 : ToolBar2) = handle;
  }
  Splitter1 = CreateWindowExW(0, kSplitterClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0,
                              0, 0, 0, window_, nullptr, instance_, nullptr);
  Image1 = std::make_unique<ViewControl>(instance_, window_, kViewId,
                                         [this](bool pressed, int x, int y) {
                                           if (pressed) {
                                             controller_->Image1MouseDown(x, y);
                                           } else {
                                             controller_->Image1MouseUp(x, y);
                                           }
                                         });
  Image1->SetWheelHandler(
      [this](int notches, int x, int y) { controller_->Image1MouseWheel(x, y, notches); });

  for (std::size_t i = 0; i < std::size(ui::kControls); ++i) {
    const ui::ControlEntry& entry = ui::kControls[i];
    HWND bar = entry.bar == 1 ? ToolBar1 : ToolBar2;
    const int id = kControlId + static_cast<int>(i);
    HWND control = nullptr;
    switch (entry.kind) {
      case ui::ControlKind::kToolButton: {
        // The tool buttons are the buttons of one common-controls tool bar.
        if (tool_buttons_ == nullptr) {
          tool_buttons_ = CreateWindowExW(
              0, TOOLBARCLASSNAMEW, L"",
              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                  CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
              0, 0, 0, 0, bar, nullptr, instance_, nullptr);
          SendMessageW(tool_buttons_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        }
        const LRESULT count = SendMessageW(tool_buttons_, TB_BUTTONCOUNT, 0, 0);
        TBBUTTON button{};
        button.iBitmap = static_cast<int>(count);
        button.idCommand = id;
        button.fsState = TBSTATE_ENABLED;
        button.fsStyle = BTNS_BUTTON;
        SendMessageW(tool_buttons_, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
        control = tool_buttons_;
        break;
      }
      default:
        control = MakeControl(entry, bar, id, instance_);
        break;
    }
    controls_[i] = control;
  }
  // The tab order: each bar's controls in the table's order (z-order is tab order).
  for (const std::string_view name : ui::kTabOrder) {
    SetWindowPos(Control(name), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void TSDIAppForm::BuildTooltips() {
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                             instance_, nullptr);
  for (std::size_t i = 0; i < std::size(ui::kControls); ++i) {
    // The tool buttons' tips come from their tool bar (TTN_GETDISPINFO).
    if (hints_[i].empty() || ui::kControls[i].kind == ui::ControlKind::kToolButton) continue;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(controls_[i]);
    tool.uId = reinterpret_cast<UINT_PTR>(controls_[i]);
    tool.lpszText = hints_[i].data();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void TSDIAppForm::ApplyDpi() {
  // New fonts and pictures are handed to the controls before the old ones are deleted.
  FontHandle font = UiFont(kFontHeight, dpi_);
  const auto s = [this](int design) { return Scale(design, dpi_); };
  for (std::size_t i = 0; i < std::size(ui::kControls); ++i) {
    const ui::ControlEntry& entry = ui::kControls[i];
    if (entry.kind == ui::ControlKind::kToolButton) {
      SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
      continue;
    }
    PlaceControl(controls_[i], entry, dpi_, font.get());
    InvalidateRect(controls_[i], nullptr, TRUE);
  }
  font_ = std::move(font);

  // The tool buttons: the pictures at this scale, each button as wide as its design.
  const int picture = s(kPictureSize);
  BitmapHandle open_picture = DrawCommandPicture(CommandPicture::kOpen, picture);
  BitmapHandle save_picture = DrawCommandPicture(CommandPicture::kSave, picture);
  decltype(image_list_) image_list(ImageList_Create(picture, picture, ILC_COLOR32, 2, 0));
  ImageList_Add(image_list.get(), open_picture.get(), nullptr);
  ImageList_Add(image_list.get(), save_picture.get(), nullptr);
  SendMessageW(tool_buttons_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(image_list.get()));
  image_list_ = std::move(image_list);
  SendMessageW(tool_buttons_, TB_SETBITMAPSIZE, 0, MAKELPARAM(picture, picture));
  const ui::ControlEntry& first = ui::Control("ToolButton1");
  const ui::ControlEntry& second = ui::Control("ToolButton2");
  SendMessageW(tool_buttons_, TB_SETBUTTONSIZE, 0, MAKELPARAM(s(first.width), s(ui::kBarHeight)));
  MoveWindow(tool_buttons_, s(first.left), 0, s(second.left + second.width) - s(first.left),
             s(ui::kBarHeight), TRUE);

  // The menu items show the pictures of their actions.
  for (const auto& [action, bitmap] : {std::pair{"FileOpen1", open_picture.get()},
                                      std::pair{"FileSave1", save_picture.get()}}) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_BITMAP;
    item.hbmpItem = bitmap;
    SetMenuItemInfoW(MainMenu1, static_cast<UINT>(kActionId + ActionIndex(action)), FALSE, &item);
  }
  open_picture_ = std::move(open_picture);
  save_picture_ = std::move(save_picture);
  Image1->Place(s(ui::kViewLeft), s(ui::kViewTop));
  LayOut();
}

void TSDIAppForm::LayOut() {
  if (ToolBar1 == nullptr) return;
  RECT client{};
  GetClientRect(window_, &client);
  const auto s = [this](int design) { return Scale(design, dpi_); };
  MoveWindow(ToolBar1, 0, 0, client.right, s(ui::kBarHeight), TRUE);
  MoveWindow(ToolBar2, 0, s(ui::kBarHeight), client.right, s(ui::kBarHeight), TRUE);
  MoveWindow(Splitter1, 0, s(ui::kSplitterTop), s(kSplitterWidth),
             std::max(0L, client.bottom - s(ui::kSplitterTop)), TRUE);
}

void TSDIAppForm::ResizeOuter(Size outer) {
  SetWindowPos(window_, nullptr, 0, 0, outer.width, outer.height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A window that now reaches past the right or bottom edge of its monitor's work area moves
  // back onto it, as far as it fits there; otherwise it stays where it is.
  RECT placed{};
  GetWindowRect(window_, &placed);
  const RECT area = MonitorWorkArea(window_);
  const ScreenPoint at{placed.left, placed.top};
  const ScreenPoint to =
      KeepOnScreen(at, {placed.right - placed.left, placed.bottom - placed.top},
                   {area.left, area.top, area.right - area.left, area.bottom - area.top});
  if (to != at) {
    SetWindowPos(window_, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

HWND TSDIAppForm::Control(std::string_view name) const {
  return controls_[static_cast<std::size_t>(ControlIndex(name))];
}

bool TSDIAppForm::PreTranslate(MSG& message) {
  if (inspector_ && inspector_->PreTranslate(message)) return true;
  if (window_ == nullptr || (message.hwnd != window_ && !IsChild(window_, message.hwnd))) {
    return false;
  }
  if (accelerators_ && TranslateAcceleratorW(window_, accelerators_.get(), &message)) return true;
  return IsDialogMessageW(window_, &message) != FALSE;
}

void TSDIAppForm::Command(int id) {
  if (id == kInspectorToggleId) {
    controller_->Execute("ToggleInspector");
  } else if (id >= kWindowKeyId &&
             id < kWindowKeyId + static_cast<int>(std::size(ui::kMainWindowKeys))) {
    controller_->Execute(ui::kMainWindowKeys[static_cast<std::size_t>(id - kWindowKeyId)].action);
  } else if (id >= kActionId && id < kActionId + static_cast<int>(std::size(ui::kActions))) {
    controller_->Execute(ui::kActions[static_cast<std::size_t>(id - kActionId)].name);
  } else if (id >= kControlId && id < kControlId + static_cast<int>(std::size(ui::kControls))) {
    const ui::ControlEntry& entry = ui::kControls[static_cast<std::size_t>(id - kControlId)];
    if (!entry.action.empty()) controller_->Execute(entry.action);
  }
}

void TSDIAppForm::EditCommand(UINT message) {
  // The standard edit actions work on the focused edit box only: cut and copy while it has a
  // selection, paste while the clipboard holds text. They never touch the picture.
  HWND focus = GetFocus();
  bool edit_box = false;
  for (std::size_t i = 0; i < std::size(ui::kControls); ++i) {
    if (ui::kControls[i].kind == ui::ControlKind::kEdit && controls_[i] == focus) edit_box = true;
  }
  if (!edit_box) return;
  if (message == WM_PASTE) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return;
  } else {
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(focus, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    if (start == end) return;
  }
  SendMessageW(focus, message, 0, 0);
}

LRESULT TSDIAppForm::ControlColour(UINT message, HDC dc, HWND control) {
  if (control == Control("Edit_C") && swatch_brush_) {
    SetBkColor(dc, swatch_);
    return reinterpret_cast<LRESULT>(swatch_brush_.get());
  }
  if (control == Control("Edit_S1")) {
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  if (control == Control("Edit_S2")) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOWFRAME));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOWFRAME));
  }
  return DefWindowProcW(window_, message, reinterpret_cast<WPARAM>(dc),
                        reinterpret_cast<LPARAM>(control));
}

bool TSDIAppForm::Notify(NMHDR& header) {
  // The tool buttons' tooltips ask for their texts.
  if (header.code != TTN_GETDISPINFOW || header.hwndFrom == tooltip_) return false;
  const auto index = static_cast<std::ptrdiff_t>(header.idFrom) - kControlId;
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(hints_.size())) return false;
  reinterpret_cast<NMTTDISPINFOW&>(header).lpszText = hints_[static_cast<std::size_t>(index)].data();
  return true;
}

LRESULT CALLBACK TSDIAppForm::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = FormOf<TSDIAppForm>(window, message, l);
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  if (message == WM_NCCREATE) self->window_ = window;
  return Guarded(window, [&] { return self->Handle(message, w, l); });
}

LRESULT TSDIAppForm::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      // A menu item or shortcut (code 0 or 1), or a clicked button.
      if (l == 0 || HIWORD(w) == BN_CLICKED) Command(LOWORD(w));
      return 0;
    case WM_NOTIFY:
      if (Notify(*reinterpret_cast<NMHDR*>(l))) return 0;
      break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return ControlColour(message, reinterpret_cast<HDC>(w), reinterpret_cast<HWND>(l));
    case WM_SIZE:
      LayOut();
      return 0;
    case WM_DPICHANGED: {
      // Controls and fonts follow the monitor's scale; the view keeps its size in device pixels.
      dpi_ = HIWORD(w);
      ApplyDpi();
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(w) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window_, focus)) focus_ = focus;
      }
      break;
    case WM_SETFOCUS:
      // The window passes the focus on to the control that had it last.
      if (focus_ != nullptr && IsWindow(focus_) && IsWindowEnabled(focus_)) SetFocus(focus_);
      return 0;
    case WM_CLOSE:
      // The window stays while work runs on its image; Cancel ends the work first.
      if (controller_ && controller_->Busy()) return 0;
      DestroyWindow(window_);
      return 0;
    case WM_SETCURSOR:
      // While work runs the wait cursor shows over the whole window.
      if (controller_ && controller_->Busy()) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_DROPFILES: {
      // Of several dropped files the first opens, once the drop is over; none while work runs.
      const auto drop = reinterpret_cast<HDROP>(w);
      if (!controller_->Busy() && DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
        const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        name.resize(DragQueryFileW(drop, 0, name.data(), length + 1));
        if (!name.empty()) OpenLater(name);
      }
      DragFinish(drop);
      return 0;
    }
    case kOpenPending:
      OpenPending();
      return 0;
    case WM_MOUSEWHEEL:
      // The wheel over the view zooms, whichever control has the focus.
      if (Image1 && Image1->Wheel(w, l)) return 0;
      break;
    case WM_ENABLE:
      // While a box of the main window is up, the inspector takes no input either: its
      // commands would run inside the box's command.
      if (inspector_ && inspector_->Handle() != nullptr) {
        EnableWindow(inspector_->Handle(), static_cast<BOOL>(w));
      }
      return 0;
    case WM_DESTROY:
      names_.Clear();
      PostQuitMessage(0);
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

LRESULT CALLBACK TSDIAppForm::BarProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    // The controls on a bar report to the main window, as if they were its own.
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return SendMessageW(GetParent(window), message, w, l);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT r{};
      GetClientRect(window, &r);
      // The first bar has a raised edge, the second a line along its bottom.
      if (GetWindowLongPtrW(window, GWLP_USERDATA) == 1) {
        DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_RECT);
      } else {
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_BOTTOM);
      }
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

}  // namespace corvale::win
