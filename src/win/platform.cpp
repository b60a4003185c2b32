/*
 * Moves pictures and text between the program and the Windows clipboard, asks for file paths, and
 * renders two command icons with GDI. Reading turns a DIB or a device bitmap into a core Bitmap
 * while the clipboard is held open; writing prepares a block of global memory first and opens the
 * clipboard just to hand it over. Small owner objects release the clipboard and the memory when a
 * step throws, so their order of declaration matters. Clipboard failures surface as exceptions,
 * while a cancelled dialog gives an empty optional.
 */
#include "win/platform.hpp"

#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <variant>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"
#include "core/app/icons.hpp"
#include "core/image/pixels.hpp"
#include "core/app/ui_layout.hpp"

namespace corvale::win {
namespace {

// The pattern list of the one filter: the five extensions, which the dialog matches in any
// letter case.
constexpr wchar_t kImageFilePatterns[] = L"*.bmp; *.jpg; *.tif; *.gif; *.png;";
constexpr wchar_t kImageAndFramePatterns[] =
    L"*.bmp; *.jpg; *.tif; *.gif; *.png; *.y4m; *.yuv;";

// Longest path the dialogs return, in UTF-16 units (the longest path Windows allows).
constexpr DWORD kPathCapacity = 32768;

// The clipboard, open for as long as the object lives.
class OpenClipboardLock {
 public:
  // Sleeps 20 ms after each of up to ten failed attempts, so the calling thread can block for
  // about 200 ms before the error. When this throws, the destructor does not run and there is
  // nothing to close.
  explicit OpenClipboardLock(HWND owner) {
    // Another program may hold the clipboard for a moment.
    for (int attempt = 0; attempt < 10 && !open_; ++attempt) {
      open_ = OpenClipboard(owner) != FALSE;
      if (!open_) Sleep(20);
    }
    if (!open_) throw Error("The clipboard is in use by another program; try again.");
  }
  ~OpenClipboardLock() {
    if (open_) CloseClipboard();
  }
  OpenClipboardLock(const OpenClipboardLock&) = delete;
  OpenClipboardLock& operator=(const OpenClipboardLock&) = delete;

 private:
  bool open_ = false;
};

// Global memory locked for reading for as long as the object lives.
class GlobalView {
 public:
  explicit GlobalView(HANDLE memory)
      : memory_(memory), data_(static_cast<const std::uint8_t*>(GlobalLock(memory))) {
    // GlobalSize reports the allocated size, which can exceed the size requested, so the view may
    // end in surplus bytes. After a failed lock the size stays 0 and Bytes() is empty.
    if (data_ != nullptr) size_ = GlobalSize(memory);
  }
  ~GlobalView() {
    if (data_ != nullptr) GlobalUnlock(memory_);
  }
  GlobalView(const GlobalView&) = delete;
  GlobalView& operator=(const GlobalView&) = delete;
  std::span<const std::uint8_t> Bytes() const { return {data_, data_ != nullptr ? size_ : 0}; }

