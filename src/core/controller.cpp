#include "core/controller.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "core/error.hpp"
#include "core/formats.hpp"
#include "core/ui_layout.hpp"

namespace corvale {

Controller::Controller(FrontEnd& front_end, std::string os_tag)
    : front_end_(front_end), viewer_(std::move(os_tag)) {}

void Controller::PresentAll() {
  viewer_.TakeChanges();
  front_end_.Present(viewer_.Snap(), Changes{true, false});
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

Screen Controller::CurrentScreen() { return {front_end_.ScreenSize(), front_end_.ScreenScale()}; }

Outcome Controller::FileOpen1Execute() {
  const std::optional<std::string> path = front_end_.ChooseOpenFile();
  if (!path) return Outcome::kCancelled;
  return OpenFile(*path);
}

Outcome Controller::OpenFile(const std::string& path) {
  const FormatCode code = OpenFormatCode(path);
  if (code == FormatCode::kNone) {
    front_end_.Confirm(kOpenExtensionMessage);
    return Outcome::kRefused;
  }
  return Run([&] {
    // The file is decoded before anything changes, so a file that cannot be read changes
    // nothing.
    Bitmap image;
    front_end_.RunBusy([&](Progress& progress) {
      // Once the user has cancelled, the command ends quietly however the decoding ended: a
      // failure after the cancel is not reported, and an image decoded anyway is dropped.
      try {
        image = Viewer::CnvToBmp(path, code, &progress);
      } catch (const std::exception&) {
        if (progress.Cancelled()) throw Cancelled();
        throw;
      }
      if (progress.Cancelled()) throw Cancelled();
    });
    viewer_.OpenDecoded(std::move(image), path, front_end_.Controls(), CurrentScreen());
  });
}

Outcome Controller::FileSave1Execute() {
  const std::optional<std::string> path = front_end_.ChooseSaveFile();
  if (!path) return Outcome::kCancelled;
  return SaveFile(*path);
}

Outcome Controller::SaveFile(const std::string& path) {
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
    front_end_.RunBusy([&](Progress& progress) { EncodeFile(path, code, source, &progress); });
  });
  if (!unsupported) return outcome;
  front_end_.Confirm(kSaveExtensionMessage);
  return Outcome::kRefused;
}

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
  return Run([&] {
    Bitmap picture = front_end_.ClipboardGet();
    viewer_.Paste(std::move(picture), front_end_.Controls(), CurrentScreen());
  });
}

Outcome Controller::ClipoutExecute() {
  return Run([&] { front_end_.ClipboardPut(viewer_.CopySource(front_end_.Controls())); });
}

Outcome Controller::ImgIncExecute() {
  return Run([&] { viewer_.ImgInc(front_end_.Controls(), CurrentScreen()); });
}

Outcome Controller::ImgDecExecute() {
  return Run([&] { viewer_.ImgDec(front_end_.Controls(), CurrentScreen()); });
}

Outcome Controller::FitExecute() {
  return Run([&] { viewer_.Fit(front_end_.Controls(), CurrentScreen()); });
}

Outcome Controller::SetZoom(int ratio) {
  return Run([&] { viewer_.SetZoom(ratio, front_end_.Controls(), CurrentScreen()); });
}

Outcome Controller::Image1MouseDown(int x, int y) {
  return Run([&] { viewer_.MouseDown(x, y, front_end_.Controls()); });
}

Outcome Controller::Image1MouseUp(int x, int y) {
  return Run([&] { viewer_.MouseUp(x, y, front_end_.Controls()); });
}

}  // namespace corvale
