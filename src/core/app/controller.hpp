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
// state. Nothing here throws, except Execute given a name that is no action.
class Controller {
 public:
  Controller(FrontEnd& front_end, std::string os_tag);
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Runs the action of that name from the action table (ui::kActions): its handler below, the
  // front end's edit of the focused edit box, or nothing (FileNew1). A front end binds every
  // action of the table to this. A name not in the table is a fault (std::logic_error).
  Outcome Execute(std::string_view action);

  // The handlers of the main window's actions and of the view's mouse events.
  Outcome FileOpen1Execute();
  Outcome FileSave1Execute();  // both FileSave1 and FileSaveAs1
  Outcome FileExit1Execute();
  Outcome HelpAbout1Execute();
  Outcome ClipinExecute();
  Outcome ClipoutExecute();
  Outcome ImgIncExecute();
  Outcome ImgDecExecute();
  Outcome FitExecute();
  Outcome Image1MouseDown(int x, int y);
  Outcome Image1MouseUp(int x, int y);

  // Open and Save with the name already chosen, as after their dialogs.
  Outcome OpenFile(const std::string& path);
  Outcome SaveFile(const std::string& path);
  // Any zoom from 1 to 10000, sized and rendered as a zoom step does.
  Outcome SetZoom(int ratio);

  // The block inspector. ToggleInspector opens or closes it (the main window's kInspectorShortcut
  // and the inspector's own keys and Close button); SetInspectorOpen follows its window when the
  // window system closes it. ExecuteInspector runs an action of ui::kInspectorKeys or of an
  // inspector button: a probe move, ProbeHome, CopyReadout, CopyBlock or ToggleInspector. A name
  // that is none of these is a fault (std::logic_error).
  Outcome ToggleInspector();
  Outcome SetInspectorOpen(bool open);
  Outcome ExecuteInspector(std::string_view action);
  // ---- The reference picture (B), for the inspector ----
  // Open of B: the Open dialog, then OpenReference with the chosen name.
  Outcome OpenReferenceExecute();
  // B from a file, with Open's decoders, limits, progress, cancel and messages (the "確認" box
  // for an unknown extension); a B of another size than A is refused with an error naming both
  // sizes, and nothing changes.
  Outcome OpenReference(const std::string& path);
  // B from the clipboard, as Clipin reads it.
  Outcome PasteReference();
  // B made from A by the caller (A coded as JPEG at another quality, say), shown under `name`,
  // with OpenReference's rules for its size.
  Outcome AdoptReference(Bitmap picture, const std::string& name);
  Outcome ClearReference();
  // The view shows A, B, |A - B| or 128 + (A - B) at `amp` (1, 2, 4, ... 64).
  Outcome SetShownPicture(ShownPicture shown, int amp = 1);
  // What decides that a block differs (by default any differing pixel).
  Outcome SetBlockCriterion(const BlockCriterion& criterion);
  // The next (previous when `backwards`) differing macroblock: pans to it and presses it.
  Outcome NextDifferingBlock(bool backwards);

  // Draws everything once, as at start-up.
  void PresentAll();
  Snapshot Snap() const { return viewer_.Snap(); }
  // Whether decoding or encoding is running; every command is refused meanwhile.
  bool Busy() const { return busy_; }

  // The toggle of the pixels' values in the view: re-renders the view as a zoom step does.
  Outcome SetValuesShown(bool shown);
  // `notches` wheel notches over the view at view pixel (x, y), positive to zoom in: one rung
  // each, keeping the pointed source pixel under the pointer (Viewer::MouseWheel). A front end
  // adds up a high-resolution wheel's steps to whole notches; 0 notches do nothing.
  Outcome Image1MouseWheel(int x, int y, int notches);

 private:
  // Runs the steps of a command, draws what they left, and shows the error if one failed.
  Outcome Run(const std::function<void()>& steps);
  // Runs decoding or encoding through the front end; commands are refused until it ends.
  void RunBusy(Progress& progress, const std::function<void()>& work);
  // Decodes the file through RunBusy with its progress; throws Cancelled once the user has
  // cancelled, however the decoding ended.
  Bitmap DecodeBusy(const std::string& path, FormatCode code);
  // Open's steps for any picture it reads: the "確認" box for an unknown extension, else the
  // file decoded through DecodeBusy and handed to `adopt`, all run as one command.
  Outcome OpenDecoding(const std::string& path, const std::function<void(Bitmap)>& adopt);
  Outcome Edit(FrontEnd::TextEdit edit);
  // The screen that holds the main window, asked for afresh at each sizing.
  Screen CurrentScreen();

  FrontEnd& front_end_;
  Viewer viewer_;
  bool busy_ = false;
};

}  // namespace corvale
