// Feeds arbitrary bytes to the Bmp decoder: it must return an image or throw ImageError, and
// never crash, hang, leak or allocate beyond its limit.
#include <cstddef>
#include <cstdint>

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    corvale::DecodeBmp({data, size}, corvale::DecodeLimits{std::uint64_t{1} << 22});
  } catch (const corvale::ImageError&) {
  }
  return 0;
}
