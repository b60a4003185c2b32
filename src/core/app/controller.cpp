#include "core/app/controller.hpp"

#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/base/error.hpp"
#include "core/codec/formats.hpp"
#include "core/app/ui_layout.hpp"
#include "core/base/path_names.hpp"

namespace corvale {

Controller::Controller(FrontEnd& front_end, std::string os_tag)
    : front_end_(front_end), viewer_(std::move(os_tag)) {}

void Controller::PresentAll() {
  viewer_.TakeChanges();
  front_end_.Present(viewer_.Snap(), Changes{true, false});
}

Outcome Controller::Execute(std::string_view action) {
  // Every action of the table and what runs it.
  using Handler = Outcome (*)(Controller&);
  static constexpr std::pair<std::string_view, Handler> kHandlers[] = {
      {"FileNew1", [](Controller& c) { return c.busy_ ? Outcome::kBusy : Outcome::kDone; }},
      {"FileOpen1", [](Controller& c) { return c.FileOpen1Execute(); }},
      {"FileSave1", [](Controller& c) { return c.FileSave1Execute(); }},
      {"FileSaveAs1", [](Controller& c) { return c.FileSave1Execute(); }},
      {"FileExit1", [](Controller& c) { return c.FileExit1Execute(); }},
      {"EditCut1", [](Controller& c) { return c.Edit(FrontEnd::TextEdit::kCut); }},
      {"EditCopy1", [](Controller& c) { return c.Edit(FrontEnd::TextEdit::kCopy); }},
      {"EditPaste1", [](Controller& c) { return c.Edit(FrontEnd::TextEdit::kPaste); }},
      {"HelpAbout1", [](Controller& c) { return c.HelpAbout1Execute(); }},
      {"Clipin", [](Controller& c) { return c.ClipinExecute(); }},
      {"Clipout", [](Controller& c) { return c.ClipoutExecute(); }},
      {"ImgInc", [](Controller& c) { return c.ImgIncExecute(); }},
      {"ImgDec", [](Controller& c) { return c.ImgDecExecute(); }},
      {"Fit", [](Controller& c) { return c.FitExecute(); }},
  };
  static_assert(std::size(kHandlers) == std::size(ui::kActions));
  for (const auto& [name, handler] : kHandlers) {
    if (name == action) return handler(*this);
  }
  // Only the table's names reach here: another name is a fault of the front end.
  throw std::logic_error("no action " + std::string(action));
}

Outcome Controller::Edit(FrontEnd::TextEdit edit) {
  if (busy_) return Outcome::kBusy;
  front_end_.EditText(edit);
  return Outcome::kDone;
}

Outcome Controller::Run(const std::function<void()>& steps) {
  std::optional<std::string> failure;
  bool cancelled = false;
  try {
    steps();
  } catch (const Cancelled&) {
    // Long work the user cancelled: it changed nothing, and there is nothing to report.
    cancelled = true;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The controls show the state also after a failure: the steps before it stay done.
  try {
    front_end_.Present(viewer_.Snap(), viewer_.TakeChanges());
  } catch (const std::exception& e) {
    if (!failure) failure = e.what();
  }
  if (!failure) return cancelled ? Outcome::kCancelled : Outcome::kDone;
  front_end_.ShowError(*failure);
  return Outcome::kFailed;
}

void Controller::RunBusy(Progress& progress, const std::function<void()>& work) {
  busy_ = true;
  struct NotBusy {
    bool& flag;
    ~NotBusy() { flag = false; }
  } not_busy{busy_};
  front_end_.RunBusy(progress, work);
}

Bitmap Controller::DecodeBusy(const std::string& path, FormatCode code) {
  Bitmap image;
  Progress progress;
  // Once the user has cancelled, the command ends quietly however the decoding ended: a
  // failure after the cancel is not reported, and an image decoded anyway is dropped.
  try {
    RunBusy(progress, [&] { image = Viewer::CnvToBmp(path, code, &progress); });
  } catch (const std::exception&) {
    if (progress.Cancelled()) throw Cancelled();
    throw;
  }
  if (progress.Cancelled()) throw Cancelled();
  return image;
}

Screen Controller::CurrentScreen() { return {front_end_.ScreenSize(), front_end_.ScreenScale()}; }

Outcome Controller::FileOpen1Execute() {
  if (busy_) return Outcome::kBusy;
  const std::optional<std::string> path = front_end_.ChooseOpenFile();
  if (!path) return Outcome::kCancelled;
  return OpenFile(*path);
}

Outcome Controller::OpenDecoding(const std::string& path,
                                 const std::function<void(Bitmap)>& adopt) {
  if (busy_) return Outcome::kBusy;
  const FormatCode code = OpenFormatCode(path);
  if (code == FormatCode::kNone) {
    front_end_.Confirm(ui::kOpenExtensionMessage);
    return Outcome::kRefused;
  }
  // The file is decoded before anything changes, so a file that cannot be read changes nothing.
  return Run([&] { adopt(DecodeBusy(path, code)); });
}

Outcome Controller::OpenFile(const std::string& path) {
  return OpenDecoding(path, [&](Bitmap image) {
    viewer_.OpenDecoded(std::move(image), path, front_end_.Controls(), CurrentScreen());
  });
}

Outcome Controller::FileSave1Execute() {
  if (busy_) return Outcome::kBusy;
  const std::optional<std::string> path = front_end_.ChooseSaveFile();
  if (!path) return Outcome::kCancelled;
  return SaveFile(*path);
}

Outcome Controller::SaveFile(const std::string& path) {
  if (busy_) return Outcome::kBusy;
  bool unsupported = false;
  const Outcome outcome = Run([&] {
    // The picture is taken before the extension is looked at: a view that was never rendered
    // fails first.
    const Bitmap& source = viewer_.SaveSource(front_end_.Controls());
    const FormatCode code = SaveFormatCode(path);
    if (code == FormatCode::kNone) {
      unsupported = true;
      return;
    }
    // A cancel leaves any earlier file untouched; once the new file is in place the save is
    // done, however late a cancel comes.
    Progress progress;
    RunBusy(progress, [&] { EncodeFile(path, code, source, &progress); });
  });
  if (!unsupported) return outcome;
  front_end_.Confirm(ui::kSaveExtensionMessage);
  return Outcome::kRefused;
}

Outcome Controller::FileExit1Execute() {
  if (busy_) return Outcome::kBusy;
  viewer_.Exit();
  front_end_.Close();
  return Outcome::kDone;
}

Outcome Controller::HelpAbout1Execute() {
  if (busy_) return Outcome::kBusy;
  front_end_.ShowAbout(ui::MakeAboutTexts(viewer_.Snap().OS));
  return Outcome::kDone;
}

Outcome Controller::ClipinExecute() {
  if (busy_) return Outcome::kBusy;
  return Run([&] {
    Bitmap picture = front_end_.ClipboardGet();
    viewer_.Paste(std::move(picture), front_end_.Controls(), CurrentScreen());
  });
}

Outcome Controller::ClipoutExecute() {
  if (busy_) return Outcome::kBusy;
  return Run([&] { front_end_.ClipboardPut(viewer_.CopySource(front_end_.Controls())); });
}

Outcome Controller::ImgIncExecute() {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.ImgInc(front_end_.Controls(), CurrentScreen()); });
}

