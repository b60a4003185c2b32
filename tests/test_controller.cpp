// The commands as a front end meets them: which dialogs, boxes, busy spans and drawings each
// command asks for, in which order and with which texts, on success, on every failure path,
// when long work is cancelled and when commands arrive while it runs.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/app/controller.hpp"
#include "core/base/error.hpp"
#include "core/image/pixels.hpp"
#include "core/app/ui_layout.hpp"
#include "recording_front_end.hpp"
#include "support.hpp"

// The table rows name only the checks they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace corvale {
namespace {

using test::RecordingFrontEnd;

struct Case {
  const char* name;
  // Prepares the front end and the viewer (the log is cleared afterwards); `dir` holds a
  // 6 x 4 image "ok.bmp" and a corrupt "bad.png".
  std::function<void(RecordingFrontEnd&, Controller&, const std::string& dir)> setup;
  std::function<Outcome(Controller&)> command;
  Outcome outcome;
  std::vector<std::string> calls;
  // What else must hold afterwards (none when the log says it all).
  std::function<void(Controller&, const std::string& dir)> check;
};

// A command of the table, as a case runs it.
std::function<Outcome(Controller&)> Command(std::string_view name) {
  return [name](Controller& c) { return c.Execute(name); };
}
// Save as the save dialog answers `path`.
Outcome SaveAs(RecordingFrontEnd& f, Controller& c, const std::string& path) {
  f.names.push_back(path);
  return c.Execute("FileSave1");
}

void Load(RecordingFrontEnd& f, Controller& c) {
  f.clipboard = test::NoiseBitmap(6, 4);
  c.Execute("Clipin");
}
auto Answer(std::optional<std::string> name) {
  return [name](RecordingFrontEnd& f, Controller&, const std::string& dir) {
    f.names.push_back(name ? std::optional<std::string>(dir + "/" + *name) : std::nullopt);
  };
}
auto LoadedAndAnswer(std::string name, bool save_view = false) {
  return [name, save_view](RecordingFrontEnd& f, Controller& c, const std::string& dir) {
    Load(f, c);
    f.controls.save_view = save_view;
    f.names.push_back(dir + "/" + name);
  };
}
// Loaded, with "old.png" (a 10 x 10 picture) in the folder and the save dialog answering it.
auto LoadedOverOldFile(RecordingFrontEnd::CancelAt cancel) {
  return [cancel](RecordingFrontEnd& f, Controller& c, const std::string& dir) {
    Load(f, c);
    EncodeFile(dir + "/old.png", FormatCode::kPng, test::NoiseBitmap(10, 10, 5));
    f.names.push_back(dir + "/old.png");
    f.cancel = cancel;
  };
}
auto Cancelling(RecordingFrontEnd::CancelAt cancel, std::string name) {
  return [cancel, name](RecordingFrontEnd& f, Controller& c, const std::string& dir) {
    Load(f, c);
    f.names.push_back(dir + "/" + name);
    f.cancel = cancel;
  };
}
// Every name a front end binds to Execute: the main window's actions, the inspector's keys and
// release keys, the actions of its buttons, check boxes and choices, and its close box.
std::vector<std::string> EveryCommandName() {
  std::vector<std::string> names;
  for (const ui::ActionEntry& action : ui::kActions) names.emplace_back(action.name);
  for (const ui::InspectorKey& key : ui::kInspectorKeys) names.emplace_back(key.action);
  for (const ui::InspectorKey& key : ui::kInspectorReleaseKeys) names.emplace_back(key.action);
  for (const ui::ControlEntry& control : ui::InspectorControls()) {
    if (!control.action.empty()) names.emplace_back(control.action);
  }
  names.emplace_back("CloseInspector");
  return names;
}

// While the long work runs, every way in is tried; the log says "all refused" when each was
// refused, changing nothing and only presenting the unchanged snapshot again (so that a control
// the refused click changed shows the state), and names any that did otherwise.
auto CommandsWhileBusy(
    std::function<void(RecordingFrontEnd&, Controller&, const std::string&)> setup) {
  return [setup](RecordingFrontEnd& f, Controller& c, const std::string& dir) {
    setup(f, c, dir);
    f.while_busy = [&f, &c, dir] {
      const std::vector<std::string> log = f.log;
      std::string ran;
      const auto attempt = [&](const std::string& name, const std::function<Outcome()>& run) {
        f.log.clear();
        if (run() != Outcome::kBusy || f.log != std::vector<std::string>{"present"}) {
          ran += " " + name;
        }
      };
      for (const std::string& name : EveryCommandName()) {
        attempt(name, [&] { return c.Execute(name); });
      }
      attempt("press", [&] { return c.Image1MouseDown(1, 1); });
      attempt("release", [&] { return c.Image1MouseUp(3, 1); });
      attempt("open file", [&] { return c.OpenFile(dir + "/ok.bmp"); });
      attempt("zoom", [&] { return c.SetZoom(300); });
      attempt("wheel", [&] { return c.Image1MouseWheel(1, 1, 1); });
      f.log = log;
      f.Log(ran.empty() && c.Busy() ? "all refused" : "ran:" + ran);
    };
  };
}
const auto kNothing = [](RecordingFrontEnd&, Controller&, const std::string&) {};
const auto kLoaded = [](RecordingFrontEnd& f, Controller& c, const std::string&) { Load(f, c); };

const std::string kOpenMessage = "確認: " + std::string(ui::kOpenExtensionMessage);
const std::string kSaveMessage = "確認: " + std::string(ui::kSaveExtensionMessage);

const Case kCases[] = {
    {"open cancelled",
     Answer(std::nullopt),
     Command("FileOpen1"),
     Outcome::kCancelled,
     {"open dialog"}},
    {"open of a wrong extension",
     Answer("ok.jpeg"),
     Command("FileOpen1"),
     Outcome::kRefused,
     {"open dialog", kOpenMessage}},
    {"open",
     Answer("ok.bmp"),
     Command("FileOpen1"),
     Outcome::kDone,
     {"open dialog", "busy", "present picture window"}},
    {"open of a missing file",
     Answer("gone.png"),
     Command("FileOpen1"),
     Outcome::kFailed,
     {"open dialog", "busy", "present", "error: DIR/gone.png: No such file or directory"}},
    {"open of a corrupt file",
     Answer("bad.png"),
     Command("FileOpen1"),
     Outcome::kFailed,
     {"open dialog", "busy", "present", "error: DIR/bad.png: not a PNG file (bad signature)"}},
    {"save cancelled",
     kLoaded,
     Command("FileSave1"),
     Outcome::kCancelled,
     {"save dialog"}},
    {"save",
     LoadedAndAnswer("out.png"),
     Command("FileSave1"),
     Outcome::kDone,
     {"save dialog", "busy", "present"}},
    {"save of a wrong extension",
     LoadedAndAnswer("out.PNG"),
     Command("FileSave1"),
     Outcome::kRefused,
     {"save dialog", "present", kSaveMessage}},
    {"save into a missing folder",
     LoadedAndAnswer("none/out.png"),
     Command("FileSave1"),
     Outcome::kFailed,
     {"save dialog", "busy", "present", "error: DIR/none/out.png: No such file or directory"}},
    {"save of a view never rendered",
     [](RecordingFrontEnd& f, Controller&, const std::string& dir) {
       f.controls.save_view = true;
       f.names.push_back(dir + "/out.txt");
     },
     Command("FileSave1"),
     Outcome::kFailed,
     {"save dialog", "present", "error: Cannot assign a TPicture to a TBitmap"}},
    {"paste",
     kLoaded,
     Command("Clipin"),
     Outcome::kDone,
     {"clipboard get", "present picture window"}},
    {"paste of no picture",
     kNothing,
     Command("Clipin"),
     Outcome::kFailed,
     {"clipboard get", "present", "error: Invalid clipboard format"}},
    {"copy of the image",
     kLoaded,
     Command("Clipout"),
     Outcome::kDone,
     {"clipboard put 6x4", "present"}},
    {"copy of nothing",
     kNothing,
     Command("Clipout"),
     Outcome::kDone,
     {"clipboard put 0x0", "present"}},
    {"zoom in", kLoaded, Command("ImgInc"), Outcome::kDone, {"present picture window"}},
    {"zoom out with a bad macroblock size",
     [](RecordingFrontEnd& f, Controller& c, const std::string&) {
       Load(f, c);
       f.controls.macroblock_text = "8x";
     },
     Command("ImgDec"),
     Outcome::kFailed,
     {"present window", "error: '8x' is not a valid integer value"}},
    {"fit", kLoaded, Command("Fit"), Outcome::kDone, {"present picture window"}},
    {"press",
     kLoaded,
     [](Controller& c) { return c.Image1MouseDown(1, 1); },
     Outcome::kDone,
     {"present"}},
    {"release after a press",
     [](RecordingFrontEnd& f, Controller& c, const std::string&) {
       Load(f, c);
       c.Image1MouseDown(1, 1);
     },
     [](Controller& c) { return c.Image1MouseUp(3, 1); },
     Outcome::kDone,
     {"present picture"}},
    {"release without a press",
     kLoaded,
     [](Controller& c) { return c.Image1MouseUp(3, 1); },
     Outcome::kDone,
     {"present"}},
    {"about",
     kNothing,
     Command("HelpAbout1"),
     Outcome::kDone,
     {"about: 製品名：Corvale(64)"}},
    {"exit", kLoaded, Command("FileExit1"), Outcome::kDone, {"close"}},
    // Long work the user cancels ends quietly and changes nothing.
    {"open cancelled while decoding",
     Cancelling(RecordingFrontEnd::CancelAt::kBefore, "ok.bmp"),
     Command("FileOpen1"),
     Outcome::kCancelled,
     {"open dialog", "busy", "present"},
     [](Controller& c, const std::string&) {
       EXPECT_TRUE(c.Snap().bmp0 == test::NoiseBitmap(6, 4));
     }},
    {"open failing after the cancel: the failure is not reported",
     Cancelling(RecordingFrontEnd::CancelAt::kBefore, "gone.png"),
     Command("FileOpen1"),
     Outcome::kCancelled,
     {"open dialog", "busy", "present"}},
    {"open decoded before the cancel landed: the image is dropped",
     Cancelling(RecordingFrontEnd::CancelAt::kAfter, "ok.bmp"),
     Command("FileOpen1"),
     Outcome::kCancelled,
     {"open dialog", "busy", "present"},
     [](Controller& c, const std::string&) {
       EXPECT_TRUE(c.Snap().bmp0 == test::NoiseBitmap(6, 4));
       EXPECT_NE(c.Snap().caption.find(" Clipboard "), std::string::npos);
     }},
    {"save cancelled: the old file stays",
     LoadedOverOldFile(RecordingFrontEnd::CancelAt::kBefore),
     Command("FileSave1"),
     Outcome::kCancelled,
     {"save dialog", "busy", "present"},
     [](Controller&, const std::string& dir) {
       EXPECT_TRUE(DecodeFile(dir + "/old.png", FormatCode::kPng) == test::NoiseBitmap(10, 10, 5));
       EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                               std::filesystem::directory_iterator()),
                 3)
           << "ok.bmp, bad.png and old.png only";
     }},
    {"save written before the cancel landed is done",
     LoadedOverOldFile(RecordingFrontEnd::CancelAt::kAfter),
     Command("FileSave1"),
     Outcome::kDone,
     {"save dialog", "busy", "present"},
     [](Controller& c, const std::string& dir) {
       EXPECT_TRUE(DecodeFile(dir + "/old.png", FormatCode::kPng) == c.Snap().bmp0);
     }},
    // No command runs while long work is in flight, however it arrives.
    {"commands while an open decodes",
     CommandsWhileBusy(Answer("ok.bmp")),
     Command("FileOpen1"),
     Outcome::kDone,
     {"open dialog", "busy", "all refused", "present picture window"},
     [](Controller& c, const std::string&) {
       EXPECT_EQ(c.Snap().ratio, 100);
       EXPECT_FALSE(c.Busy());
     }},
    {"commands while a save encodes",
     CommandsWhileBusy(LoadedAndAnswer("out.png")),
     Command("FileSave1"),
     Outcome::kDone,
     {"save dialog", "busy", "all refused", "present"},
     [](Controller& c, const std::string& dir) {
       EXPECT_TRUE(DecodeFile(dir + "/out.png", FormatCode::kPng) == test::NoiseBitmap(6, 4));
       EXPECT_FALSE(std::filesystem::exists(dir + "/other.png"));
       EXPECT_EQ(c.Snap().ratio, 100);
     }},
};

