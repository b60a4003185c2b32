/*
 * Turns a front end's command names, mouse events and file paths into calls on the viewer and
 * hands the viewer's state back to be shown. A named command is looked up in a table, passes a
 * gate that refuses it while long work is running, and then runs its body. Most bodies give their
 * steps to a wrapper that turns exceptions into an outcome and an error box, and presents the
 * state whether the steps succeeded or not. Choices and typed texts are read from the front end
 * when a command runs and are checked before the viewer is given them. Decoding and encoding run
 * in a busy section, whose flag is what the gate tests.
 */
#include "core/app/controller.hpp"

#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/base/error.hpp"
#include "core/codec/formats.hpp"
#include "core/app/choices.hpp"
#include "core/app/ui_layout.hpp"
#include "core/base/int_text.hpp"
#include "core/base/text.hpp"
#include "core/base/path_names.hpp"
#include "core/jpeg/jpeg_reference.hpp"

namespace corvale {

Controller::Controller(FrontEnd& front_end, std::string os_tag)
    : front_end_(front_end), viewer_(std::move(os_tag)) {}

// Shows the whole state instead of a difference. The changes the viewer has collected are taken
// and dropped, because a record with the picture flag set is presented in their place.
void Controller::PresentAll() {
  viewer_.TakeChanges();
  Changes everything;
  everything.picture = true;
  front_end_.Present(viewer_.Snap(), everything);
}

// A command: its name and its body.
struct Controller::Command {
  // Compared as a whole and with its case, so the front end has to use the exact spelling of the
  // table.
  std::string_view name;
  // A plain function pointer, so the table's lambdas cannot capture anything: the controller comes
  // in as the argument, and a lambda captures it only for the steps it passes to Run.
  Outcome (*run)(Controller& c);
};

// Searches the table from the top and returns a pointer into it, or null for an unknown name. The
// table is static, so the pointer stays valid after the return.
const Controller::Command* Controller::FindCommand(std::string_view name) {
  using enum ProbeMove;
  // Bodies that go through Run present the state and report failures themselves. The few that do
  // not, such as FileNew1, the text edits, About and Exit, leave the presentation as it is. Save
  // and Save As share one body, which asks for a file name each time.
  static constexpr Command kCommands[] = {
      // The main window.
      {"FileNew1", [](Controller&) { return Outcome::kDone; }},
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
      {"ImgInc",
       [](Controller& c) {
         // The controls and the screen are read inside the steps, so an exception from the front
         // end is also caught by Run and becomes a reported failure.
         return c.Run([&] { c.viewer_.ImgInc(c.front_end_.Controls(), c.CurrentScreen()); });
       }},
      {"ImgDec",
       [](Controller& c) {
         return c.Run([&] { c.viewer_.ImgDec(c.front_end_.Controls(), c.CurrentScreen()); });
       }},
      {"Fit",
       [](Controller& c) {
         return c.Run([&] { c.viewer_.Fit(c.front_end_.Controls(), c.CurrentScreen()); });
       }},
      // The inspector: opening and closing it, the probe, the text out.
      {"ToggleInspector",
       [](Controller& c) { return c.SetInspectorOpen(!c.viewer_.InspectorOpen()); }},
      {"CloseInspector", [](Controller& c) { return c.SetInspectorOpen(false); }},
      {"ProbeLeft",
       [](Controller& c) { return c.Run([&] { c.viewer_.Probe(kLeft, c.front_end_.Controls()); }); }},
      {"ProbeRight",
       [](Controller& c) { return c.Run([&] { c.viewer_.Probe(kRight, c.front_end_.Controls()); }); }},
      {"ProbeUp",
       [](Controller& c) { return c.Run([&] { c.viewer_.Probe(kUp, c.front_end_.Controls()); }); }},
      {"ProbeDown",
       [](Controller& c) { return c.Run([&] { c.viewer_.Probe(kDown, c.front_end_.Controls()); }); }},
      {"ProbeBlockLeft",
       [](Controller& c) {
         return c.Run([&] { c.viewer_.Probe(kBlockLeft, c.front_end_.Controls()); });
       }},
      {"ProbeBlockRight",
       [](Controller& c) {
         return c.Run([&] { c.viewer_.Probe(kBlockRight, c.front_end_.Controls()); });
       }},
      {"ProbeBlockUp",
       [](Controller& c) {
         return c.Run([&] { c.viewer_.Probe(kBlockUp, c.front_end_.Controls()); });
       }},
      {"ProbeBlockDown",
       [](Controller& c) {
         return c.Run([&] { c.viewer_.Probe(kBlockDown, c.front_end_.Controls()); });
       }},
      {"ProbeHome",
       [](Controller& c) { return c.Run([&] { c.viewer_.ProbeHome(c.front_end_.Controls()); }); }},
      {"CopyReadout",
       [](Controller& c) {
         return c.Run([&] { c.front_end_.ClipboardPutText(c.viewer_.ReadoutLine()); });
       }},
      {"CopyBlock",
       [](Controller& c) {
         return c.Run([&] {
           c.front_end_.ClipboardPutText(c.viewer_.BlockMatrix(c.front_end_.Controls()));
         });
       }},
      {"ToggleValues",
       [](Controller& c) {
         return c.Run([&] {
           // The new state is the opposite of what the viewer holds, not of what a control shows,
           // so a button and a key that send the same command cannot get out of step.
           c.viewer_.SetValuesShown(!c.viewer_.ValuesShown(), c.front_end_.Controls());
         });
       }},
      // The reference picture.
      {"OpenReference", [](Controller& c) { return c.OpenReferenceExecute(); }},
      {"PasteReference", [](Controller& c) { return c.PasteReference(); }},
      {"ClearReference",
       [](Controller& c) {
         return c.Run([&] { c.viewer_.ClearReference(c.front_end_.Controls()); });
       }},
      {"SetShown", [](Controller& c) { return c.SetShownExecute(); }},
      // Files of frames.
      {"OpenPicture", [](Controller& c) { return c.OpenPictureExecute(); }},
      {"NextFrame", [](Controller& c) { return c.StepFrame(1); }},
      {"PrevFrame", [](Controller& c) { return c.StepFrame(-1); }},
      {"SetFrame", [](Controller& c) { return c.SetFrameExecute(); }},
      {"SetYuvDisplay", [](Controller& c) { return c.SetYuvDisplayExecute(); }},
      // The block map's figure and bounds.
      {"SetMapFigure", [](Controller& c) { return c.SetMapExecute(); }},
      {"SetMapRange", [](Controller& c) { return c.SetMapExecute(); }},
      {"ToggleFalseColour",
       [](Controller& c) {
         return c.Run([&] {
           c.viewer_.SetFalseColour(!c.viewer_.FalseColour(), c.front_end_.Controls());
         });
       }},
      {"NextDiff", [](Controller& c) { return c.NextDifferingBlock(false); }},
      {"PrevDiff", [](Controller& c) { return c.NextDifferingBlock(true); }},
      {"FlipToB",
       [](Controller& c) { return c.Run([&] { c.viewer_.Flip(true, c.front_end_.Controls()); }); }},
      {"FlipBack",
       [](Controller& c) { return c.Run([&] { c.viewer_.Flip(false, c.front_end_.Controls()); }); }},
      {"MakeJpegReference", [](Controller& c) { return c.MakeJpegReferenceExecute(); }},
      // The JPEG page.
      {"ToggleJpegPage",
       [](Controller& c) {
         return c.Run([&] {
           c.viewer_.SetJpegPageOpen(!c.viewer_.Snap().jpeg.open, c.front_end_.Controls());
         });
       }},
      {"SetJpegCoefficients",
       [](Controller& c) {
         // No value is passed on: the chosen item is part of the control settings, so refreshing
         // the inspector with them is all the command has to do.
         return c.Run([&] { c.viewer_.RefreshInspector(c.front_end_.Controls()); });
       }},
      {"CopyJpegCoefficients",
       [](Controller& c) {
         return c.Run([&] {
           c.front_end_.ClipboardPutText(c.viewer_.JpegCoefficientsText(c.front_end_.Controls()));
         });
       }},
      {"JpegMb8",
       [](Controller& c) {
         return c.Run([&] { c.viewer_.SetMacroblock("8", c.front_end_.Controls()); });
       }},
      {"JpegMbMcu",
       [](Controller& c) {
         return c.Run([&] {
           // The macroblock size is passed as text, so an MCU of 16 is sent as "16", just as
           // JpegMb8 sends "8". With no square MCU the throw ends the steps before the size is
           // touched.
           const std::optional<int> mcu = c.viewer_.Snap().jpeg.square_mcu;
           if (!mcu) throw Error("The MCU of this JPEG file is not square: no macroblock size matches it.");
           c.viewer_.SetMacroblock(IntToStr(*mcu), c.front_end_.Controls());
         });
       }},
  };
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

Outcome Controller::Execute(std::string_view name) {
  // The lookup comes before the busy gate, so an unknown name throws even while work is running.
  // That exception leaves Execute, since no Run is around it.
  const Command* command = FindCommand(name);
  // Only the tables' names reach here: another name is a fault of the front end.
  if (command == nullptr) throw std::logic_error("no command " + std::string(name));
  return Guarded([&] { return command->run(*this); });
}

// The gate for calls that arrive from the front end. A command refused here is not queued: its
// body never runs, and the caller gets kBusy.
Outcome Controller::Guarded(const std::function<Outcome()>& command) {
  if (!busy_) return command();
  // The work goes on; the controls show the state it has not changed.
  front_end_.Present(viewer_.Snap(), Changes{});
  return Outcome::kBusy;
}

// Works on the front end's own text field and leaves the viewer alone, so nothing is presented. An
// exception from the front end goes on to the caller.
Outcome Controller::Edit(FrontEnd::TextEdit edit) {
  front_end_.EditText(edit);
  return Outcome::kDone;
}

// Runs the steps and maps how they ended to an outcome: a normal end is kDone, Cancelled is
// kCancelled, and another standard exception is kFailed with its text shown. Steps are not rolled
// back, so a body that must change nothing on failure has to do its risky work before it calls the
// viewer.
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
    // The first failure is kept, so the user reads the cause and not a later effect of it. A
    // failure to present after a cancel is still recorded, and then the outcome is kFailed.
    if (!failure) failure = e.what();
  }
  if (!failure) return cancelled ? Outcome::kCancelled : Outcome::kDone;
  // Comes after the presentation, so the controls already show the resulting state when the error
  // box opens.
  front_end_.ShowError(*failure);
  return Outcome::kFailed;
}

