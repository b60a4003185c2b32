#include "core/app/inspector.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/base/error.hpp"
#include "core/base/int_text.hpp"

namespace corvale {

namespace {

int ClampToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// The offset on one axis that shows source pixel p on a view `extent` pixels long.
int OffsetToShow(int offset, int ratio, int extent, std::int64_t p) {
  if (extent <= 0) return offset;
  const std::int64_t first = std::int64_t{0} * 100 / ratio - offset;
  const std::int64_t last = std::int64_t{extent - 1} * 100 / ratio - offset;
  if (p >= first && p <= last) return offset;
  // The middle view pixel shows (extent / 2) * 100 div ratio - offset.
  return ClampToInt(std::int64_t{extent / 2} * 100 / ratio - p);
}

std::string Value(int v, bool hex) { return hex ? IntToHex(v, 2) : IntToStr(v); }

void AppendCell(std::string& out, const std::uint8_t* bgr, MatrixChannel channel, bool hex) {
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

// The names of the statistics labels: "Stat_" + channel + "_" + figure, and the three steps.
constexpr std::array<std::string_view, 4> kFigures = {"mean", "sd", "min", "max"};
constexpr std::array<std::string_view, 3> kSteps = {"edge_step", "inner_step", "blockiness"};

std::string StatName(std::string_view channel, std::string_view figure) {
  return "Stat_" + std::string(channel) + "_" + std::string(figure);
}

}  // namespace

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

PanOffsets PanToShow(const ViewTransform& t, Size view, SourcePoint p) {
  return {OffsetToShow(t.dX, t.ratio, view.width, p.x),
          OffsetToShow(t.dY, t.ratio, view.height, p.y)};
}

std::string BlockMatrixText(const Bitmap& image, const BlockStats& block, MatrixChannel channel,
                            bool hex) {
  const std::int64_t pixels = std::int64_t{block.width} * block.height;
  if (pixels > kMaxMatrixPixels) {
    throw Error("the block of " + IntToStr(block.width) + " x " + IntToStr(block.height) +
                " pixels is too large to copy as text (at most " + IntToStr(kMaxMatrixPixels) +
                " pixels); choose a smaller MBsize");
  }
  std::string out;
  const std::size_t cell = channel == MatrixChannel::kRgb ? 12 : 4;
  out.reserve(static_cast<std::size_t>(pixels) * cell);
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
  if (block) {
    AppendBlockStatsRow(line, *block, '\t');
    return line;
  }
  const std::string header = BlockStatsHeader();
  const auto columns = std::count(header.begin(), header.end(), ',') + 1;
  for (std::ptrdiff_t i = 0; i < columns; ++i) {
    line += i == 0 ? "" : "\t";
    line += kNotAvailable;
  }
  return line;
}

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
    for (std::string_view figure : kFigures) {
      std::string text;
      if (!s) {
        text = none;
      } else if (figure == "mean") {
        AppendFixed3(text, s->mean);
      } else if (figure == "sd") {
        AppendFixed3(text, s->sd);
      } else {
        text = IntToStr(figure == "min" ? s->min : s->max);
      }
      set(StatName(kStatChannelNames[static_cast<std::size_t>(c)], figure), std::move(text));
    }
  }
  for (std::string_view step : kSteps) {
    std::string text;
    if (!block) {
      text = none;
    } else {
      AppendFixed3(text, step == "edge_step"    ? block->edge_step
                         : step == "inner_step" ? block->inner_step
                                                : block->blockiness);
    }
    set("Stat_" + std::string(step), std::move(text));
  }
  return out;
}

namespace ui {

const std::vector<InspectorControl>& InspectorControls() {
  static const std::vector<InspectorControl> controls = [] {
    std::vector<InspectorControl> c;
    auto label = [&](std::string name, int left, int top, int width, std::string text,
                     std::string accessible) {
      c.push_back({std::move(name), InspectorKind::kLabel, left, top, width, 20, std::move(text),
                   std::move(accessible), ""});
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
    for (std::size_t f = 0; f < kFigures.size(); ++f) {
      label("Head_" + std::string(kFigures[f]), kLeft[f], kTableTop, kWidth[f],
            std::string(kFigures[f]), "");
    }
    for (int ch = 0; ch < kStatChannels; ++ch) {
      const std::string name(kStatChannelNames[static_cast<std::size_t>(ch)]);
      const int top = kTableTop + kRow * (ch + 1);
      label("Head_" + name, kHead, top, kHeadWidth, name, "");
      for (std::size_t f = 0; f < kFigures.size(); ++f) {
        label(StatName(name, kFigures[f]), kLeft[f], top, kWidth[f], "",
              name + " " + std::string(kFigures[f]));
      }
    }
    for (std::size_t s = 0; s < kSteps.size(); ++s) {
      const int top = kTableTop + kRow * (kStatChannels + 1) + 4 + kRow * static_cast<int>(s);
      label("Head_" + std::string(kSteps[s]), kHead, top, 100, std::string(kSteps[s]), "");
      label("Stat_" + std::string(kSteps[s]), kHead + 100, top, 84, "", std::string(kSteps[s]));
    }
    // The text-out buttons and the matrix's channel, then Close.
    auto button = [&](std::string name, int left, int top, int width, std::string text,
                      std::string action) {
      std::string accessible = text;
      c.push_back({std::move(name), InspectorKind::kButton, left, top, width, 26, std::move(text),
                   std::move(accessible), std::move(action)});
    };
    constexpr int kButtons = 328;
    button("Button_CopyLine", kHead, kButtons, 150, "読み出し行をコピー", "CopyReadout");
    button("Button_CopyBlock", kHead + 158, kButtons, 150, "MB値をコピー", "CopyBlock");
    c.push_back({std::string(kMatrixChoiceControl), InspectorKind::kChoice, kHead + 316,
                 kButtons + 2, 64, 24, "RGB", "MB値の成分", ""});
    button("Button_Close", kHead + 300, kButtons + 34, 80, "閉じる", "ToggleInspector");
    return c;
  }();
  return controls;
}

}  // namespace ui
}  // namespace corvale
