#pragma once

#include <array>
#include <cstdint>

// The bitmap font the renderer writes pixel values with: the sixteen digits 0-9 and A-F, each
// kGlyphWidth x kGlyphHeight font pixels, drawn with kGlyphSpacing blank font pixels between
// characters and between lines.
namespace corvale {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphSpacing = 1;

// A glyph's rows from top to bottom; in each row bit 4 is the leftmost column, bit 0 the
// rightmost, a set bit a pixel of ink.
using GlyphRows = std::array<std::uint8_t, kGlyphHeight>;

// The glyph of digit `value` (0 to 15; 10 to 15 are A to F). Zero is slashed, so that it
// differs from D at a glance.
const GlyphRows& DigitGlyph(int value);

}  // namespace corvale
