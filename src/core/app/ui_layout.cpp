/*
 * Answers what the inspector's controls should show for a given Snapshot, and builds the table
 * that places them. InspectorChecked(), InspectorEnabled() and InspectorChoiceIndex() go by a
 * control's name and return nullopt for a name they do not handle. ShownPages() reduces the
 * Snapshot to two flags, from which PageShown() and InspectorClientSize() settle which controls
 * are visible and how large the window is. InspectorControls() makes its table on the first call:
 * the main part first, then the JPEG page and the planes page, whose entries are tagged once they
 * have been added.
 */
#include "core/app/ui_layout.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app/choices.hpp"
#include "core/base/int_text.hpp"
#include "core/base/text.hpp"
#include "core/stats/block_map.hpp"
#include "core/stats/block_stats.hpp"
#include "core/stats/compare.hpp"
#include "core/view/readouts.hpp"

namespace corvale::ui {

// Searches the table in order and returns a reference into it. An unknown name throws instead of
// giving an empty entry, so callers need no check of the result.
const ActionEntry& Action(std::string_view name) {
  for (const ActionEntry& a : kActions) {
    if (a.name == name) return a;
  }
  throw std::logic_error("no action " + std::string(name));
}

// Searches kControls and not the table made by InspectorControls(), so a name that only the latter
// has throws.
const ControlEntry& Control(std::string_view name) {
  for (const ControlEntry& c : kControls) {
    if (c.name == name) return c;
  }
  throw std::logic_error("no control " + std::string(name));
}



// nullopt means that the control is none of these three check boxes, which is different from
// false, an unticked box.
std::optional<bool> InspectorChecked(const Snapshot& state, std::string_view control) {
  if (control == kValuesCheckControl) return state.values_shown;
  if (control == kJpegCheckControl) return state.jpeg.open;
  if (control == kFalseColourControl) return state.false_colour;
  return std::nullopt;
}

InspectorPages ShownPages(const Snapshot& state) {
  InspectorPages pages;
  pages.jpeg = state.jpeg.open;
  // The planes page follows the data: it is shown as long as the Snapshot carries planes, with no
  // switch of its own as the JPEG page has.
  pages.planes = state.frames.planes != nullptr;
  return pages;
}

bool PageShown(const InspectorPages& pages, ControlPage page) {
  switch (page) {
    case ControlPage::kJpeg:
      return pages.jpeg;
    case ControlPage::kPlanes:
      return pages.planes;
    // Falls out to the final return, so the main controls are shown whatever the flags say.
    case ControlPage::kMain:
      break;
  }
  return true;
}

Size InspectorClientSize(const InspectorPages& pages) {
  Size size = kInspectorClient;
  if (pages.jpeg) size = kInspectorClientWithJpeg;
  // The JPEG page replaces the whole size, whereas the planes page can only raise the height. With
  // both open the width is the JPEG page's and the height the larger of the two, so neither page
  // is cut off.
  if (pages.planes) size.height = std::max(size.height, kInspectorClientWithPlanes.height);
  return size;
}

std::optional<bool> InspectorEnabled(const Snapshot& state, std::string_view control) {
  if (control == kJpegCheckControl) return state.jpeg.available;
  // Empty until the JPEG page has read the file, and afterwards too if the MCU is not square; the
  // button is disabled in both cases.
  if (control == kJpegMcuButton) return state.jpeg.square_mcu.has_value();
  // The frame and the display of YUV apply to a file of frames, not to a 16-bit picture.
  if (control == kFrameControl || control == "Button_Frame" || control == kYuvMatrixChoice ||
      control == kYuvRangeChoice) {
    return state.frames.count > 0;
  }
  return std::nullopt;
}

std::optional<int> InspectorChoiceIndex(const Snapshot& state, std::string_view control) {
  if (control == kShownChoiceControl) {
    // A channel view is one of the picture shown, B's while the flip key is held.
    const ShownPicture shown = state.reference.loaded && state.channel == ViewChannel::kAll
                                   ? state.reference.shown
                                   : ShownPicture::kA;
    // The item is looked up by picture and channel together. While a single channel is on view the
    // picture part is kA, so B seen through one channel looks up {kA, that channel}.
    return ChoiceIndex(kShownChoices, ShownView{shown, state.channel});
  }
  if (control == kAmpChoiceControl) {
    // An amplification without an item of its own selects the first item instead of none.
    return ChoiceIndex(kAmpChoices, state.reference.amp).value_or(0);
  }
  // The figure's index in MapFigures() is its item's.
  if (control == kMapFigureChoice) return state.map.figure;
  if (control == kYuvMatrixChoice) return ChoiceIndex(kYuvMatrixChoices, state.frames.display.matrix);
  if (control == kYuvRangeChoice) {
    return ChoiceIndex(kYuvRangeChoices, state.frames.display.full_range);
  }
  return std::nullopt;
}

namespace {

// The texts of a choice's items, in their order.
template <typename T, std::size_t N>
std::vector<std::string_view> ItemTexts(const ChoiceItem<T> (&items)[N]) {
  // The result holds views of the items' texts, so the items must outlive it.
  std::vector<std::string_view> texts;
  for (const ChoiceItem<T>& item : items) texts.push_back(item.text);
  return texts;
}


// The inspector's table and the texts its entries point into, made once.
struct InspectorTable {
  // Deques, because adding at the end of one leaves the earlier elements where they are. In a
  // growing vector the strings would move, and the views of short ones, whose characters may lie
  // inside the string object, would dangle.
  std::deque<std::string> texts;
  std::deque<std::vector<std::string_view>> item_lists;
  std::vector<ControlEntry> entries;

