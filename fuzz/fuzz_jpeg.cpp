// Feeds arbitrary bytes to the Jpeg decoder: it must return an image or throw ImageError, and
// never crash, hang, leak or allocate beyond its limit. A decoded image must also survive the
// writer: written and read back, it keeps its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const corvale::DecodeLimits limits{std::uint64_t{1} << 22};
  corvale::Bitmap image;
  try {
    image = corvale::DecodeJpeg({data, size}, limits);
  } catch (const corvale::ImageError&) {
    return 0;
  }
  if (image.Empty()) std::abort();
  const corvale::Bitmap back = corvale::DecodeJpeg(corvale::EncodeJpeg(image), limits);
  if (back.Width() != image.Width() || back.Height() != image.Height()) std::abort();
  return 0;
}