// Marks the controller busy while the front end runs the work. The callers' lambdas write to local
// variables by reference, so the front end must be finished with `work` before it returns.
void Controller::RunBusy(Progress& progress, const std::function<void()>& work) {
  busy_ = true;
  // The destructor clears the flag on a normal return and also when the work throws. Without that,
  // one failed decoding would leave later commands refused. Busy sections must not be nested,
  // since the inner one would clear the flag for the outer one.
  struct NotBusy {
    bool& flag;
    ~NotBusy() { flag = false; }
  } not_busy{busy_};
  front_end_.RunBusy(progress, work);
}

// Returns the decoded picture, or throws Cancelled or the decoder's own exception. The samples
// come back through `planes`, which the caller uses only after a normal return.
Bitmap Controller::DecodeBusy(const std::string& path, FormatCode code, SamplePlanes* planes) {
  Bitmap image;
  Progress progress;
  // Once the user has cancelled, the command ends quietly however the decoding ended: a
  // failure after the cancel is not reported, and an image decoded anyway is dropped.
  try {
    RunBusy(progress, [&] { image = Viewer::CnvToBmp(path, code, &progress, planes); });
  } catch (const std::exception&) {
    if (progress.Cancelled()) throw Cancelled();
    throw;
  }
  if (progress.Cancelled()) throw Cancelled();
  return image;
}

