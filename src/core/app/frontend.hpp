#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/image/bitmap.hpp"
#include "core/base/progress.hpp"
#include "core/view/view.hpp"
#include "core/app/viewer_state.hpp"

// The boundary between the viewer's commands (in the core) and a front end (a window on some
// platform, or the command-line program). The commands run in the core; a front end supplies
// the platform operations they need and draws what they leave behind.
namespace corvale {

// The platform operations the commands rely on. Each front end implements them once; the
// commands call them in the order the handlers need.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The settings of the event-less controls, read when a command needs them.
  virtual ControlSettings Controls() = 0;
  // The size of the screen that holds the main window, in device pixels.
  virtual Size ScreenSize() = 0;
  // The scale of that screen: device pixels per design pixel (96 dpi), 1 when unscaled. The
  // window's fixed allowances are scaled by it; the view is not.
  virtual double ScreenScale() { return 1.0; }
  // The Open and Save dialogs: the chosen file's full path (UTF-8), or nothing when cancelled.
  // The main window's Open lists the five picture formats (kPictures); the inspector's Open
  // dialogs list files of frames as well (kPicturesAndFrames).
  enum class OpenList { kPictures, kPicturesAndFrames };
  virtual std::optional<std::string> ChooseOpenFile(OpenList list) = 0;
  virtual std::optional<std::string> ChooseSaveFile() = 0;
  // The "確認" box (ui::kConfirmCaption): no owner window, no icon, an OK button only. Returns
  // when OK is pressed.
  virtual void Confirm(std::string_view text) = 0;
  // The application's error box: the message of a command that failed.
  virtual void ShowError(std::string_view message) = 0;
  // The picture on the clipboard, its stored colour values as 24 bits; throws
  // Error(kInvalidClipboardFormat) when the clipboard holds no picture.
  virtual Bitmap ClipboardGet() = 0;
  // Puts the bitmap on the clipboard as a picture; an empty bitmap just empties the clipboard.
  virtual void ClipboardPut(const Bitmap& bitmap) = 0;
  // Puts UTF-8 text on the clipboard (lines ended by "\n"; a front end converts them to its
  // platform's line ends). Throws Error when the clipboard cannot be written.
  virtual void ClipboardPutText(std::string_view text) = 0;
  // Runs decoding or encoding (`work`, which reports its rows to `progress`), showing that the
  // program is busy meanwhile, with the progress and a way to cancel (which sets the
  // progress's flag; the work then stops with Cancelled). An exception the work throws reaches
  // the caller. The work may run on another thread; it touches no state of the viewer's. The
  // Controller takes no command until RunBusy returns, so a front end may go on handling
  // events meanwhile.
  virtual void RunBusy(Progress& progress, const std::function<void()>& work) {
    (void)progress;
    work();
  }
  // The standard edit actions on the focused edit box (none when no edit box has the focus);
  // they never touch the picture.
  enum class TextEdit { kCut, kCopy, kPaste };
  virtual void EditText(TextEdit edit) { (void)edit; }
  // Shows the About box with these texts until it is closed.
  virtual void ShowAbout(const AboutTexts& texts) = 0;
  // Closes the main window, which ends the program.
  virtual void Close() = 0;
  // Draws what a command left: every text and colour always, the picture when it changed, the
  // window's outer size when the command sized it.
  virtual void Present(const Snapshot& state, const Changes& changes) = 0;
};

}  // namespace corvale
