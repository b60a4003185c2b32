#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/app/inspector.hpp"
#include "core/view/view.hpp"

// The inspector's JPEG page: the facts of A's JPEG file and, for the probed pixel, the coded
// block of each component that covers it. The file is read only when the page is first
// opened; until then a JPEG costs what any other picture costs.
namespace corvale {

class JpegBlocks;

// What a front end needs to know of the page: whether A is a JPEG from a file (the page can
// open), whether it is open, and the MCU's width when the MCU is square (MB=MCU).
struct JpegPageState {
  bool available = false;
  bool open = false;
  std::optional<int> square_mcu;
};

class JpegPage {
 public:
  JpegPage();
  ~JpegPage();
  JpegPage(const JpegPage&) = delete;
  JpegPage& operator=(const JpegPage&) = delete;

  // A new A: from the JPEG file at `path`, or from anything else (empty). What was read of the
  // last file is dropped; the page stays open for a JPEG and closes otherwise.
  void SetSource(const std::string& path);
  // Opens or closes the page. Opening reads the file the first time: Error naming the file and
  // the reason when it cannot be read (the page stays closed), or when A is no JPEG file.
  void SetOpen(bool open);
  const JpegPageState& State() const { return state_; }

  // The page's texts for the probed pixel (none before the first press): the facts, where a
  // damaged file's walk stopped, and each component's block with its coefficients (quantised,
  // or multiplied by their table's values when `dequantised`) and its quantisation table.
  // Nothing while the page is closed.
  void AppendTexts(InspectorTexts& out, const std::optional<SourcePoint>& probe,
                   bool dequantised) const;
  // The coefficients the page shows, as tab-separated text: for each component a line naming it
  // and its block, then its eight rows of eight values. An error when the page shows no block.
  std::string CoefficientsText(const std::optional<SourcePoint>& probe, bool dequantised) const;

 private:
  std::string path_;
  std::shared_ptr<const JpegBlocks> blocks_;
  JpegPageState state_;
};

}  // namespace corvale