  // Stores the text for the table's lifetime and returns a view of the stored copy, so a caller
  // may pass a temporary.
  std::string_view Keep(std::string text) { return texts.emplace_back(std::move(text)); }
  // Name, text and accessible name are stored through Keep(), but `action` is taken as a bare
  // view: it must outlive the table, as the string literals passed below do.
  void Add(std::string name, ControlKind kind, int left, int top, int width, int height,
           std::string text, std::string accessible, std::string_view action = {},
           std::vector<std::string_view> items = {}) {
    ControlEntry entry{Keep(std::move(name)), 0, kind, left, width, Keep(std::move(text)), {},
                       action};
    entry.top = top;
    entry.height = height;
    entry.accessible = Keep(std::move(accessible));
    // The entry refers to the list held in item_lists, not to the parameter, which ends with this
    // call.
    if (!items.empty()) entry.items = item_lists.emplace_back(std::move(items));
    entries.push_back(entry);
  }
};

}  // namespace

// The table is a function-local static: the first call builds it, later calls return the same
// entries, and references to them stay valid while the program runs.
const std::vector<ControlEntry>& InspectorControls() {
  // The finished table may be moved out of the lambda, since moving a deque hands over its
  // elements in place. A copy would leave the entries' views pointing into the table it was copied
  // from.
  static const InspectorTable made = [] {
    InspectorTable t;
    auto label = [&](std::string name, int left, int top, int width, std::string text,
                     std::string accessible) {
      t.Add(std::move(name), ControlKind::kLabel, left, top, width, 20, std::move(text),
            std::move(accessible));
    };
    // The pressed pixel: position, colour, Y/Cb/Cr, one line each with a heading.
    constexpr int kHead = 8, kHeadWidth = 64, kCol = 72;
    // The names given here are the keys by which texts and states reach the controls, so renaming
    // one means renaming it where its text is made.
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
    // Each column starts where the one before it ends: 72 + 84 = 156, 156 + 84 = 240, 240 + 64 =
    // 304. Both arrays have four places, so kStatFigureNames must not grow past four names without
    // widening them.
    constexpr std::array<int, 4> kLeft = {kCol, kCol + 84, kCol + 168, kCol + 232};
    constexpr std::array<int, 4> kWidth = {84, 84, 64, 64};
    for (std::size_t f = 0; f < std::size(kStatFigureNames); ++f) {
      label("Head_" + std::string(kStatFigureNames[f]), kLeft[f], kTableTop, kWidth[f],
            std::string(kStatFigureNames[f]), "");
    }
    for (int ch = 0; ch < kStatChannels; ++ch) {
      const std::string name(kStatChannelNames[static_cast<std::size_t>(ch)]);
      // The heading takes the row at 118, so channel 0 is at 118 + 20 = 138 and each further
      // channel 20 lower.
      const int top = kTableTop + kRow * (ch + 1);
      label("Head_" + name, kHead, top, kHeadWidth, name, "");
      for (std::size_t f = 0; f < std::size(kStatFigureNames); ++f) {
        label(Cat({"Stat_", name, "_", kStatFigureNames[f]}), kLeft[f], top, kWidth[f], "",
              name + " " + std::string(kStatFigureNames[f]));
      }
    }
    for (std::size_t s = 0; s < std::size(kStepFigureNames); ++s) {
      // Starts on the row after the last channel with 4 pixels of extra space, and so moves down
      // by itself if a channel is added. The fixed position of the buttons below does not move
      // with it.
      const int top = kTableTop + kRow * (kStatChannels + 1) + 4 + kRow * static_cast<int>(s);
      const std::string step(kStepFigureNames[s]);
      label(Cat({"Head_", step}), kHead, top, 100, step, "");
      label(Cat({"Stat_", step}), kHead + 100, top, 84, "", step);
    }
    // The text-out buttons and the matrix's channel, then Close.
    auto button = [&](std::string name, int left, int top, int width, std::string text,
                      std::string_view action) {
      // Copied before `text` is moved into Add(), because the visible text serves as the
      // accessible name as well.
      std::string accessible = text;
      t.Add(std::move(name), ControlKind::kButton, left, top, width, 26, std::move(text),
            std::move(accessible), action);
    };
    // The lower left part hangs from this line: the copy buttons at 328, Close at 362, the check
    // boxes at 364 and 390, and the map's row at 416.
    constexpr int kButtons = 328;
    button("Button_CopyLine", kHead, kButtons, 150, "読み出し行をコピー", "CopyReadout");
    button("Button_CopyBlock", kHead + 158, kButtons, 150, "MB値をコピー", "CopyBlock");
    // Added directly and not through `choice`, which is defined further down; the text "RGB" is
    // what it shows at first.
    t.Add(std::string(kMatrixChoiceControl), ControlKind::kChoice, kHead + 316, kButtons + 2, 64,
          24, "RGB", "MB値の成分", {}, ItemTexts(kMatrixChoices));
    button("Button_Close", kHead + 300, kButtons + 34, 80, "閉じる", "ToggleInspector");
    t.Add(std::string(kValuesCheckControl), ControlKind::kCheckBox, kHead, kButtons + 36, 200, 22,
          "画素値表示", "画素値表示", "ToggleValues");

    // The reference picture (B), to the right of the above.
    constexpr int kX = 404;
    // Close ends at 308 + 80 = 388, so this half, starting at 404, leaves 16 pixels between it and
    // that button.
    label("Head_Ref", kX, 8, 72, "参照画像", "");
    label("Insp_RefName", kX + 72, 8, 310, " なし", "参照画像");
    button("Button_OpenRef", kX, 30, 100, "参照を開く", "OpenReference");
    button("Button_PasteRef", kX + 104, 30, 120, "参照を貼り付け", "PasteReference");
    button("Button_ClearRef", kX + 228, 30, 100, "参照を解除", "ClearReference");
    // A choice showing its first item, or `first`.
    auto choice = [&](std::string_view name, int left, int top, int width,
                      std::vector<std::string_view> items, std::string accessible,
                      std::string_view action, std::string_view first = {}) {
      // A copy of the view, so moving `items` in the call below does not disturb it. Without
      // `first` the list must not be empty, since front() needs an element.
      const std::string_view shown = first.empty() ? items.front() : first;
      t.Add(std::string(name), ControlKind::kChoice, left, top, width, 24, std::string(shown),
            std::move(accessible), action, std::move(items));
    };
    label("Head_Shown", kX, 64, 44, "表示", "");
    choice(kShownChoiceControl, kX + 44, 62, 110, ItemTexts(kShownChoices), "表示画像",
           "SetShown");
    label("Head_Amp", kX + 162, 64, 44, "倍率", "");
    // Has the same action as the choice of picture before it; Reference::SetShown() likewise takes
    // the picture and the amplification together.
    choice(kAmpChoiceControl, kX + 206, 62, 64, ItemTexts(kAmpChoices), "差分倍率", "SetShown");
    t.Add(std::string(kFalseColourControl), ControlKind::kCheckBox, kX + 278, 62, 110, 24,
          "疑似カラー", "疑似カラー", "ToggleFalseColour");
    label("Insp_RefB", kX, 92, 190, " B:", "参照画素値");
    label("Insp_RefDiff", kX + 192, 92, 196, " A-B:", "画素差分");
    // Two tables of difference figures: the pressed block's and the whole picture's.
    constexpr std::array<int, 4> kDiffLeft = {kX + 64, kX + 134, kX + 224, kX + 304};
    // Chosen so that the columns meet: 468 + 70 = 538, 538 + 90 = 628, 628 + 80 = 708. As above,
    // there is room for four figures and no more.
    constexpr std::array<int, 4> kDiffWidth = {70, 90, 80, 60};
    // Adds one table of difference figures. `prefix` goes into the control names, as in
    // "Cmp_ndiff", and `heading` into the visible heading and the accessible names, so the two
    // tables share their layout but not a name.
    auto table = [&](std::string prefix, std::string heading, int top) {
      label("Head_" + prefix, kX, top, 64, heading, "");
      for (std::size_t f = 0; f < std::size(kDiffFigureNames); ++f) {
        label("Head_" + prefix + "_" + std::string(kDiffFigureNames[f]), kDiffLeft[f], top,
              kDiffWidth[f], std::string(kDiffFigureNames[f]), "");
      }
      // Runs one step past the last channel on purpose: the extra pass adds the row for ndiff and
      // Y_ssim under the channels.
      for (int ch = 0; ch <= kCompareChannels; ++ch) {
        const int row_top = top + 18 * (ch + 1);
        if (ch == kCompareChannels) {
          label("Head_" + prefix + "_ndiff", kX, row_top, 64, "ndiff", "");
          label(prefix + "_ndiff", kDiffLeft[0], row_top, kDiffWidth[0], "",
                heading + " ndiff");
          // The lumas' SSIM on the same row.
          label(Cat({"Head_", prefix, "_Y_ssim"}), kDiffLeft[1], row_top, kDiffWidth[1],
                "Y_ssim", "");
          // Takes the third column for the value, since the second holds its heading; both share
          // the ndiff row so that the table does not grow by another.
          label(prefix + "_Y_ssim", kDiffLeft[2], row_top, kDiffWidth[2], "",
                heading + " Y_ssim");
          // Leaves before the lookup below, as kCompareChannelNames is read by channel number and
          // this pass has no channel.
          break;
        }
        const std::string name(kCompareChannelNames[static_cast<std::size_t>(ch)]);
        label("Head_" + prefix + "_" + name, kX, row_top, 64, name, "");
        for (std::size_t f = 0; f < std::size(kDiffFigureNames); ++f) {
          const std::string figure(kDiffFigureNames[f]);
          label(prefix + "_" + name + "_" + figure, kDiffLeft[f], row_top, kDiffWidth[f], "",
                heading + " " + name + " " + figure);
        }
      }
    };
    // The pressed block's table has its heading at 116 and channel 0 at 116 + 18 = 134; the whole
    // picture's repeats this 116 pixels lower.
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
    t.Add(std::string(kThresholdControl), ControlKind::kEdit, kX + 240, 380, 70, 24, "0", "閾値");
    // B made from A by JPEG coding at a quality and sampling of the user's.
    button("Button_JpegRef", kX, 412, 140, "JPEGで参照を作る", "MakeJpegReference");
    label("Head_RefQuality", kX + 146, 414, 36, "品質", "");
    t.Add(std::string(kRefQualityControl), ControlKind::kEdit, kX + 182, 412, 44, 24, "75",
          "JPEG参照の品質");
    // The empty action fills the place before `first`, which makes "4:2:0" the initial text
    // instead of the first item's.
    choice(kRefSamplingChoice, kX + 232, 412, 80, ItemTexts(kRefSamplingChoices),
           "JPEG参照のサンプリング", {}, "4:2:0");
    // The JPEG page's switch, below the values' check box.
    t.Add(std::string(kJpegCheckControl), ControlKind::kCheckBox, kHead, kButtons + 62, 200, 22,
          "JPEG詳細", "JPEG詳細", "ToggleJpegPage");
    // The block map ("表示" MBマップ): its figure, its bounds (empty: the figures' own) and the
    // bounds it was drawn with.
    constexpr int kMap = kButtons + 88;
    label("Insp_MapRange", kHead + 204, kButtons + 64, 184, " ", "マップの範囲");
    label("Head_Map", kHead, kMap + 2, 40, "マップ", "");
    std::vector<std::string_view> figures;
    // Keeps the order of MapFigures() and leaves none out: InspectorChoiceIndex() returns
    // state.map.figure as the item's index, so sorting or filtering here would select the wrong
    // item.
    for (const MapFigure& f : MapFigures()) figures.push_back(f.name);
    choice(kMapFigureChoice, kHead + 40, kMap, 112, std::move(figures), "マップの値",
           "SetMapFigure");
    label("Head_MapLow", kHead + 156, kMap + 2, 30, "下限", "");
    t.Add(std::string(kMapLowControl), ControlKind::kEdit, kHead + 186, kMap, 52, 24, "", "下限");
    label("Head_MapHigh", kHead + 242, kMap + 2, 30, "上限", "");
    t.Add(std::string(kMapHighControl), ControlKind::kEdit, kHead + 272, kMap, 52, 24, "",
          "上限");
    // Ends at 336 + 52 = 388, level with the right edge of Close.
    button("Button_MapRange", kHead + 328, kMap, 52, "適用", "SetMapRange");
    // Open from the inspector: pictures and files of frames (.y4m, .yuv).
    button("Button_OpenPicture", kX + 316, 412, 72, "開く", "OpenPicture");

    // The JPEG page, right of the above while it is open.
    const std::size_t page_first = t.entries.size();
    // Left edge of the page, which is 538 wide: the facts span 60 + 478, the status 370 + 168, and
    // the two texts of a slot 304 + 234.
    constexpr int kJ = 808;
    label("Head_Jpeg", kJ, 8, 60, "JPEG", "");
    // JpegPage::AppendTexts() sends its texts under the names used on this page, from "Jpeg_Facts"
    // to the numbered "Jpeg_Head", "Jpeg_Coef" and "Jpeg_Quant"; the two sides must change
    // together.
    label("Jpeg_Facts", kJ + 60, 8, 478, "", "JPEGの情報");
    label("Jpeg_Coding", kJ + 60, 28, 478, "", "JPEGの符号化");
    button("Button_JpegMb8", kJ, 52, 64, "MB=8", "JpegMb8");
    button(std::string(kJpegMcuButton), kJ + 68, 52, 80, "MB=MCU", "JpegMbMcu");
    choice(kJpegCoefficientChoice, kJ + 152, 53, 100, ItemTexts(kJpegCoefficientChoices),
           "係数の表示", "SetJpegCoefficients");
    button("Button_CopyCoef", kJ + 256, 52, 110, "係数をコピー", "CopyJpegCoefficients");
    label("Jpeg_Status", kJ + 370, 55, 168, "", "JPEGの読み取り");
    // Makes as many slots as AppendTexts() fills, since both loops end at kJpegComponentSlots.
    for (std::size_t slot = 0; slot < kJpegComponentSlots; ++slot) {
      const std::string n = IntToStr(static_cast<std::int64_t>(slot));
      // A slot takes 119 pixels: the text boxes begin 18 below its head and are 100 tall, which
      // leaves 1 pixel before the next. Slot 1 therefore starts at 84 + 119 = 203.
      const int top = 84 + 119 * static_cast<int>(slot);
      label(Cat({"Jpeg_Head", n}), kJ, top, 530, "", Cat({"成分", n, "のブロック"}));
      t.Add(Cat({"Jpeg_Coef", n}), ControlKind::kText, kJ, top + 18, 296, 100, "",
            Cat({"成分", n, "の係数"}));
      t.Add(Cat({"Jpeg_Quant", n}), ControlKind::kText, kJ + 304, top + 18, 234, 100, "",
            Cat({"成分", n, "の量子化テーブル"}));
    }
    // Tags what was added since page_first, so a control of this page must be added between that
    // line and this loop. An index is used because `entries` may reallocate while it grows, which
    // would invalidate a pointer or iterator.
    for (std::size_t i = page_first; i < t.entries.size(); ++i) {
      t.entries[i].page = ControlPage::kJpeg;
    }

    // The planes page, below the above while the picture has planes of its own: the frame, how
    // YUV is shown, and the samples and their figures.
    const std::size_t planes_first = t.entries.size();
    // Just below the main part, whose lowest row, the map's, ends at 416 + 26 = 442.
    constexpr int kP = 446;
    label("Head_Frame", kHead, kP + 3, 60, "フレーム", "");
    t.Add(std::string(kFrameControl), ControlKind::kEdit, kHead + 64, kP, 64, 24, "0",
          "フレーム番号");
    // InspectorEnabled() tests for this name as a literal, so a new name has to be entered there
    // too, or the button would no longer follow the frame count.
    button("Button_Frame", kHead + 132, kP, 52, "移動", "SetFrame");
    label("Insp_Frame", kHead + 190, kP + 3, 200, " ", "フレームの位置");
    label("Head_YuvMatrix", kX, kP + 3, 36, "行列", "");
    // Matrix and range share one action, so a change to either runs the same command.
    choice(kYuvMatrixChoice, kX + 36, kP, 90, ItemTexts(kYuvMatrixChoices), "YUVの行列",
           "SetYuvDisplay");
    label("Head_YuvRange", kX + 136, kP + 3, 36, "範囲", "");
    choice(kYuvRangeChoice, kX + 172, kP, 90, ItemTexts(kYuvRangeChoices), "YUVの範囲",
           "SetYuvDisplay");
    // One text box of several lines for all planes, 784 wide, so it spans both halves of the main
    // part from 8 to 792.
    t.Add("Insp_Planes", ControlKind::kText, kHead, kP + 32, 784, 108, "", "プレーンの値");
    // Starts after the JPEG page's entries, which keep their own tag; a control added after this
    // loop would not be tagged for the planes page.
    for (std::size_t i = planes_first; i < t.entries.size(); ++i) {
      t.entries[i].page = ControlPage::kPlanes;
    }
    return t;
  }();
  // Hands out the entries alone; the texts and item lists they point into stay alive in the static
  // table.
  return made.entries;
}

}  // namespace corvale::ui
