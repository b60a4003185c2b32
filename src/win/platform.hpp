#pragma once

// The platform operations of the commands on Win32: the file dialogs, the clipboard's
// pictures, the wait cursor and the pictures of the Open and Save commands.

#include <windows.h>

#include <optional>
#include <string>

#include "core/image/bitmap.hpp"
#include "win/win32.hpp"

namespace corvale::win {

// The Open or Save dialog with the image-file filter, owned by `owner`: the chosen path, or
// nothing when the dialog was cancelled. Neither checks that the file exists nor asks before
// overwriting nor adds an extension: the commands judge the name themselves.
// The Open or Save dialog; `with_frames` lists files of frames (.y4m, .yuv) beside the pictures.
std::optional<std::wstring> ChooseImageFile(HWND owner, bool save, bool with_frames);

// The picture on the clipboard as 24 bits, its stored colour values (alpha dropped): a DIB
// (CF_DIB or CF_DIBV5) through the BMP decoder, else a device-dependent bitmap (CF_BITMAP).
// Throws Error(kInvalidClipboardFormat) when the clipboard holds none of them.
Bitmap ClipboardPicture(HWND owner);
// Puts the bitmap on the clipboard as a 24-bit CF_DIB (Windows offers the other bitmap formats
// from it); an empty bitmap just empties the clipboard.
void PutClipboardPicture(HWND owner, const Bitmap& bitmap);
// Puts UTF-8 text on the clipboard as CF_UNICODETEXT, its "\n" line ends as "\r\n".
void PutClipboardText(HWND owner, std::string_view text);

// Shows the wait cursor for as long as the object lives.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

// The pictures of the Open command (an opening folder) and the Save command (a floppy disk),
// `size` pixels square: 32-bit DIB sections with premultiplied alpha, transparent around the
// drawing, for image lists and menu items.
enum class CommandPicture { kOpen, kSave };
BitmapHandle DrawCommandPicture(CommandPicture picture, int size);

}  // namespace corvale::win
