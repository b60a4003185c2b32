// The channel views: rows of one level a pixel made from a picture's rows as the view needs
// them, only over the pixels the view shows.

#include <cstdint>
#include <cstring>

#include "core/view/channel_view.hpp"
#include "core/view/false_colour.hpp"
#include "core/view/prefetch.hpp"

namespace corvale {
namespace {

// Each channel's level for one pixel's bytes (blue, green, red), written as grey or through
// the viridis table.
template <ViewChannel kChannel, bool kFalseColour>
void MakePixel(std::uint8_t* out, const std::uint8_t* in) {
  const std::uint8_t v = ChannelLevel(kChannel, in[2], in[1], in[0]);
  if constexpr (kFalseColour) {
    const auto& rgb = kViridis[v];
    out[0] = rgb[2];
    out[1] = rgb[1];
    out[2] = rgb[0];
  } else {
    out[0] = out[1] = out[2] = v;
  }
}

// The pixels of one row: every one of the n from `in` on, or, with `offsets`, those at its n
// byte offsets.
template <ViewChannel kChannel, bool kFalseColour>
void MakeRow(std::uint8_t* out, const std::uint8_t* in, const std::uint32_t* offsets,
             std::size_t n) {
  if (offsets == nullptr) {
    for (std::size_t i = 0; i < 3 * n; i += 3) MakePixel<kChannel, kFalseColour>(out + i, in + i);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      MakePixel<kChannel, kFalseColour>(out + offsets[i], in + offsets[i]);
    }
  }
}

using RowMaker = void (*)(std::uint8_t*, const std::uint8_t*, const std::uint32_t*, std::size_t);

template <ViewChannel kChannel>
RowMaker MakerOf(bool false_colour) {
  return false_colour ? &MakeRow<kChannel, true> : &MakeRow<kChannel, false>;
}

RowMaker MakerOf(ViewChannel c, bool false_colour) {
  switch (c) {
    case ViewChannel::kR:
      return MakerOf<ViewChannel::kR>(false_colour);
    case ViewChannel::kG:
      return MakerOf<ViewChannel::kG>(false_colour);
    case ViewChannel::kB:
      return MakerOf<ViewChannel::kB>(false_colour);
    case ViewChannel::kY:
      return MakerOf<ViewChannel::kY>(false_colour);
    case ViewChannel::kCb:
      return MakerOf<ViewChannel::kCb>(false_colour);
    case ViewChannel::kCr:
    case ViewChannel::kAll:
    case ViewChannel::kMap:
      break;
  }
  return MakerOf<ViewChannel::kCr>(false_colour);
}

// The rows of one channel of a picture, made into the render's row buffer.
class ChannelRows final : public RowSource {
 public:
  ChannelRows(const Bitmap& picture, ViewChannel c, bool false_colour)
      : picture_(picture),
        make_(MakerOf(c, false_colour)),
        make_grey_(false_colour ? MakerOf(c, false) : nullptr) {}
  int Width() const override { return picture_.Width(); }
  int Height() const override { return picture_.Height(); }
  std::size_t RowBufferBytes() const override {
    return 3 * static_cast<std::size_t>(picture_.Width()) + Bitmap::kSlackBytes;
  }
  const std::uint8_t* Row(std::int64_t y, const ShownColumns& shown,
                          std::uint8_t* buffer) const override {
    return Make(make_, y, shown, buffer);
  }
  void PrefetchRow(std::int64_t y, const ShownColumns& shown) const override {
    Prefetch(picture_.Row(static_cast<int>(y)) + 3 * shown.begin,
             static_cast<std::size_t>(3 * (shown.end - shown.begin)));
  }
  int ValueLines() const override { return 1; }
  const std::uint8_t* ValueRow(std::int64_t y, const ShownColumns& shown,
                               const std::uint8_t* shown_row, std::uint8_t* buffer) const override {
    return make_grey_ == nullptr ? shown_row : Make(make_grey_, y, shown, buffer);
  }

 private:
  const std::uint8_t* Make(RowMaker make, std::int64_t y, const ShownColumns& shown,
                           std::uint8_t* buffer) const {
    const std::uint8_t* in = picture_.Row(static_cast<int>(y)) + 3 * shown.begin;
    if (shown.sparse.empty()) {
      make(buffer, in, nullptr, static_cast<std::size_t>(shown.end - shown.begin));
    } else {
      make(buffer, in, shown.sparse.data(), shown.sparse.size());
    }
    return buffer;
  }

  const Bitmap& picture_;
  RowMaker make_;
  RowMaker make_grey_;  // the grey levels, for the values, under false colour
};

}  // namespace

void RenderChannelView(const Bitmap& picture, ViewChannel c, const ViewTransform& t,
                       const GridSettings& grid, Bitmap32& view, const ValueSettings& values,
                       bool false_colour) {
  if (c == ViewChannel::kAll || c == ViewChannel::kMap) {
    RenderView(picture, t, grid, view, values);
    return;
  }
  RenderView(ChannelRows(picture, c, false_colour), t, grid, view, values);
}

}  // namespace corvale
