// The commands as a front end meets them: which dialogs, boxes, busy spans and drawings each
// command asks for, in which order and with which texts, on success and on every failure path.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/codec.hpp"
#include "core/controller.hpp"
#include "core/error.hpp"
#include "core/ui_layout.hpp"
#include "support.hpp"

namespace corvale {
namespace {

// Records every call the commands make, one line each; answers dialogs from queues.
class RecordingFrontEnd : public FrontEnd {
 public:
  std::vector<std::string> log;
  std::deque<std::optional<std::string>> names;  // dialog answers in turn; none cancels
  std::optional<Bitmap> clipboard;
  ControlSettings controls;
  std::string folder;  // replaced by "DIR" in the log, so that texts can be compared

  ControlSettings Controls() override { return controls; }
  Size ScreenSize() override { return {1920, 1080}; }
  std::optional<std::string> ChooseOpenFile() override { return Answer("open dialog"); }
  std::optional<std::string> ChooseSaveFile() override { return Answer("save dialog"); }
  void Confirm(std::string_view text) override { Log("確認: " + std::string(text)); }
  void ShowError(std::string_view message) override { Log("error: " + std::string(message)); }
  Bitmap ClipboardGet() override {
    Log("clipboard get");
    if (!clipboard) throw Error(std::string(ui::kInvalidClipboardFormat));
    return *clipboard;
  }
  void ClipboardPut(const Bitmap& bitmap) override {
    Log("clipboard put " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()));
  }
  void RunBusy(const std::function<void(Progress&)>& work) override {
    Log("busy");
    FrontEnd::RunBusy(work);
  }
  void ShowAbout(const AboutTexts& texts) override { Log("about: " + texts.product_name); }
  void Close() override { Log("close"); }
  void Present(const Snapshot&, const Changes& changes) override {
    Log(std::string("present") + (changes.picture ? " picture" : "") +
        (changes.window ? " window" : ""));
  }

