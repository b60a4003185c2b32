#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/bitmap.hpp"
#include "core/stats/block_stats.hpp"
#include "core/view/probe_texts.hpp"
#include "core/view/readouts.hpp"
#include "core/view/view.hpp"

// The inspector: a window of its own that follows every press with the pressed pixel's
// values and its macroblock's statistics, moves the probe from the keyboard and copies what it
// shows as text. Everything a front end needs to build it is here: the window's layout, its
// keys, the texts of its controls and the probe's moves.
namespace corvale {

struct ReferenceState;
struct Snapshot;

// The text one control of the inspector shows.
struct InspectorText {
  std::string control;
  std::string text;
  friend bool operator==(const InspectorText&, const InspectorText&) = default;
};
using InspectorTexts = std::vector<InspectorText>;

// The texts of the inspector's changing controls for a probe at `probe` (none before the first
// press or probe): position, colour (R, G, B as the main read-outs show them, hexadecimal when
// `hex`), Y, Cb and Cr, the block (MBx, MBy, MBn and its pixel rectangle) and its statistics.
// Without a probe each shows its bare prefix and the figures are empty; outside the image, or
// without a block (mb < 1 or not a number: `block` none), they show N/A.
InspectorTexts MakeInspectorTexts(const Bitmap& image, const std::optional<SourcePoint>& probe,
                                  const Readouts& readouts,
                                  const std::optional<BlockStats>& block, bool hex);

// The texts of the inspector's reference-picture part: B's name and size ("なし" without one,
// saying so when opening or pasting a picture dropped it), B and A - B at the probed pixel, the
// figures of the probed block and of the whole picture, and the place among the differing
// blocks. Appended to `out`.
void AppendReferenceTexts(InspectorTexts& out, const ReferenceState& reference, bool dropped,
                          bool hex);

namespace ui {

// The inspector window: its caption, the key of the main window that opens and closes it, and
// the size of its client area in design pixels (96 dpi).
inline constexpr std::string_view kInspectorCaption = "ブロック情報";
inline constexpr std::string_view kInspectorShortcut = "Ctrl+I";
inline constexpr Size kInspectorClient{800, 444};
// With the JPEG page open the window widens to hold it at its right.
inline constexpr Size kInspectorClientWithJpeg{1350, 560};
// The JPEG page shows up to four components.
inline constexpr std::size_t kJpegComponentSlots = 4;

// Its controls, in the tab order. Labels show their text (the changing ones are set through
// MakeInspectorTexts and AppendReferenceTexts); buttons run their action through
// Controller::ExecuteInspector, as do check boxes when clicked and choices when the user picks
// an item; a choice holds its `items`, an edit box its text, both read into ControlSettings
// (kChoiceSettings, kThresholdControl) whenever a command runs. `accessible` is the name
// screen readers announce.
// kText is a label of several lines in a fixed-pitch font (the JPEG page's grids).
enum class InspectorKind { kLabel, kButton, kChoice, kCheckBox, kEdit, kText };
// The part of the window a control belongs to: the part always shown, or the JPEG page, shown
// only while it is open.
enum class InspectorPage { kMain, kJpeg };
struct InspectorControl {
  std::string name;
  InspectorKind kind;
  int left, top, width, height;  // design pixels in the client area
  std::string text;  // the label's first text, the button's or check box's caption, the edit's
  std::string accessible;
  std::string action;              // buttons, check boxes and choices
  std::vector<std::string> items;  // choices only
  InspectorPage page = InspectorPage::kMain;
};
const std::vector<InspectorControl>& InspectorControls();
inline constexpr std::string_view kMatrixChoiceControl = "Choice_Matrix";
inline constexpr std::string_view kShownChoiceControl = "Choice_Shown";
inline constexpr std::string_view kAmpChoiceControl = "Choice_Amp";
inline constexpr std::string_view kCriterionChoiceControl = "Choice_Criterion";
inline constexpr std::string_view kCriterionChannelControl = "Choice_CriterionChannel";
inline constexpr std::string_view kThresholdControl = "Edit_Threshold";
inline constexpr std::string_view kValuesCheckControl = "Check_Values";
inline constexpr std::string_view kJpegCheckControl = "Check_Jpeg";
inline constexpr std::string_view kJpegMcuButton = "Button_JpegMbMcu";
inline constexpr std::string_view kJpegCoefficientChoice = "Choice_JpegCoef";
inline constexpr std::string_view kRefQualityControl = "Edit_RefQuality";
inline constexpr std::string_view kRefSamplingChoice = "Choice_RefSampling";
// (Which choice sets which setting: ui::kInspectorChoiceSettings in ui_layout.hpp.)

// The state a command left in the inspector's check boxes and in the choices that follow the
// viewer's state (the shown picture and its amplification): a front end sets them at every
// Present. None for a control whose state is the user's alone.
std::optional<bool> InspectorChecked(const Snapshot& state, std::string_view control);
std::optional<int> InspectorChoiceIndex(const Snapshot& state, std::string_view control);
// Whether a control can be used now; none for the controls that always can.
std::optional<bool> InspectorEnabled(const Snapshot& state, std::string_view control);

// The inspector's keys while it has the focus ("Shift+Left": Left with Shift held) and the
// actions they run. The main window's keys keep their meanings.
struct InspectorKey {
  std::string_view key;
  std::string_view action;
};
inline constexpr InspectorKey kInspectorKeys[] = {
    {"Left", "ProbeLeft"},
    {"Right", "ProbeRight"},
    {"Up", "ProbeUp"},
    {"Down", "ProbeDown"},
    {"Shift+Left", "ProbeBlockLeft"},
    {"Shift+Right", "ProbeBlockRight"},
    {"Shift+Up", "ProbeBlockUp"},
    {"Shift+Down", "ProbeBlockDown"},
    {"Home", "ProbeHome"},
    {"Ctrl+C", "CopyReadout"},
    {"Ctrl+B", "CopyBlock"},
    {"Ctrl+J", "CopyJpegCoefficients"},
    {"Ctrl+I", "ToggleInspector"},
    {"Escape", "ToggleInspector"},
    {"Space", "FlipToB"},
    {"N", "NextDiff"},
    {"Shift+N", "PrevDiff"},
};
// The inspector's keys that an edit box keeps while it has the focus: they type or move the
// caret there (the action names the edit box's own use). Its other keys stay the inspector's.
inline constexpr InspectorKey kKeysAnEditKeeps[] = {
    {"Left", "EditBox"}, {"Right", "EditBox"},   {"Home", "EditBox"},  {"Space", "EditBox"},
    {"N", "EditBox"},    {"Shift+N", "EditBox"}, {"Ctrl+C", "EditBox"},
};
// Keys whose release runs an action: the space bar shows B only while it is held. A front end
// ignores the repeats of a held key.
inline constexpr InspectorKey kInspectorReleaseKeys[] = {
    {"Space", "FlipBack"},
};

}  // namespace ui
}  // namespace corvale
