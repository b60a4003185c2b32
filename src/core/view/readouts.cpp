/*
 * Turns a probed position into read-out texts, and works out pan offsets and probe moves.
 * PressReadouts maps a view pixel to source coordinates and passes them to SourceReadouts, which
 * checks them against the image before it reads a pixel or asks for the macroblock. Source
 * positions are kept in 64 bits, and offsets are cut to int only when they are returned. The zoom
 * is a divisor in the pan functions, so it must not be 0.
 */
#include "core/view/readouts.hpp"

#include <algorithm>
#include <limits>

#include "core/base/int_text.hpp"

namespace corvale {

namespace {

std::string Channel(std::uint32_t value, bool hex) {
  return hex ? IntToHex(value, 2) : IntToStr(value);
}

int ClampToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

// Here mb must not be 0, which SourceReadouts checks first. With mb 8, source pixel (17, 9) lies
// in column 2, row 1. Only the image's width is passed in, so the grid gets a height of 1 and the
// number must not depend on how many rows there are.
Macroblock MacroblockAt(std::int64_t sx, std::int64_t sy, int mb, int image_width) {
  Macroblock m{sx / mb, sy / mb, 0};
  m.number = BlockGrid::Of(Size{image_width, 1}, mb).Number(m.column, m.row);
  return m;
}

Readouts PressReadouts(const Bitmap& image, const ViewTransform& t, int view_x, int view_y, int mb,
                       bool hex) {
  return SourceReadouts(image, ViewToSourceX(view_x, t), ViewToSourceY(view_y, t), mb, hex);
}

// Every read-out is followed by a tab, which makes the swatch the ninth field. Red is the swatch's
// lowest byte, so writing the bytes from the lowest up gives RRGGBB: 0x0000FF becomes FF0000.
std::string ProbeLine(const Readouts& r) {
  std::string line;
  for (const std::string* text : {&r.x, &r.y, &r.r, &r.g, &r.b, &r.mbx, &r.mby, &r.mbn}) {
    line += *text;
    line += '\t';
  }
  line += IntToHex(r.swatch & 0xFF, 2);
  line += IntToHex((r.swatch >> 8) & 0xFF, 2);
  line += IntToHex((r.swatch >> 16) & 0xFF, 2);
  return line;
}

Readouts SourceReadouts(const Bitmap& image, std::int64_t sx, std::int64_t sy, int mb, bool hex) {
  Readouts out;
  out.x = std::string(kPrefixX) + IntToStr(sx);
  out.y = std::string(kPrefixY) + IntToStr(sy);
  // Tested in 64 bits, before the coordinates are narrowed to int for ColorAt. Outside the image x
  // and y still show the position.
  const bool inside = sx >= 0 && sx < image.Width() && sy >= 0 && sy < image.Height();
  if (!inside) {
    out.r = std::string(kPrefixR) + kNotAvailable;
    out.g = std::string(kPrefixG) + kNotAvailable;
    out.b = std::string(kPrefixB) + kNotAvailable;
    out.swatch = kColorGray;
    out.mbx = std::string(kPrefixMbx) + kNotAvailable;
    out.mby = std::string(kPrefixMby) + kNotAvailable;
    out.mbn = std::string(kPrefixMbn) + kNotAvailable;
    return out;
  }
  const std::uint32_t c = image.ColorAt(static_cast<int>(sx), static_cast<int>(sy));
  out.r = std::string(kPrefixR) + Channel(c & 0xFF, hex);
  out.g = std::string(kPrefixG) + Channel((c >> 8) & 0xFF, hex);
  out.b = std::string(kPrefixB) + Channel((c >> 16) & 0xFF, hex);
  out.swatch = c & 0xFFFFFF;
  // An mb of 0 means there are no blocks to name, and it would be a divisor in MacroblockAt.
  if (mb != 0) {
    const Macroblock m = MacroblockAt(sx, sy, mb, image.Width());
    out.mbx = std::string(kPrefixMbx) + IntToStr(m.column);
    out.mby = std::string(kPrefixMby) + IntToStr(m.row);
    out.mbn = std::string(kPrefixMbn) + IntToStr(m.number);
  } else {
    out.mbx = std::string(kPrefixMbx) + kNotAvailable;
    out.mby = std::string(kPrefixMby) + kNotAvailable;
    out.mbn = std::string(kPrefixMbn) + kNotAvailable;
  }
  return out;
}

// The drag is scaled from view to source pixels: at 200 %, 50 view pixels move the offset by 25.
// The whole distance since the press is added, so t must hold the offsets from the moment of the
// press.
PanOffsets DragPan(const ViewTransform& t, int press_x, int press_y, int release_x, int release_y) {
  const std::int64_t mx = (std::int64_t{release_x} - press_x) * 100 / t.ratio;
  const std::int64_t my = (std::int64_t{release_y} - press_y) * 100 / t.ratio;
  return {ClampToInt(t.dX + mx), ClampToInt(t.dY + my)};
}

namespace {

// The offset on one axis that shows source pixel p on a view `extent` pixels long.
int OffsetToShow(int offset, int ratio, int extent, std::int64_t p) {
  if (extent <= 0) return offset;
  const std::int64_t first = std::int64_t{0} * 100 / ratio - offset;
  const std::int64_t last = std::int64_t{extent - 1} * 100 / ratio - offset;
  // A point already in view leaves the offset alone. Otherwise it goes to the middle: with extent
  // 100, ratio 200 and offset 0 the view shows 0 to 49, so p = 60 gives 25 - 60 = -35.
  if (p >= first && p <= last) return offset;
  // The middle view pixel shows (extent / 2) * 100 div ratio - offset.
  return ClampToInt(std::int64_t{extent / 2} * 100 / ratio - p);
}

}  // namespace

// An mb below 1 makes a block move a single pixel. The result is held inside the image, which must
// have at least one pixel each way: from x = 13 with mb 8, a block right gives 21, or 19 in an
// image 20 wide.
SourcePoint MoveProbe(SourcePoint from, ProbeMove move, int mb, Size image) {
  const std::int64_t block = mb >= 1 ? mb : 1;
  std::int64_t dx = 0, dy = 0;
  switch (move) {
    case ProbeMove::kLeft: dx = -1; break;
    case ProbeMove::kRight: dx = 1; break;
    case ProbeMove::kUp: dy = -1; break;
    case ProbeMove::kDown: dy = 1; break;
    case ProbeMove::kBlockLeft: dx = -block; break;
    case ProbeMove::kBlockRight: dx = block; break;
    case ProbeMove::kBlockUp: dy = -block; break;
    case ProbeMove::kBlockDown: dy = block; break;
  }
  // The point may lie far out on the margin; the sum stays well inside 64 bits.
  return {std::clamp<std::int64_t>(from.x + dx, 0, image.width - 1),
          std::clamp<std::int64_t>(from.y + dy, 0, image.height - 1)};
}

// The axes are handled apart, so a point that is out of view only vertically does not shift the
// picture sideways.
PanOffsets PanToShow(const ViewTransform& t, Size view, SourcePoint p) {
  return {OffsetToShow(t.dX, t.ratio, view.width, p.x),
          OffsetToShow(t.dY, t.ratio, view.height, p.y)};
}

}  // namespace corvale
