#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/bitmap.hpp"
#include "core/codec.hpp"
#include "core/formats.hpp"
#include "core/readouts.hpp"
#include "core/view.hpp"

namespace corvale {

// Settings of the controls that have no events of their own. A front end reads them off its
// controls when a command runs and passes them in, so that ticking a box or editing the
// macroblock size changes nothing until the next command.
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

enum class CommandStatus {
  kDone,
  kUnsupportedExtension,  // the front end shows the "確認" box with the matching message
};

// The viewer's state and commands, free of any toolkit. Each command changes the state in a
// fixed order; a command that fails throws and leaves the steps before the failure done, as
// the front end then shows the error. The front end copies the visible state (caption,
// read-outs, sizes, picture) to its controls after every command, failed ones included.
class Viewer {
 public:
  explicit Viewer(std::string os_tag);

  // Open: decodes the file first, so a file that cannot be read changes nothing; then resets
  // zoom and pan, adopts the image, sets the caption and read-outs and renders.
  CommandStatus FileOpen(const std::string& path, const ControlSettings& controls, Size screen);
  // Paste of a picture the front end took off the clipboard.
  void Paste(Bitmap picture, const ControlSettings& controls, Size screen);
  void ImgInc(const ControlSettings& controls, Size screen);
  void ImgDec(const ControlSettings& controls, Size screen);
  void Fit(const ControlSettings& controls, Size screen);
  // Press and release on the view at view pixel (x, y), any button.
  void MouseDown(int x, int y, const ControlSettings& controls);
  void MouseUp(int x, int y, const ControlSettings& controls);
  // Save to `path` (the format by its exact lower-case extension).
  CommandStatus Save(const std::string& path, const ControlSettings& controls) const;
  // The bitmap Copy puts on the clipboard: the whole image, or the view when save_view is set.
  // Empty when there is nothing to copy; the clipboard is then just emptied.
  const Bitmap& CopySource(const ControlSettings& controls) const;
  // Exit: frees the working image.
  void Exit();

  // Building blocks of the commands, public so that front ends and tests can reach them.
  static Bitmap CnvToBmp(const std::string& path, FormatCode code);
  void AdoptPicture(Bitmap image, Size screen);
  void ResetReadouts();
  void SizeViewAndWindow(Size screen);
  void ImgDisp(const ControlSettings& controls);
  const Bitmap& PictureBitmap() const;  // what the view control shows

  // The state.
  const std::string OS;
  Bitmap bmp0;
  int ratio = 100;
  const int WMIN = kWMIN;
  int dX = 0;
  int dY = 0;
  int sX = 0;
  int sY = 0;
  bool mouse_down = false;

  // What the window shows.
  std::string caption;
  std::string zoom_text = ZoomText(100);  // Label_P
  std::string width_text = " W:";         // Label_W
  std::string height_text = " H:";        // Label_H
  Readouts readouts;                      // Label_X ... Label_Mbn and the swatch
  Size view_size{179, 148};               // Image1, view pixels
  std::optional<Size> window_size;        // outer size; none until the first sizing
  ViewPicture picture = ViewPicture::kNone;
  Bitmap rendered;                   // the last rendered view
  std::uint64_t picture_serial = 0;  // changes whenever the view control's picture does
  std::uint64_t sizing_serial = 0;   // changes whenever the view and the window are sized

 private:
  ViewTransform Transform() const { return {ratio, dX, dY}; }
  void SetCaptionFor(const std::string& source_name);
};

}  // namespace corvale
