// Feeds arbitrary bytes to the Y4M reader as a file's contents: it must find the frames or throw
// ImageError, and never crash, hang, leak or allocate beyond its limit. A few frames are read and
// shown, by both matrices and ranges.
#include <cstddef>
#include <cstdint>

#include "core/base/error.hpp"
#include "core/frames/frame_file.hpp"
#include "core/frames/yuv_to_rgb.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    corvale::FrameFile file =
        corvale::FrameFile::FromY4mBytes({data, size}, std::uint64_t{1} << 22);
    corvale::SamplePlanes planes;
    corvale::Bitmap shown;
    for (std::int64_t n = 0; n < file.FrameCount() && n < 3; ++n) {
      file.ReadFrame(n, planes);
      corvale::ConvertYuvToRgb(planes,
                               n % 2 == 0 ? corvale::YuvMatrix::kBt601 : corvale::YuvMatrix::kBt709,
                               n == 1 ? !planes.full_range : planes.full_range, shown);
    }
  } catch (const corvale::ImageError&) {
  }
  return 0;
}