 private:
  std::optional<std::string> Answer(const char* what) {
    Log(what);
    if (names.empty()) return std::nullopt;
    std::optional<std::string> next = names.front();
    names.pop_front();
    return next;
  }
  void Log(std::string line) {
    for (std::size_t at; !folder.empty() && (at = line.find(folder)) != std::string::npos;) {
      line.replace(at, folder.size(), "DIR");
    }
    log.push_back(std::move(line));
  }
};

struct Case {
  const char* name;
  // Prepares the front end and the viewer (the log is cleared afterwards); `dir` holds a
  // 6 x 4 image "ok.bmp" and a corrupt "bad.png".
  std::function<void(RecordingFrontEnd&, Controller&, const std::string& dir)> setup;
  std::function<Outcome(Controller&)> command;
  Outcome outcome;
  std::vector<std::string> calls;
};

void Load(RecordingFrontEnd& f, Controller& c) {
  f.clipboard = test::NoiseBitmap(6, 4);
  c.ClipinExecute();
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
const auto kNothing = [](RecordingFrontEnd&, Controller&, const std::string&) {};
const auto kLoaded = [](RecordingFrontEnd& f, Controller& c, const std::string&) { Load(f, c); };

const std::string kOpenMessage = "確認: " + std::string(kOpenExtensionMessage);
const std::string kSaveMessage = "確認: " + std::string(kSaveExtensionMessage);

const Case kCases[] = {
    {"open cancelled",
     Answer(std::nullopt),
     &Controller::FileOpen1Execute,
     Outcome::kCancelled,
     {"open dialog"}},
    {"open of a wrong extension",
     Answer("ok.jpeg"),
     &Controller::FileOpen1Execute,
     Outcome::kRefused,
     {"open dialog", kOpenMessage}},
    {"open",
     Answer("ok.bmp"),
     &Controller::FileOpen1Execute,
     Outcome::kDone,
     {"open dialog", "busy", "present picture window"}},
    {"open of a missing file",
     Answer("gone.png"),
     &Controller::FileOpen1Execute,
     Outcome::kFailed,
     {"open dialog", "busy", "present", "error: DIR/gone.png: No such file or directory"}},
    {"open of a corrupt file",
     Answer("bad.png"),
     &Controller::FileOpen1Execute,
     Outcome::kFailed,
     {"open dialog", "busy", "present", "error: DIR/bad.png: not a PNG file (bad signature)"}},
    {"save cancelled",
     kLoaded,
     &Controller::FileSave1Execute,
     Outcome::kCancelled,
     {"save dialog"}},
    {"save",
     LoadedAndAnswer("out.png"),
     &Controller::FileSave1Execute,
     Outcome::kDone,
     {"save dialog", "busy", "present"}},
    {"save of a wrong extension",
     LoadedAndAnswer("out.PNG"),
     &Controller::FileSave1Execute,
     Outcome::kRefused,
     {"save dialog", "present", kSaveMessage}},
    {"save into a missing folder",
     LoadedAndAnswer("none/out.png"),
     &Controller::FileSave1Execute,
     Outcome::kFailed,
     {"save dialog", "busy", "present", "error: DIR/none/out.png: No such file or directory"}},
    {"save of a view never rendered",
     [](RecordingFrontEnd& f, Controller&, const std::string& dir) {
       f.controls.save_view = true;
       f.names.push_back(dir + "/out.txt");
     },
     &Controller::FileSave1Execute,
     Outcome::kFailed,
     {"save dialog", "present", "error: Cannot assign a TPicture to a TBitmap"}},
    {"paste",
     kLoaded,
     &Controller::ClipinExecute,
     Outcome::kDone,
     {"clipboard get", "present picture window"}},
    {"paste of no picture",
     kNothing,
     &Controller::ClipinExecute,
     Outcome::kFailed,
     {"clipboard get", "present", "error: Invalid clipboard format"}},
    {"copy of the image",
     kLoaded,
     &Controller::ClipoutExecute,
     Outcome::kDone,
     {"clipboard put 6x4", "present"}},
    {"copy of nothing",
     kNothing,
     &Controller::ClipoutExecute,
     Outcome::kDone,
     {"clipboard put 0x0", "present"}},
    {"zoom in", kLoaded, &Controller::ImgIncExecute, Outcome::kDone, {"present picture window"}},
    {"zoom out with a bad macroblock size",
     [](RecordingFrontEnd& f, Controller& c, const std::string&) {
       Load(f, c);
       f.controls.macroblock_text = "8x";
     },
     &Controller::ImgDecExecute,
     Outcome::kFailed,
     {"present window", "error: '8x' is not a valid integer value"}},
    {"fit", kLoaded, &Controller::FitExecute, Outcome::kDone, {"present picture window"}},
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
     &Controller::HelpAbout1Execute,
     Outcome::kDone,
     {"about: 製品名：Corvale(64)"}},
    {"exit", kLoaded, &Controller::FileExit1Execute, Outcome::kDone, {"close"}},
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
  }
}

// A failure leaves what the steps before it did, and the snapshot drawn shows just that.
TEST(Controller, FailedCommandsPresentTheStateTheyLeave) {
  test::TempDir dir;
  RecordingFrontEnd f;
  Controller c(f, "64");
  f.clipboard = test::NoiseBitmap(300, 200);
  ASSERT_EQ(c.ClipinExecute(), Outcome::kDone);
  ASSERT_EQ(c.ImgIncExecute(), Outcome::kDone);
  const std::string caption = c.Snap().caption;

  // A file that cannot be read changes nothing, the zoom included.
  f.names.push_back(dir.File("missing.png"));
  EXPECT_EQ(c.FileOpen1Execute(), Outcome::kFailed);
  EXPECT_EQ(c.Snap().ratio, 110);
  EXPECT_EQ(c.Snap().caption, caption);

  // A bad macroblock size ends the zoom step after sizing, before rendering.
  f.controls.macroblock_text = "abc";
  EXPECT_EQ(c.ImgIncExecute(), Outcome::kFailed);
  EXPECT_EQ(c.Snap().ratio, 120);
  EXPECT_EQ(c.Snap().zoom_text, " 120%");
  EXPECT_EQ(c.Snap().view_size, (Size{360, 240}));
  EXPECT_EQ(c.Snap().picture.Width(), 330) << "the picture is still the 110 % view";

  // An empty clipboard changes nothing.
  f.controls.macroblock_text = "8";
  f.clipboard.reset();
  EXPECT_EQ(c.ClipinExecute(), Outcome::kFailed);
  EXPECT_EQ(c.Snap().bmp0.Width(), 300);
  EXPECT_EQ(c.Snap().ratio, 120);
}

}  // namespace
}  // namespace corvale
