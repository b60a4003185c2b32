#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/bitmap.hpp"
#include "core/image/bitmap32.hpp"
#include "core/codec/codec.hpp"
#include "core/codec/formats.hpp"
#include "core/base/progress.hpp"
#include "core/view/readouts.hpp"
#include "core/view/view.hpp"
#include "core/app/reference.hpp"
#include "core/stats/block_map.hpp"
#include "core/app/viewer_state.hpp"

namespace corvale {

// The viewer's state and the state-changing steps of its commands, free of any toolkit and of
// any dialog. Each command changes the state in a fixed order; a command that fails throws and
// leaves the steps before the failure done. `Controller` runs these with the front end's
// dialogs, boxes and drawing; tests may run them directly and read the state through Snap().
class Viewer {
 public:
  explicit Viewer(std::string os_tag);

  // The rest of Open once the file at `path` is decoded: resets zoom and pan, adopts the image,
  // sets the caption and read-outs and renders.
  // `planes`: the picture's own samples when they are more than 8 bits (else empty).
  void OpenDecoded(Bitmap image, const std::string& path, const ControlSettings& controls,
                   const Screen& screen, SamplePlanes planes = {});
  // Paste of a picture the front end took off the clipboard.
  void Paste(Bitmap picture, const ControlSettings& controls, const Screen& screen);
  void ImgInc(const ControlSettings& controls, const Screen& screen);
  void ImgDec(const ControlSettings& controls, const Screen& screen);
  void Fit(const ControlSettings& controls, const Screen& screen);
  // Any zoom from 1 to 10000, not only the ladder's rungs, as a zoom step would set it.
  void SetZoom(int new_ratio, const ControlSettings& controls, const Screen& screen);
  // Press and release on the view at view pixel (x, y), any button.
  void MouseDown(int x, int y, const ControlSettings& controls);
  void MouseUp(int x, int y, const ControlSettings& controls);
  // The picture Save writes: the view when save_view is set (an error when nothing was rendered
  // yet), else the whole image.
  const Bitmap& SaveSource(const ControlSettings& controls) const;
  // The bitmap Copy puts on the clipboard: the whole image, or the view when save_view is set.
  // Empty when there is nothing to copy; the clipboard is then just emptied.
  const Bitmap& CopySource(const ControlSettings& controls) const;
  // The inspector. Opening it computes its texts for the current probe; while it is
  // closed nothing of it is computed.
  void SetInspectorOpen(bool open, const ControlSettings& controls);
  bool InspectorOpen() const { return inspector_open_; }
  // Moves the probe as a press on the pixel it reaches would: the read-outs (and the inspector)
  // show that pixel, and when the pixel is not on the view, the view pans in one jump so that it
  // is (PanToShow). Before any press the probe starts at the top-left pixel the view shows. Does
  // nothing without an image or during a drag.
  void Probe(ProbeMove move, const ControlSettings& controls);
  // Probes the last pressed pixel again.
  void ProbeHome(const ControlSettings& controls);
  // Shows B while the flip key is held (down) and what was shown before once it is released;
  // nothing without a reference picture.
  void Flip(bool down, const ControlSettings& controls);
  bool ValuesShown() const { return values_shown_; }
  // The read-out line and the block matrix the inspector copies (an error when no pixel of the
  // image is probed).
  std::string ReadoutLine() const;
  std::string BlockMatrix(const ControlSettings& controls) const;

  // The inspector's JPEG page (A a JPEG opened from a file): opening it reads the file once,
  // an Error naming the file when it cannot be read.
  void SetJpegPageOpen(bool open, const ControlSettings& controls);
  // The coefficients the page shows, as tab-separated text.
  std::string JpegCoefficientsText(const ControlSettings& controls) const;
  // Puts `text` in the macroblock size box, as a user would, and draws the grid and the
  // read-outs of the probed pixel with it at once (no pan).
  void SetMacroblock(const std::string& text, const ControlSettings& controls);
  // The inspector's texts again after a setting it shows changed.
  void RefreshInspector(const ControlSettings& controls) { UpdateInspector(controls); }

