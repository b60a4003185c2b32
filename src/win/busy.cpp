/*
 * Runs work on a second thread while the calling thread keeps handling messages, and puts up a
 * modal window if the work takes long. The loop polls the counts in Progress for that window,
 * whose button sets the cancel flag there. The worker sets an event when it ends, by return or by
 * exception, which stops the loop. Then the thread is joined, the window is destroyed, and a held
 * quit message and a caught exception are passed on, in that order.
 */
#include "win/busy.hpp"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/app/ui_texts.hpp"
#include "win/platform.hpp"
#include "win/win32.hpp"

namespace corvale::win {
namespace {

constexpr wchar_t kClassName[] = L"CorvaleProgress";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// How often the progress is looked at, in milliseconds.
constexpr DWORD kPollMs = 50;
// The window's design, in pixels at 96 per inch: the text above the bar, the button below it.
constexpr SIZE kClient{360, 112};
constexpr RECT kText{12, 12, 348, 32};
constexpr RECT kBar{12, 38, 348, 56};
constexpr RECT kCancel{252, 72, 348, 100};
constexpr int kFontHeight = -13;

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using EventHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The progress window: modal to its owner for as long as it lives.
class ProgressWindow {
 public:
  ProgressWindow(HINSTANCE instance, HWND owner, Progress& progress)
      : owner_(owner), progress_(progress) {
    RegisterWindowClass(instance, kClassName, Procedure);
    const UINT dpi = WindowDpi(owner);
    const auto s = [dpi](int design) { return Scale(design, dpi); };
    const RECT outer = OuterRect(RECT{0, 0, s(kClient.cx), s(kClient.cy)}, kStyle, false,
                                 kExStyle, dpi);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    // Centred on the owner.
    RECT over{};
    GetWindowRect(owner, &over);
    window_.reset(CreateWindowExW(kExStyle, kClassName, Wide(ui::kProgramName).c_str(), kStyle,
                                  over.left + (over.right - over.left - width) / 2,
                                  over.top + (over.bottom - over.top - height) / 2, width, height,
                                  owner, nullptr, instance, this));
    if (!window_) throw std::runtime_error("The progress window cannot be created.");
    font_ = UiFont(kFontHeight, dpi);
    // Both edges are scaled and the size is their difference, so controls that share a design
    // edge, as the text and the bar do at 348, end on the same pixel.
    const auto make = [&](const wchar_t* cls_name, const wchar_t* text, DWORD style,
                          const RECT& r, int id) {
      HWND control = CreateWindowExW(
          0, cls_name, text, WS_CHILD | WS_VISIBLE | style, s(r.left), s(r.top),
          s(r.right) - s(r.left), s(r.bottom) - s(r.top), window_.get(),
          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
      return control;
    };
    text_ = make(L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, kText, 0);
    bar_ = make(PROGRESS_CLASSW, L"", PBS_SMOOTH, kBar, 0);
    make(L"BUTTON", Wide(ui::kProgressCancel).c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON, kCancel,
         IDCANCEL);
    Show();
    // Disabled only after the last step that can throw: the destructor does not run for a
    // half-built object, so the owner would stay disabled.
    EnableWindow(owner_, FALSE);
    ShowWindow(window_.get(), SW_SHOW);
    SetFocus(GetDlgItem(window_.get(), IDCANCEL));
  }
  ~ProgressWindow() {
    // The owner is enabled again before the window goes, so that it becomes the active window.
    EnableWindow(owner_, TRUE);
    // The window itself goes with window_, after this body, so its last messages must no longer
    // find this object.
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
  }
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  HWND Handle() const { return window_.get(); }

  // Rows done of rows total; a moving bar while the total is not known yet.
  void Show() {
    const std::uint64_t total = progress_.Total();
    // Capped at the total, so the bar cannot pass its end; a total of 0 gives 0.
    const std::uint64_t done = std::min(progress_.Done(), total);
    SetText(text_, Wide(ui::ProgressText(done, total)));
    const bool marquee = total == 0;
    const LONG_PTR style = GetWindowLongPtrW(bar_, GWL_STYLE);
    // Switched only when the mode changes, so the regular polls leave a running animation alone.
    if (marquee != ((style & PBS_MARQUEE) != 0)) {
      SetWindowLongPtrW(bar_, GWL_STYLE, marquee ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
      SendMessageW(bar_, PBM_SETMARQUEE, marquee ? TRUE : FALSE, 0);
    }
    if (marquee) return;
    // The bar counts in steps that fit an int; the text gives the rows themselves.
    const std::uint64_t unit = total / INT_MAX + 1;
    // A total of 1,080 gives unit 1 and a range of 1,080; 5,000,000,000 gives unit 3 and a range
    // of 1,666,666,666.
    SendMessageW(bar_, PBM_SETRANGE32, 0, static_cast<LPARAM>(total / unit));
    SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(done / unit), 0);
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = FormOf<ProgressWindow>(window, message, l);
    if (self != nullptr) {
      switch (message) {
        case WM_COMMAND:  // the button, Esc and Enter all cancel
          if (LOWORD(w) == IDCANCEL || LOWORD(w) == IDOK) self->progress_.Cancel();
          return 0;
        case WM_CLOSE:
          // Closing only asks the work to stop; the window stays until the work has ended.
          self->progress_.Cancel();
          return 0;
        default:
          break;
      }
    }
    return DefWindowProcW(window, message, w, l);
  }

  HWND owner_;
  Progress& progress_;
  WindowHandle window_;
  FontHandle font_;
  HWND text_ = nullptr;
  HWND bar_ = nullptr;
};

}  // namespace

void RunWithProgress(HINSTANCE instance, HWND owner, Progress& progress,
                     const std::function<void()>& work) {
  const WaitCursor wait;
  // Manual reset: once set it stays set, however late the loop waits on it.
  EventHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) throw std::runtime_error("The work cannot be started.");
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      // An exception leaving the thread's function would end the program. No lock is needed, as
      // the other thread reads this only after the join.
      failure = std::current_exception();
    }
    SetEvent(done.get());
  });
  // The thread is joined however this function is left.
  struct Joiner {
    std::thread& thread;
    ~Joiner() {
      // Needed when creating the window throws: destroying a joinable thread ends the program. The
      // joiner is declared after the event and the exception, so the worker is finished before
      // they go.
      if (thread.joinable()) thread.join();
    }
  } joiner{worker};

  const ULONGLONG start = GetTickCount64();
  std::unique_ptr<ProgressWindow> window;
  std::optional<int> quit;
  HANDLE events[] = {done.get()};
  for (;;) {
    // Wakes for the event, for a message or after kPollMs; MWMO_INPUTAVAILABLE also counts input
    // already seen but still queued.
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(1, events, kPollMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0) break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Kept until the work ends, since posting it again now would only bring it back to this
        // loop.
        quit = static_cast<int>(message.wParam);
        continue;
      }
      if (window && IsDialogMessageW(window->Handle(), &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (!window && GetTickCount64() - start >= ui::kProgressDelayMs) {
      window = std::make_unique<ProgressWindow>(instance, owner, progress);
    }
    // After a cancel the text and bar stand still while the work winds up.
    if (window && !progress.Cancelled()) window->Show();
  }
  worker.join();
  // Enables the owner again before the caller sees the exception.
  window.reset();
  if (quit) PostQuitMessage(*quit);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace corvale::win
