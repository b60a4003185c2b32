#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvale {

// What a picture's own sample planes hold.
enum class PlaneKind {
  kYuv,   // y, u (Cb), v (Cr); u and v at the chroma resolution
  kGrey,  // y alone
  kRgb,   // r, g, b, each at the picture's size
};

// One plane of samples: Height() rows of Width() samples, row-major, each an integer of the
// picture's bit depth held in 16 bits.
struct SamplePlane {
  std::string name;  // "y", "u", "v" or "r", "g", "b"
  int width = 0;
  int height = 0;
  std::vector<std::uint16_t> samples;

  const std::uint16_t* Row(int y) const {
    return samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  }
  std::uint16_t* Row(int y) {
    return samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  }
  std::uint16_t At(int x, int y) const { return Row(y)[x]; }
};

// A picture's samples as coded, at their own resolution and bit depth, beside the 24-bit
// picture shown for them. Plane 0 is at the picture's size; for YUV, u and v are subsampled by
// 2^shift_x across and 2^shift_y down, with odd sizes rounded up (4:2:0: ceil(W/2) x ceil(H/2)),
// and pixel (x, y) takes their sample (x >> shift_x, y >> shift_y).
struct SamplePlanes {
  PlaneKind kind = PlaneKind::kYuv;
  int bit_depth = 8;  // 8 to 16; every sample is below 2^bit_depth in a well-formed file
  int shift_x = 0;    // chroma subsampling, 0 or 1 each
  int shift_y = 0;
  // Whether the samples span the full range of their bits (else the limited range: luma 16k to
  // 235k, chroma 16k to 240k, k = 2^(bit_depth - 8)), as the file states it or as is usual for
  // the kind when it states nothing.
  bool full_range = false;
  std::vector<SamplePlane> planes;

  bool Empty() const { return planes.empty(); }
  int Width() const { return planes.empty() ? 0 : planes[0].width; }
  int Height() const { return planes.empty() ? 0 : planes[0].height; }
  // The subsampling of plane i: 0 for plane 0 and for RGB.
  int ShiftX(std::size_t i) const { return i == 0 || kind == PlaneKind::kRgb ? 0 : shift_x; }
  int ShiftY(std::size_t i) const { return i == 0 || kind == PlaneKind::kRgb ? 0 : shift_y; }
  // The largest sample value of the bit depth: 2^bit_depth - 1.
  int MaxSample() const { return (1 << bit_depth) - 1; }
  // Same kind, size, subsampling and bit depth: planes whose samples can be compared.
  bool SameLayout(const SamplePlanes& other) const;
};

// Sets `planes` to the geometry given (the planes named for the kind, each sized for its
// subsampling), keeping the memory it already holds when the sizes stay the same. Samples are
// left as they are, for the caller to write. The caller has checked the size against the core's
// limits; throws std::bad_alloc when the memory cannot be had.
void ShapePlanes(SamplePlanes& planes, PlaneKind kind, int width, int height, int bit_depth,
                 int shift_x, int shift_y, bool full_range);

}  // namespace corvale