TEST(Controller, EachCommandAsksForItsBoxesInOrder) {
  test::TempDir dir;
  EncodeFile(dir.File("ok.bmp"), FormatCode::kBmp, test::NoiseBitmap(6, 4, 9));
  test::WriteBytes(dir.File("bad.png"), {'n', 'o', 't', ' ', 'p', 'n', 'g'});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingFrontEnd front_end;
    front_end.folder = dir.Path();
    Controller controller(front_end, "64");
    c.setup(front_end, controller, front_end.folder);
    front_end.log.clear();
    EXPECT_EQ(c.command(controller), c.outcome);
    EXPECT_EQ(front_end.log, c.calls);
    if (c.check) c.check(controller, front_end.folder);
    std::filesystem::remove(dir.File("old.png"));
    std::filesystem::remove(dir.File("out.png"));
  }
}

// Each action of the table runs its handler through Execute, FileSaveAs1 the save's.
TEST(Controller, EveryActionOfTheTableRunsItsHandler) {
  const std::pair<std::string_view, std::vector<std::string>> kRuns[] = {
      {"FileNew1", {}},
      {"FileOpen1", {"open dialog"}},
      {"FileSave1", {"save dialog"}},
      {"FileSaveAs1", {"save dialog"}},
      {"FileExit1", {"close"}},
      {"EditCut1", {"edit cut"}},
      {"EditCopy1", {"edit copy"}},
      {"EditPaste1", {"edit paste"}},
      {"HelpAbout1", {"about: 製品名：Corvale(64)"}},
      {"Clipin", {"clipboard get", "present", "error: Invalid clipboard format"}},
      {"Clipout", {"clipboard put 0x0", "present"}},
      {"ImgInc", {"present picture window"}},
      {"ImgDec", {"present picture window"}},
      {"Fit", {"present picture window"}},
  };
  ASSERT_EQ(std::size(kRuns), std::size(ui::kActions));
  for (const auto& [action, calls] : kRuns) {
    SCOPED_TRACE(action);
    RecordingFrontEnd front_end;
    Controller controller(front_end, "64");
    controller.Execute(action);
    EXPECT_EQ(front_end.log, calls);
  }
  RecordingFrontEnd front_end;
  Controller controller(front_end, "64");
  EXPECT_THROW(controller.Execute("Nothing1"), std::logic_error);
  // Every name a front end binds is a command.
  for (const std::string& name : EveryCommandName()) {
    EXPECT_NO_THROW(controller.Execute(name)) << name;
  }
}

