// Feeds arbitrary bytes to the Tiff decoder: it must return an image or throw ImageError, and
// never crash, hang, leak or allocate beyond its limit.
#include <cstddef>
#include <cstdint>

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"

// The decoder's own limits, as a user meets them: a file declaring a picture of up to 2^28
// pixels must be refused or decoded with no more memory than the bitmap and a bounded working
// buffer (the fuzzer's memory limit catches the rest).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    // As the viewer opens a file: a picture of 16-bit samples keeps them as planes too.
    corvale::SamplePlanes planes;
    corvale::DecodeLimits limits;
    limits.planes = &planes;
    corvale::DecodeTiff({data, size}, limits);
  } catch (const corvale::ImageError&) {
  }
  return 0;
}
