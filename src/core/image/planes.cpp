/*
 * Gives a set of sample planes its geometry and tells whether two sets have the same one. Plane
 * sizes follow from the picture size and the chroma shifts, so the shaping code stores kind and
 * shifts first and then sizes each plane from them.
 */
#include "core/image/planes.hpp"

namespace corvale {

bool SamplePlanes::SameLayout(const SamplePlanes& other) const {
  // Sample range and plane names are not compared. Equal plane counts keep the indexing below in
  // bounds.
  if (kind != other.kind || bit_depth != other.bit_depth || shift_x != other.shift_x ||
      shift_y != other.shift_y || planes.size() != other.planes.size()) {
    return false;
  }
  for (std::size_t i = 0; i < planes.size(); ++i) {
    if (planes[i].width != other.planes[i].width || planes[i].height != other.planes[i].height) {
      return false;
    }
  }
  return true;
}

void ShapePlanes(SamplePlanes& planes, PlaneKind kind, int width, int height, int bit_depth,
                 int shift_x, int shift_y, bool full_range) {
  static constexpr const char* kYuvNames[] = {"y", "u", "v"};
  static constexpr const char* kRgbNames[] = {"r", "g", "b"};
  const std::size_t count = kind == PlaneKind::kGrey ? 1 : 3;
  // Shifts mean nothing without chroma planes; zeroing them keeps them from making two grey or RGB
  // layouts differ.
  if (kind != PlaneKind::kYuv) shift_x = shift_y = 0;
  planes.kind = kind;
  planes.bit_depth = bit_depth;
  planes.shift_x = shift_x;
  planes.shift_y = shift_y;
  planes.full_range = full_range;
  planes.planes.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    SamplePlane& plane = planes.planes[i];
    plane.name = kind == PlaneKind::kRgb ? kRgbNames[i] : kYuvNames[i];
    const int sx = planes.ShiftX(i), sy = planes.ShiftY(i);
    // Rounded up: the last column and row of an odd size have a chroma sample of their own.
    plane.width = static_cast<int>((static_cast<std::int64_t>(width) + (1 << sx) - 1) >> sx);
    // Height 5 with shift 1 gives (5 + 1) >> 1 = 3 rows; shift 0 adds nothing.
    plane.height = static_cast<int>((static_cast<std::int64_t>(height) + (1 << sy) - 1) >> sy);
    plane.samples.resize(static_cast<std::size_t>(plane.width) *
                         static_cast<std::size_t>(plane.height));
  }
}

}  // namespace corvale