// A failure leaves what the steps before it did, and the snapshot drawn shows just that.
TEST(Controller, InspectorOpensForTheRunAndCopiesText) {
  RecordingFrontEnd f;
  Controller c(f, "64");
  EXPECT_EQ(c.Execute("ToggleInspector"), Outcome::kDone);
  EXPECT_TRUE(c.Snap().inspector_open);
  EXPECT_EQ(c.Execute("CopyReadout"), Outcome::kFailed);
  f.clipboard = test::MakeBitmap(3, 2, [](int x, int y) { return (x << 16) | (y << 8); });
  c.Execute("Clipin");
  c.Image1MouseDown(2, 1);
  f.log.clear();
  EXPECT_EQ(c.Execute("CopyBlock"), Outcome::kDone);
  EXPECT_EQ(c.Execute("CopyReadout"), Outcome::kDone);
  ASSERT_EQ(f.log.size(), 4u);
  EXPECT_EQ(f.log[0], "clipboard text 0,0,0\t1,0,0\t2,0,0\n0,1,0\t1,1,0\t2,1,0\n");
  const std::string start = "clipboard text  X:2\t Y:1\t R:2\t G:1\t B:0\t MBx:0";
  EXPECT_EQ(f.log[2].substr(0, start.size()), start);
  // Closing keeps the probe; the next opening shows it again. A name outside the table is a
  // fault of the front end.
  EXPECT_EQ(c.Execute("ToggleInspector"), Outcome::kDone);
  EXPECT_FALSE(c.Snap().inspector_open);
  EXPECT_TRUE(c.Snap().inspector.size() > 0);
  EXPECT_THROW(c.Execute("ProbeSideways"), std::logic_error);
}