Outcome Controller::ImgDecExecute() {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.ImgDec(front_end_.Controls(), CurrentScreen()); });
}

Outcome Controller::FitExecute() {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.Fit(front_end_.Controls(), CurrentScreen()); });
}

Outcome Controller::SetZoom(int ratio) {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.SetZoom(ratio, front_end_.Controls(), CurrentScreen()); });
}

Outcome Controller::Image1MouseDown(int x, int y) {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.MouseDown(x, y, front_end_.Controls()); });
}

Outcome Controller::Image1MouseUp(int x, int y) {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.MouseUp(x, y, front_end_.Controls()); });
}

namespace {

// What decides that a block differs, as the inspector's choices and threshold say.
BlockCriterion CriterionOf(const ControlSettings& controls) {
  // The items of the criterion's choice, in their order.
  constexpr CompareFigure kFigures[] = {CompareFigure::kNdiff, CompareFigure::kSad,
                                        CompareFigure::kMse, CompareFigure::kPsnr,
                                        CompareFigure::kMaxdiff};
  const auto figure = static_cast<std::size_t>(controls.criterion_choice);
  if (figure >= std::size(kFigures) || controls.criterion_channel < 0 ||
      controls.criterion_channel >= kCompareChannels) {
    throw std::logic_error("no such item of the criterion's choices");
  }
  BlockCriterion criterion;
  criterion.figure = kFigures[figure];
  criterion.channel = controls.criterion_channel;
  // A plain decimal number, read the same whatever the locale.
  const std::string& text = controls.threshold_text;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, criterion.threshold);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(criterion.threshold)) {
    throw Error("'" + text + "' is not a valid threshold: give a decimal number such as 0 or 30.5");
  }
  return criterion;
}

}  // namespace

Outcome Controller::ToggleInspector() { return SetInspectorOpen(!viewer_.InspectorOpen()); }

Outcome Controller::SetInspectorOpen(bool open) {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.SetInspectorOpen(open, front_end_.Controls()); });
}

