#include "core/app/viewer.hpp"

#include <algorithm>
#include <utility>

#include "core/base/error.hpp"
#include "core/image/pixels.hpp"
#include "core/base/int_text.hpp"
#include "core/base/path_names.hpp"
#include "core/app/ui_layout.hpp"

namespace corvale {

Viewer::Viewer(std::string os_tag) : OS(std::move(os_tag)), caption(ui::Caption(OS, "")) {}

Bitmap Viewer::CnvToBmp(const std::string& path, FormatCode code, Progress* progress) {
  DecodeLimits limits;
  limits.progress = progress;
  return DecodeFile(path, code, limits);
}

void Viewer::SizeViewAndWindow(const Screen& screen) {
  const ViewAndWindowSize sizes = corvale::SizeViewAndWindow({bmp0.Width(), bmp0.Height()}, ratio,
                                                             screen.size, WMIN, screen.scale);
  view_size = sizes.view;
  window_size = sizes.window;
  changes_.window = true;
}

void Viewer::AdoptPicture(Bitmap image, const Screen& screen) {
  bmp0 = std::move(image);
  picture = ViewPicture::kImage;
  view24_.reset();
  SizeViewAndWindow(screen);
  changes_.picture = true;
  zoom_text = ZoomText(ratio);
}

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
    throw;
  }
}

void Viewer::ResetReadouts() {
  width_text = " W:" + IntToStr(bmp0.Width());
  height_text = " H:" + IntToStr(bmp0.Height());
  readouts = Readouts{};
}

void Viewer::ImgDisp(const ControlSettings& controls) {
  const int mb = StrToInt(controls.macroblock_text);
  const GridSettings grid{controls.grid, mb};
  // The view's buffer is reused while it is large enough: every pixel is written again.
  painted_.Resize(view_size.width, view_size.height);
  RenderShown(grid, {values_shown_, controls.hex});
  picture = ViewPicture::kRendered;
  view24_.reset();
  changes_.picture = true;
}