// The inspector's reference-picture part and values toggle, as its buttons, choices and keys
// run them.
TEST(Controller, InspectorReferencePartRunsThroughItsActions) {
  RecordingFrontEnd f;
  Controller c(f, "64");
  const auto text = [&c](std::string_view control) {
    for (const InspectorText& t : c.Snap().inspector) {
      if (t.control == control) return t.text;
    }
    return std::string("(none)");
  };
  c.Execute("ToggleInspector");
  Bitmap a = test::NoiseBitmap(16, 8, 3);
  a.Row(1)[3 * 10 + 2] = 100;  // red of pixel (10, 1)
  f.clipboard = a;
  c.Execute("Clipin");
  c.Image1MouseDown(10, 1);
  c.Image1MouseUp(10, 1);
  EXPECT_EQ(text("Insp_RefName"), " なし");
  // B differs from A in pixel (10, 1) only, by +5 in red.
  Bitmap b = a;
  b.Row(1)[3 * 10 + 2] = 95;
  f.clipboard = b;
  ASSERT_EQ(c.Execute("PasteReference"), Outcome::kDone);
  EXPECT_EQ(text("Insp_RefName"), " Clipboard (16x8)");
  EXPECT_EQ(text("Insp_RefDiff"), " A-B: dR:5 dG:0 dB:0");
  EXPECT_EQ(text("Cmp_ndiff"), "1");
  EXPECT_EQ(text("Cmp_R_sad"), "5");
  EXPECT_EQ(text("Cmp_G_psnr"), "inf");
  EXPECT_EQ(text("Whole_R_maxdiff"), "5");
  // The difference view at x8 from the choices; the choices follow the state.
  f.controls.shown_choice = 2;
  f.controls.amp_choice = 3;
  ASSERT_EQ(c.Execute("SetShown"), Outcome::kDone);
  EXPECT_EQ(c.Snap().reference.shown, ShownPicture::kDiff);
  EXPECT_EQ(c.Snap().reference.amp, 8);
  EXPECT_EQ(ui::InspectorChoiceIndex(c.Snap(), ui::kAmpChoiceControl), 3);
  // The space bar shows B while held; its repeats change nothing.
  c.Execute("FlipToB");
  c.Execute("FlipToB");
  EXPECT_EQ(c.Snap().reference.shown, ShownPicture::kB);
  EXPECT_EQ(ui::InspectorChoiceIndex(c.Snap(), ui::kShownChoiceControl), 1);
  c.Execute("FlipBack");
  EXPECT_EQ(c.Snap().reference.shown, ShownPicture::kDiff);
  // The one differing block, found from the threshold the edit box holds.
  ASSERT_EQ(c.Execute("NextDiff"), Outcome::kDone);
  EXPECT_EQ(text("Insp_Step"), " 1 / 1");
  f.controls.threshold_text = "1,5";
  f.log.clear();
  EXPECT_EQ(c.Execute("PrevDiff"), Outcome::kFailed);
  EXPECT_NE(f.log.back().find("'1,5' is not a valid threshold"), std::string::npos);
  // The values toggle, then a new picture, which drops B and says so.
  c.Execute("ToggleValues");
  EXPECT_EQ(ui::InspectorChecked(c.Snap(), ui::kValuesCheckControl), true);
  f.clipboard = a;
  c.Execute("Clipin");
  EXPECT_FALSE(c.Snap().reference.loaded);
  EXPECT_EQ(text("Insp_RefName"), " なし（画像を開いたので解除）");
  EXPECT_EQ(ui::InspectorChoiceIndex(c.Snap(), ui::kShownChoiceControl), 0);
}

