#include "core/codec.hpp"
#include "core/error.hpp"

namespace corvale {

Bitmap DecodeTiff(std::span<const std::uint8_t>, const DecodeLimits&) {
  throw ImageError("tiff decoding is not available yet");
}

std::vector<std::uint8_t> EncodeTiff(const Bitmap&) {
  throw ImageError("tiff encoding is not available yet");
}

}  // namespace corvale