// Asked of the front end at each call and not stored, so a window resized between two commands is
// taken into account.
Screen Controller::CurrentScreen() { return {front_end_.ScreenSize(), front_end_.ScreenScale()}; }

// Offers pictures only and goes straight to the picture path, without the test for files of frames
// that OpenPictureExecute makes.
Outcome Controller::FileOpen1Execute() {
  const std::optional<std::string> path = front_end_.ChooseOpenFile(FrontEnd::OpenList::kPictures);
  if (!path) return Outcome::kCancelled;
  return OpenFileNamed(*path);
}

// The shared path for opening A and B: it decodes, and `adopt` decides where the result goes. An
// unknown extension is refused before Run, so the viewer is not touched. `adopt` is called before
// this method returns, so it may capture the caller's locals by reference.
Outcome Controller::OpenDecoding(const std::string& path,
                                 const std::function<void(Bitmap, SamplePlanes)>& adopt) {
  const FormatCode code = OpenFormatCode(path);
  if (code == FormatCode::kNone) {
    front_end_.Confirm(ui::kOpenExtensionMessage);
    return Outcome::kRefused;
  }
  // The file is decoded before anything changes, so a file that cannot be read changes nothing.
  return Run([&] {
    SamplePlanes planes;
    Bitmap image = DecodeBusy(path, code, &planes);
    adopt(std::move(image), std::move(planes));
  });
}

