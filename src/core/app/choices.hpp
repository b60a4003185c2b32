#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/app/inspector.hpp"
#include "core/app/viewer_state.hpp"
#include "core/frames/yuv_to_rgb.hpp"
#include "core/jpeg/jpeg_reference.hpp"
#include "core/stats/compare.hpp"
#include "core/view/diff_view.hpp"

// The inspector's choices: each item's text and the value it stands for, held once. The
// layout takes the items' texts from here, a front end reports the index of the item picked
// (ControlSettings), the commands turn it into its value and the snapshot turns a value back
// into the item to show; no meaning depends on the items' order anywhere else.
namespace corvale::ui {

template <typename T>
struct ChoiceItem {
  std::string_view text;
  T value;
};

// What the view shows: the pictures, then one channel of the picture shown.
inline constexpr ChoiceItem<ShownView> kShownChoices[] = {
    {"A", {ShownPicture::kA, ViewChannel::kAll}},
    {"B", {ShownPicture::kB, ViewChannel::kAll}},
    {"|A-B|", {ShownPicture::kDiff, ViewChannel::kAll}},
    {"128+(A-B)", {ShownPicture::kSigned, ViewChannel::kAll}},
    {"R", {ShownPicture::kA, ViewChannel::kR}},
    {"G", {ShownPicture::kA, ViewChannel::kG}},
    {"B", {ShownPicture::kA, ViewChannel::kB}},
    {"Y", {ShownPicture::kA, ViewChannel::kY}},
    {"Cb", {ShownPicture::kA, ViewChannel::kCb}},
    {"Cr", {ShownPicture::kA, ViewChannel::kCr}},
    {"MBマップ", {ShownPicture::kA, ViewChannel::kMap}},
};
// The difference pictures' amplification.
inline constexpr ChoiceItem<int> kAmpChoices[] = {
    {"x1", 1}, {"x2", 2}, {"x4", 4}, {"x8", 8}, {"x16", 16}, {"x32", 32}, {"x64", 64},
};
static_assert([] {
  for (std::size_t i = 0; i < kAmplifications.size(); ++i) {
    if (std::size(kAmpChoices) != kAmplifications.size() ||
        kAmpChoices[i].value != kAmplifications[i]) {
      return false;
    }
  }
  return true;
}());
// The figure and the channel that decide that a block differs.
inline constexpr ChoiceItem<CompareFigure> kCriterionChoices[] = {
    {"ndiff", CompareFigure::kNdiff}, {"sad", CompareFigure::kSad},
    {"mse", CompareFigure::kMse},     {"psnr", CompareFigure::kPsnr},
    {"maxdiff", CompareFigure::kMaxdiff}, {"ssim", CompareFigure::kSsim},
};
inline constexpr ChoiceItem<int> kCriterionChannelChoices[] = {
    {"R", 0}, {"G", 1}, {"B", 2}, {"Y", 3}};
// The values the block matrix copies.
inline constexpr ChoiceItem<MatrixChannel> kMatrixChoices[] = {
    {"RGB", MatrixChannel::kRgb}, {"R", MatrixChannel::kR},   {"G", MatrixChannel::kG},
    {"B", MatrixChannel::kB},     {"Y", MatrixChannel::kY},   {"Cb", MatrixChannel::kCb},
    {"Cr", MatrixChannel::kCr},
};

// The value of item `index`; an index the choice does not have is a fault of the front end.
template <typename T, std::size_t N>
T ChoiceValue(const ChoiceItem<T> (&items)[N], int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= N) {
    throw std::logic_error("a choice has no item " + std::to_string(index));
  }
  return items[static_cast<std::size_t>(index)].value;
}
// The index of the item that stands for `value`, none when no item does.
template <typename T, std::size_t N>
std::optional<int> ChoiceIndex(const ChoiceItem<T> (&items)[N], T value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (items[i].value == value) return static_cast<int>(i);
  }
  return std::nullopt;
}

// How the JPEG page shows a block's coefficients: quantised as coded, or multiplied by their
// quantisation table's values.
inline constexpr ChoiceItem<bool> kJpegCoefficientChoices[] = {
    {"量子化値", false},
    {"逆量子化値", true},
};
// How YUV samples are shown: the matrix, and the range (the default: what the file says, or
// limited for YUV and full for grey when it says nothing).
inline constexpr ChoiceItem<YuvMatrix> kYuvMatrixChoices[] = {
    {"BT.601", YuvMatrix::kBt601},
    {"BT.709", YuvMatrix::kBt709},
};
inline constexpr ChoiceItem<std::optional<bool>> kYuvRangeChoices[] = {
    {"既定", std::nullopt},
    {"limited", false},
    {"full", true},
};
// The chroma sampling of a JPEG reference picture.
inline constexpr ChoiceItem<JpegSampling> kRefSamplingChoices[] = {
    {"4:4:4", JpegSampling::k444},
    {"4:2:2", JpegSampling::k422},
    {"4:2:0", JpegSampling::k420},
};

}  // namespace corvale::ui
