#pragma once

#include <cstdint>
#include <span>
#include <variant>

// The program's pictures as shapes on a square design grid, painted in order: the program icon
// (a block of coloured pixels under a magnifier; res/corvale.svg holds the same shapes), the
// Open picture (an opening folder) and the Save picture (a floppy disk). Every front end draws
// them from here at the sizes it needs.
namespace corvale::ui {

struct Colour {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;
};
// A point on the design grid; pixel centres lie at n + 0.5.
struct GridPoint {
  double x;
  double y;
};
// A filled polygon outlined one design pixel wide.
struct Polygon {
  std::span<const GridPoint> corners;
  Colour outline;
  Colour fill;
};
// A filled rectangle with no outline; with a corner radius its corners are rounded.
struct Box {
  double left;
  double top;
  double width;
  double height;
  Colour fill;
  double corner_radius = 0;
};
// A circle drawn as a ring `width` wide, unfilled.
struct Ring {
  GridPoint centre;
  double radius;
  double width;
  Colour colour;
};
// A straight line `width` wide with round ends.
struct Line {
  GridPoint from;
  GridPoint to;
  double width;
  Colour colour;
};
using Shape = std::variant<Polygon, Box, Ring, Line>;

struct Picture {
  int grid;  // the design grid is grid x grid
  std::span<const Shape> shapes;
};

namespace icon_detail {
inline constexpr GridPoint kFolderBack[] = {{1.5, 3.5}, {6, 3.5},     {7.5, 5},
                                            {12.5, 5},  {12.5, 13.5}, {1.5, 13.5}};
// The front flap, tilted open.
inline constexpr GridPoint kFolderFlap[] = {{1.5, 13.5}, {4, 7.5}, {15, 7.5}, {12.5, 13.5}};
inline constexpr GridPoint kDiskBody[] = {
    {1.5, 1.5}, {12.5, 1.5}, {14.5, 3.5}, {14.5, 14.5}, {1.5, 14.5}};
inline constexpr Colour kFolderEdge{0x8D, 0x6E, 0x18};
inline constexpr Colour kDiskBlue{0x2F, 0x55, 0xA4};
inline constexpr Shape kOpenShapes[] = {
    Polygon{kFolderBack, kFolderEdge, {0xE8, 0xC0, 0x4A}},
    Polygon{kFolderFlap, kFolderEdge, {0xF7, 0xD8, 0x6F}},
};
inline constexpr Shape kSaveShapes[] = {
    Polygon{kDiskBody, {0x1A, 0x2E, 0x5A}, kDiskBlue},
    // The shutter with its window, and the label.
    Box{4, 2, 7, 4.5, {0xC9, 0xCF, 0xD8}},
    Box{8.5, 2.7, 1.6, 3, kDiskBlue},
    Box{3.5, 8.5, 9, 5.5, {0xFA, 0xFA, 0xFA}},
};
// A 4 x 4 block of pixels in the colours of a test chart on a dark tile, and the magnifier
// over the lower right cells.
inline constexpr Colour kMagnifier{0xF5, 0xF5, 0xF5};
// clang-format off
inline constexpr Shape kProgramShapes[] = {
    Box{1, 1, 30, 30, {0x2B, 0x33, 0x3D}, 4},
    Box{4, 4, 5, 5, {0xE5, 0x39, 0x35}},
    Box{9, 4, 5, 5, {0xFD, 0xD8, 0x35}},
    Box{14, 4, 5, 5, {0x43, 0xA0, 0x47}},
    Box{19, 4, 5, 5, {0x1E, 0x88, 0xE5}},
    Box{4, 9, 5, 5, {0xFB, 0x8C, 0x00}},
    Box{9, 9, 5, 5, {0xFF, 0xFF, 0xFF}},
    Box{14, 9, 5, 5, {0x80, 0x80, 0x80}},
    Box{19, 9, 5, 5, {0x8E, 0x24, 0xAA}},
    Box{4, 14, 5, 5, {0x00, 0xAC, 0xC1}},
    Box{9, 14, 5, 5, {0x00, 0x00, 0x00}},
    Box{14, 14, 5, 5, {0xC0, 0xC0, 0xC0}},
    Box{19, 14, 5, 5, {0xD8, 0x1B, 0x60}},
    Box{4, 19, 5, 5, {0x7C, 0xB3, 0x42}},
    Box{9, 19, 5, 5, {0x39, 0x49, 0xAB}},
    Box{14, 19, 5, 5, {0xF4, 0x51, 0x1E}},
    Box{19, 19, 5, 5, {0x6D, 0x4C, 0x41}},
    Ring{{17, 17}, 6.5, 2.5, kMagnifier},
    Line{{22, 22}, {28, 28}, 4, kMagnifier},
};
// clang-format on
}  // namespace icon_detail

inline constexpr Picture kProgramPicture{32, icon_detail::kProgramShapes};
inline constexpr Picture kOpenPicture{16, icon_detail::kOpenShapes};
inline constexpr Picture kSavePicture{16, icon_detail::kSaveShapes};

}  // namespace corvale::ui
