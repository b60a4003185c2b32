#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/image/planes.hpp"

namespace corvale {

// The stream header of a Y4M file: "YUV4MPEG2", then parameters each after a single space,
// ended by '\n'. W (width) and H (height) are required; C gives the sampling and depth:
// 420jpeg, 420paldv, 420mpeg2, 420 (4:2:0), 422, 444, mono, and 420p10, 422p10, 444p10, 420p12,
// 422p12, 444p12, 420p16, 422p16, 444p16, mono16, whose samples are little-endian 16-bit
// words; without C, 420jpeg. XCOLORRANGE=FULL or =LIMITED states the range; every other
// parameter (F, I, A, other X) is accepted and ignored.
struct Y4mHeader {
  int width = 0;
  int height = 0;
  PlaneKind kind = PlaneKind::kYuv;
  int bit_depth = 8;
  int shift_x = 1;
  int shift_y = 1;
  // As XCOLORRANGE says; without it, limited for YUV and full for mono (as grey formats are
  // usually read).
  bool full_range = false;
  std::size_t header_bytes = 0;  // through the '\n'

  // Bytes of one frame's samples (without its FRAME header).
  std::uint64_t FrameBytes() const;
};

// Longest stream header and frame header taken: a longer one is refused.
inline constexpr std::size_t kMaxY4mHeaderBytes = std::size_t{64} << 10;
inline constexpr std::size_t kMaxY4mFrameHeaderBytes = std::size_t{4} << 10;

// Parses the stream header at the start of `data`, which holds the file's first
// kMaxY4mHeaderBytes (or all of it when shorter). The size is checked against `max_pixels`.
// Throws ImageError with the reason only.
Y4mHeader ParseY4mHeader(std::span<const std::uint8_t> data, std::uint64_t max_pixels);

// The length, through its '\n', of the frame header at the start of `data`: "FRAME", then
// nothing or a space and parameters (all accepted). Nothing when `data`, which holds what the
// file has there up to kMaxY4mFrameHeaderBytes, ends before the header does: the frame is cut
// short. Throws ImageError naming frame `frame` (from 0) and its `offset` in the file when the
// bytes are no frame header.
std::optional<std::size_t> ParseY4mFrameHeader(std::span<const std::uint8_t> data,
                                               std::int64_t frame, std::uint64_t offset);

}  // namespace corvale
