#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/app/frontend.hpp"
#include "core/app/viewer.hpp"

namespace corvale {

// How a command ended.
enum class Outcome {
  kDone,
  kCancelled,  // a dialog or long work was cancelled: nothing changed
  kRefused,    // the "確認" box was shown: nothing changed
  kFailed,     // the error box was shown; the steps before the failure stay done
  kBusy,       // long work was running: the command did nothing and showed nothing
};

// The viewer's commands with their dialogs and boxes, run against one front end. Every
// command that gets past its dialog ends the same way: the front end is given the snapshot
// to draw (after a failure too, so that the steps done are shown), then the error box or the
// "確認" box, if one is due. While decoding or encoding runs (FrontEnd::RunBusy), every command
// is refused with kBusy, whatever the front end lets through: the work reads the viewer's
// state. A refused command changes nothing; the front end is given the unchanged snapshot
// again (Changes{}: no picture, no sizing), so that a box ticked or an item picked by the click
// that was refused shows the viewer's state again. Nothing here throws, except Execute given a
// name that is no command.
class Controller {
 public:
  Controller(FrontEnd& front_end, std::string os_tag);
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Runs the command of that name: every action of the main window (ui::kActions) and every
  // action of the inspector (its keys and release keys, the actions of its buttons, check boxes
  // and choices, and CloseInspector when the window system closes it). A front end binds each
  // of them to this. A name that is no command is a fault of the front
  // end (std::logic_error).
  Outcome Execute(std::string_view name);

  // The view's mouse events: a press and a release of any button at view pixel (x, y), and
  // `notches` wheel notches there, positive to zoom in: one rung each, keeping the pointed
  // source pixel under the pointer (Viewer::MouseWheel). A front end adds up a high-resolution
  // wheel's steps to whole notches; 0 notches do nothing.
  Outcome Image1MouseDown(int x, int y);
  Outcome Image1MouseUp(int x, int y);
  Outcome Image1MouseWheel(int x, int y, int notches);

  // Open with the name already chosen: a name on the command line or a file dropped on the
  // window (a picture, or a file of frames at its frame 0).
  Outcome OpenFile(const std::string& path);
  // A file of frames opened as the command line opens one, at frame `frame`, a raw file's size
  // and layout from `options` or its name (corvale-render's --frame and --yuv); and B from a
  // file of frames, at A's frame number.
  Outcome OpenFrames(const std::string& path, const FrameOpenOptions& options,
                     std::int64_t frame);
  Outcome OpenReferenceFrames(const std::string& path, const FrameOpenOptions& options);
  // Any zoom from 1 to 10000, sized and rendered as a zoom step does (the command line's
  // --zoom).
  Outcome SetZoom(int ratio);

  // B made from A by the caller (A coded as JPEG at another quality, say), shown under `name`,
  // with the reference's rules for its size.
  Outcome AdoptReference(Bitmap picture, const std::string& name);

  // Draws everything once, as at start-up.
  void PresentAll();
  Snapshot Snap() const { return viewer_.Snap(); }
  // Whether decoding or encoding is running; every command is refused meanwhile.
  bool Busy() const { return busy_; }

 private:
  struct Command;
  static const Command* FindCommand(std::string_view name);

  // The one gate of every command: refused while long work runs, else run.
  Outcome Guarded(const std::function<Outcome()>& command);
  // Runs the steps of a command, draws what they left, and shows the error if one failed.
  Outcome Run(const std::function<void()>& steps);
  // Runs decoding or encoding through the front end; commands are refused until it ends.
  void RunBusy(Progress& progress, const std::function<void()>& work);
  // Decodes the file through RunBusy with its progress; throws Cancelled once the user has
  // cancelled, however the decoding ended.
  Bitmap DecodeBusy(const std::string& path, FormatCode code, SamplePlanes* planes = nullptr);
  // Open's steps for any picture it reads: the "確認" box for an unknown extension, else the
  // file decoded through DecodeBusy and handed to `adopt`, all run as one command.
  Outcome OpenDecoding(const std::string& path,
                       const std::function<void(Bitmap, SamplePlanes)>& adopt);
  // The screen that holds the main window, asked for afresh at each sizing.
  Screen CurrentScreen();

  // The commands' bodies, each run through Guarded.
  Outcome FileOpen1Execute();
  Outcome FileSave1Execute();  // both FileSave1 and FileSaveAs1
  Outcome FileExit1Execute();
  Outcome HelpAbout1Execute();
  Outcome ClipinExecute();
  Outcome ClipoutExecute();
  Outcome Edit(FrontEnd::TextEdit edit);
  Outcome OpenFileNamed(const std::string& path);
  Outcome SaveFileNamed(const std::string& path);
  Outcome SetInspectorOpen(bool open);
  Outcome OpenReferenceExecute();
  Outcome PasteReference();
  Outcome SetShownExecute();
  Outcome SetMapExecute();
  // Files of frames: Open with the inspector's dialog, the frame steps, the frame box, and the
  // display of YUV samples.
  Outcome OpenFramesOrPicture(const std::string& path);
  Outcome OpenPictureExecute();
  Outcome StepFrame(std::int64_t step);
  Outcome SetFrameExecute();
  Outcome SetYuvDisplayExecute();
  Outcome NextDifferingBlock(bool backwards);
  Outcome MakeJpegReferenceExecute();

  FrontEnd& front_end_;
  Viewer viewer_;
  bool busy_ = false;
};

}  // namespace corvale