// The gated entry for a path the front end already has. The work is in OpenFramesOrPicture, which
// OpenPictureExecute also calls once its own command has passed the gate.
Outcome Controller::OpenFile(const std::string& path) {
  return Guarded([&] { return OpenFramesOrPicture(path); });
}

// The file name alone decides which way the file is opened. A file of frames starts at frame 0
// with default options.
Outcome Controller::OpenFramesOrPicture(const std::string& path) {
  if (!IsFrameFileName(path)) return OpenFileNamed(path);
  return OpenFrames(path, {}, 0);
}

Outcome Controller::OpenReferenceFrames(const std::string& path,
                                        const FrameOpenOptions& options) {
  // B's frame is A's frame number.
  return Run([&] {
    // With A at frame 12, the source for B is opened at frame 12 as well. It is constructed before
    // the viewer is called, so a file that cannot be opened leaves the present reference in place.
    FrameSource frames(path, options, viewer_.FrameIndex());
    viewer_.AdoptReferenceFrames(std::move(frames), ExtractFileName(path),
                                 front_end_.Controls());
  });
}

Outcome Controller::OpenFrames(const std::string& path, const FrameOpenOptions& options,
                               std::int64_t frame) {
  std::optional<std::int64_t> cut_short;
  const Outcome outcome = Run([&] {
    FrameSource frames(path, options, frame);
    // The count is taken before `frames` is moved into the viewer, and kept outside the steps
    // because the message is shown after Run has ended.
    if (frames.CutShort()) cut_short = frames.Count();
    viewer_.OpenFrames(std::move(frames), front_end_.Controls(), CurrentScreen());
  });
  // A last frame cut short is not offered: the box says how many whole frames there are.
  if (outcome == Outcome::kDone && cut_short) {
    front_end_.Confirm(CutShortMessage(ExtractFileName(path), *cut_short));
  }
  return outcome;
}

Outcome Controller::OpenPictureExecute() {
  const std::optional<std::string> path =
      front_end_.ChooseOpenFile(FrontEnd::OpenList::kPicturesAndFrames);
  if (!path) return Outcome::kCancelled;
  return OpenFramesOrPicture(*path);
}

