/*
 * Holds the working image with its zoom, pan, reference picture, block map and probed pixel, and
 * turns commands into changes of that state followed by a render. Rendering goes through ImgDisp,
 * which paints painted_ by way of RenderShown and flags the picture as changed. A new picture
 * passes through AdoptNewPicture, which clears what belonged to the old one before it renders.
 * Presses and probe moves set probe_, from which UpdateInspector builds its texts. The 24-bit
 * view, the map and the plane differences are cached, so code that changes a picture must also
 * drop them.
 */
#include "core/app/viewer.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/base/error.hpp"
#include "core/image/pixels.hpp"
#include "core/base/int_text.hpp"
#include "core/base/path_names.hpp"
#include "core/app/choices.hpp"
#include "core/app/plane_texts.hpp"
#include "core/app/ui_layout.hpp"

namespace corvale {

// OS is declared before caption and so is initialised first; the caption has to read OS because
// os_tag has already been moved from.
Viewer::Viewer(std::string os_tag) : OS(std::move(os_tag)), caption(ui::Caption(OS, "")) {}

// Touches no viewer state, so a decode that throws leaves the shown picture as it was; the result
// is handed over later, through OpenDecoded for instance.
Bitmap Viewer::CnvToBmp(const std::string& path, FormatCode code, Progress* progress,
                        SamplePlanes* planes) {
  DecodeLimits limits;
  limits.progress = progress;
  limits.planes = planes;
  return DecodeFile(path, code, limits);
}

// Both sizes come from bmp0 and ratio, so callers must set those two first.
void Viewer::SizeViewAndWindow(const Screen& screen) {
  // The corvale:: qualifier selects the free function; without it the name would find this member.
  const ViewAndWindowSize sizes = corvale::SizeViewAndWindow({bmp0.Width(), bmp0.Height()}, ratio,
                                                             screen.size, WMIN, screen.scale);
  view_size = sizes.view;
  window_size = sizes.window;
  changes_.window = true;
}

void Viewer::AdoptPicture(Bitmap image, const Screen& screen) {
  // The map figures and the 24-bit copy describe the old pixels, so they are dropped together with
  // the old image.
  bmp0 = std::move(image);
  ForgetMap();
  // Until a render succeeds, PictureBitmap answers with bmp0 itself.
  picture = ViewPicture::kImage;
  view24_.reset();
  SizeViewAndWindow(screen);
  changes_.picture = true;
  zoom_text = ZoomText(ratio);
}

// With a 200 x 150 view and a 120 x 400 image, painted_ becomes 120 x 150, so the loop reads no
// row or column beyond either one.
void Viewer::ShowUnscaled() {
  // The control shows the image unscaled from its top-left corner, cut to the control.
  painted_.Resize(std::min(view_size.width, bmp0.Width()),
                  std::min(view_size.height, bmp0.Height()));
  for (int y = 0; y < painted_.Height(); ++y) {
    BitmapToBgrx32Row(bmp0.Row(y), painted_.Row(y), painted_.Width());
  }
}

void Viewer::RenderAdopted(const ControlSettings& controls) {
  // The adopted image is normally rendered at once, so the unscaled picture is made only when
  // the render fails (a macroblock size that is not a number): the control then shows it.
  try {
    ImgDisp(controls);
  } catch (...) {
    ShowUnscaled();
    // The caller still gets the error, but the new image stays adopted and picture stays kImage,
    // since ImgDisp sets kRendered only after a finished render.
    throw;
  }
}

void Viewer::ResetReadouts() {
  width_text = " W:" + IntToStr(bmp0.Width());
  height_text = " H:" + IntToStr(bmp0.Height());
  readouts = Readouts{};
}

void Viewer::ImgDisp(const ControlSettings& controls) {
  // Parsed before painted_ is resized, so a text that is not a number throws with the last painted
  // view intact.
  const int mb = StrToInt(controls.macroblock_text);
  const GridSettings grid{controls.grid, mb};
  // The view's buffer is reused while it is large enough: every pixel is written again.
  painted_.Resize(view_size.width, view_size.height);
  RenderShown(grid, {values_shown_, controls.hex}, false_colour_);
  // Set only after RenderShown returns, as making a block map in there can throw.
  picture = ViewPicture::kRendered;
  view24_.reset();
  changes_.picture = true;
}

// The returned reference points at bmp0, the cached 24-bit copy or a static empty bitmap. The
// cached copy lasts until the next render or adopted picture resets it.
const Bitmap& Viewer::PictureBitmap() const {
  static const Bitmap kEmpty;
  switch (picture) {
    case ViewPicture::kImage:
      return bmp0;
    case ViewPicture::kRendered:
      // The conversion is done on the first request after a render and reused by later ones.
      if (!view24_) {
        view24_ = To24Bit(painted_);
      }
      return *view24_;
    case ViewPicture::kNone:
      break;
  }
  return kEmpty;
}

void Viewer::OpenDecoded(Bitmap image, const std::string& path, const ControlSettings& controls,
                         const Screen& screen, SamplePlanes planes) {
  // The old JPEG source, frames and planes go before AdoptNewPicture, because that builds the
  // caption suffix and the inspector texts from them.
  jpeg_page_.SetSource("");
  frames_.reset();
  own_planes_ = std::move(planes);
  AdoptNewPicture(std::move(image), ExtractFileName(path), controls, screen);
  // The JPEG page is given the file only once the picture is shown, so a page that cannot read it
  // does not stop the picture from opening.
  if (OpenFormatCode(path) == FormatCode::kJpeg) {
    // An open JPEG page reads the new file now; one it cannot read closes it, and says why.
    try {
      jpeg_page_.SetSource(path);
    } catch (const std::exception&) {
      UpdateInspector(controls);
      throw;
    }
    UpdateInspector(controls);
  }
}

void Viewer::Paste(Bitmap picture_in, const ControlSettings& controls, const Screen& screen) {
  jpeg_page_.SetSource("");
  frames_.reset();
  // Without this the inspector would go on showing the samples of the previously opened file
  // beside the pasted picture.
  own_planes_ = SamplePlanes();
  AdoptNewPicture(std::move(picture_in), ui::kClipboardSource, controls, screen);
}

void Viewer::AdoptNewPicture(Bitmap image, std::string_view source_name,
                             const ControlSettings& controls, const Screen& screen) {
  // Done while the caption still ends with B's suffix, because dropping B cuts that many
  // characters off its end.
  DropReference(true);
  dX = 0;
  dY = 0;
  ratio = 100;
  AdoptPicture(std::move(image), screen);
  caption = ui::Caption(OS, source_name);
  // The caption has just been replaced and holds no frame suffix. Were the old one kept here,
  // SetFrameSuffix would cut its length off the new name.
  frame_suffix_.clear();
  SetFrameSuffix(frames_ ? frames_->CaptionSuffix() : "");
  ResetReadouts();
  // The probe is in pixels of the old image, so it is cleared before the inspector reads it.
  ResetProbe();
  UpdateInspector(controls);
  // Rendering comes last because it throws on a macroblock size that is not a number; by then the
  // caption, read-outs and inspector already belong to the new picture.
  RenderAdopted(controls);
}

void Viewer::ImgInc(const ControlSettings& controls, const Screen& screen) {
  SetZoom(ZoomInRatio(ratio), controls, screen);
}

void Viewer::ImgDec(const ControlSettings& controls, const Screen& screen) {
  SetZoom(ZoomOutRatio(ratio), controls, screen);
}

// The pan is left as it is. The zoom, sizes and label are set before the render, so they keep
// their new values when ImgDisp throws.
void Viewer::SetZoom(int new_ratio, const ControlSettings& controls, const Screen& screen) {
  ratio = new_ratio;
  SizeViewAndWindow(screen);
  zoom_text = ZoomText(ratio);
  ImgDisp(controls);
}

// Goes to zoom 100 with no pan; no ratio is worked out from the image or the screen.
void Viewer::Fit(const ControlSettings& controls, const Screen& screen) {
  dX = 0;
  dY = 0;
  ratio = 100;
  SizeViewAndWindow(screen);
  zoom_text = ZoomText(ratio);
  ImgDisp(controls);
}

// Only this sets mouse_down. NextDifferingBlock calls Press directly, to get the read-outs of a
// click without starting a drag.
void Viewer::MouseDown(int x, int y, const ControlSettings& controls) {
  mouse_down = true;
  Press(x, y, controls);
}

void Viewer::Press(int x, int y, const ControlSettings& controls) {
  // Kept in view pixels, as the start point from which MouseUp measures the drag.
  sX = x;
  sY = y;
  const int mb = StrToInt(controls.macroblock_text);
  readouts = PressReadouts(ReadoutPicture(), Transform(), sX, sY, mb, controls.hex);
  // Stored in source pixels, so the probe stays on the same image pixel when the zoom or pan
  // changes.
  probe_ = SourcePoint{ViewToSourceX(sX, Transform()), ViewToSourceY(sY, Transform())};
  // Probe moves change probe_ but not pressed_, which is how ProbeHome can return to the last
  // click.
  pressed_ = probe_;
  reference_.Press(bmp0, *probe_, mb);
  UpdateInspector(controls);
}

void Viewer::MouseUp(int x, int y, const ControlSettings& controls) {
  // A release without a press before it changes nothing. The pan of a drag is worked out once,
  // here, from the press point to the release point.
  if (mouse_down) {
    const PanOffsets pan = DragPan(Transform(), sX, sY, x, y);
    dX = pan.dX;
    dY = pan.dY;
    ImgDisp(controls);
  }
  mouse_down = false;
}

const Bitmap& Viewer::SaveSource(const ControlSettings& controls) const {
  // Save refuses when there is no view, whereas CopySource returns an empty bitmap in the same
  // case.
  if (controls.save_view && picture == ViewPicture::kNone) {
    throw Error(std::string(ui::kNoViewMessage));
  }
  return controls.save_view ? PictureBitmap() : bmp0;
}

const Bitmap& Viewer::CopySource(const ControlSettings& controls) const {
  return controls.save_view ? PictureBitmap() : bmp0;
}

void Viewer::Exit() {
  DropReference(false);
  frames_.reset();
  bmp0 = Bitmap();
}

void Viewer::ResetProbe() {
  probe_.reset();
  pressed_.reset();
}

namespace {

// The macroblock size, or 0 (no blocks) for a text that is not a number.
int BlockSizeOrNone(const ControlSettings& controls) {
  try {
    return StrToInt(controls.macroblock_text);
  } catch (const Error&) {
    return 0;
  }
}

}  // namespace

void Viewer::UpdateInspector(const ControlSettings& controls) {
  // While the inspector is closed, its texts and block figures stay as they were last computed.
  if (!inspector_open_) return;
  // Cleared first, so that without a probe ReadoutLine and BlockMatrix cannot hand out the figures
  // of an earlier block.
  probe_block_.reset();
  inspector_readouts_ = Readouts{};
  if (probe_) {
    // A macroblock size that is not a number shows no block, as a size below 1 does.
    const int mb = BlockSizeOrNone(controls);
    // These read-outs are taken from bmp0, so they describe A even while B or a difference picture
    // is shown; the main read-outs use ReadoutPicture instead.
    inspector_readouts_ = SourceReadouts(bmp0, probe_->x, probe_->y, mb, controls.hex);
    probe_block_ = BlockStatsAt(bmp0, mb, probe_->x, probe_->y);
  }
  inspector_texts_ =
      MakeInspectorTexts(bmp0, probe_, inspector_readouts_, probe_block_, controls.hex);
  AppendReferenceTexts(inspector_texts_, reference_.State(), reference_.DroppedByNewPicture(),
                       controls.hex);
  // MakeMap finds this entry by its name and rewrites it when a render changes the range, so the
  // two must use the same key.
  inspector_texts_.push_back({"Insp_MapRange", " " + map_.range_text});
  if (const SamplePlanes* planes = APlanes()) {
    std::string position = " ";
    if (frames_) {
      position += IntToStr(frames_->Index());
      position += " / ";
      position += IntToStr(frames_->Count());
    }
    inspector_texts_.push_back({"Insp_Frame", std::move(position)});
    std::optional<std::array<std::int64_t, 2>> probe;
    if (probe_) probe = std::array<std::int64_t, 2>{probe_->x, probe_->y};
    std::optional<PixelBlock> block;
    if (probe_block_) {
      block = PixelBlock{probe_block_->x, probe_block_->y, probe_block_->width,
                         probe_block_->height};
    }
    // Null when B has no planes or they have another layout; the whole-plane differences are then
    // withheld as well.
    const SamplePlanes* reference = ComparablePlanes();
    inspector_texts_.push_back(
        {"Insp_Planes",
         PlaneInspectorText(*planes, reference,
                            reference != nullptr ? &whole_plane_differences_ : nullptr, probe,
                            block, controls.hex)});
  }
  jpeg_page_.AppendTexts(
      inspector_texts_, probe_,
      ui::ChoiceValue(ui::kJpegCoefficientChoices, controls.jpeg_coefficient_choice));
}

void Viewer::SetJpegPageOpen(bool open, const ControlSettings& controls) {
  jpeg_page_.SetOpen(open);
  UpdateInspector(controls);
}

std::string Viewer::JpegCoefficientsText(const ControlSettings& controls) const {
  return jpeg_page_.CoefficientsText(
      probe_, ui::ChoiceValue(ui::kJpegCoefficientChoices, controls.jpeg_coefficient_choice));
}

void Viewer::SetMacroblock(const std::string& text, const ControlSettings& controls) {
  // The caller's settings still carry the old text, so the render, the probe and the inspector all
  // work from a copy with the new one.
  ControlSettings now = controls;
  now.macroblock_text = text;
  // Recorded before the render, so the front end learns of the new text even when it is not a
  // number and ImgDisp throws.
  changes_.macroblock_text = text;
  if (picture != ViewPicture::kNone) ImgDisp(now);
  if (probe_) ReadProbe(*probe_, now);
  UpdateInspector(now);
}

void Viewer::SetInspectorOpen(bool open, const ControlSettings& controls) {
  inspector_open_ = open;
  UpdateInspector(controls);
}

void Viewer::ReadProbe(SourcePoint p, const ControlSettings& controls) {
  // The read-outs of a press on that pixel, which fail as a press does for a macroblock size
  // that is not a number.
  const int mb = StrToInt(controls.macroblock_text);
  // Read from the picture being shown, while reference_ is given A below, as it is for a press.
  readouts = SourceReadouts(ReadoutPicture(), p.x, p.y, mb, controls.hex);
  probe_ = p;
  reference_.Press(bmp0, p, mb);
}

void Viewer::ProbeAt(SourcePoint p, const ControlSettings& controls) {
  ReadProbe(p, controls);
  // A probe outside the image still gets its read-outs, but the view does not pan towards it.
  const bool inside = p.x >= 0 && p.y >= 0 && p.x < bmp0.Width() && p.y < bmp0.Height();
  if (inside) {
    const PanOffsets pan = PanToShow(Transform(), view_size, p);
    // PanToShow leaves the offsets unchanged for a pixel already on the view, and the render is
    // then skipped.
    if (pan.dX != dX || pan.dY != dY) {
      dX = pan.dX;
      dY = pan.dY;
      ImgDisp(controls);
    }
  }
  UpdateInspector(controls);
}

void Viewer::Probe(ProbeMove move, const ControlSettings& controls) {
  if (bmp0.Empty() || mouse_down) return;
  const int mb = StrToInt(controls.macroblock_text);
  // With no probe yet, the move starts from the source pixel under view pixel (0, 0), which
  // depends on the current zoom and pan.
  const SourcePoint from =
      probe_.value_or(SourcePoint{ViewToSourceX(0, Transform()), ViewToSourceY(0, Transform())});
  ProbeAt(MoveProbe(from, move, mb, {bmp0.Width(), bmp0.Height()}), controls);
}

void Viewer::ProbeHome(const ControlSettings& controls) {
  if (bmp0.Empty() || mouse_down || !pressed_) return;
  ProbeAt(*pressed_, controls);
}

// Uses what UpdateInspector last stored, so the line is current only if the inspector was open
// when the probe was set.
std::string Viewer::ReadoutLine() const {
  if (!probe_) throw Error(std::string(ui::kNothingProbedMessage));
  return ReadoutLineText(inspector_readouts_, probe_block_);
}

std::string Viewer::BlockMatrix(const ControlSettings& controls) const {
  if (!probe_block_) throw Error(std::string(ui::kNoBlockProbedMessage));
  return BlockMatrixText(bmp0, *probe_block_,
                         ui::ChoiceValue(ui::kMatrixChoices, controls.matrix_choice),
                         controls.hex);
}

// The values are passed by position, so their order must match Snapshot's. The planes and their
// differences are passed as pointers into this viewer, which later commands can change.
Snapshot Viewer::Snap() const {
  return Snapshot{caption,     zoom_text, width_text, height_text, readouts,  view_size,
                  window_size, picture,   painted_,   OS,          bmp0,      ratio,
                  dX,          dY,        sX,         sY,          mouse_down,
                  inspector_open_, inspector_texts_, values_shown_, reference_.State(),
                  reference_.Picture(), jpeg_page_.State(), channel_, false_colour_, map_,
                  FrameState{frames_ ? frames_->Index() : 0, frames_ ? frames_->Count() : 0,
                             APlanes(), ComparablePlanes(),
                             ComparablePlanes() != nullptr ? &whole_plane_differences_ : nullptr,
                             yuv_display_}};
}

Changes Viewer::TakeChanges() { return std::exchange(changes_, Changes{}); }

void Viewer::SetFalseColour(bool on, const ControlSettings& controls) {
  false_colour_ = on;
  // Before the first render, or after a failed one, only the setting is stored and the next render
  // picks it up.
  if (picture == ViewPicture::kRendered) ImgDisp(controls);
}

void Viewer::SetValuesShown(bool shown, const ControlSettings& controls) {
  values_shown_ = shown;
  ImgDisp(controls);
}

void Viewer::MouseWheel(int x, int y, int notches, const ControlSettings& controls,
                        const Screen& screen) {
  // The ladder has 89 rungs: more notches than that end where these do.
  notches = std::clamp(notches, -100, 100);
  // Only one of the two loops runs: 3 notches take the first one three times, -2 take the second
  // one twice. Each step starts from the ratio the previous one left.
  for (int i = 0; i < notches; ++i) WheelStep(x, y, ZoomInRatio(ratio), screen);
  for (int i = 0; i > notches; --i) WheelStep(x, y, ZoomOutRatio(ratio), screen);
  zoom_text = ZoomText(ratio);
  ImgDisp(controls);
}

void Viewer::WheelStep(int x, int y, int new_ratio, const Screen& screen) {
  // Taken before ratio changes, since the source pixel under (x, y) has to be found with the old
  // zoom and pan.
  const ViewTransform before = Transform();
  ratio = new_ratio;
  // Gives the view size at the new zoom, which ZoomKeepingPoint needs below.
  SizeViewAndWindow(screen);
  if (mouse_down) return;
  const ViewTransform after = ZoomKeepingPoint(before, ratio, x, y, view_size);
  dX = after.dX;
  dY = after.dY;
}

// ---- The reference picture (B) ----

void Viewer::SetCaptionSuffix(const std::string& suffix) {
  // The caption must end with exactly caption_suffix_, because the old suffix is removed by
  // length: 20 characters with a suffix of 4 are cut to 16 before the new one is added.
  caption.resize(caption.size() - caption_suffix_.size());
  caption += suffix;
  caption_suffix_ = suffix;
}

void Viewer::DropReference(bool by_new_picture) {
  reference_.Drop(by_new_picture);
  // B's frames, its own planes and the differences go together, so nothing of the old B can be
  // compared with a later picture.
  reference_frames_.reset();
  reference_own_planes_ = SamplePlanes();
  whole_plane_differences_.clear();
  ForgetMap();
  // A map of a difference figure goes with B: the view shows A again.
  if (channel_ == ViewChannel::kMap &&
      MapFigures()[static_cast<std::size_t>(map_.figure)].needs_reference) {
    channel_ = ViewChannel::kAll;
  }
  SetCaptionSuffix("");
}

void Viewer::RenderShown(const GridSettings& grid, const ValueSettings& values,
                         bool false_colour) {
  switch (reference_.Shown()) {
    case ShownPicture::kA:
      if (channel_ == ViewChannel::kMap) {
        // Must come before map_levels_ and map_figures_ are read, as it fills both; it throws when
        // the map cannot be drawn.
        MakeMap(grid.mb);
        RenderBlockMap(map_levels_, map_figures_->grid, Size{bmp0.Width(), bmp0.Height()},
                       Transform(), grid, painted_, values, false_colour);
        return;
      }
      RenderChannelView(bmp0, channel_, Transform(), grid, painted_, values, false_colour);
      return;
    case ShownPicture::kB:
      RenderChannelView(reference_.Picture(), channel_, Transform(), grid, painted_, values,
                        false_colour);
      return;
    case ShownPicture::kDiff:
    case ShownPicture::kSigned:
      RenderDiffView(bmp0, reference_.Picture(), Transform(), grid,
                     {reference_.Shown(), reference_.State().amp}, painted_, values,
                     false_colour);
      return;
  }
}

const Bitmap& Viewer::ReadoutPicture() const { return reference_.ReadoutPicture(bmp0); }

void Viewer::AdoptReference(Bitmap reference, const std::string& path, const std::string& name,
                            const ControlSettings& controls, SamplePlanes planes) {
  // Read before Adopt, which puts the view back to A and so loses what was shown. A shown map is
  // drawn again too, because its figures are forgotten below.
  const bool rerender = reference_.Shown() != ShownPicture::kA || channel_ == ViewChannel::kMap;
  // Throws when the sizes differ, so it comes before any other state is changed.
  reference_.Adopt(bmp0, std::move(reference), path, name);
  // BPlanes prefers frames to own planes, so the old frames must be gone before the planes are
  // compared.
  reference_frames_.reset();
  reference_own_planes_ = std::move(planes);
  CompareWholePlanes();
  ForgetMap();
  SetCaptionSuffix("");
  if (rerender) ImgDisp(controls);
  // The probed pixel and its block in both pictures, for the inspector.
  if (probe_) reference_.Press(bmp0, *probe_, BlockSizeOrNone(controls));
  UpdateInspector(controls);
}

void Viewer::ClearReference(const ControlSettings& controls) {
  if (!reference_.Loaded()) return;
  // Has to be read before DropReference, which resets both the shown picture and a map that needs
  // B.
  const bool rerender = reference_.Shown() != ShownPicture::kA || channel_ == ViewChannel::kMap;
  DropReference(false);
  if (rerender) ImgDisp(controls);
  UpdateInspector(controls);
}

void Viewer::ShowReferenceChange(const ControlSettings& controls) {
  SetCaptionSuffix(reference_.CaptionSuffix());
  ImgDisp(controls);
}

void Viewer::Flip(bool down, const ControlSettings& controls) {
  if (reference_.Flip(down)) ShowReferenceChange(controls);
}

void Viewer::SetShownPicture(const ShownView& shown, int amp, const ControlSettings& controls) {
  // Checked before anything changes, so a map that cannot be drawn leaves the current view in
  // place. A block size that is not a number counts as 0 and is refused.
  if (shown.channel == ViewChannel::kMap) CheckMap(map_.figure, BlockSizeOrNone(controls));
  // A channel is one of the picture shown, A (B while the flip key is held).
  reference_.SetShown(shown.channel == ViewChannel::kAll ? shown.picture : ShownPicture::kA, amp);
  // The exchange stores the new channel and returns the old one, so going from kAll to kMap gives
  // true and repeating kMap gives false.
  const bool channel_changed = std::exchange(channel_, shown.channel) != shown.channel;
  // With no B and the same channel, the view would come out the same, so it is not drawn again.
  if (reference_.Loaded() || channel_changed) ShowReferenceChange(controls);
}

void Viewer::SetBlockCriterion(const BlockCriterion& criterion) {
  reference_.SetCriterion(criterion);
}

void Viewer::NextDifferingBlock(bool backwards, const ControlSettings& controls) {
  if (mouse_down) return;
  reference_.RequireLoaded();
  const int mb = StrToInt(controls.macroblock_text);
  if (mb < 1) {
    throw Error("the macroblock size must be a positive integer to find differing blocks");
  }
  const std::optional<std::int64_t> next = reference_.NextDiffering(bmp0, mb, backwards);
  // No block differs, so pan and probe stay; only the inspector is brought up to date after the
  // search.
  if (!next) {
    UpdateInspector(controls);
    return;
  }
  // One jump: the block's top-left pixel at view pixel (0, 0), at any zoom.
  const std::int64_t columns = BlockGrid::Of(bmp0, mb).columns;
  // Blocks are numbered row by row. With 10 columns and blocks of 16, block 23 is column 3 of row
  // 2, which gives dX = -48 and dY = -32.
  dX = static_cast<int>(-(*next % columns) * mb);
  dY = static_cast<int>(-(*next / columns) * mb);
  ImgDisp(controls);
  // A click on that pixel: the read-outs follow as for any press.
  Press(0, 0, controls);
}

// ---- The block map ----

void Viewer::CheckMap(int figure, int mb) const {
  if (mb < 1) throw Error("A block map needs a macroblock size of 1 or more.");
  if (MapFigures()[static_cast<std::size_t>(figure)].needs_reference && !reference_.Loaded()) {
    throw Error("A map of " + MapFigures()[static_cast<std::size_t>(figure)].name +
                " compares A with a reference picture (B): open or paste B first.");
  }
}

// Must be called whenever the pixels of A or B change, since MakeMap compares only the block size
// and the figure. The chosen figure and bounds are kept.
void Viewer::ForgetMap() {
  map_figures_.reset();
  map_levels_made_ = false;
}

// Caches in two stages: the figures depend on the pictures, block size and figure, the levels also
// on the bounds. Changing just a bound therefore remakes the levels from the kept figures.
void Viewer::MakeMap(int mb) {
  CheckMap(map_.figure, mb);
  if (!map_figures_ || map_figures_->grid.mb != mb || map_figures_->figure != map_.figure) {
    map_levels_made_ = false;
    // Emptied before the computation, so a throw in it leaves no figures of the previous kind
    // behind.
    map_figures_.reset();
    map_figures_ = ComputeBlockFigures(
        bmp0, reference_.Loaded() ? &reference_.Picture() : nullptr, mb, map_.figure);
  }
  if (!map_levels_made_) {
    map_levels_ = MapLevels(*map_figures_, map_.low, map_.high);
    map_levels_made_ = true;
    map_.range_text.clear();
    AppendFixed3(map_.range_text, map_.low.value_or(map_figures_->low));
    map_.range_text += " - ";
    AppendFixed3(map_.range_text, map_.high.value_or(map_figures_->high));
    // A render alone does not run UpdateInspector, so the range text is replaced in place here.
    for (InspectorText& text : inspector_texts_) {
      if (text.control == "Insp_MapRange") text.text = " " + map_.range_text;
    }
  }
}

void Viewer::SetMap(int figure, std::optional<double> low, std::optional<double> high,
                    const ControlSettings& controls) {
  // A bad index is a caller's mistake rather than a user's, hence logic_error instead of Error.
  if (figure < 0 || static_cast<std::size_t>(figure) >= MapFigures().size()) {
    throw std::logic_error("no map figure " + IntToStr(figure));
  }
  // False while B or a difference picture is shown, even if the channel is kMap, because only A is
  // drawn as a map.
  const bool shown = channel_ == ViewChannel::kMap && reference_.Shown() == ShownPicture::kA;
  if (shown) CheckMap(figure, BlockSizeOrNone(controls));
  // With one bound the figures' own, the other is checked against it once they are made.
  if (low && high && *low > *high) {
    throw Error("The map's low bound is above its high bound: give a low bound at or below the "
                "high one.");
  }
  // Kept so that the catch block can put back the figure, the bounds and the range text together.
  const MapState before = map_;
  map_.figure = figure;
  map_.low = low;
  map_.high = high;
  map_levels_made_ = false;
  // While no map is shown the settings are only stored; the figures are made when a render next
  // needs them.
  if (!shown) return;
  try {
    MakeMap(StrToInt(controls.macroblock_text));
    // Catches a single bound that crosses the figures' own: a low bound of 50 with no high one is
    // refused when the largest figure is 40.
    if (map_.low.value_or(map_figures_->low) > map_.high.value_or(map_figures_->high)) {
      throw Error("The map's low bound is above its high bound (" + map_.range_text +
                  "): give a low bound at or below the high one.");
    }
  } catch (...) {
    map_ = before;
    // The levels may have been made for the refused bounds. Figures of a refused figure need no
    // reset, as MakeMap sees that they differ from map_.figure.
    map_levels_made_ = false;
    throw;
  }
  ImgDisp(controls);
}

// ---- Files of frames ----

void Viewer::SetFrameSuffix(const std::string& suffix) {
  // The caption is name, frame suffix, then B's suffix. With 10, 6 and 4 characters, all 20 are
  // cut to 10 and both suffixes are added again in that order.
  caption.resize(caption.size() - caption_suffix_.size() - frame_suffix_.size());
  caption += suffix;
  caption += caption_suffix_;
  frame_suffix_ = suffix;
}

void Viewer::OpenFrames(FrameSource frames, const ControlSettings& controls,
                        const Screen& screen) {
  // The image and the name are taken before frames is moved from. If making the image throws, the
  // current picture is still untouched.
  Bitmap image = frames.Display(yuv_display_);
  const std::string name = ExtractFileName(frames.Path());
  jpeg_page_.SetSource("");
  frames_ = std::move(frames);
  own_planes_ = SamplePlanes();
  AdoptNewPicture(std::move(image), name, controls, screen);
}

void Viewer::AdoptReferenceFrames(FrameSource frames, const std::string& name,
                                  const ControlSettings& controls) {
  // AdoptReference clears reference_frames_, so the frames can be stored only after it returns.
  // Its own comparison saw a B without planes, which is why the planes are compared and the
  // inspector updated again.
  AdoptReference(frames.Display(yuv_display_), frames.Path(), name, controls);
  reference_frames_ = std::move(frames);
  CompareWholePlanes();
  UpdateInspector(controls);
}

// A's frames take precedence over its own planes. The pointer leads into one of those members, so
// it must not be kept across a change of picture.
const SamplePlanes* Viewer::APlanes() const {
  if (frames_) return &frames_->Planes();
  return own_planes_.Empty() ? nullptr : &own_planes_;
}

const SamplePlanes* Viewer::BPlanes() const {
  if (!reference_.Loaded()) return nullptr;
  if (reference_frames_) return &reference_frames_->Planes();
  return reference_own_planes_.Empty() ? nullptr : &reference_own_planes_;
}

// Non-null only when both pictures have planes of the same layout, which PlaneDifferences and the
// inspector's comparison rely on.
const SamplePlanes* Viewer::ComparablePlanes() const {
  const SamplePlanes* a = APlanes();
  const SamplePlanes* b = BPlanes();
  return a != nullptr && b != nullptr && a->SameLayout(*b) ? b : nullptr;
}

void Viewer::CompareWholePlanes() {
  whole_plane_differences_.clear();
  if (const SamplePlanes* b = ComparablePlanes()) {
    whole_plane_differences_ = PlaneDifferences(*APlanes(), *b);
  }
}

void Viewer::ShowFrame(std::int64_t n, const ControlSettings& controls) {
  if (!frames_ || mouse_down || n == frames_->Index()) return;
  // With 300 frames in A and 100 in B, frame 150 is refused here. Frame 400 is outside A as well,
  // so this message about B does not apply to it.
  if (reference_frames_ && n >= 0 && n < frames_->Count() && n >= reference_frames_->Count()) {
    throw Error("B (" + reference_.State().name + ") holds " +
                IntToStr(reference_frames_->Count()) + " frames, numbered from 0: frame " +
                IntToStr(n) + " is past its last, and the frame shown stays.");
  }
  // Both files are read before anything changes.
  SamplePlanes b_planes;
  if (reference_frames_) b_planes = reference_frames_->Fetch(n);
  SamplePlanes a_planes = frames_->Fetch(n);
  frames_->Take(n, std::move(a_planes));
  // Stays empty when B is a single picture; that B is kept and compared with the new frame of A.
  std::optional<Bitmap> b;
  if (reference_frames_) {
    reference_frames_->Take(n, std::move(b_planes));
    b = reference_frames_->Display(yuv_display_);
  }
  // Writes the new frame into bmp0 directly, bypassing AdoptPicture, so ShowNewPictures has to
  // drop the caches that AdoptPicture would have dropped.
  frames_->DisplayInto(yuv_display_, bmp0);
  ShowNewPictures(std::move(b), controls);
}

void Viewer::SetYuvDisplay(const YuvDisplay& display, const ControlSettings& controls) {
  if (display == yuv_display_) return;
  // Stored even when A has no frames, since OpenFrames and AdoptReferenceFrames use it for files
  // opened later.
  yuv_display_ = display;
  if (!frames_) return;
  std::optional<Bitmap> b;
  if (reference_frames_) b = reference_frames_->Display(yuv_display_);
  frames_->DisplayInto(yuv_display_, bmp0);
  ShowNewPictures(std::move(b), controls);
}

void Viewer::ShowNewPictures(std::optional<Bitmap> b, const ControlSettings& controls) {
  view24_.reset();
  ForgetMap();
  // B and its comparison have to match the new A before ImgDisp, which may draw B or a difference
  // picture.
  reference_.NewFrame(bmp0, std::move(b));
  CompareWholePlanes();
  SetFrameSuffix(frames_ ? frames_->CaptionSuffix() : "");
  ImgDisp(controls);
  // The probed pixel stays where it was but its values are new, so it is read again before the
  // inspector shows it.
  if (probe_) ReadProbe(*probe_, controls);
  UpdateInspector(controls);
}

}  // namespace corvale