Outcome Controller::ExecuteInspector(std::string_view action) {
  static constexpr std::pair<std::string_view, ProbeMove> kMoves[] = {
      {"ProbeLeft", ProbeMove::kLeft},
      {"ProbeRight", ProbeMove::kRight},
      {"ProbeUp", ProbeMove::kUp},
      {"ProbeDown", ProbeMove::kDown},
      {"ProbeBlockLeft", ProbeMove::kBlockLeft},
      {"ProbeBlockRight", ProbeMove::kBlockRight},
      {"ProbeBlockUp", ProbeMove::kBlockUp},
      {"ProbeBlockDown", ProbeMove::kBlockDown},
  };
  if (action == "ToggleInspector") return ToggleInspector();
  if (busy_) return Outcome::kBusy;
  for (const auto& entry : kMoves) {
    const ProbeMove move = entry.second;
    if (entry.first == action) return Run([&] { viewer_.Probe(move, front_end_.Controls()); });
  }
  if (action == "ProbeHome") return Run([&] { viewer_.ProbeHome(front_end_.Controls()); });
  if (action == "CopyReadout") {
    return Run([&] { front_end_.ClipboardPutText(viewer_.ReadoutLine()); });
  }
  if (action == "CopyBlock") {
    return Run([&] { front_end_.ClipboardPutText(viewer_.BlockMatrix(front_end_.Controls())); });
  }
  if (action == "ToggleValues") return SetValuesShown(!viewer_.ValuesShown());
  if (action == "OpenReference") return OpenReferenceExecute();
  if (action == "PasteReference") return PasteReference();
  if (action == "ClearReference") return ClearReference();
  if (action == "SetShown") {
    const ControlSettings controls = front_end_.Controls();
    constexpr ShownPicture kShown[] = {ShownPicture::kA, ShownPicture::kB, ShownPicture::kDiff,
                                       ShownPicture::kSigned};
    const auto shown = static_cast<std::size_t>(controls.shown_choice);
    const auto amp = static_cast<std::size_t>(controls.amp_choice);
    if (shown >= std::size(kShown) || amp >= kAmplifications.size()) {
      throw std::logic_error("no such item of the shown picture's choices");
    }
    return SetShownPicture(kShown[shown], kAmplifications[amp]);
  }
  if (action == "NextDiff" || action == "PrevDiff") {
    return Run([&] {
      const ControlSettings controls = front_end_.Controls();
      viewer_.SetBlockCriterion(CriterionOf(controls));
      viewer_.NextDifferingBlock(action == "PrevDiff", controls);
    });
  }
  if (action == "FlipToB" || action == "FlipBack") {
    return Run([&] { viewer_.Flip(action == "FlipToB", front_end_.Controls()); });
  }
  throw std::logic_error("no inspector action " + std::string(action));
}

Outcome Controller::SetValuesShown(bool shown) {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.SetValuesShown(shown, front_end_.Controls()); });
}

Outcome Controller::Image1MouseWheel(int x, int y, int notches) {
  if (busy_) return Outcome::kBusy;
  if (notches == 0) return Outcome::kDone;
  return Run([&] { viewer_.MouseWheel(x, y, notches, front_end_.Controls(), CurrentScreen()); });
}

// ---- The reference picture (B) ----

Outcome Controller::OpenReferenceExecute() {
  if (busy_) return Outcome::kBusy;
  const std::optional<std::string> path = front_end_.ChooseOpenFile();
  if (!path) return Outcome::kCancelled;
  return OpenReference(*path);
}

Outcome Controller::OpenReference(const std::string& path) {
  return OpenDecoding(path, [&](Bitmap image) {
    viewer_.AdoptReference(std::move(image), path, ExtractFileName(path), front_end_.Controls());
  });
}

Outcome Controller::PasteReference() {
  if (busy_) return Outcome::kBusy;
  return Run([&] {
    Bitmap picture = front_end_.ClipboardGet();
    viewer_.AdoptReference(std::move(picture), "", std::string(ui::kClipboardSource),
                           front_end_.Controls());
  });
}

Outcome Controller::AdoptReference(Bitmap picture, const std::string& name) {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.AdoptReference(std::move(picture), "", name, front_end_.Controls()); });
}

Outcome Controller::ClearReference() {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.ClearReference(front_end_.Controls()); });
}

Outcome Controller::SetShownPicture(ShownPicture shown, int amp) {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.SetShownPicture(shown, amp, front_end_.Controls()); });
}

Outcome Controller::SetBlockCriterion(const BlockCriterion& criterion) {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.SetBlockCriterion(criterion); });
}

Outcome Controller::NextDifferingBlock(bool backwards) {
  if (busy_) return Outcome::kBusy;
  return Run([&] { viewer_.NextDifferingBlock(backwards, front_end_.Controls()); });
}

}  // namespace corvale
