#pragma once

// A front end for the commands' tests: it records every call the commands make, one line each,
// answers the file dialogs from a queue and serves the clipboard from a picture the test sets.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app/controller.hpp"
#include "core/app/ui_texts.hpp"
#include "core/base/error.hpp"
#include "core/image/bitmap.hpp"

namespace corvale::test {

class RecordingFrontEnd : public FrontEnd {
 public:
  std::vector<std::string> log;
  std::deque<std::optional<std::string>> names;  // dialog answers in turn; none cancels
  std::optional<Bitmap> clipboard;               // what a paste gets; none: not a picture
  std::optional<Bitmap> put;                     // what the last copy put on the clipboard
  ControlSettings controls;
  std::string folder;  // replaced by "DIR" in the log, so that texts can be compared
  // When the user cancels long work: never, before it gets going, or just after it ended (too
  // late for the work to notice).
  enum class CancelAt { kNever, kBefore, kAfter } cancel = CancelAt::kNever;
  // Runs while long work is in flight, as events a front end handles meanwhile would.
  std::function<void()> while_busy;

  ControlSettings Controls() override { return controls; }
  Size ScreenSize() override { return {1920, 1080}; }
  std::optional<std::string> ChooseOpenFile(OpenList list) override {
    return Answer(list == OpenList::kPictures ? "open dialog" : "open dialog (frames too)");
  }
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
    put = bitmap;
  }
  void ClipboardPutText(std::string_view text) override {
    Log("clipboard text " + std::string(text));
  }
  void RunBusy(Progress& progress, const std::function<void()>& work) override {
    Log("busy");
    if (while_busy) while_busy();
    if (cancel == CancelAt::kBefore) progress.Cancel();
    work();
    if (cancel == CancelAt::kAfter) progress.Cancel();
  }
  void EditText(TextEdit edit) override {
    Log(edit == TextEdit::kCut ? "edit cut" : edit == TextEdit::kCopy ? "edit copy" : "edit paste");
  }
  void ShowAbout(const AboutTexts& texts) override { Log("about: " + texts.product_name); }
  void Close() override { Log("close"); }
  void Present(const Snapshot&, const Changes& changes) override {
    Log(std::string("present") + (changes.picture ? " picture" : "") +
        (changes.window ? " window" : "") +
        (changes.macroblock_text ? " mb=" + *changes.macroblock_text : ""));
  }

  // The boxes shown so far, as logged ("error: ..." and "確認: ..."), in order.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    for (const std::string& line : log) {
      if (line.starts_with("error: ") || line.starts_with("確認: ")) boxes.push_back(line);
    }
    return boxes;
  }

  void Log(std::string line) {
    for (std::size_t at; !folder.empty() && (at = line.find(folder)) != std::string::npos;) {
      line.replace(at, folder.size(), "DIR");
    }
    log.push_back(std::move(line));
  }

 private:
  std::optional<std::string> Answer(const char* what) {
    Log(what);
    if (names.empty()) return std::nullopt;
    std::optional<std::string> next = names.front();
    names.pop_front();
    return next;
  }
};

}  // namespace corvale::test