 private:
  HANDLE memory_;
  const std::uint8_t* data_;
  std::size_t size_ = 0;
};

// The command pictures are drawn as polygons and plain boxes only.
constexpr bool PolygonsAndBoxesOnly(const ui::Picture& picture) {
  for (const ui::Shape& shape : picture.shapes) {
    const auto* box = std::get_if<ui::Box>(&shape);
    if (!std::holds_alternative<ui::Polygon>(shape) &&
        (box == nullptr || box->corner_radius != 0)) {
      return false;
    }
  }
  return true;
}
// DrawCommandPicture has branches for these two shapes alone: another kind would be left out of
// the icon without an error, and a rounded box would come out square. Checking here turns that
// into a build failure.
static_assert(PolygonsAndBoxesOnly(ui::kOpenPicture) && PolygonsAndBoxesOnly(ui::kSavePicture));

[[noreturn]] void ThrowInvalidFormat() { throw Error(std::string(ui::kInvalidClipboardFormat)); }

// An ImageError keeps its message behind a prefix, so the user learns what is wrong with the
// picture; another Error is replaced by the general invalid-format one.
Bitmap FromDib(HANDLE memory) {
  const GlobalView view(memory);
  if (view.Bytes().empty()) ThrowInvalidFormat();
  try {
    return DecodeDib(view.Bytes());
  } catch (const ImageError& e) {
    throw ImageError("Clipboard: " + std::string(e.what()));
  } catch (const Error&) {
    ThrowInvalidFormat();  // no DIB at all
  }
}

Bitmap FromDeviceBitmap(HBITMAP handle) {
  BITMAP info{};
  if (GetObjectW(handle, sizeof info, &info) == 0) ThrowInvalidFormat();
  // Checked before the dimensions are used to size the buffer below.
  CheckImageSize(info.bmWidth, info.bmHeight);
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = info.bmWidth;
  request.bmiHeader.biHeight = -info.bmHeight;  // top-down rows
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  // Rows of 32-bit pixels need no padding to reach DIB's 4-byte alignment: a width of 3 gives
  // exactly 12 bytes.
  const std::size_t stride = 4 * static_cast<std::size_t>(info.bmWidth);
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(info.bmHeight));
  HDC dc = GetDC(nullptr);
  const int rows = GetDIBits(dc, handle, 0, static_cast<UINT>(info.bmHeight), pixels.data(),
                             &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  // GetDIBits returns the number of rows it copied; fewer than asked for would leave zeroed rows
  // in the picture.
  if (rows != info.bmHeight) ThrowInvalidFormat();
  return BitmapFromBgrx32(pixels.data(), info.bmWidth, info.bmHeight,
                          static_cast<std::ptrdiff_t>(stride));
}

// Global memory owned until handed to the clipboard.
struct GlobalDeleter {
  void operator()(void* memory) const noexcept { GlobalFree(memory); }
};
using GlobalHandle = std::unique_ptr<void, GlobalDeleter>;

}  // namespace

std::optional<std::wstring> ChooseImageFile(HWND owner, bool save, bool with_frames) {
  // The dialog expects label, null, patterns, null and one more null to end the list; c_str()
  // supplies the last one.
  std::wstring filter = Wide(with_frames ? ui::kImageAndFrameFileFilter : ui::kImageFileFilter);
  filter += L'\0';
  filter += with_frames ? kImageAndFramePatterns : kImageFilePatterns;
  filter += L'\0';  // the list ends with an empty entry
  // Zero-filled, so the dialog opens with no suggested name; afterwards the string is cut at the
  // first null.
  std::wstring path(kPathCapacity, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = kPathCapacity;
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (!chosen) return std::nullopt;
  path.resize(wcsnlen(path.c_str(), path.size()));
  if (path.empty()) return std::nullopt;
  return path;
}

Bitmap ClipboardPicture(HWND owner) {
  const OpenClipboardLock lock(owner);
  // The first format that yields a handle decides the result: if its decoding throws, the later
  // formats are not tried. The clipboard keeps ownership of the handles, so the pixels are copied
  // out before the lock closes.
  for (const UINT format : {UINT{CF_DIB}, UINT{CF_DIBV5}}) {
    if (!IsClipboardFormatAvailable(format)) continue;
    if (HANDLE memory = GetClipboardData(format)) return FromDib(memory);
  }
  if (IsClipboardFormatAvailable(CF_BITMAP)) {
    if (HANDLE bitmap = GetClipboardData(CF_BITMAP)) {
      return FromDeviceBitmap(static_cast<HBITMAP>(bitmap));
    }
  }
  ThrowInvalidFormat();
}

void PutClipboardPicture(HWND owner, const Bitmap& bitmap) {
  GlobalHandle memory;
  if (!bitmap.Empty()) {
    // A bottom-up 24-bit DIB (the core's BMP writer), which Windows offers in the other bitmap
    // formats too.
    std::vector<std::uint8_t> dib;
    try {
      dib = EncodeDib(bitmap);
    } catch (const ImageError&) {
      throw Error("The picture is too large for the clipboard.");
    }
    memory.reset(GlobalAlloc(GMEM_MOVEABLE, dib.size()));
    if (!memory) throw Error("Not enough memory to copy the picture to the clipboard.");
    auto* data = static_cast<std::uint8_t*>(GlobalLock(memory.get()));
    if (data == nullptr) throw Error("Not enough memory to copy the picture to the clipboard.");
    std::memcpy(data, dib.data(), dib.size());
    GlobalUnlock(memory.get());
  }
  // Opened after the encoding and copying, so a failure there leaves the old contents in place.
  // Being declared after `memory`, the lock is released first when a later step throws, and the
  // block is then freed.
  const OpenClipboardLock lock(owner);
  if (!EmptyClipboard()) throw Error("The clipboard cannot be emptied.");
  if (memory) {
    if (SetClipboardData(CF_DIB, memory.get()) == nullptr) {
      throw Error("The picture cannot be put on the clipboard.");
    }
    memory.release();  // the clipboard owns it now
  }
}

void PutClipboardText(HWND owner, std::string_view text) {
  std::wstring wide;
  for (const wchar_t c : Wide(text)) {
    if (c == L'\n') wide += L'\r';
    wide += c;
  }
  // Counts the terminating null that CF_UNICODETEXT requires: "a\nb" becomes four units, so 10
  // bytes.
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  GlobalHandle memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!memory) throw Error("Not enough memory to copy the text to the clipboard.");
  auto* data = static_cast<wchar_t*>(GlobalLock(memory.get()));
  if (data == nullptr) throw Error("Not enough memory to copy the text to the clipboard.");
  std::memcpy(data, wide.c_str(), bytes);
  GlobalUnlock(memory.get());
  const OpenClipboardLock lock(owner);
  if (!EmptyClipboard()) throw Error("The clipboard cannot be emptied.");
  if (SetClipboardData(CF_UNICODETEXT, memory.get()) == nullptr) {
    throw Error("The text cannot be put on the clipboard.");
  }
  memory.release();  // the clipboard owns it now
}

WaitCursor::WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
WaitCursor::~WaitCursor() { SetCursor(previous_); }

BitmapHandle DrawCommandPicture(CommandPicture picture, int size) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  BitmapHandle bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) return bitmap;

  // Drawn with GDI on a key colour, which then becomes transparent, from the core's shapes on
  // their design grid (pixel centres at n + 0.5).
  constexpr COLORREF kKey = RGB(255, 0, 255);
  HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old_bitmap = SelectObject(dc, bitmap.get());
  const RECT all{0, 0, size, size};
  BrushHandle key(CreateSolidBrush(kKey));
  FillRect(dc, &all, key.get());
  const ui::Picture& design =
      picture == CommandPicture::kOpen ? ui::kOpenPicture : ui::kSavePicture;
  // Scales a design coordinate to the nearest pixel: on a 16-unit grid at size 24, 2 gives 3.
  const auto at = [size, &design](double grid) {
    return static_cast<int>(std::lround(grid * size / design.grid));
  };
  const auto colour = [](const ui::Colour& c) { return RGB(c.r, c.g, c.b); };
  const int pen_width = std::max(1, size / design.grid);
  for (const ui::Shape& shape : design.shapes) {
    if (const auto* polygon = std::get_if<ui::Polygon>(&shape)) {
      std::vector<POINT> points;
      for (const ui::GridPoint& corner : polygon->corners) {
        // Corners lie on pixel centres, while GDI's pen addresses whole pixels; taking off 0.5
        // turns 3.5 into pixel 3 before scaling.
        points.push_back({at(corner.x - 0.5), at(corner.y - 0.5)});
      }
      GdiHandle<HPEN> pen(CreatePen(PS_SOLID, pen_width, colour(polygon->outline)));
      BrushHandle brush(CreateSolidBrush(colour(polygon->fill)));
      const HGDIOBJ old_pen = SelectObject(dc, pen.get());
      const HGDIOBJ old_brush = SelectObject(dc, brush.get());
      Polygon(dc, points.data(), static_cast<int>(points.size()));
      // The old objects go back before the pen and brush handles are destroyed, since GDI should
      // not delete an object still selected into a device context.
      SelectObject(dc, old_brush);
      SelectObject(dc, old_pen);
    } else if (const auto* box = std::get_if<ui::Box>(&shape)) {
      // Both edges are rounded, not the width, so boxes that share a design edge meet without a
      // gap.
      const RECT r{at(box->left), at(box->top), at(box->left + box->width),
                   at(box->top + box->height)};
      BrushHandle brush(CreateSolidBrush(colour(box->fill)));
      FillRect(dc, &r, brush.get());
    }
  }
  // GDI may batch drawing calls; the flush completes them before the pixels are read directly
  // through `bits`.
  GdiFlush();
  SelectObject(dc, old_bitmap);
  DeleteDC(dc);

  // Key colour to transparent, everything else opaque (premultiplied: transparent is all 0).
  auto* pixel = static_cast<std::uint32_t*>(bits);
  // The same number as kKey although COLORREF and DIB pixels order red and blue differently,
  // because those two channels are equal. A shape in this exact colour would turn transparent too.
  const std::uint32_t key_bgr = 0xFF00FF;
  for (int i = 0; i < size * size; ++i) {
    pixel[i] = (pixel[i] & 0xFFFFFF) == key_bgr ? 0 : (pixel[i] | 0xFF000000u);
  }
  return bitmap;
}

}  // namespace corvale::win