Outcome Controller::StepFrame(std::int64_t step) {
  return Run([&] {
    const Snapshot state = viewer_.Snap();
    // With 10 frames and index 9, a step of 1 gives 10 and is ignored; from index 0 a step of -1
    // gives -1 and is ignored too. With a count of 0 every n fails one of the two tests. The
    // outcome is kDone in these cases.
    const std::int64_t n = state.frames.index + step;
    // The keys do nothing past either end, or without frames.
    if (n < 0 || n >= state.frames.count) return;
    viewer_.ShowFrame(n, front_end_.Controls());
  });
}

Outcome Controller::SetFrameExecute() {
  return Run([&] {
    const ControlSettings controls = front_end_.Controls();
    // Tested before the text is parsed, so without frames the user is told that and not that the
    // number is wrong.
    if (viewer_.Snap().frames.count == 0) {
      throw Error("The picture is not from a file of frames: open a .y4m or .yuv file first.");
    }
    std::int64_t n = 0;
    const std::string& text = controls.frame_text;
    const char* end = text.data() + text.size();
    // from_chars skips no spaces and stops at the first character that does not fit. "12a"
    // therefore ends before `end` and is refused, and a number too large for 64 bits is refused
    // through `ec`.
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end) {
      throw Error("'" + text + "' is not a frame number: give a whole number from 0.");
    }
    viewer_.ShowFrame(n, controls);
  });
}

Outcome Controller::SetYuvDisplayExecute() {
  return Run([&] {
    const ControlSettings controls = front_end_.Controls();
    YuvDisplay display;
    // An index outside the choice throws, and inside Run that becomes a reported failure. Both
    // values are converted before the viewer is called, so it gets a complete setting or none.
    display.matrix = ui::ChoiceValue(ui::kYuvMatrixChoices, controls.yuv_matrix_choice);
    // The value is itself optional: item 0 gives no value, meaning the default, item 1 gives false
    // for limited and item 2 gives true for full.
    display.full_range = ui::ChoiceValue(ui::kYuvRangeChoices, controls.yuv_range_choice);
    viewer_.SetYuvDisplay(display, controls);
  });
}

Outcome Controller::OpenFileNamed(const std::string& path) {
  return OpenDecoding(path, [&](Bitmap image, SamplePlanes planes) {
    viewer_.OpenDecoded(std::move(image), path, front_end_.Controls(), CurrentScreen(),
                        std::move(planes));
  });
}

Outcome Controller::FileSave1Execute() {
  const std::optional<std::string> path = front_end_.ChooseSaveFile();
  if (!path) return Outcome::kCancelled;
  return SaveFileNamed(*path);
}

// Run's steps return nothing, so a refused extension is carried out of them in `unsupported` and
// the message is shown afterwards.
Outcome Controller::SaveFileNamed(const std::string& path) {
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
    // The picture is read through a reference while it is encoded; the busy flag holds back the
    // gated commands until that is over.
    RunBusy(progress, [&] { EncodeFile(path, code, source, &progress); });
  });
  // For an unsupported extension the steps end early but normally, so Run's outcome would be
  // kDone. It is replaced by kRefused below.
  if (!unsupported) return outcome;
  front_end_.Confirm(ui::kSaveExtensionMessage);
  return Outcome::kRefused;
}

// The viewer is told before the window closes. Run is not used, so nothing is presented to a front
// end that has just been closed.
Outcome Controller::FileExit1Execute() {
  viewer_.Exit();
  front_end_.Close();
  return Outcome::kDone;
}

Outcome Controller::HelpAbout1Execute() {
  front_end_.ShowAbout(ui::MakeAboutTexts(viewer_.Snap().OS));
  return Outcome::kDone;
}