const Bitmap& Viewer::PictureBitmap() const {
  static const Bitmap kEmpty;
  switch (picture) {
    case ViewPicture::kImage:
      return bmp0;
    case ViewPicture::kRendered:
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
                         const Screen& screen) {
  AdoptNewPicture(std::move(image), ExtractFileName(path), controls, screen);
}

void Viewer::Paste(Bitmap picture_in, const ControlSettings& controls, const Screen& screen) {
  AdoptNewPicture(std::move(picture_in), ui::kClipboardSource, controls, screen);
}

void Viewer::AdoptNewPicture(Bitmap image, std::string_view source_name,
                             const ControlSettings& controls, const Screen& screen) {
  reference_dropped_ = reference_.loaded;
  flipped_from_.reset();
  DropReference();
  dX = 0;
  dY = 0;
  ratio = 100;
  AdoptPicture(std::move(image), screen);
  caption = ui::Caption(OS, source_name);
  ResetReadouts();
  ResetProbe();
  UpdateInspector(controls);
  RenderAdopted(controls);
}

void Viewer::ImgInc(const ControlSettings& controls, const Screen& screen) {
  SetZoom(ZoomInRatio(ratio), controls, screen);
}

void Viewer::ImgDec(const ControlSettings& controls, const Screen& screen) {
  SetZoom(ZoomOutRatio(ratio), controls, screen);
}

void Viewer::SetZoom(int new_ratio, const ControlSettings& controls, const Screen& screen) {
  ratio = new_ratio;
  SizeViewAndWindow(screen);
  zoom_text = ZoomText(ratio);
  ImgDisp(controls);
}

void Viewer::Fit(const ControlSettings& controls, const Screen& screen) {
  dX = 0;
  dY = 0;
  ratio = 100;
  SizeViewAndWindow(screen);
  zoom_text = ZoomText(ratio);
  ImgDisp(controls);
}

void Viewer::MouseDown(int x, int y, const ControlSettings& controls) {
  sX = x;
  sY = y;
  mouse_down = true;
  const int mb = StrToInt(controls.macroblock_text);
  readouts = PressReadouts(ReadoutPicture(), Transform(), sX, sY, mb, controls.hex);
  probe_ = SourcePoint{ViewToSourceX(sX, Transform()), ViewToSourceY(sY, Transform())};
  pressed_ = probe_;
  ComparePress(*probe_, mb);
  UpdateInspector(controls);
}

void Viewer::MouseUp(int x, int y, const ControlSettings& controls) {
  if (mouse_down) {
    const PanOffsets pan = DragPan(Transform(), sX, sY, x, y);
    dX = pan.dX;
    dY = pan.dY;
    ImgDisp(controls);
  }
  mouse_down = false;
}

const Bitmap& Viewer::SaveSource(const ControlSettings& controls) const {
  if (controls.save_view && picture == ViewPicture::kNone) {
    throw Error(std::string(ui::kNoViewMessage));
  }
  return controls.save_view ? PictureBitmap() : bmp0;
}

const Bitmap& Viewer::CopySource(const ControlSettings& controls) const {
  return controls.save_view ? PictureBitmap() : bmp0;
}

void Viewer::Exit() {
  DropReference();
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
  if (!inspector_open_) return;
  probe_block_.reset();
  inspector_readouts_ = Readouts{};
  if (probe_) {
    // A macroblock size that is not a number shows no block, as a size below 1 does.
    const int mb = BlockSizeOrNone(controls);
    inspector_readouts_ = SourceReadouts(bmp0, probe_->x, probe_->y, mb, controls.hex);
    probe_block_ = BlockStatsAt(bmp0, mb, probe_->x, probe_->y);
  }
  inspector_texts_ =
      MakeInspectorTexts(bmp0, probe_, inspector_readouts_, probe_block_, controls.hex);
  AppendReferenceTexts(inspector_texts_, reference_, reference_dropped_, controls.hex);
}

void Viewer::SetInspectorOpen(bool open, const ControlSettings& controls) {
  inspector_open_ = open;
  UpdateInspector(controls);
}

void Viewer::ProbeAt(SourcePoint p, const ControlSettings& controls) {
  // The read-outs of a press on that pixel, which fail as a press does for a macroblock size
  // that is not a number.
  const int mb = StrToInt(controls.macroblock_text);
  readouts = SourceReadouts(ReadoutPicture(), p.x, p.y, mb, controls.hex);
  probe_ = p;
  ComparePress(p, mb);
  const bool inside = p.x >= 0 && p.y >= 0 && p.x < bmp0.Width() && p.y < bmp0.Height();
  if (inside) {
    const PanOffsets pan = PanToShow(Transform(), view_size, p);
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
  const SourcePoint from =
      probe_.value_or(SourcePoint{ViewToSourceX(0, Transform()), ViewToSourceY(0, Transform())});
  ProbeAt(MoveProbe(from, move, mb, {bmp0.Width(), bmp0.Height()}), controls);
}

void Viewer::ProbeHome(const ControlSettings& controls) {
  if (bmp0.Empty() || mouse_down || !pressed_) return;
  ProbeAt(*pressed_, controls);
}

std::string Viewer::ReadoutLine() const {
  if (!probe_) throw Error(std::string(ui::kNothingProbedMessage));
  return ReadoutLineText(inspector_readouts_, probe_block_);
}

std::string Viewer::BlockMatrix(const ControlSettings& controls) const {
  if (!probe_block_) throw Error(std::string(ui::kNoBlockProbedMessage));
  return BlockMatrixText(bmp0, *probe_block_, controls.matrix_channel, controls.hex);
}

Snapshot Viewer::Snap() const {
  return Snapshot{caption,     zoom_text, width_text, height_text, readouts,  view_size,
                  window_size, picture,   painted_,   OS,          bmp0,      ratio,
                  dX,          dY,        sX,         sY,          mouse_down,
                  inspector_open_, inspector_texts_, values_shown_, reference_, ref_};
}

Changes Viewer::TakeChanges() { return std::exchange(changes_, Changes{}); }

void Viewer::SetValuesShown(bool shown, const ControlSettings& controls) {
  values_shown_ = shown;
  ImgDisp(controls);
}

void Viewer::MouseWheel(int x, int y, int notches, const ControlSettings& controls,
                        const Screen& screen) {
  // The ladder has 89 rungs: more notches than that end where these do.
  notches = std::clamp(notches, -100, 100);
  for (int i = 0; i < notches; ++i) WheelStep(x, y, ZoomInRatio(ratio), screen);
  for (int i = 0; i > notches; --i) WheelStep(x, y, ZoomOutRatio(ratio), screen);
  zoom_text = ZoomText(ratio);
  ImgDisp(controls);
}

void Viewer::WheelStep(int x, int y, int new_ratio, const Screen& screen) {
  const ViewTransform before = Transform();
  ratio = new_ratio;
  SizeViewAndWindow(screen);
  if (mouse_down) return;
  const ViewTransform after = ZoomKeepingPoint(before, ratio, x, y, view_size);
  dX = after.dX;
  dY = after.dY;
}

// ---- The reference picture (B) ----

namespace {

std::string SizeText(const Bitmap& b) {
  return IntToStr(b.Width()) + "x" + IntToStr(b.Height());
}

// What the caption says after A's caption while B or a difference picture is shown.
std::string CaptionSuffix(const ReferenceState& r) {
  switch (r.shown) {
    case ShownPicture::kA:
      break;
    case ShownPicture::kB:
      return " [B: " + r.name + "]";
    case ShownPicture::kDiff:
      return " [|A-B| x" + IntToStr(r.amp) + "]";
    case ShownPicture::kSigned:
      return " [128+(A-B) x" + IntToStr(r.amp) + "]";
  }
  return "";
}

constexpr const char* kNoReference = "there is no reference picture: open or paste one first";

}  // namespace

void Viewer::SetCaptionSuffix(const std::string& suffix) {
  caption.resize(caption.size() - caption_suffix_.size());
  caption += suffix;
  caption_suffix_ = suffix;
}

void Viewer::DropReference() {
  ref_ = Bitmap();
  // The criterion is the inspector's setting and outlives any one B.
  const BlockCriterion criterion = reference_.criterion;
  reference_ = ReferenceState{};
  reference_.criterion = criterion;
  differing_.reset();
  SetCaptionSuffix("");
}

void Viewer::RenderShown(const GridSettings& grid, const ValueSettings& values) {
  switch (reference_.loaded ? reference_.shown : ShownPicture::kA) {
    case ShownPicture::kA:
      RenderView(bmp0, Transform(), grid, painted_, values);
      return;
    case ShownPicture::kB:
      RenderView(ref_, Transform(), grid, painted_, values);
      return;
    case ShownPicture::kDiff:
    case ShownPicture::kSigned:
      RenderDiffView(bmp0, ref_, Transform(), grid, {reference_.shown, reference_.amp}, painted_,
                     values);
      return;
  }
}

const Bitmap& Viewer::ReadoutPicture() const {
  return reference_.loaded && reference_.shown == ShownPicture::kB ? ref_ : bmp0;
}

void Viewer::ComparePress(SourcePoint p, int mb) {
  if (!reference_.loaded) return;
  const std::int64_t sx = p.x;
  const std::int64_t sy = p.y;
  reference_.pressed_pixel = ComparePixel(bmp0, ref_, sx, sy);
  reference_.pressed_block = CompareBlockAt(bmp0, ref_, mb, sx, sy);
  reference_.pressed.reset();
  if (reference_.pressed_pixel) reference_.pressed = std::array<std::int64_t, 2>{sx, sy};
}

void Viewer::AdoptReference(Bitmap reference, const std::string& path, const std::string& name,
                            const ControlSettings& controls) {
  const std::string source = path.empty() ? name : path;
  if (bmp0.Empty()) throw Error(source + ": there is no picture to compare it with");
  if (reference.Width() != bmp0.Width() || reference.Height() != bmp0.Height()) {
    throw Error(source + ": the reference picture is " + SizeText(reference) +
                ", the picture is " + SizeText(bmp0) + "; they must be the same size");
  }
  // The figures come first: nothing changes unless they are made.
  const CompareFigures whole = ComparePictures(bmp0, reference);
  const bool rerender = reference_.loaded && reference_.shown != ShownPicture::kA;
  DropReference();
  ref_ = std::move(reference);
  reference_.loaded = true;
  reference_.name = name;
  reference_.size = {ref_.Width(), ref_.Height()};
  reference_.whole = whole;
  reference_dropped_ = false;
  flipped_from_.reset();
  if (rerender) ImgDisp(controls);
  // The probed pixel and its block in both pictures, for the inspector.
  if (probe_) ComparePress(*probe_, BlockSizeOrNone(controls));
  UpdateInspector(controls);
}

void Viewer::ClearReference(const ControlSettings& controls) {
  if (!reference_.loaded) return;
  const bool rerender = reference_.shown != ShownPicture::kA;
  DropReference();
  reference_dropped_ = false;
  flipped_from_.reset();
  if (rerender) ImgDisp(controls);
  UpdateInspector(controls);
}

void Viewer::Flip(bool down, const ControlSettings& controls) {
  if (!reference_.loaded) return;
  if (down && !flipped_from_) {
    flipped_from_ = reference_.shown;
    if (reference_.shown != ShownPicture::kB) SetShownPicture(ShownPicture::kB, reference_.amp, controls);
  } else if (!down && flipped_from_) {
    const ShownPicture before = *flipped_from_;
    flipped_from_.reset();
    if (before != reference_.shown) SetShownPicture(before, reference_.amp, controls);
  }
}

void Viewer::SetShownPicture(ShownPicture shown, int amp, const ControlSettings& controls) {
  if (!IsAmplification(amp)) {
    throw Error("the amplification must be 1, 2, 4, 8, 16, 32 or 64, not " + IntToStr(amp));
  }
  if (shown != ShownPicture::kA && !reference_.loaded) throw Error(kNoReference);
  if (!reference_.loaded) return;
  reference_.shown = shown;
  reference_.amp = amp;
  SetCaptionSuffix(CaptionSuffix(reference_));
  ImgDisp(controls);
}

void Viewer::SetBlockCriterion(const BlockCriterion& criterion) {
  reference_.criterion = criterion;
  differing_.reset();
}

void Viewer::NextDifferingBlock(bool backwards, const ControlSettings& controls) {
  if (!reference_.loaded) throw Error(kNoReference);
  const int mb = StrToInt(controls.macroblock_text);
  if (mb < 1) {
    throw Error("the macroblock size must be a positive integer to find differing blocks");
  }
  if (!differing_ || differing_->mb != mb) {
    differing_ = FindDifferingBlocks(bmp0, ref_, mb, reference_.criterion);
  }
  const std::int64_t columns = (std::int64_t{mb} + bmp0.Width() - 1) / mb;
  std::optional<std::int64_t> from;
  if (reference_.pressed) {
    const auto [px, py] = *reference_.pressed;
    from = MacroblockAt(px, py, mb, bmp0.Width()).number;
  }
  const std::optional<std::int64_t> next =
      corvale::NextDifferingBlock(*differing_, from, backwards);
  reference_.step_total = differing_->count;
  if (!next) {
    reference_.step_n = 0;
    UpdateInspector(controls);
    return;
  }
  reference_.step_n = DifferingBlockRank(*differing_, *next);
  // One jump: the block's top-left pixel at view pixel (0, 0), at any zoom.
  dX = static_cast<int>(-(*next % columns) * mb);
  dY = static_cast<int>(-(*next / columns) * mb);
  ImgDisp(controls);
  // A press and release on that pixel: the read-outs follow as for a click.
  sX = 0;
  sY = 0;
  mouse_down = false;
  readouts = PressReadouts(ReadoutPicture(), Transform(), sX, sY, mb, controls.hex);
  probe_ = SourcePoint{ViewToSourceX(sX, Transform()), ViewToSourceY(sY, Transform())};
  pressed_ = probe_;
  ComparePress(*probe_, mb);
  UpdateInspector(controls);
}

}  // namespace corvale
