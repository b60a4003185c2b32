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
// shows as text. Here are the texts of its controls; its layout and keys are in ui_layout.hpp
// beside the main window's.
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

// The names of the figures of the inspector's tables, in their columns' order; a label's name
// is made of its table's prefix, its channel and its figure ("Stat_R_mean", "Cmp_Y_psnr").
inline constexpr std::string_view kStatFigureNames[] = {"mean", "sd", "min", "max"};
inline constexpr std::string_view kStepFigureNames[] = {"edge_step", "inner_step", "blockiness"};
inline constexpr std::string_view kDiffFigureNames[] = {"sad", "mse", "psnr", "maxdiff"};

namespace ui {
// The JPEG page shows up to four components.
inline constexpr std::size_t kJpegComponentSlots = 4;
}  // namespace ui

}  // namespace corvale