  // ---- Files of frames ----
  // A picture opened from a file of frames, at the frame `frames` holds: as OpenDecoded does
  // for a picture, with the frame's planes kept beside it.
  void OpenFrames(FrameSource frames, const ControlSettings& controls, const Screen& screen);
  // B from a file of frames, read at A's frame number (0 when A has no frames), shown under
  // `name`; as AdoptReference otherwise.
  void AdoptReferenceFrames(FrameSource frames, const std::string& name,
                            const ControlSettings& controls);
  // Shows frame n of A, and of B when B is a file of frames, keeping zoom, pan and the probe
  // (the read-outs follow as for a press). Nothing without frames or during a drag. Refused
  // with an Error that changes nothing for a frame outside A or past B's last frame.
  void ShowFrame(std::int64_t n, const ControlSettings& controls);
  std::int64_t FrameIndex() const { return frames_ ? frames_->Index() : 0; }
  // The matrix and range YUV samples are shown with: the pictures are made again from their
  // planes and rendered.
  void SetYuvDisplay(const YuvDisplay& display, const ControlSettings& controls);

  // Exit: frees the working image.
  void Exit();

  // Decodes the file, reporting its rows to `progress` when given (which may cancel).
  // With `planes`, a picture of 16-bit samples keeps them there.
  static Bitmap CnvToBmp(const std::string& path, FormatCode code, Progress* progress = nullptr,
                         SamplePlanes* planes = nullptr);

  // ---- The reference picture (B) ----
  // Adopts B (decoded from `path`, or pasted when `path` is empty), shown under `name`: it must
  // have A's width and height, or Error says both sizes and nothing changes. Its whole-picture
  // figures are made at once; the view goes back to showing A.
  void AdoptReference(Bitmap reference, const std::string& path, const std::string& name,
                      const ControlSettings& controls, SamplePlanes planes = {});
  // Drops B; the view shows A again.
  void ClearReference(const ControlSettings& controls);
  // Shows A, B or a difference picture at `amp` (one of kAmplifications), or a channel of the
  // picture shown, with the same zoom, pan and grid; B and the difference pictures need B.
  void SetShownPicture(const ShownView& shown, int amp, const ControlSettings& controls);
  // What decides that a block differs for NextDifferingBlock; the differing blocks found so far
  // are kept when it is the criterion already in force.
  void SetBlockCriterion(const BlockCriterion& criterion);
  // Steps to the next differing macroblock in raster order from the pressed one (the previous
  // one when `backwards`), wrapping around: pans in one jump so that the block's top-left pixel
  // is the view's top-left pixel, and presses it. When no block differs nothing moves; during a
  // drag nothing happens, as for the probe's moves.
  void NextDifferingBlock(bool backwards, const ControlSettings& controls);

  // What a user sees and the state behind it; valid until the next command.
  Snapshot Snap() const;
  // What changed since the last call, which starts the count again.
  Changes TakeChanges();

  // Draws the grey views (channels, |A-B|) through the false-colour table or as grey, and
  // renders the view again. Off at start.
  void SetFalseColour(bool on, const ControlSettings& controls);
  bool FalseColour() const { return false_colour_; }
  // The block map's figure (an index into MapFigures()) and bounds (none: the figures' own
  // smallest and largest), drawn at once while the map is shown. Refused with an Error that
  // changes nothing when the low bound is above the high one, or when the map is shown and a
  // difference figure has no B.
  void SetMap(int figure, std::optional<double> low, std::optional<double> high,
              const ControlSettings& controls);
  // Draws the pixels' values in the view or stops drawing them, and renders the view again as
  // a zoom step does. Off at start.
  void SetValuesShown(bool shown, const ControlSettings& controls);
  // `notches` steps of the wheel over the view at view pixel (x, y): each one rung in (positive)
  // or out (negative), sized as a zoom step sizes the view, with the pan chosen so that the
  // pointed source pixel stays under the point (ZoomKeepingPoint); rendered once at the end.
  // During a drag a notch is exactly a zoom step (the pan stays; the release applies the drag
  // at the new zoom).
  void MouseWheel(int x, int y, int notches, const ControlSettings& controls, const Screen& screen);

 private:
  // A new picture from `source_name` (a file's name, or the clipboard): the reference and the
  // flip are dropped, the zoom and pan start over, and the view, read-outs and inspector follow.
  void AdoptNewPicture(Bitmap image, std::string_view source_name,
                       const ControlSettings& controls, const Screen& screen);
  void AdoptPicture(Bitmap image, const Screen& screen);
  void ShowUnscaled();
  void RenderAdopted(const ControlSettings& controls);
  void ResetReadouts();
  void SizeViewAndWindow(const Screen& screen);
  void ImgDisp(const ControlSettings& controls);
  const Bitmap& PictureBitmap() const;
  ViewTransform Transform() const { return {ratio, dX, dY}; }
  void ProbeAt(SourcePoint p, const ControlSettings& controls);
  // The read-outs of pixel p, made the probed pixel, and B's figures there; no pan, no render.
  void ReadProbe(SourcePoint p, const ControlSettings& controls);
  // A press at view pixel (x, y): the read-outs, the probe and the inspector follow it.
  void Press(int x, int y, const ControlSettings& controls);
  void UpdateInspector(const ControlSettings& controls);
  void ResetProbe();

