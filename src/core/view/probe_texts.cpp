/*
 * Formats what a probe finds as text: the pixel values of a block as a matrix, and tab-separated
 * fields for a block's figures and for the reference pixel. ReadoutLineText joins the line of
 * ProbeLine to the fields of BlockFieldsText, without the comparison columns. The functions share
 * no state, and missing data becomes kNotAvailable in its fields.
 */
#include "core/view/probe_texts.hpp"

#include <algorithm>

#include "core/base/error.hpp"
#include "core/base/int_text.hpp"
#include "core/image/pixels.hpp"

namespace corvale {

namespace {

std::string Value(int v, bool hex) { return hex ? IntToHex(v, 2) : IntToStr(v); }

void AppendCell(std::string& out, const std::uint8_t* bgr, MatrixChannel channel, bool hex) {
  // A pixel's bytes lie in the order B, G, R, while the text gives R first.
  const int r = bgr[2], g = bgr[1], b = bgr[0];
  switch (channel) {
    case MatrixChannel::kRgb:
      out += Value(r, hex);
      out += ',';
      out += Value(g, hex);
      out += ',';
      out += Value(b, hex);
      return;
    case MatrixChannel::kR:
      out += Value(r, hex);
      return;
    case MatrixChannel::kG:
      out += Value(g, hex);
      return;
    case MatrixChannel::kB:
      out += Value(b, hex);
      return;
    case MatrixChannel::kY:
      out += Value(RgbToYCbCr(r, g, b).y, hex);
      return;
    case MatrixChannel::kCb:
      out += Value(RgbToYCbCr(r, g, b).cb, hex);
      return;
    case MatrixChannel::kCr:
      out += Value(RgbToYCbCr(r, g, b).cr, hex);
      return;
  }
}

}  // namespace

std::string BlockMatrixText(const Bitmap& image, const BlockStats& block, MatrixChannel channel,
                            bool hex) {
  // The product is taken in 64 bits because two int sides can overflow an int: 65536 x 65536 is
  // already 2^32. The check comes before any memory is reserved.
  const std::int64_t pixels = std::int64_t{block.width} * block.height;
  if (pixels > kMaxMatrixPixels) {
    throw Error("the block of " + IntToStr(block.width) + " x " + IntToStr(block.height) +
                " pixels is too large to copy as text (at most " + IntToStr(kMaxMatrixPixels) +
                " pixels); choose a smaller MBsize");
  }
  std::string out;
  // The longest cell is "255,255,255", 11 characters, and its tab or line end makes 12; a single
  // channel needs at most 3 + 1. One reservation therefore holds the whole text.
  const std::size_t cell = channel == MatrixChannel::kRgb ? 12 : 4;
  out.reserve(static_cast<std::size_t>(pixels) * cell);
  // The block's x and y are positions in the image, and nothing here cuts the block to it, so it
  // must already lie inside.
  for (int y = block.y; y < block.y + block.height; ++y) {
    const std::uint8_t* row = image.Row(y);
    for (int x = block.x; x < block.x + block.width; ++x) {
      if (x != block.x) out += '\t';
      AppendCell(out, row + std::size_t{3} * static_cast<std::size_t>(x), channel, hex);
    }
    out += '\n';
  }
  return out;
}

std::string ReadoutLineText(const Readouts& readouts, const std::optional<BlockStats>& block) {
  std::string line = ProbeLine(readouts);
  line += '\t';
  line += BlockFieldsText(block, false, std::nullopt);
  return line;
}

std::string BlockFieldsText(const std::optional<BlockStats>& block, bool compared,
                            const std::optional<CompareFigures>& compare) {
  std::string fields;
  if (block) {
    AppendBlockStatsRow(fields, *block, '\t');
    if (compared && compare) {
      fields += '\t';
      AppendCompareFigures(fields, *compare, '\t');
    }
    return fields;
  }
  std::string header = BlockStatsHeader();
  if (compared) {
    header += ',';
    header += CompareHeader();
  }
  // The columns are counted from the header itself, so this row follows when a column is added
  // there. Commas separate the names, so "a,b,c" has 2 commas and gives 3 fields; a name must not
  // contain a comma itself.
  const auto columns = std::count(header.begin(), header.end(), ',') + 1;
  for (std::ptrdiff_t i = 0; i < columns; ++i) {
    if (i != 0) fields += '\t';
    fields += kNotAvailable;
  }
  return fields;
}

// Each field brings its own leading tab, so the result can be appended straight to a line that
// already has fields.
std::string ReferenceFieldsText(const std::optional<PixelCompare>& p, bool hex) {
  static constexpr const char* kNames[] = {"R", "G", "B"};
  std::string fields;
  for (int c = 0; c < 3; ++c) {
    fields += "\t ";
    fields += kNames[c];
    fields += ':';
    fields += !p ? std::string(kNotAvailable) : hex ? SignedText(p->b[c], true) : IntToStr(p->b[c]);
  }
  for (int c = 0; c < 3; ++c) {
    fields += "\t d";
    fields += kNames[c];
    fields += ':';
    fields += p ? SignedText(p->diff[c], hex) : std::string(kNotAvailable);
  }
  return fields;
}

}  // namespace corvale
