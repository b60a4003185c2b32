/*
 * Both BMP directions throw ImageError without looking at their arguments, so even an empty input
 * gets this message.
 */
#include "core/codec.hpp"
#include "core/error.hpp"

namespace corvale {

Bitmap DecodeBmp(std::span<const std::uint8_t>, const DecodeLimits&) {
  throw ImageError("bmp decoding is not available yet");
}

std::vector<std::uint8_t> EncodeBmp(const Bitmap&) {
  throw ImageError("bmp encoding is not available yet");
}

}  // namespace corvale
