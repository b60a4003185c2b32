#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>

#include "core/image/bitmap.hpp"
#include "core/view/view.hpp"

class QFileDialog;
class QWidget;

namespace corvale::qt {

// The platform's side of the commands: the file dialogs, the message boxes and the screen size.
// The main window reaches them only through this interface, so that tests can answer dialogs
// and pose as screens of any size.
class Platform {
 public:
  virtual ~Platform() = default;
  // The chosen file's full path, or nothing when the dialog was cancelled.
  // The Open dialog; `with_frames` lists files of frames (.y4m, .yuv) beside the pictures.
  virtual std::optional<QString> OpenFileName(QWidget* parent, bool with_frames);
  virtual std::optional<QString> SaveFileName(QWidget* parent);
  // The "確認" box: no owner, no icon, an OK button only.
  virtual void Confirm(const QString& text);
  // The application-wide error report: the message of a command that failed.
  virtual void ShowError(QWidget* parent, const QString& text);
  // The size of the screen that holds `window`, in device pixels.
  virtual Size ScreenSize(const QWidget* window);
  // The window's device pixels per design pixel (its device pixel ratio): 1 unscaled.
  virtual double ScreenScale(const QWidget* window);
  // The part of that screen a window may cover (without panels and docks), in logical pixels.
  virtual QRect AvailableGeometry(const QWidget* window);
};

// The Open or Save dialog, set up as both are: Qt's own widgets (not the desktop's native
// dialog), the one filter matching the five extensions in any letter case, no overwrite
// prompt and no extension added.
std::unique_ptr<QFileDialog> MakeImageFileDialog(QWidget* parent, bool save, bool with_frames);

// The font of the window and its read-outs: a sans face with Japanese glyphs, at a height
// given in pixels.
QFont UiFont(int pixel_size);

// The 24-bit bitmap as an image Qt can paint or hand to the clipboard (Format_RGB32), one
// conversion. ConvertInto reuses the target's buffer when it has the size and no other owner.
QImage ToQImage(const Bitmap& bitmap);
void ConvertInto(const Bitmap& bitmap, QImage& target);

// A picture from the clipboard as a 24-bit bitmap: the stored colour values of every pixel,
// alpha dropped, nothing blended.
Bitmap ToBitmap(const QImage& image);

// Shows the wait cursor for as long as the object lives.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace corvale::qt
