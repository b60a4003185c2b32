// Feeds arbitrary bytes to the Png decoder: it must return an image or throw ImageError, and
// never crash, hang, leak or allocate beyond its limit. A decoded image must also survive the
// writer: written and read back, it is the same bitmap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const corvale::DecodeLimits limits{std::uint64_t{1} << 22};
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
