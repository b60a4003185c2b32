/*
 * Holds one frame of an opened file, its samples and its number, and converts them to a bitmap on
 * request. Reading has two halves: Fetch does the part that can fail and Take stores the result,
 * with Read running one after the other. Display works from the stored samples, so a new matrix or
 * range needs no second read.
 */
#include "core/app/frame_source.hpp"

#include <stdexcept>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/int_text.hpp"
#include "core/base/path_names.hpp"

namespace corvale {

FrameSource::FrameSource(const std::string& path, const FrameOpenOptions& options,
                         std::int64_t frame)
    : path_(path), file_(FrameFile::Open(path, options)) {
  Read(frame);
}

void FrameSource::Read(std::int64_t n) { Take(n, Fetch(n)); }

void FrameSource::Take(std::int64_t n, SamplePlanes planes) {
  planes_ = std::move(planes);
  index_ = n;
}

SamplePlanes FrameSource::Fetch(std::int64_t n) {
  if (n < 0 || n >= Count()) {
    throw ImageError(path_ + ": there is no frame " + IntToStr(n) + ": the file holds " +
                     IntToStr(Count()) + (Count() == 1 ? " frame" : " frames") +
                     ", numbered from 0.");
  }
  // Filled apart from planes_, so a read that fails halfway leaves the shown frame whole.
  SamplePlanes planes;
  try {
    file_.ReadFrame(n, planes);
  } catch (const ImageError& e) {
    throw ImageError(path_ + ": " + e.what());
  }
  return planes;
}

Bitmap FrameSource::Display(const YuvDisplay& display) const {
  // value_or tests whether a range was chosen, not its truth: a chosen false still overrides a
  // file marked full range.
  return ConvertYuvToRgb(planes_, display.matrix, display.full_range.value_or(planes_.full_range));
}

void FrameSource::DisplayInto(const YuvDisplay& display, Bitmap& out) const {
  ConvertYuvToRgb(planes_, display.matrix, display.full_range.value_or(planes_.full_range), out);
}

std::string FrameSource::CaptionSuffix() const { return FrameCaptionSuffix(index_, Count()); }

std::string FrameCaptionSuffix(std::int64_t index, std::int64_t count) {
  // The index is shown as counted, from 0: the last of 30 frames reads 29/30.
  if (count <= 1) return "";
  std::string out = " [フレーム ";
  out += IntToStr(index);
  out += '/';
  out += IntToStr(count);
  out += ']';
  return out;
}

std::string CutShortMessage(const std::string& name, std::int64_t whole_frames) {
  std::string out = "The last frame of ";
  out += name;
  out += " is cut short and is not shown: the file holds ";
  out += IntToStr(whole_frames);
  out += whole_frames == 1 ? " whole frame." : " whole frames.";
  return out;
}

}  // namespace corvale
