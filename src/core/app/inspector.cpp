/*
 * Turns the results of a probe and of a comparison with the reference into pairs of control name
 * and text. The callers hand in figures already computed, and apart from the pixel's Y, Cb and Cr
 * the code here only formats them. Small tables pair each figure's name with the way to show it,
 * and loops over channels and tables build the label names from them. Both public functions give
 * an entry to each of their controls whatever the state, so a value that no longer applies is
 * replaced by a bare prefix, an empty text or N/A.
 */
#include "core/app/inspector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "core/base/error.hpp"
#include "core/base/int_text.hpp"
#include "core/base/text.hpp"
#include "core/app/choices.hpp"
#include "core/app/viewer_state.hpp"

namespace corvale {

namespace {

std::string Value(int v, bool hex) { return hex ? IntToHex(v, 2) : IntToStr(v); }


std::string Fixed3(double value) {
  std::string text;
  AppendFixed3(text, value);
  return text;
}

// The figures of a channel's statistics, by name, and how each is shown; the labels are named
// "Stat_" + channel + "_" + figure.
struct StatFigure {
  std::string_view name;
  std::string (*text)(const ChannelStats& s);
};
// Names are taken by index from the header's array, so reordering that array without these rows
// would put a mean under the label of another figure.
constexpr StatFigure kStatFigures[] = {
    {kStatFigureNames[0], [](const ChannelStats& s) { return Fixed3(s.mean); }},
    {kStatFigureNames[1], [](const ChannelStats& s) { return Fixed3(s.sd); }},
    {kStatFigureNames[2], [](const ChannelStats& s) { return IntToStr(s.min); }},
    {kStatFigureNames[3], [](const ChannelStats& s) { return IntToStr(s.max); }},
};
// The block's steps across its edges and inside it, labelled "Stat_" + name.
struct StepFigure {
  std::string_view name;
  double BlockStats::*value;
};
// Each row holds a pointer to a member of BlockStats, applied to the block when the text is made,
// so a further step figure needs only a name and a row here.
constexpr StepFigure kSteps[] = {
    {kStepFigureNames[0], &BlockStats::edge_step},
    {kStepFigureNames[1], &BlockStats::inner_step},
    {kStepFigureNames[2], &BlockStats::blockiness},
};

std::string StatName(std::string_view channel, std::string_view figure) {
  return "Stat_" + std::string(channel) + "_" + std::string(figure);
}

}  // namespace

InspectorTexts MakeInspectorTexts(const Bitmap& image, const std::optional<SourcePoint>& probe,
                                  const Readouts& readouts,
                                  const std::optional<BlockStats>& block, bool hex) {
  InspectorTexts out;
  auto set = [&](std::string control, std::string text) {
    out.push_back({std::move(control), std::move(text)});
  };
  // A probe may lie outside the picture. This test guards ColorAt and the casts to int below, so
  // only coordinates within the picture reach them.
  const bool inside = probe && probe->x >= 0 && probe->y >= 0 && probe->x < image.Width() &&
                      probe->y < image.Height();
  // Position, colour and block as the main read-outs show them.
  set("Insp_X", probe ? readouts.x : kPrefixX);
  set("Insp_Y", probe ? readouts.y : kPrefixY);
  set("Insp_R", probe ? readouts.r : kPrefixR);
  set("Insp_G", probe ? readouts.g : kPrefixG);
  set("Insp_B", probe ? readouts.b : kPrefixB);
  // These start as bare prefixes and stay so before the first probe; a probe inside the picture
  // adds values, one outside adds N/A.
  std::array<std::string, 3> ycc = {" Y:", " Cb:", " Cr:"};
  if (inside) {
    const std::uint32_t c = image.ColorAt(static_cast<int>(probe->x), static_cast<int>(probe->y));
    // Red is the low byte of the colour, then green, then blue: 0x332211 passes 0x11, 0x22 and
    // 0x33.
    const YCbCr v = RgbToYCbCr(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                               static_cast<int>((c >> 16) & 0xFF));
    ycc[0] += Value(v.y, hex);
    ycc[1] += Value(v.cb, hex);
    ycc[2] += Value(v.cr, hex);
  } else if (probe) {
    for (std::string& text : ycc) text += kNotAvailable;
  }
  set("Insp_Luma", ycc[0]);
  set("Insp_Cb", ycc[1]);
  set("Insp_Cr", ycc[2]);
  set("Insp_Mbx", probe ? readouts.mbx : kPrefixMbx);
  set("Insp_Mby", probe ? readouts.mby : kPrefixMby);
  set("Insp_Mbn", probe ? readouts.mbn : kPrefixMbn);

  // The block's rectangle and figures: empty before any probe, N/A without a block.
  const std::string none = probe ? kNotAvailable : "";
  // The ends shown are the last pixels within the block, hence the - 1: a block at x 16 with width
  // 16 reads x:16..31 and (16x...).
  if (block) {
    set("Insp_Rect", " x:" + IntToStr(block->x) + ".." + IntToStr(block->x + block->width - 1) +
                         " y:" + IntToStr(block->y) + ".." +
                         IntToStr(block->y + block->height - 1) + " (" +
                         IntToStr(block->width) + "x" + IntToStr(block->height) + ")");
  } else {
    set("Insp_Rect", " " + none);
  }
  for (int c = 0; c < kStatChannels; ++c) {
    // Null without a block, in which case each figure of the channel falls back to the text in
    // none.
    const ChannelStats* s = block ? &block->channels[static_cast<std::size_t>(c)] : nullptr;
    for (const StatFigure& figure : kStatFigures) {
      set(StatName(kStatChannelNames[static_cast<std::size_t>(c)], figure.name),
          s ? figure.text(*s) : none);
    }
  }
  for (const StepFigure& step : kSteps) {
    set(Cat({"Stat_", step.name}), block ? Fixed3((*block).*step.value) : none);
  }
  return out;
}

namespace {

// A figure that may be infinite (the PSNR of equal pixels).
std::string Fixed3OrInf(double value) { return std::isinf(value) ? "inf" : Fixed3(value); }

// The difference figures of a channel, by name, and how each is shown.
struct DiffFigure {
  std::string_view name;
  std::string (*text)(const ChannelDiff& c);
};
constexpr DiffFigure kDiffFigures[] = {
    {kDiffFigureNames[0],
     [](const ChannelDiff& c) { return IntToStr(static_cast<std::int64_t>(c.sad)); }},
    {kDiffFigureNames[1], [](const ChannelDiff& c) { return Fixed3OrInf(c.Mse()); }},
    {kDiffFigureNames[2], [](const ChannelDiff& c) { return Fixed3OrInf(c.Psnr()); }},
    {kDiffFigureNames[3], [](const ChannelDiff& c) { return IntToStr(c.maxdiff); }},
};

// The figures of one table: "<prefix>_<c>_<figure>" and "<prefix>_ndiff".
void AppendFigureTexts(InspectorTexts& out, std::string_view prefix,
                       const std::optional<CompareFigures>& figures, const std::string& none) {
  // Labels join prefix, channel and figure, so the same loop fills the table of the pressed block
  // (Cmp) and that of the whole picture (Whole).
  for (int c = 0; c < kCompareChannels; ++c) {
    for (const DiffFigure& figure : kDiffFigures) {
      out.push_back({std::string(prefix) + "_" +
                         std::string(kCompareChannelNames[static_cast<std::size_t>(c)]) + "_" +
                         std::string(figure.name),
                     figures ? figure.text(figures->channels[static_cast<std::size_t>(c)])
                             : none});
    }
  }
  out.push_back({std::string(prefix) + "_ndiff",
                 figures ? IntToStr(static_cast<std::int64_t>(figures->ndiff)) : none});
  std::string ssim = none;
  // Three outcomes: without figures the caller's text stands, with figures but no SSIM it is N/A,
  // otherwise the value is shown with its decimals. N/A can thus appear here while the rest of the
  // table has numbers.
  if (figures) ssim = figures->y_ssim ? Fixed3(*figures->y_ssim) : kNotAvailable;
  out.push_back({std::string(prefix) + "_Y_ssim", std::move(ssim)});
}

}  // namespace

// The dropped flag matters only while no reference is loaded; once one is, its name and size take
// the place of the notice.
void AppendReferenceTexts(InspectorTexts& out, const ReferenceState& r, bool dropped, bool hex) {
  if (!r.loaded) {
    out.push_back({"Insp_RefName", dropped ? " なし（画像を開いたので解除）" : " なし"});
  } else {
    out.push_back({"Insp_RefName", " " + r.name + " (" + IntToStr(r.size.width) + "x" +
                                       IntToStr(r.size.height) + ")"});
  }
  std::string b = " B:", diff = " A-B:";
  // A loaded reference and a pixel to compare give values, a press without such a pixel gives N/A,
  // and no press or no reference leaves the bare prefixes.
  if (r.loaded && r.pressed_pixel) {
    const PixelCompare& p = *r.pressed_pixel;
    b += " R:" + Value(p.b[0], hex) + " G:" + Value(p.b[1], hex) + " B:" + Value(p.b[2], hex);
    diff += " dR:" + SignedText(p.diff[0], hex) + " dG:" + SignedText(p.diff[1], hex) +
            " dB:" + SignedText(p.diff[2], hex);
  } else if (r.loaded && r.pressed) {
    b += std::string(" ") + kNotAvailable;
    diff += std::string(" ") + kNotAvailable;
  }
  out.push_back({"Insp_RefB", b});
  out.push_back({"Insp_RefDiff", diff});
  // The pressed block's figures: empty before a press, N/A without a block.
  const std::string none = r.loaded && r.pressed ? kNotAvailable : "";
  AppendFigureTexts(out, "Cmp", r.loaded ? r.pressed_block : std::nullopt, none);
  // This table depends on the reference alone, not on a press, so it is filled as soon as one is
  // loaded and emptied when there is none.
  AppendFigureTexts(out, "Whole", r.loaded ? std::optional(r.whole) : std::nullopt, "");
  // A total of 0 shows a single space rather than a count; place 3 among 12 reads 3 / 12 after a
  // leading space.
  out.push_back({"Insp_Step", r.loaded && r.step_total > 0
                                  ? Cat({" ", IntToStr(r.step_n), " / ", IntToStr(r.step_total)})
                                  : " "});
}

}  // namespace corvale
