#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec/file_io.hpp"
#include "core/frames/y4m.hpp"
#include "core/frames/yuv_layout.hpp"
#include "core/image/bitmap.hpp"
#include "core/image/planes.hpp"

namespace corvale {

// Whether a file name is one of a file of frames: ".y4m" or ".yuv", in any case.
bool IsFrameFileName(std::string_view path);
// Whether it is a Y4M file's name (".y4m" in any case); any other frame file is raw.
bool IsY4mName(std::string_view path);

struct FrameOpenOptions {
  // A raw file's size and layout; without it they come from the file's name.
  std::optional<RawFormat> raw;
  // Frames of more pixels are refused before anything is allocated.
  std::uint64_t max_pixels = kMaxPixels;
};

// A file of frames, Y4M or raw YUV, of any length: opening it reads the headers only (a Y4M
// file's frame headers by seeking from one to the next; a raw file's count from its length),
// and ReadFrame reads the bytes of the one frame asked for, nothing more.
//
// A Y4M file whose last frame is cut short offers the whole frames before it, and says so
// (CutShort). A raw file whose length is not a whole number of frames is refused, as is a file
// without a whole frame.
class FrameFile {
 public:
  // Opens a file: a ".y4m" name as Y4M, any other as raw (with options.raw, or the size and
  // layout its name gives). Throws ImageError "<path>: <reason>".
  static FrameFile Open(const std::string& path, const FrameOpenOptions& options = {});
  // The same readers over bytes in memory, which must outlive the object. Throw ImageError with
  // the reason only.
  static FrameFile FromY4mBytes(std::span<const std::uint8_t> bytes,
                                std::uint64_t max_pixels = kMaxPixels);
  static FrameFile FromRawBytes(std::span<const std::uint8_t> bytes, const RawFormat& format,
                                std::uint64_t max_pixels = kMaxPixels);

  FrameFile(FrameFile&&) noexcept;
  FrameFile& operator=(FrameFile&&) noexcept;
  ~FrameFile();

  // Whole frames, at least 1.
  std::int64_t FrameCount() const { return count_; }
  // Whether bytes after the last whole frame begin a frame that is cut short.
  bool CutShort() const { return cut_short_; }
  bool IsY4m() const { return raw_layout_ == nullptr; }
  // The raw layout; nullptr for Y4M.
  const YuvLayout* RawLayout() const { return raw_layout_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  PlaneKind Kind() const { return kind_; }
  int BitDepth() const { return bit_depth_; }
  // Bytes of one frame's samples.
  std::uint64_t FrameBytes() const { return frame_bytes_; }

  // Reads frame n (0 <= n < FrameCount()) into `planes`, reusing their memory when the geometry
  // stays the same. Throws ImageError (the reason only) when the file cannot be read or ends
  // early, and std::out_of_range for a frame number outside the file.
  void ReadFrame(std::int64_t n, SamplePlanes& planes);

 private:
  class Source;
  FrameFile(std::unique_ptr<Source> source, const RawFormat* raw, std::uint64_t max_pixels);
  void OpenY4m(std::uint64_t max_pixels);
  void OpenRaw(const RawFormat& format);
  std::uint64_t PayloadOffset(std::int64_t n) const;
  void Read(std::uint64_t offset, std::uint8_t* out, std::size_t n, std::int64_t frame);

  std::unique_ptr<Source> source_;
  const YuvLayout* raw_layout_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  PlaneKind kind_ = PlaneKind::kYuv;
  int bit_depth_ = 8;
  int shift_x_ = 0;
  int shift_y_ = 0;
  bool full_range_ = false;
  std::uint64_t frame_bytes_ = 0;
  std::int64_t count_ = 0;
  bool cut_short_ = false;
  // Frame n's samples start at first_payload_ + n * stride_, unless the frame headers differ in
  // length: then at offsets_[n].
  std::uint64_t first_payload_ = 0;
  std::uint64_t stride_ = 0;
  std::vector<std::uint64_t> offsets_;
  // Bytes read through, for conversion into the planes.
  std::vector<std::uint8_t> buffer_;
};

}  // namespace corvale