Outcome Controller::ClipinExecute() {
  // The clipboard is read first, so if that throws, the viewer still has its present picture.
  return Run([&] {
    Bitmap picture = front_end_.ClipboardGet();
    viewer_.Paste(std::move(picture), front_end_.Controls(), CurrentScreen());
  });
}

Outcome Controller::ClipoutExecute() {
  return Run([&] { front_end_.ClipboardPut(viewer_.CopySource(front_end_.Controls())); });
}

Outcome Controller::SetZoom(int ratio) {
  // The zoom and mouse calls do not come through Execute, so each passes the gate itself before it
  // runs its steps.
  return Guarded([&] {
    return Run([&] { viewer_.SetZoom(ratio, front_end_.Controls(), CurrentScreen()); });
  });
}

Outcome Controller::Image1MouseDown(int x, int y) {
  return Guarded([&] { return Run([&] { viewer_.MouseDown(x, y, front_end_.Controls()); }); });
}

Outcome Controller::Image1MouseUp(int x, int y) {
  return Guarded([&] { return Run([&] { viewer_.MouseUp(x, y, front_end_.Controls()); }); });
}

Outcome Controller::Image1MouseWheel(int x, int y, int notches) {
  return Guarded([&] {
    // A wheel event without a whole notch ends before Run, so it neither changes nor presents
    // anything.
    if (notches == 0) return Outcome::kDone;
    return Run(
        [&] { viewer_.MouseWheel(x, y, notches, front_end_.Controls(), CurrentScreen()); });
  });
}

namespace {

// What decides that a block differs, as the inspector's choices and threshold say.
BlockCriterion CriterionOf(const ControlSettings& controls) {
  // The choices arrive as indices and the threshold as text. Figure item 3, channel item 3 and
  // "30.5" give PSNR on Y with a threshold of 30.5. Text that does not parse throws, so a
  // half-filled criterion is never returned.
  BlockCriterion criterion;
  criterion.figure =
      ui::ChoiceValue(ui::kCriterionChoices, controls.criterion_choice);
  criterion.channel =
      ui::ChoiceValue(ui::kCriterionChannelChoices, controls.criterion_channel_choice);
  const std::optional<double> threshold = ParseDecimal(controls.threshold_text);
  if (!threshold) {
    throw Error("'" + controls.threshold_text +
                "' is not a valid threshold: give a decimal number such as 0 or 30.5");
  }
  criterion.threshold = *threshold;
  return criterion;
}

// A bound of the block map: a plain decimal number, read the same whatever the locale, or
// none when the box is empty.
std::optional<double> MapBound(const std::string& text, std::string_view which) {
  // Only spaces are trimmed, and a box holding nothing else counts as empty. For " 30.5 " first is
  // 1 and last is 4, so the length is 4 + 1 - 1 = 4 and "30.5" is parsed.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t last = text.find_last_not_of(' ');
  const std::optional<double> value =
      ParseDecimal(std::string_view(text).substr(first, last + 1 - first));
  if (!value) {
    throw Error("'" + text + "' is not a valid " + std::string(which) +
                " bound: give a decimal number such as 0 or 30.5, or leave the box empty for "
                "the figures' own.");
  }
  return value;
}

}  // namespace

// Serves both SetMapFigure and SetMapRange, so figure and bounds are always sent together. The
// bounds are parsed before SetMap is entered, so a bad one leaves the map as it was.
Outcome Controller::SetMapExecute() {
  return Run([&] {
    const ControlSettings controls = front_end_.Controls();
    viewer_.SetMap(controls.map_figure_choice, MapBound(controls.map_low_text, "low"),
                   MapBound(controls.map_high_text, "high"), controls);
  });
}

Outcome Controller::SetInspectorOpen(bool open) {
  return Run([&] { viewer_.SetInspectorOpen(open, front_end_.Controls()); });
}

