/*
 * Carries out the viewer's commands on one picture: bmp0 holds the source, ratio, dX and dY say
 * which part shows, and ImgDisp renders that into rendered. Open, Paste and the zoom commands
 * settle the zoom first, then the sizes, then render, because each step reads what the one before
 * it wrote.
 */
#include "core/viewer.hpp"

#include <utility>

#include "core/error.hpp"
#include "core/rtl.hpp"

namespace corvale {

Viewer::Viewer(std::string os_tag) : OS(std::move(os_tag)) { SetCaptionFor(""); }

void Viewer::SetCaptionFor(const std::string& source_name) {
  caption = "Corvale(" + OS + ") " + source_name + " 【ドラッグで移動】";
}

Bitmap Viewer::CnvToBmp(const std::string& path, FormatCode code) { return DecodeFile(path, code); }

void Viewer::SizeViewAndWindow(Size screen) {
  // The qualifier is needed because the member of the same name hides the free function.
  const ViewAndWindowSize sizes =
      corvale::SizeViewAndWindow({bmp0.Width(), bmp0.Height()}, ratio, screen, WMIN);
  view_size = sizes.view;
  window_size = sizes.window;
  ++sizing_serial;
}

// ratio must be set before the call, since the sizes and the zoom text are formed from it. picture
// stays kImage until ImgDisp has rendered.
void Viewer::AdoptPicture(Bitmap image, Size screen) {
  bmp0 = std::move(image);
  picture = ViewPicture::kImage;
  ++picture_serial;
  SizeViewAndWindow(screen);
  zoom_text = ZoomText(ratio);
}

void Viewer::ResetReadouts() {
  width_text = " W:" + IntToStr(bmp0.Width());
  height_text = " H:" + IntToStr(bmp0.Height());
  readouts = Readouts{};
}

void Viewer::ImgDisp(const ControlSettings& controls) {
  // Parsed before anything changes, so an exception here would leave rendered, picture and
  // picture_serial alone.
  const int mb = StrToInt(controls.macroblock_text);
  const GridSettings grid{controls.grid, mb};
  // The view bitmap of the previous render is reused when the size is the same: every pixel
  // is written again.
  if (rendered.Width() != view_size.width || rendered.Height() != view_size.height) {
    rendered = Bitmap();
    rendered = Bitmap(view_size.width, view_size.height, Bitmap::Init::kNone);
  }
  RenderView(bmp0, Transform(), grid, rendered);
  picture = ViewPicture::kRendered;
  // rendered is the same object from one render to the next, so the count is what tells that its
  // pixels changed.
  ++picture_serial;
}

const Bitmap& Viewer::PictureBitmap() const {
  static const Bitmap kEmpty;
  switch (picture) {
    case ViewPicture::kImage:
      return bmp0;
    case ViewPicture::kRendered:
      return rendered;
    case ViewPicture::kNone:
      break;
  }
  return kEmpty;
}

CommandStatus Viewer::FileOpen(const std::string& path, const ControlSettings& controls,
                               Size screen) {
  const FormatCode code = OpenFormatCode(path);
  if (code == FormatCode::kNone) return CommandStatus::kUnsupportedExtension;
  Bitmap image = CnvToBmp(path, code);
  dX = 0;
  dY = 0;
  ratio = 100;
  AdoptPicture(std::move(image), screen);
  SetCaptionFor(ExtractFileName(path));
  ResetReadouts();
  ImgDisp(controls);
  return CommandStatus::kDone;
}

void Viewer::Paste(Bitmap picture_in, const ControlSettings& controls, Size screen) {
  dX = 0;
  dY = 0;
  ratio = 100;
  AdoptPicture(std::move(picture_in), screen);
  caption = "Corvale(" + OS + ") Clipboard 【ドラッグで移動】";
  ResetReadouts();
  ImgDisp(controls);
}

// The offsets count source pixels, so with dX and dY untouched the view's top-left pixel stays on
// the same source pixel at the new zoom.
void Viewer::ImgInc(const ControlSettings& controls, Size screen) {
  ratio = ZoomInRatio(ratio);
  SizeViewAndWindow(screen);
  zoom_text = ZoomText(ratio);
  ImgDisp(controls);
}

void Viewer::ImgDec(const ControlSettings& controls, Size screen) {
  ratio = ZoomOutRatio(ratio);
  SizeViewAndWindow(screen);
  zoom_text = ZoomText(ratio);
  ImgDisp(controls);
}

void Viewer::Fit(const ControlSettings& controls, Size screen) {
  dX = 0;
  dY = 0;
  ratio = 100;
  SizeViewAndWindow(screen);
  zoom_text = ZoomText(ratio);
  ImgDisp(controls);
}

void Viewer::MouseDown(int x, int y, const ControlSettings& controls) {
  // The press is recorded before the edit text is parsed, so a drag can go on even if the parse
  // throws.
  sX = x;
  sY = y;
  mouse_down = true;
  const int mb = StrToInt(controls.macroblock_text);
  readouts = PressReadouts(bmp0, Transform(), sX, sY, mb, controls.hex);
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

CommandStatus Viewer::Save(const std::string& path, const ControlSettings& controls) const {
  // This test comes before the extension is looked at, so with no picture a view save throws
  // whatever the path.
  if (controls.save_view && picture == ViewPicture::kNone) {
    throw Error("Cannot assign a TPicture to a TBitmap");
  }
  const Bitmap& chosen = controls.save_view ? PictureBitmap() : bmp0;
  const FormatCode code = SaveFormatCode(path);
  if (code == FormatCode::kNone) return CommandStatus::kUnsupportedExtension;
  EncodeFile(path, code, chosen);
  return CommandStatus::kDone;
}

// With no picture on display a view copy gets the empty bitmap, where Save throws.
const Bitmap& Viewer::CopySource(const ControlSettings& controls) const {
  return controls.save_view ? PictureBitmap() : bmp0;
}

// Only the source goes; rendered and picture keep what they had.
void Viewer::Exit() { bmp0 = Bitmap(); }

}  // namespace corvale
