/*
 * Both GIF directions throw ImageError unconditionally; the limits and the bitmap passed in are
 * never examined.
 */
#include "core/codec.hpp"
#include "core/error.hpp"

namespace corvale {

Bitmap DecodeGif(std::span<const std::uint8_t>, const DecodeLimits&) {
  throw ImageError("gif decoding is not available yet");
}

std::vector<std::uint8_t> EncodeGif(const Bitmap&) {
  throw ImageError("gif encoding is not available yet");
}

}  // namespace corvale
