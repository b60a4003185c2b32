#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/frames/frame_file.hpp"
#include "core/frames/yuv_to_rgb.hpp"
#include "core/image/bitmap.hpp"
#include "core/image/planes.hpp"

namespace corvale {

// How YUV and grey samples are turned into the picture shown: the matrix, and the range (none:
// what the file says, or what is usual for its kind).
struct YuvDisplay {
  YuvMatrix matrix = YuvMatrix::kBt601;
  std::optional<bool> full_range;
  friend bool operator==(const YuvDisplay&, const YuvDisplay&) = default;
};

// A picture opened from a file of frames (Y4M or raw YUV): the file, the frame shown and its
// sample planes. Only that frame's samples are in memory.
class FrameSource {
 public:
  // Opens the file at `path` and reads frame `frame`. Throws ImageError naming the file (a frame
  // past the last names the file and its count).
  FrameSource(const std::string& path, const FrameOpenOptions& options, std::int64_t frame = 0);

  std::int64_t Count() const { return file_.FrameCount(); }
  std::int64_t Index() const { return index_; }
  bool CutShort() const { return file_.CutShort(); }
  const SamplePlanes& Planes() const { return planes_; }
  const std::string& Path() const { return path_; }

  // Reads frame n (0 <= n < Count()); on any failure the frame shown stays. Throws ImageError
  // naming the file.
  void Read(std::int64_t n);
  // Frame n's planes, read without changing the frame shown, and then shown (Take): so that
  // two files step together or not at all.
  SamplePlanes Fetch(std::int64_t n);
  void Take(std::int64_t n, SamplePlanes planes);
  // The picture shown for the frame's samples: new, or into `out`, whose memory is kept when the
  // size stays the same (a step makes no second picture).
  Bitmap Display(const YuvDisplay& display) const;
  void DisplayInto(const YuvDisplay& display, Bitmap& out) const;
  // What the caption adds for a file of several frames: " [フレーム n/N]"; empty otherwise.
  std::string CaptionSuffix() const;

 private:
  std::string path_;
  FrameFile file_;
  SamplePlanes planes_;
  std::int64_t index_ = 0;
};

// " [フレーム n/N]" for frame n of N when N > 1, else nothing.
std::string FrameCaptionSuffix(std::int64_t index, std::int64_t count);
// The message for a file whose last frame is cut short: how many whole frames it holds.
std::string CutShortMessage(const std::string& name, std::int64_t whole_frames);

}  // namespace corvale
