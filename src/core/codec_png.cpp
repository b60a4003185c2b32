/*
 * Both PNG directions end in ImageError whatever they are given, so callers must expect the
 * exception.
 */
#include "core/codec.hpp"
#include "core/error.hpp"

namespace corvale {

Bitmap DecodePng(std::span<const std::uint8_t>, const DecodeLimits&) {
  throw ImageError("png decoding is not available yet");
}

std::vector<std::uint8_t> EncodePng(const Bitmap&) {
  throw ImageError("png encoding is not available yet");
}

}  // namespace corvale
