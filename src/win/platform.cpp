#include "win/platform.hpp"

#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/codec.hpp"
#include "core/error.hpp"
#include "core/pixels.hpp"
#include "core/ui_layout.hpp"

namespace corvale::win {
namespace {

// The pattern list of the one filter: the five extensions, which the dialog matches in any
// letter case.
constexpr wchar_t kImageFilePatterns[] = L"*.bmp; *.jpg; *.tif; *.gif; *.png;";

// Longest path the dialogs return, in UTF-16 units (the longest path Windows allows).
constexpr DWORD kPathCapacity = 32768;

// The clipboard, open for as long as the object lives.
class OpenClipboardLock {
 public:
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

std::uint32_t Le32(std::span<const std::uint8_t> data, std::size_t at) {
  return std::uint32_t{data[at]} | (std::uint32_t{data[at + 1]} << 8) |
         (std::uint32_t{data[at + 2]} << 16) | (std::uint32_t{data[at + 3]} << 24);
}
std::uint16_t Le16(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

[[noreturn]] void ThrowInvalidFormat() { throw Error(std::string(ui::kInvalidClipboardFormat)); }

// A packed DIB (header, colour masks and table, pixels) as the BMP file it is the body of:
// the file header says where the pixels begin, after the header's masks and colour table.
std::vector<std::uint8_t> BmpFileOf(std::span<const std::uint8_t> dib) {
  if (dib.size() < 12) ThrowInvalidFormat();
  const std::uint32_t header_size = Le32(dib, 0);
  std::uint64_t table = 0;
  if (header_size == 12) {  // BITMAPCOREHEADER: three-byte colour table entries
    const std::uint16_t bits = Le16(dib, 10);
    if (bits <= 8) table = 3 * (std::uint64_t{1} << bits);
  } else {
    if (header_size < 40 || dib.size() < 40) ThrowInvalidFormat();
    const std::uint16_t bits = Le16(dib, 14);
    const std::uint32_t compression = Le32(dib, 16);
    const std::uint32_t used = Le32(dib, 32);
    // Masks follow a plain BITMAPINFOHEADER for BI_BITFIELDS (3) and BI_ALPHABITFIELDS (6);
    // the larger headers hold them.
    if (header_size == 40 && compression == BI_BITFIELDS) table += 12;
    if (header_size == 40 && compression == 6) table += 16;
    if (used != 0) {
      table += 4 * std::uint64_t{used};
    } else if (bits <= 8) {
      table += 4 * (std::uint64_t{1} << bits);
    }
  }
  constexpr std::size_t kFileHeader = 14;
  const std::uint64_t offset = kFileHeader + std::uint64_t{header_size} + table;
  const std::uint64_t file_size = kFileHeader + dib.size();
  std::vector<std::uint8_t> file(static_cast<std::size_t>(file_size));
  const auto put32 = [&file](std::size_t at, std::uint64_t value) {
    const auto v = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
    for (std::size_t i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, file_size);
  put32(10, offset);
  std::memcpy(file.data() + kFileHeader, dib.data(), dib.size());
  return file;
}

Bitmap FromDib(HANDLE memory) {
  const GlobalView view(memory);
  if (view.Bytes().empty()) ThrowInvalidFormat();
  const std::vector<std::uint8_t> file = BmpFileOf(view.Bytes());
  try {
    return DecodeBmp(file);
  } catch (const ImageError& e) {
    throw ImageError("Clipboard: " + std::string(e.what()));
  }
}

Bitmap FromDeviceBitmap(HBITMAP handle) {
  BITMAP info{};
  if (GetObjectW(handle, sizeof info, &info) == 0) ThrowInvalidFormat();
  CheckImageSize(info.bmWidth, info.bmHeight);
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = info.bmWidth;
  request.bmiHeader.biHeight = -info.bmHeight;  // top-down rows
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  const std::size_t stride = 4 * static_cast<std::size_t>(info.bmWidth);
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(info.bmHeight));
  HDC dc = GetDC(nullptr);
  const int rows = GetDIBits(dc, handle, 0, static_cast<UINT>(info.bmHeight), pixels.data(),
                             &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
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

std::optional<std::wstring> ChooseImageFile(HWND owner, bool save) {
  std::wstring filter = Wide(ui::kImageFileFilter);
  filter += L'\0';
  filter += kImageFilePatterns;
  filter += L'\0';  // the list ends with an empty entry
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
    // A bottom-up 24-bit DIB: its rows are padded to four bytes as the bitmap's are.
    const std::size_t stride = bitmap.Stride();
    const std::size_t pixels = stride * static_cast<std::size_t>(bitmap.Height());
    if (pixels > UINT32_MAX - sizeof(BITMAPINFOHEADER)) {
      throw Error("The picture is too large for the clipboard.");
    }
    memory.reset(GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + pixels));
    if (!memory) throw Error("Not enough memory to copy the picture to the clipboard.");
    auto* data = static_cast<std::uint8_t*>(GlobalLock(memory.get()));
    if (data == nullptr) throw Error("Not enough memory to copy the picture to the clipboard.");
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = bitmap.Width();
    header.biHeight = bitmap.Height();
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(pixels);
    std::memcpy(data, &header, sizeof header);
    std::uint8_t* row = data + sizeof header;
    for (int y = bitmap.Height() - 1; y >= 0; --y, row += stride) {
      std::memcpy(row, bitmap.Row(y), stride);
    }
    GlobalUnlock(memory.get());
  }
  const OpenClipboardLock lock(owner);
  if (!EmptyClipboard()) throw Error("The clipboard cannot be emptied.");
  if (memory) {
    if (SetClipboardData(CF_DIB, memory.get()) == nullptr) {
      throw Error("The picture cannot be put on the clipboard.");
    }
    memory.release();  // the clipboard owns it now
  }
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

  // Drawn with GDI on a key colour, which then becomes transparent. Shapes are designed on a
  // 16 x 16 grid, pixel centres at n + 0.5.
  constexpr COLORREF kKey = RGB(255, 0, 255);
  HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old_bitmap = SelectObject(dc, bitmap.get());
  const RECT all{0, 0, size, size};
  BrushHandle key(CreateSolidBrush(kKey));
  FillRect(dc, &all, key.get());
  const auto at = [size](double design) {
    return static_cast<int>(std::lround(design * size / 16.0));
  };
  const int pen_width = std::max(1, size / 16);
  const auto polygon = [&](std::initializer_list<std::pair<double, double>> corners,
                           COLORREF outline, COLORREF fill) {
    std::vector<POINT> points;
    for (const auto& [x, y] : corners) points.push_back({at(x - 0.5), at(y - 0.5)});
    GdiHandle<HPEN> pen(CreatePen(PS_SOLID, pen_width, outline));
    BrushHandle brush(CreateSolidBrush(fill));
    const HGDIOBJ old_pen = SelectObject(dc, pen.get());
    const HGDIOBJ old_brush = SelectObject(dc, brush.get());
    Polygon(dc, points.data(), static_cast<int>(points.size()));
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
  };
  const auto box = [&](double left, double top, double width, double height, COLORREF fill) {
    const RECT r{at(left), at(top), at(left + width), at(top + height)};
    BrushHandle brush(CreateSolidBrush(fill));
    FillRect(dc, &r, brush.get());
  };
  if (picture == CommandPicture::kOpen) {
    polygon({{1.5, 3.5}, {6, 3.5}, {7.5, 5}, {12.5, 5}, {12.5, 13.5}, {1.5, 13.5}},
            RGB(0x8D, 0x6E, 0x18), RGB(0xE8, 0xC0, 0x4A));
    polygon({{1.5, 13.5}, {4, 7.5}, {15, 7.5}, {12.5, 13.5}}, RGB(0x8D, 0x6E, 0x18),
            RGB(0xF7, 0xD8, 0x6F));
  } else {
    polygon({{1.5, 1.5}, {12.5, 1.5}, {14.5, 3.5}, {14.5, 14.5}, {1.5, 14.5}},
            RGB(0x1A, 0x2E, 0x5A), RGB(0x2F, 0x55, 0xA4));
    box(4, 2, 7, 4.5, RGB(0xC9, 0xCF, 0xD8));
    box(8.5, 2.7, 1.6, 3, RGB(0x2F, 0x55, 0xA4));
    box(3.5, 8.5, 9, 5.5, RGB(0xFA, 0xFA, 0xFA));
  }
  GdiFlush();
  SelectObject(dc, old_bitmap);
  DeleteDC(dc);

  // Key colour to transparent, everything else opaque (premultiplied: transparent is all 0).
  auto* pixel = static_cast<std::uint32_t*>(bits);
  const std::uint32_t key_bgr = 0xFF00FF;
  for (int i = 0; i < size * size; ++i) {
    pixel[i] = (pixel[i] & 0xFFFFFF) == key_bgr ? 0 : (pixel[i] | 0xFF000000u);
  }
  return bitmap;
}

}  // namespace corvale::win
