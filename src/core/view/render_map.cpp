// Block maps: rows of one level a block made from the blocks' levels as the view needs them,
// only over the pixels the view shows.

#include <cstdint>
#include <stdexcept>

#include "core/view/channel_view.hpp"
#include "core/view/false_colour.hpp"

namespace corvale {
namespace {

// Presents a block map to RenderView as if it were a picture, with each block's level repeated
// over the pixels that block covers. The constructor throws if the levels do not fit the grid, so
// Make can index them without further checks. Row and ValueRow both go through Make, which fills
// the caller's buffer in colour or in grey.
class MapRows final : public RowSource {
 public:
  MapRows(std::span<const std::uint8_t> levels, const BlockGrid& blocks, Size picture,
          bool false_colour)
      : levels_(levels), blocks_(blocks), picture_(picture), false_colour_(false_colour) {
    // The block size is tested first, so a value below 1 reaches neither BlockGrid::Of nor the
    // divisions in Make.
    if (blocks.mb < 1 || blocks != BlockGrid::Of(picture, blocks.mb) ||
        levels.size() != static_cast<std::size_t>(blocks.columns * blocks.rows)) {
      throw std::logic_error("a block map's levels do not match its picture");
    }
  }
  int Width() const override { return picture_.width; }
  int Height() const override { return picture_.height; }
  std::size_t RowBufferBytes() const override {
    return 3 * static_cast<std::size_t>(picture_.width) + Bitmap::kSlackBytes;
  }
  const std::uint8_t* Row(std::int64_t y, const ShownColumns& shown,
                          std::uint8_t* buffer) const override {
    return Make(y, shown, buffer, false_colour_);
  }
  // The levels are a few bytes a block row: nothing to ask for ahead.
  void PrefetchRow(std::int64_t, const ShownColumns&) const override {}
  int ValueLines() const override { return 1; }
  const std::uint8_t* ValueRow(std::int64_t y, const ShownColumns& shown,
                               const std::uint8_t* shown_row, std::uint8_t* buffer) const override {
    // A colour row no longer holds the levels themselves, so they are made again in grey.
    return false_colour_ ? Make(y, shown, buffer, false) : shown_row;
  }

 private:
  const std::uint8_t* Make(std::int64_t y, const ShownColumns& shown, std::uint8_t* buffer,
                           bool false_colour) const {
    // With blocks of 16 pixels and 10 columns, y = 35 lies in block row 2, whose levels start at
    // index 20.
    const std::uint8_t* row = levels_.data() + (y / blocks_.mb) * blocks_.columns;
    auto put = [&](std::size_t offset) {
      // Offsets count bytes from the first shown column, three a pixel: with shown.begin = 100,
      // offset 36 is x = 112, in block column 7 for blocks of 16.
      const std::int64_t x = shown.begin + static_cast<std::int64_t>(offset / 3);
      const std::uint8_t v = row[x / blocks_.mb];
      std::uint8_t* out = buffer + offset;
      if (false_colour) {
        const auto& rgb = kViridis[v];
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
      } else {
        out[0] = out[1] = out[2] = v;
      }
    };
    if (shown.sparse.empty()) {
      for (std::int64_t x = shown.begin; x < shown.end; ++x) {
        put(static_cast<std::size_t>(3 * (x - shown.begin)));
      }
    } else {
      for (const std::uint32_t offset : shown.sparse) put(offset);
    }
    return buffer;
  }

  // A view, not a copy: the levels must outlive this object.
  std::span<const std::uint8_t> levels_;
  BlockGrid blocks_;
  Size picture_;
  bool false_colour_;
};

}  // namespace

void RenderBlockMap(std::span<const std::uint8_t> levels, const BlockGrid& blocks, Size picture,
                    const ViewTransform& t, const GridSettings& grid, Bitmap32& view,
                    const ValueSettings& values, bool false_colour) {
  RenderView(MapRows(levels, blocks, picture, false_colour), t, grid, view, values);
}

}  // namespace corvale