Outcome Controller::OpenReferenceExecute() {
  const std::optional<std::string> path =
      front_end_.ChooseOpenFile(FrontEnd::OpenList::kPicturesAndFrames);
  if (!path) return Outcome::kCancelled;
  // A file of frames is kept as a source, so that B can have a frame matching A's, while a picture
  // is decoded once and adopted.
  if (IsFrameFileName(*path)) return OpenReferenceFrames(*path, {});
  return OpenDecoding(*path, [&](Bitmap image, SamplePlanes planes) {
    viewer_.AdoptReference(std::move(image), *path, ExtractFileName(*path),
                           front_end_.Controls(), std::move(planes));
  });
}

Outcome Controller::PasteReference() {
  return Run([&] {
    Bitmap picture = front_end_.ClipboardGet();
    // The empty path stands for a picture that came from no file; the name given to it is the
    // fixed text for the clipboard.
    viewer_.AdoptReference(std::move(picture), "", std::string(ui::kClipboardSource),
                           front_end_.Controls());
  });
}

Outcome Controller::SetShownExecute() {
  return Run([&] {
    const ControlSettings controls = front_end_.Controls();
    // The index tells apart items that share a text: "B" is item 1 for picture B and item 6 for
    // the B channel of A.
    const ShownView shown = ui::ChoiceValue(ui::kShownChoices, controls.shown_choice);
    // The map is drawn with the figure and bounds its controls show.
    if (shown.channel == ViewChannel::kMap) {
      // Done before the view changes, so a bound that does not parse throws here and the view
      // shown so far stays.
      viewer_.SetMap(controls.map_figure_choice, MapBound(controls.map_low_text, "low"),
                     MapBound(controls.map_high_text, "high"), controls);
    }
    viewer_.SetShownPicture(shown,
                            ui::ChoiceValue(ui::kAmpChoices, controls.amp_choice),
                            controls);
  });
}

Outcome Controller::MakeJpegReferenceExecute() {
  return Run([&] {
    const ControlSettings controls = front_end_.Controls();
    // A whole number from 1 to 100, read the same whatever the locale.
    const std::string& text = controls.ref_quality_text;
    int quality = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, quality);
    // "85" passes; "0" and "101" fail the range, "85%" stops before the end, and an empty box is
    // refused as well.
    if (text.empty() || ec != std::errc() || ptr != end || quality < 1 || quality > 100) {
      throw Error("'" + text + "' is not a JPEG quality: give a whole number from 1 to 100.");
    }
    const JpegSampling sampling = ui::ChoiceValue(ui::kRefSamplingChoices, controls.ref_sampling_choice);
    const Bitmap& a = viewer_.Snap().bmp0;
    if (a.Width() == 0 || a.Height() == 0) throw Error("Open a picture first: B is made from it.");
    // Coding and decoding take a while for a large picture: no command runs meanwhile.
    Bitmap b;
    Progress progress;
    RunBusy(progress, [&] { b = MakeJpegReference(a, quality, sampling); });
    // Uses the settings read at the start, so the name given to B states the quality and sampling
    // it was made with, even if the controls changed during the work.
    viewer_.AdoptReference(std::move(b), "", JpegReferenceName(quality, sampling), controls);
  });
}

// Takes over a picture the front end already holds, with a name but no path. If the gate refuses
// the call, the steps do not run and the picture is dropped with the parameter.
Outcome Controller::AdoptReference(Bitmap picture, const std::string& name) {
  return Guarded([&] {
    return Run(
        [&] { viewer_.AdoptReference(std::move(picture), "", name, front_end_.Controls()); });
  });
}

Outcome Controller::NextDifferingBlock(bool backwards) {
  return Run([&] {
    const ControlSettings controls = front_end_.Controls();
    // The kept set of differing blocks stays while the criterion is the same.
    viewer_.SetBlockCriterion(CriterionOf(controls));
    viewer_.NextDifferingBlock(backwards, controls);
  });
}

}  // namespace corvale
