#include "core/app/inspector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "core/base/error.hpp"
#include "core/base/int_text.hpp"
#include "core/app/choices.hpp"
#include "core/app/viewer_state.hpp"

namespace corvale {

namespace {

std::string Value(int v, bool hex) { return hex ? IntToHex(v, 2) : IntToStr(v); }

// The pieces one after the other (spares the compiler's false alarm on "literal" + string).
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out += part;
  return out;
}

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
constexpr StatFigure kStatFigures[] = {
    {"mean", [](const ChannelStats& s) { return Fixed3(s.mean); }},
    {"sd", [](const ChannelStats& s) { return Fixed3(s.sd); }},
    {"min", [](const ChannelStats& s) { return IntToStr(s.min); }},
    {"max", [](const ChannelStats& s) { return IntToStr(s.max); }},
};
// The block's steps across its edges and inside it, labelled "Stat_" + name.
struct StepFigure {
  std::string_view name;
  double BlockStats::*value;
};
constexpr StepFigure kSteps[] = {
    {"edge_step", &BlockStats::edge_step},
    {"inner_step", &BlockStats::inner_step},
    {"blockiness", &BlockStats::blockiness},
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
  const bool inside = probe && probe->x >= 0 && probe->y >= 0 && probe->x < image.Width() &&
                      probe->y < image.Height();
  // Position, colour and block as the main read-outs show them.
  set("Insp_X", probe ? readouts.x : kPrefixX);
  set("Insp_Y", probe ? readouts.y : kPrefixY);
  set("Insp_R", probe ? readouts.r : kPrefixR);
  set("Insp_G", probe ? readouts.g : kPrefixG);
  set("Insp_B", probe ? readouts.b : kPrefixB);
  std::array<std::string, 3> ycc = {" Y:", " Cb:", " Cr:"};
  if (inside) {
    const std::uint32_t c = image.ColorAt(static_cast<int>(probe->x), static_cast<int>(probe->y));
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
  if (block) {
    set("Insp_Rect", " x:" + IntToStr(block->x) + ".." + IntToStr(block->x + block->width - 1) +
                         " y:" + IntToStr(block->y) + ".." +
                         IntToStr(block->y + block->height - 1) + " (" +
                         IntToStr(block->width) + "x" + IntToStr(block->height) + ")");
  } else {
    set("Insp_Rect", " " + none);
  }
  for (int c = 0; c < kStatChannels; ++c) {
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
    {"sad", [](const ChannelDiff& c) { return IntToStr(static_cast<std::int64_t>(c.sad)); }},
    {"mse", [](const ChannelDiff& c) { return Fixed3OrInf(c.Mse()); }},
    {"psnr", [](const ChannelDiff& c) { return Fixed3OrInf(c.Psnr()); }},
    {"maxdiff", [](const ChannelDiff& c) { return IntToStr(c.maxdiff); }},
};

// The figures of one table: "<prefix>_<c>_<figure>" and "<prefix>_ndiff".
void AppendFigureTexts(InspectorTexts& out, std::string_view prefix,
                       const std::optional<CompareFigures>& figures, const std::string& none) {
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
}

}  // namespace

void AppendReferenceTexts(InspectorTexts& out, const ReferenceState& r, bool dropped, bool hex) {
  if (!r.loaded) {
    out.push_back({"Insp_RefName", dropped ? " なし（画像を開いたので解除）" : " なし"});
  } else {
    out.push_back({"Insp_RefName", " " + r.name + " (" + IntToStr(r.size.width) + "x" +
                                       IntToStr(r.size.height) + ")"});
  }
  std::string b = " B:", diff = " A-B:";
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
  AppendFigureTexts(out, "Whole", r.loaded ? std::optional(r.whole) : std::nullopt, "");
  out.push_back({"Insp_Step", r.loaded && r.step_total > 0
                                  ? Cat({" ", IntToStr(r.step_n), " / ", IntToStr(r.step_total)})
                                  : " "});
}

namespace ui {

std::optional<bool> InspectorChecked(const Snapshot& state, std::string_view control) {
  if (control == kValuesCheckControl) return state.values_shown;
  if (control == kJpegCheckControl) return state.jpeg.open;
  return std::nullopt;
}

std::optional<bool> InspectorEnabled(const Snapshot& state, std::string_view control) {
  if (control == kJpegCheckControl) return state.jpeg.available;
  if (control == kJpegMcuButton) return state.jpeg.square_mcu.has_value();
  return std::nullopt;
}

std::optional<int> InspectorChoiceIndex(const Snapshot& state, std::string_view control) {
  if (control == kShownChoiceControl) {
    return ChoiceIndex(kShownChoices,
                       state.reference.loaded ? state.reference.shown : ShownPicture::kA);
  }
  if (control == kAmpChoiceControl) {
    return ChoiceIndex(kAmpChoices, state.reference.amp).value_or(0);
  }
  return std::nullopt;
}

namespace {

// The texts of a choice's items, in their order.
template <typename T, std::size_t N>
std::vector<std::string> ItemTexts(const ChoiceItem<T> (&items)[N]) {
  std::vector<std::string> texts;
  for (const ChoiceItem<T>& item : items) texts.emplace_back(item.text);
  return texts;
}

}  // namespace

const std::vector<InspectorControl>& InspectorControls() {
  static const std::vector<InspectorControl> controls = [] {
    std::vector<InspectorControl> c;
    auto label = [&](std::string name, int left, int top, int width, std::string text,
                     std::string accessible) {
      c.push_back({std::move(name), InspectorKind::kLabel, left, top, width, 20, std::move(text),
                   std::move(accessible), "", {}});
    };
    // The pressed pixel: position, colour, Y/Cb/Cr, one line each with a heading.
    constexpr int kHead = 8, kHeadWidth = 64, kCol = 72;
    label("Head_Pos", kHead, 8, kHeadWidth, "位置", "");
    label("Insp_X", kCol, 8, 80, kPrefixX, "水平位置");
    label("Insp_Y", kCol + 80, 8, 80, kPrefixY, "垂直位置");
    label("Head_Rgb", kHead, 28, kHeadWidth, "画素値", "");
    label("Insp_R", kCol, 28, 60, kPrefixR, "R画素値");
    label("Insp_G", kCol + 60, 28, 60, kPrefixG, "G画素値");
    label("Insp_B", kCol + 120, 28, 60, kPrefixB, "B画素値");
    label("Head_Ycc", kHead, 48, kHeadWidth, "YCbCr", "");
    label("Insp_Luma", kCol, 48, 60, " Y:", "Y値");
    label("Insp_Cb", kCol + 60, 48, 60, " Cb:", "Cb値");
    label("Insp_Cr", kCol + 120, 48, 60, " Cr:", "Cr値");
    // The block: its place among the blocks and its pixels.
    label("Head_Block", kHead, 72, kHeadWidth, "MB", "");
    label("Insp_Mbx", kCol, 72, 80, kPrefixMbx, "水平MB位置");
    label("Insp_Mby", kCol + 80, 72, 80, kPrefixMby, "垂直MB位置");
    label("Insp_Mbn", kCol + 160, 72, 120, kPrefixMbn, "MB位置(全体)");
    label("Head_Rect", kHead, 92, kHeadWidth, "MB範囲", "");
    label("Insp_Rect", kCol, 92, 300, " ", "MB範囲");
    // The statistics table: a heading row, then one row per channel.
    constexpr int kTableTop = 118, kRow = 20;
    constexpr std::array<int, 4> kLeft = {kCol, kCol + 84, kCol + 168, kCol + 232};
    constexpr std::array<int, 4> kWidth = {84, 84, 64, 64};
    for (std::size_t f = 0; f < std::size(kStatFigures); ++f) {
      label("Head_" + std::string(kStatFigures[f].name), kLeft[f], kTableTop, kWidth[f],
            std::string(kStatFigures[f].name), "");
    }
    for (int ch = 0; ch < kStatChannels; ++ch) {
      const std::string name(kStatChannelNames[static_cast<std::size_t>(ch)]);
      const int top = kTableTop + kRow * (ch + 1);
      label("Head_" + name, kHead, top, kHeadWidth, name, "");
      for (std::size_t f = 0; f < std::size(kStatFigures); ++f) {
        label(StatName(name, kStatFigures[f].name), kLeft[f], top, kWidth[f], "",
              name + " " + std::string(kStatFigures[f].name));
      }
    }
    for (std::size_t s = 0; s < std::size(kSteps); ++s) {
      const int top = kTableTop + kRow * (kStatChannels + 1) + 4 + kRow * static_cast<int>(s);
      const std::string step(kSteps[s].name);
      label(Cat({"Head_", step}), kHead, top, 100, step, "");
      label(Cat({"Stat_", step}), kHead + 100, top, 84, "", step);
    }
    // The text-out buttons and the matrix's channel, then Close.
    auto button = [&](std::string name, int left, int top, int width, std::string text,
                      std::string action) {
      std::string accessible = text;
      c.push_back({std::move(name), InspectorKind::kButton, left, top, width, 26, std::move(text),
                   std::move(accessible), std::move(action), {}});
    };
    constexpr int kButtons = 328;
    button("Button_CopyLine", kHead, kButtons, 150, "読み出し行をコピー", "CopyReadout");
    button("Button_CopyBlock", kHead + 158, kButtons, 150, "MB値をコピー", "CopyBlock");
    c.push_back({std::string(kMatrixChoiceControl), InspectorKind::kChoice, kHead + 316,
                 kButtons + 2, 64, 24, "RGB", "MB値の成分", "", ItemTexts(kMatrixChoices)});
    button("Button_Close", kHead + 300, kButtons + 34, 80, "閉じる", "ToggleInspector");
    c.push_back({std::string(kValuesCheckControl), InspectorKind::kCheckBox, kHead, kButtons + 36,
                 200, 22, "画素値表示", "画素値表示", "ToggleValues", {}});

    // The reference picture (B), to the right of the above.
    constexpr int kX = 404;
    label("Head_Ref", kX, 8, 72, "参照画像", "");
    label("Insp_RefName", kX + 72, 8, 310, " なし", "参照画像");
    button("Button_OpenRef", kX, 30, 100, "参照を開く", "OpenReference");
    button("Button_PasteRef", kX + 104, 30, 120, "参照を貼り付け", "PasteReference");
    button("Button_ClearRef", kX + 228, 30, 100, "参照を解除", "ClearReference");
    auto choice = [&](std::string_view name, int left, int top, int width,
                      std::vector<std::string> items, std::string accessible,
                      std::string action) {
      std::string first = items.front();
      c.push_back({std::string(name), InspectorKind::kChoice, left, top, width, 24,
                   std::move(first), std::move(accessible), std::move(action), std::move(items)});
    };
    label("Head_Shown", kX, 64, 44, "表示", "");
    choice(kShownChoiceControl, kX + 44, 62, 110, ItemTexts(kShownChoices), "表示画像",
           "SetShown");
    label("Head_Amp", kX + 162, 64, 44, "倍率", "");
    choice(kAmpChoiceControl, kX + 206, 62, 64, ItemTexts(kAmpChoices), "差分倍率", "SetShown");
    label("Insp_RefB", kX, 92, 190, " B:", "参照画素値");
    label("Insp_RefDiff", kX + 192, 92, 196, " A-B:", "画素差分");
    // Two tables of difference figures: the pressed block's and the whole picture's.
    constexpr std::array<int, 4> kDiffLeft = {kX + 64, kX + 134, kX + 224, kX + 304};
    constexpr std::array<int, 4> kDiffWidth = {70, 90, 80, 60};
    auto table = [&](std::string prefix, std::string heading, int top) {
      label("Head_" + prefix, kX, top, 64, heading, "");
      for (std::size_t f = 0; f < std::size(kDiffFigures); ++f) {
        label("Head_" + prefix + "_" + std::string(kDiffFigures[f].name), kDiffLeft[f], top,
              kDiffWidth[f], std::string(kDiffFigures[f].name), "");
      }
      for (int ch = 0; ch <= kCompareChannels; ++ch) {
        const int row_top = top + 18 * (ch + 1);
        if (ch == kCompareChannels) {
          label("Head_" + prefix + "_ndiff", kX, row_top, 64, "ndiff", "");
          label(prefix + "_ndiff", kDiffLeft[0], row_top, kDiffWidth[0], "",
                heading + " ndiff");
          break;
        }
        const std::string name(kCompareChannelNames[static_cast<std::size_t>(ch)]);
        label("Head_" + prefix + "_" + name, kX, row_top, 64, name, "");
        for (std::size_t f = 0; f < std::size(kDiffFigures); ++f) {
          const std::string figure(kDiffFigures[f].name);
          label(prefix + "_" + name + "_" + figure, kDiffLeft[f], row_top, kDiffWidth[f], "",
                heading + " " + name + " " + figure);
        }
      }
    };
    table("Cmp", "MB差分", 116);
    table("Whole", "全体", 232);
    // Stepping to the differing blocks, and what decides that a block differs.
    button("Button_PrevDiff", kX, 346, 110, "前の差分MB", "PrevDiff");
    button("Button_NextDiff", kX + 114, 346, 110, "次の差分MB", "NextDiff");
    label("Insp_Step", kX + 230, 349, 150, " ", "差分MBの順番");
    label("Head_Criterion", kX, 382, 44, "判定", "");
    choice(kCriterionChoiceControl, kX + 44, 380, 90, ItemTexts(kCriterionChoices), "判定の値",
           "");
    choice(kCriterionChannelControl, kX + 138, 380, 50, ItemTexts(kCriterionChannelChoices),
           "判定の成分", "");
    label("Head_Threshold", kX + 196, 382, 44, "閾値", "");
    c.push_back({std::string(kThresholdControl), InspectorKind::kEdit, kX + 240, 380, 70, 24, "0",
                 "閾値", "", {}});
    // B made from A by JPEG coding at a quality and sampling of the user's.
    button("Button_JpegRef", kX, 412, 140, "JPEGで参照を作る", "MakeJpegReference");
    label("Head_RefQuality", kX + 146, 414, 36, "品質", "");
    c.push_back({std::string(kRefQualityControl), InspectorKind::kEdit, kX + 182, 412, 44, 24,
                 "75", "JPEG参照の品質", "", {}});
    choice(kRefSamplingChoice, kX + 232, 412, 80, ItemTexts(kRefSamplingChoices),
           "JPEG参照のサンプリング", "");
    c.back().text = "4:2:0";
    // The JPEG page's switch, below the values' check box.
    c.push_back({std::string(kJpegCheckControl), InspectorKind::kCheckBox, kHead, kButtons + 62,
                 200, 22, "JPEG詳細", "JPEG詳細", "ToggleJpegPage", {}});

    // The JPEG page, right of the above while it is open.
    const std::size_t page_first = c.size();
    constexpr int kJ = 808;
    label("Head_Jpeg", kJ, 8, 60, "JPEG", "");
    label("Jpeg_Facts", kJ + 60, 8, 478, "", "JPEGの情報");
    label("Jpeg_Coding", kJ + 60, 28, 478, "", "JPEGの符号化");
    button("Button_JpegMb8", kJ, 52, 64, "MB=8", "JpegMb8");
    button(std::string(kJpegMcuButton), kJ + 68, 52, 80, "MB=MCU", "JpegMbMcu");
    choice(kJpegCoefficientChoice, kJ + 152, 53, 100, ItemTexts(kJpegCoefficientChoices),
           "係数の表示", "SetJpegCoefficients");
    button("Button_CopyCoef", kJ + 256, 52, 110, "係数をコピー", "CopyJpegCoefficients");
    label("Jpeg_Status", kJ + 370, 55, 168, "", "JPEGの読み取り");
    for (std::size_t slot = 0; slot < kJpegComponentSlots; ++slot) {
      const std::string n = IntToStr(static_cast<std::int64_t>(slot));
      const int top = 84 + 119 * static_cast<int>(slot);
      label("Jpeg_Head" + n, kJ, top, 530, "", Cat({"成分", n, "のブロック"}));
      c.push_back({"Jpeg_Coef" + n, InspectorKind::kText, kJ, top + 18, 296, 100, "",
                   Cat({"成分", n, "の係数"}), "", {}});
      c.push_back({"Jpeg_Quant" + n, InspectorKind::kText, kJ + 304, top + 18, 234, 100, "",
                   Cat({"成分", n, "の量子化テーブル"}), "", {}});
    }
    for (std::size_t i = page_first; i < c.size(); ++i) c[i].page = InspectorPage::kJpeg;
    return c;
  }();
  return controls;
}

}  // namespace ui
}  // namespace corvale