TEST(Controller, FailedCommandsPresentTheStateTheyLeave) {
  test::TempDir dir;
  RecordingFrontEnd f;
  Controller c(f, "64");
  f.clipboard = test::NoiseBitmap(300, 200);
  ASSERT_EQ(c.Execute("Clipin"), Outcome::kDone);
  ASSERT_EQ(c.Execute("ImgInc"), Outcome::kDone);
  const std::string caption = c.Snap().caption;

  // A file that cannot be read changes nothing, the zoom included.
  f.names.push_back(dir.File("missing.png"));
  EXPECT_EQ(c.Execute("FileOpen1"), Outcome::kFailed);
  EXPECT_EQ(c.Snap().ratio, 110);
  EXPECT_EQ(c.Snap().caption, caption);

  // A bad macroblock size ends the zoom step after sizing, before rendering.
  f.controls.macroblock_text = "abc";
  EXPECT_EQ(c.Execute("ImgInc"), Outcome::kFailed);
  EXPECT_EQ(c.Snap().ratio, 120);
  EXPECT_EQ(c.Snap().zoom_text, " 120%");
  EXPECT_EQ(c.Snap().view_size, (Size{360, 240}));
  EXPECT_EQ(c.Snap().picture.Width(), 330) << "the picture is still the 110 % view";

  // An empty clipboard changes nothing.
  f.controls.macroblock_text = "8";
  f.clipboard.reset();
  EXPECT_EQ(c.Execute("Clipin"), Outcome::kFailed);
  EXPECT_EQ(c.Snap().bmp0.Width(), 300);
  EXPECT_EQ(c.Snap().ratio, 120);
}