  const std::string OS;
  Bitmap bmp0;
  int ratio = 100;
  const int WMIN = kWMIN;
  int dX = 0;
  int dY = 0;
  int sX = 0;
  int sY = 0;
  bool mouse_down = false;

  std::string caption;
  std::string zoom_text = ZoomText(100);  // Label_P
  std::string width_text = " W:";         // Label_W
  std::string height_text = " H:";        // Label_H
  Readouts readouts;                      // Label_X ... Label_Mbn and the swatch
  Size view_size{179, 148};               // Image1, view pixels
  std::optional<Size> window_size;        // outer size; none until the first sizing
  ViewPicture picture = ViewPicture::kNone;
  // What the view control paints: the last rendered view, or the top-left part of the adopted
  // image that the control shows.
  Bitmap32 painted_;
  // The painted view as 24 bits for Save and Copy, made only when they ask for it.
  mutable std::optional<Bitmap> view24_;
  Changes changes_;

  // The inspector's state: the pixel the read-outs show (set by a press or a probe move),
  // the last pressed one, and the figures of the probed block while the inspector is open.
  bool inspector_open_ = false;
  std::optional<SourcePoint> probe_;
  std::optional<SourcePoint> pressed_;
  Readouts inspector_readouts_;
  std::optional<BlockStats> probe_block_;
  InspectorTexts inspector_texts_;
  bool values_shown_ = false;
  ViewChannel channel_ = ViewChannel::kAll;  // the channel shown of the picture shown
  bool false_colour_ = false;                // grey views through the viridis table
  // The block map's settings, and its figures and levels, kept until A, B, the macroblock size,
  // the figure or the bounds change.
  MapState map_;
  std::optional<BlockFigures> map_figures_;
  std::vector<std::uint8_t> map_levels_;
  bool map_levels_made_ = false;
  // Makes the map's figures for blocks of `mb` and its levels where they are not kept.
  void MakeMap(int mb);
  void ForgetMap();
  // Throws when the map cannot be drawn with `figure` and blocks of `mb`.
  void CheckMap(int figure, int mb) const;
  // One rung of a wheel step: the new zoom and view size, and the pan that keeps (x, y).
  void WheelStep(int x, int y, int new_ratio, const Screen& screen);
  // ---- The reference picture (B) ----
  // Drops B (`by_new_picture`: a new A replaced it) and its caption.
  void DropReference(bool by_new_picture);
  void RenderShown(const GridSettings& grid, const ValueSettings& values, bool false_colour);
  const Bitmap& ReadoutPicture() const;
  // The caption and the view after what the view shows changed.
  void ShowReferenceChange(const ControlSettings& controls);
  void SetCaptionSuffix(const std::string& suffix);
  Reference reference_;
  std::string caption_suffix_;
  JpegPage jpeg_page_;  // what the caption has after A's caption
  // Files of frames: A's and B's, the display of their samples, and what the caption says of
  // the frame (after A's name, before B's suffix).
  std::optional<FrameSource> frames_;
  std::optional<FrameSource> reference_frames_;
  YuvDisplay yuv_display_;
  std::string frame_suffix_;
  // The planes' differences over the whole frame, made once a frame while B's planes have A's
  // layout.
  std::vector<PlaneDifference> whole_plane_differences_;
  // A's and B's own samples when they came from a 16-bit file rather than a file of frames.
  SamplePlanes own_planes_;
  SamplePlanes reference_own_planes_;
  const SamplePlanes* APlanes() const;
  const SamplePlanes* BPlanes() const;
  const SamplePlanes* ComparablePlanes() const;
  void CompareWholePlanes();
  void SetFrameSuffix(const std::string& suffix);
  // The read-outs, the view and the inspector after A's (and B's) picture changed in place.
  void ShowNewPictures(std::optional<Bitmap> b, const ControlSettings& controls);
};

}  // namespace corvale
