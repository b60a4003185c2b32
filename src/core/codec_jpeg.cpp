/*
 * Both JPEG directions throw ImageError at once, so a caller gets neither a bitmap nor any bytes
 * back.
 */
#include "core/codec.hpp"
#include "core/error.hpp"

namespace corvale {

Bitmap DecodeJpeg(std::span<const std::uint8_t>, const DecodeLimits&) {
  throw ImageError("jpeg decoding is not available yet");
}

std::vector<std::uint8_t> EncodeJpeg(const Bitmap&) {
  throw ImageError("jpeg encoding is not available yet");
}

}  // namespace corvale
