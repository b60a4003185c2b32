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
    corvale::DecodeTiff({data, size});
  } catch (const corvale::ImageError&) {
  }
  return 0;
}