// The visible state as values, to compare before and after a command.
struct Seen {
  int ratio, dX, dY;
  std::string caption, zoom, w, h;
  Readouts readouts;
  Size view;
  std::optional<Size> window;
  Bitmap picture;
  bool operator==(const Seen&) const = default;
};

Seen Take(const Controller& c) {
  const Snapshot s = c.Snap();
  return {s.ratio,       s.dX,       s.dY,        s.caption,     s.zoom_text,       s.width_text,
          s.height_text, s.readouts, s.view_size, s.window_size, To24Bit(s.picture)};
}

TEST(Controller, FailedOpenChangesNothing) {
  RecordingFrontEnd f;
  Controller c(f, "64");
  f.clipboard = test::NoiseBitmap(64, 48);
  c.Execute("Clipin");
  c.Execute("ImgInc");
  c.Image1MouseDown(0, 0);
  c.Image1MouseUp(40, 20);
  c.Image1MouseDown(5, 5);
  c.Image1MouseUp(5, 5);
  const Seen before = Take(c);

  test::TempDir dir;
  // A .jpg holding something else fails in the decoder.
  test::WriteBytes(dir.File("fake.jpg"), {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
  const struct {
    const char* name;
    Outcome outcome;
  } cases[] = {
      {"photo.jpeg", Outcome::kRefused},
      {"photo", Outcome::kRefused},
      {"missing.png", Outcome::kFailed},
      {"fake.jpg", Outcome::kFailed},
  };
  for (const auto& open : cases) {
    SCOPED_TRACE(open.name);
    f.log.clear();
    EXPECT_EQ(c.OpenFile(dir.File(open.name)), open.outcome);
    if (open.outcome == Outcome::kFailed) {
      ASSERT_FALSE(f.log.empty());
      EXPECT_EQ(f.log.back().rfind("error: " + dir.File(open.name) + ": ", 0), 0u) << f.log.back();
    }
    EXPECT_EQ(Take(c), before);
  }
}

TEST(Controller, SaveChoosesThePictureAndTheWriter) {
  RecordingFrontEnd f;
  Controller c(f, "64");
  test::TempDir dir;
  f.controls.save_view = true;
  EXPECT_EQ(SaveAs(f, c, dir.File("view.bmp")), Outcome::kFailed) << "no view rendered yet";
  EXPECT_EQ(SaveAs(f, c, dir.File("view.txt")), Outcome::kFailed) << "the picture is taken first";
  EXPECT_FALSE(std::filesystem::exists(dir.File("view.bmp")));

  const Bitmap image = test::NoiseBitmap(30, 20);
  f.clipboard = image;
  c.Execute("Clipin");
  for (const char* name : {"a.BMP", "a.jpeg", "a.tiff", "a", "a.Png"}) {
    EXPECT_EQ(SaveAs(f, c, dir.File(name)), Outcome::kRefused) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
  }

  c.Image1MouseDown(0, 0);
  c.Image1MouseUp(10, 0);
  EXPECT_EQ(SaveAs(f, c, dir.File("view.png.bmp")), Outcome::kDone);
  const Bitmap view = DecodeFile(dir.File("view.png.bmp"), FormatCode::kBmp);
  EXPECT_EQ(test::Rgb(view, 9, 0), 0x808080u);
  EXPECT_EQ(test::Rgb(view, 10, 0), test::Rgb(image, 0, 0));

  f.controls.save_view = false;
  EXPECT_EQ(SaveAs(f, c, dir.File("view.png.bmp")), Outcome::kDone);
  EXPECT_TRUE(DecodeFile(dir.File("view.png.bmp"), FormatCode::kBmp) == image);
}

}  // namespace
}  // namespace corvale
