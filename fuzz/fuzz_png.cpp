// Feeds arbitrary bytes to the Png decoder: it must return an image or throw ImageError, and
// never crash, hang, leak or allocate beyond its limit. A decoded image must also survive the
// writer: written and read back, it is the same bitmap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As the viewer opens a file: a picture of 16-bit samples keeps them as planes too.
  corvale::SamplePlanes planes;
  corvale::DecodeLimits limits;
  limits.max_pixels = std::uint64_t{1} << 22;
  limits.planes = &planes;
  corvale::Bitmap image;
  try {
    image = corvale::DecodePng({data, size}, limits);
  } catch (const corvale::ImageError&) {
    return 0;
  }
  if (image.Empty()) std::abort();
  if (!(corvale::DecodePng(corvale::EncodePng(image), limits) == image)) std::abort();
  return 0;
}
