#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/image/bitmap.hpp"
#include "core/image/bitmap32.hpp"
#include "core/app/inspector.hpp"
#include "core/app/frame_source.hpp"
#include "core/app/jpeg_page.hpp"
#include "core/image/planes.hpp"
#include "core/stats/plane_stats.hpp"
#include "core/stats/compare.hpp"
#include "core/view/channel_view.hpp"
#include "core/view/diff_view.hpp"
#include "core/view/readouts.hpp"
#include "core/view/view.hpp"

// The values the viewer's state is read and set through: the settings of the event-less
// controls, the snapshot of what a user sees, what a command changed, and the About box's texts.
namespace corvale {

// Settings of the controls that have no events of their own. A front end reads them off its
// controls whenever a command asks, so that ticking a box or editing the macroblock size
// changes nothing until the next command.
struct ControlSettings {
  std::string macroblock_text = "8";  // Edit_Mbs
  bool grid = false;                  // CheckBox_D: macroblock grid shown
  bool hex = false;                   // CheckBox_H: colour read-outs in hexadecimal
  bool save_view = false;             // CheckBox_S: Save and Copy take the displayed view
  // The inspector's choices, as the index of the item picked in each (ui::k...Choices in
  // choices.hpp say what it stands for): the values the block matrix copies, what the view
  // shows, the amplification, the figure and channel that decide a differing block; and the
  // threshold's text.
  int matrix_choice = 0;
  int shown_choice = 0;
  int amp_choice = 0;
  int criterion_choice = 0;
  int criterion_channel_choice = 0;
  std::string threshold_text = "0";
  // The JPEG page's choice of quantised or dequantised coefficients, and the quality's text and
  // the sampling's item of a JPEG reference picture.
  int jpeg_coefficient_choice = 0;
  std::string ref_quality_text = "75";
  int ref_sampling_choice = 2;
  // The block map's figure (its index in MapFigures()) and the texts of its bounds (empty: the
  // figures' own smallest and largest).
  int map_figure_choice = 0;
  std::string map_low_text;
  std::string map_high_text;
  // Files of frames: the frame box's text, and the items picked of the matrix and the range
  // YUV is shown with (ui::kYuvMatrixChoices, ui::kYuvRangeChoices).
  std::string frame_text = "0";
  int yuv_matrix_choice = 0;
  int yuv_range_choice = 0;
};

// A picture's own sample planes and, for a file of frames, the frame shown.
struct FrameState {
  std::int64_t index = 0;
  std::int64_t count = 0;                        // 0: A is not from a file of frames
  const SamplePlanes* planes = nullptr;          // A's planes; none for 8-bit RGB
  // B's, when it has planes of A's layout, and their differences over the whole frame.
  const SamplePlanes* reference_planes = nullptr;
  const std::vector<PlaneDifference>* whole_differences = nullptr;
  YuvDisplay display;
};

// The block map: the figure it shows (an index into MapFigures()), the bounds a user set, and
// the bounds its levels were last made with, as text (empty before the map was first drawn).
struct MapState {
  int figure = 0;
  std::optional<double> low;
  std::optional<double> high;
  std::string range_text;
};

// What the view shows: A, B or a difference picture, and of the picture shown (A, or B while the
// flip key is held) every channel or one as grey. A channel view needs no B.
struct ShownView {
  ShownPicture picture = ShownPicture::kA;
  ViewChannel channel = ViewChannel::kAll;
  friend bool operator==(const ShownView&, const ShownView&) = default;
};

// What the view control holds.
enum class ViewPicture {
  kNone,      // nothing yet: no command has rendered
  kImage,     // the adopted image itself, shown unscaled (a render after Open or Paste failed)
  kRendered,  // the last rendered view
};

// The reference picture (B) and what the inspector shows of it.
struct ReferenceState {
  bool loaded = false;
  std::string name;  // the file's name, or the clipboard's source text for a pasted picture
  Size size;
  ShownPicture shown = ShownPicture::kA;  // what the view shows
  int amp = 1;                            // the difference pictures' amplification
  CompareFigures whole;                   // the whole picture's figures, made when B was loaded
  // At the last press inside the picture since B was loaded: the source pixel, its values in
  // A and B, and the figures of its macroblock (none when the macroblock size is below 1).
  std::optional<std::array<std::int64_t, 2>> pressed;
  std::optional<PixelCompare> pressed_pixel;
  std::optional<CompareFigures> pressed_block;
  // What decides that a block differs, and after the last step to a differing block: its place
  // among them and how many there are ("n of N"; 0 of 0 when none differs or before a step).
  BlockCriterion criterion;
  std::int64_t step_n = 0;
  std::int64_t step_total = 0;
  // The differing blocks, made at the first step and kept until B, the macroblock size or the
  // criterion changes.
  std::shared_ptr<const DifferingBlocks> differing;
};

// What a user sees, and the viewer's state behind it, after a command. The references stay
// valid until the next command runs.
struct Snapshot {
  const std::string& caption;       // the main window's caption
  const std::string& zoom_text;     // Label_P
  const std::string& width_text;    // Label_W
  const std::string& height_text;   // Label_H
  const Readouts& readouts;         // Label_X ... Label_Mbn and Edit_C's colour
  Size view_size;                   // Image1, device pixels
  std::optional<Size> window_size;  // the main window's outer size; none until first sized
  ViewPicture picture_kind;
  const Bitmap32& picture;  // what Image1 paints (empty when it shows nothing)
  // The state behind it.
  const std::string& OS;
  const Bitmap& bmp0;
  int ratio;
  int dX;
  int dY;
  int sX;
  int sY;
  bool mouse_down;
  // The inspector: whether its window is open, and the texts of its controls.
  bool inspector_open;
  const InspectorTexts& inspector;
  bool values_shown;  // the pixels' values are drawn in the view (from 2400 %)
  const ReferenceState& reference;
  const Bitmap& reference_picture;  // B, empty when there is none
  const JpegPageState& jpeg;        // the inspector's JPEG page
  ViewChannel channel;              // the channel the view shows of the picture shown
  bool false_colour;                // 疑似カラー: grey views drawn through the viridis table
  const MapState& map;              // MBマップ
  FrameState frames;                // frames and sample planes
};

// What a command changed beyond the texts: a front end repaints the view only when its
// picture changed, and resizes the window only when the command sized it.
struct Changes {
  bool picture = false;
  bool window = false;
  // The text a command put in the macroblock size box (Edit_Mbs), which the front end shows.
  std::optional<std::string> macroblock_text;
};

// The texts of the About box.
struct AboutTexts {
  std::string caption;
  std::string product_name;
  std::string version;
  std::string copyright;
  std::string comments;
};

}  // namespace corvale
