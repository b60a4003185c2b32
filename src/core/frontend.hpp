#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/bitmap.hpp"
#include "core/bitmap32.hpp"
#include "core/progress.hpp"
#include "core/readouts.hpp"
#include "core/view.hpp"

// The boundary between the viewer's commands (in the core) and a front end (a window on some
// platform, or the command-line program). The commands run in the core; a front end supplies
// the platform operations they need and draws what they leave behind.
namespace corvale {

// Settings of the controls that have no events of their own. A front end reads them off its
// controls whenever a command asks, so that ticking a box or editing the macroblock size
// changes nothing until the next command.
struct ControlSettings {
  std::string macroblock_text = "8";  // Edit_Mbs
  bool grid = false;                  // CheckBox_D: macroblock grid shown
  bool hex = false;                   // CheckBox_H: colour read-outs in hexadecimal
  bool save_view = false;             // CheckBox_S: Save and Copy take the displayed view
};

// What the view control holds.
enum class ViewPicture {
  kNone,      // nothing yet: no command has rendered
  kImage,     // the adopted image itself, shown unscaled (a render after Open or Paste failed)
  kRendered,  // the last rendered view
};

// What a user sees, and the viewer's state behind it, after a command. The references stay
// valid until the next command runs.
struct Snapshot {
  const std::string& caption;       // the main window's caption
  const std::string& zoom_text;     // Label_P
  const std::string& width_text;    // Label_W
  const std::string& height_text;   // Label_H
  const Readouts& readouts;         // Label_X ... Label_Mbn and Edit_C's colour
  Size view_size;                   // Image1, device pixels
  std::optional<Size> window_size;  // the main window's outer size; none until first sized
  ViewPicture picture_kind;
  const Bitmap32& picture;  // what Image1 paints (empty when it shows nothing)
  // The state behind it.
  const std::string& OS;
  const Bitmap& bmp0;
  int ratio;
  int dX;
  int dY;
  int sX;
  int sY;
  bool mouse_down;
};

// What a command changed beyond the texts: a front end repaints the view only when its
// picture changed, and resizes the window only when the command sized it.
struct Changes {
  bool picture = false;
  bool window = false;
};

// The texts of the About box.
struct AboutTexts {
  std::string caption;
  std::string product_name;
  std::string version;
  std::string copyright;
  std::string comments;
};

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
  virtual std::optional<std::string> ChooseOpenFile() = 0;
  virtual std::optional<std::string> ChooseSaveFile() = 0;
  // The "確認" box (kConfirmCaption): no owner window, no icon, an OK button only. Returns
  // when OK is pressed.
  virtual void Confirm(std::string_view text) = 0;
  // The application's error box: the message of a command that failed.
  virtual void ShowError(std::string_view message) = 0;
  // The picture on the clipboard, its stored colour values as 24 bits; throws
  // Error(kInvalidClipboardFormat) when the clipboard holds no picture.
  virtual Bitmap ClipboardGet() = 0;
  // Puts the bitmap on the clipboard as a picture; an empty bitmap just empties the clipboard.
  virtual void ClipboardPut(const Bitmap& bitmap) = 0;
  // Runs decoding or encoding, showing that the program is busy meanwhile, with its progress
  // and a way to cancel (which sets the Progress's flag; the work then throws Cancelled). An
  // exception the work throws reaches the caller. The work may run on another thread; it
  // touches no state of the viewer's, and no other command runs until it ends.
  virtual void RunBusy(const std::function<void(Progress&)>& work) {
    Progress progress;
    work(progress);
  }
  // Shows the About box with these texts until it is closed.
  virtual void ShowAbout(const AboutTexts& texts) = 0;
  // Closes the main window, which ends the program.
  virtual void Close() = 0;
  // Draws what a command left: every text and colour always, the picture when it changed, the
  // window's outer size when the command sized it.
  virtual void Present(const Snapshot& state, const Changes& changes) = 0;
};

}  // namespace corvale
