/*
 * Turns the decoded structure and coefficient blocks of one JPEG file into the inspector's texts
 * and into tab-separated text for copying. SetSource() records the path and forgets what was read
 * before; SetOpen() reads the file the first time the page opens and keeps the result in blocks_,
 * which both text methods then use. Both find the block under the probed pixel through
 * BlockUnder() and take its 64 values from ShownValues(), so the display and the copied text
 * agree. On a closed page AppendTexts() adds nothing, while CoefficientsText() throws.
 */
#include "core/app/jpeg_page.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/int_text.hpp"
#include "core/base/path_names.hpp"
#include "core/jpeg/jpeg_blocks.hpp"
#include "core/view/readouts.hpp"

namespace corvale {

namespace {

void AppendInt(std::string& out, std::int64_t value) { out += IntToStr(value); }

// Indexed by the numeric value of the structure's process, and the next table by that of its
// coding, so the order of the names must follow those values.
constexpr std::string_view kProcessNames[] = {"baseline", "extended", "progressive"};
constexpr std::string_view kCodingNames[] = {"huffman", "arithmetic"};

// The name users give a component: Y, Cb and Cr for one or three components (R, G and B when
// their identifiers say so), its index otherwise.
std::string ComponentName(const JpegStructure& s, std::size_t index) {
  if (s.components.size() == 1) return "Y";
  if (s.components.size() == 3) {
    // All three identifiers must match in this order; any other set of three is named Y, Cb, Cr.
    const bool rgb = s.components[0].id == 'R' && s.components[1].id == 'G' &&
                     s.components[2].id == 'B';
    static constexpr std::array<std::string_view, 3> kYcc = {"Y", "Cb", "Cr"};
    static constexpr std::array<std::string_view, 3> kRgb = {"R", "G", "B"};
    return std::string((rgb ? kRgb : kYcc)[index]);
  }
  // Reached with two components or with more than three: index 3 gives "c3".
  std::string name = "c";
  AppendInt(name, static_cast<std::int64_t>(index));
  return name;
}

// Eight rows of eight values, right-aligned in columns as wide as the widest value.
std::string Grid(const std::array<std::int32_t, 64>& values) {
  // The first pass finds the width and the second pads to it: if -12 is the longest text the width
  // is 3, the minus sign included, and 5 gets two spaces in front. The last row has no newline
  // after it.
  std::size_t width = 1;
  for (const std::int32_t v : values) width = std::max(width, IntToStr(v).size());
  std::string out;
  for (int row = 0; row < 8; ++row) {
    if (row > 0) out += '\n';
    for (int col = 0; col < 8; ++col) {
      const std::string text = IntToStr(values[static_cast<std::size_t>(row * 8 + col)]);
      if (col > 0) out += ' ';
      out.append(width - text.size(), ' ');
      out += text;
    }
  }
  return out;
}

// The 64 values shown for a block: its quantised coefficients, or those multiplied by the
// values of the component's quantisation table (a table the file never defines counts as 1s).
std::array<std::int32_t, 64> ShownValues(const JpegStructure& s, std::size_t comp,
                                         const JpegCoefficients& coefficients, bool dequantised) {
  std::array<std::int32_t, 64> values{};
  const auto& table = s.qtables[static_cast<std::size_t>(s.components[comp].tq)];
  for (std::size_t k = 0; k < 64; ++k) {
    values[k] = coefficients[k];
    // Entry k of the table scales coefficient k, so both must be in the same order: a coefficient
    // of -3 with a table value of 16 is shown as -48.
    if (dequantised && table) values[k] *= (*table)[k];
  }
  return values;
}

// The block of each component under the pixel, with its coefficients; none outside the image
// or for a block that was not decoded.
std::optional<JpegBlock> BlockUnder(const JpegBlocks& blocks, std::size_t comp,
                                    const SourcePoint& p, JpegBlockPosition& at) {
  // Tested before the casts below, because a coordinate above 2147483647 does not fit an int and
  // could come out as some other pixel.
  if (p.x < 0 || p.y < 0 || p.x > INT32_MAX || p.y > INT32_MAX) return std::nullopt;
  const auto position =
      blocks.BlockAt(static_cast<int>(comp), static_cast<int>(p.x), static_cast<int>(p.y));
  if (!position) return std::nullopt;
  // Written as soon as a position is found, even if the block itself then comes back empty, so
  // callers use it only after checking the result.
  at = *position;
  return blocks.Block(*position);
}

}  // namespace

JpegPage::JpegPage() = default;
JpegPage::~JpegPage() = default;

void JpegPage::SetSource(const std::string& path) {
  path_ = path;
  // Must come before SetOpen(true) below, which reads a file only while blocks_ is null; otherwise
  // the page would go on showing the last file.
  blocks_.reset();
  state_.available = !path.empty();
  // Known only from a file that has been read, so it stays empty until the page is opened on the
  // new one.
  state_.square_mcu.reset();
  if (!state_.available) state_.open = false;
  if (state_.open) {
    // The page stays open on the new file; a file that cannot be read closes it.
    state_.open = false;
    SetOpen(true);
  }
}

void JpegPage::SetOpen(bool open) {
  if (!open) {
    // blocks_ is kept, so opening the page again on the same file does not read it a second time.
    state_.open = false;
    return;
  }
  if (!state_.available) {
    throw Error("The JPEG page shows JPEG files opened from a file; the picture shown is none.");
  }
  if (!blocks_) {
    try {
      // blocks_ is assigned after ReadFile() returns, so a failure leaves it null and the next
      // opening tries again. An ImageError becomes an Error with the file name in front; other
      // exceptions pass through as they are.
      blocks_ = std::make_shared<const JpegBlocks>(JpegBlocks::ReadFile(path_));
    } catch (const ImageError& e) {
      throw Error(ExtractFileName(path_) + ": " + e.what());
    }
    const JpegStructure& s = blocks_->Structure();
    // A 16x16 MCU gives 16 here, while a 16x8 one leaves the value empty.
    if (s.mcu_width == s.mcu_height) state_.square_mcu = s.mcu_width;
  }
  state_.open = true;
}

void JpegPage::AppendTexts(InspectorTexts& out, const std::optional<SourcePoint>& probe,
                           bool dequantised) const {
  if (!state_.open || !blocks_) return;
  const JpegStructure& s = blocks_->Structure();
  // Builds a line such as " baseline, huffman, 8 bit, 640x480, " followed by the sampling's name.
  std::string facts = " ";
  facts += kProcessNames[static_cast<std::size_t>(s.process)];
  facts += ", ";
  facts += kCodingNames[static_cast<std::size_t>(s.coding)];
  facts += ", ";
  AppendInt(facts, s.precision);
  facts += " bit, ";
  AppendInt(facts, s.width);
  facts += 'x';
  AppendInt(facts, s.height);
  facts += ", ";
  facts += JpegSamplingName(s);
  out.push_back({"Jpeg_Facts", std::move(facts)});

  // For 640x480 with 16x16 MCUs the counts are 640 / 16 = 40 across and 480 / 16 = 30 down, so the
  // line starts " MCU 16x16 (40x30)".
  std::string coding = " MCU ";
  AppendInt(coding, s.mcu_width);
  coding += 'x';
  AppendInt(coding, s.mcu_height);
  coding += " (";
  AppendInt(coding, s.mcus_across);
  coding += 'x';
  AppendInt(coding, s.mcus_down);
  coding += "), restart ";
  AppendInt(coding, s.RestartInterval());
  coding += ", scans ";
  AppendInt(coding, static_cast<std::int64_t>(s.scans.size()));
  const std::string quality = JpegQualityEstimate(s);
  if (!quality.empty()) {
    coding += ", quality ";
    coding += quality;
  }
  out.push_back({"Jpeg_Coding", std::move(coding)});
  const std::string walk_end = JpegWalkEndText(*blocks_);
  std::string status;
  if (!walk_end.empty()) {
    status += ' ';
    status += walk_end;
  }
  // Added even when the text is empty, so an open page yields the same set of names each time and
  // an old status can be overwritten.
  out.push_back({"Jpeg_Status", std::move(status)});

  // Runs over the inspector's slots, not the file's components: a slot without a component gets
  // three empty texts, and a component beyond the slots is left out here although
  // CoefficientsText() still writes it.
  for (std::size_t c = 0; c < ui::kJpegComponentSlots; ++c) {
    std::string head, coefficients, table;
    if (c < s.components.size()) {
      head += ' ';
      head += ComponentName(s, c);
      // Before the first press the head holds the component's name alone and the coefficients stay
      // empty.
      if (probe) {
        JpegBlockPosition at;
        if (const std::optional<JpegBlock> block = BlockUnder(*blocks_, c, *probe, at)) {
          const JpegBlockSummary& summary = block->summary;
          head += " (";
          AppendInt(head, at.bx);
          head += ',';
          AppendInt(head, at.by);
          head += ") nnz:";
          AppendInt(head, summary.nnz);
          head += " last:";
          AppendInt(head, summary.last);
          head += " bits:";
          // A '-' marks that the blocks carry no bit counts, which a 0 would not tell apart from a
          // real count.
          if (blocks_->HasBits()) {
            AppendInt(head, summary.bits);
          } else {
            head += '-';
          }
          coefficients = Grid(ShownValues(s, c, block->coefficients, dequantised));
        } else {
          head += ' ';
          head += kNotAvailable;
        }
      }
      const auto& q = s.qtables[static_cast<std::size_t>(s.components[c].tq)];
      // Does not depend on the probe, so the table is shown before any press. Its values are
      // copied into 32-bit integers because that is the array Grid() takes.
      if (q) {
        std::array<std::int32_t, 64> values{};
        std::copy(q->begin(), q->end(), values.begin());
        table = Grid(values);
      }
    }
    const std::string slot = IntToStr(static_cast<std::int64_t>(c));
    out.push_back({std::string("Jpeg_Head") += slot, std::move(head)});
    out.push_back({std::string("Jpeg_Coef") += slot, std::move(coefficients)});
    out.push_back({std::string("Jpeg_Quant") += slot, std::move(table)});
  }
}

std::string JpegPage::CoefficientsText(const std::optional<SourcePoint>& probe,
                                       bool dequantised) const {
  if (!state_.open || !blocks_) throw Error("Open the JPEG page first.");
  if (!probe) throw Error("Press a pixel of the picture first.");
  const JpegStructure& s = blocks_->Structure();
  std::string out;
  for (std::size_t c = 0; c < s.components.size(); ++c) {
    JpegBlockPosition at;
    const std::optional<JpegBlock> block = BlockUnder(*blocks_, c, *probe, at);
    // One component without a block fails the whole call; the text gathered so far is discarded,
    // so a partial copy is never returned.
    if (!block) throw Error("No coded block covers the probed pixel.");
    out += ComponentName(s, c);
    out += '\t';
    AppendInt(out, at.bx);
    out += '\t';
    AppendInt(out, at.by);
    out += '\n';
    const std::array<std::int32_t, 64> values =
        ShownValues(s, c, block->coefficients, dequantised);
    // Tabs stand between values and a newline ends each row, so a component takes 1 + 8 = 9 lines.
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        if (col > 0) out += '\t';
        AppendInt(out, values[static_cast<std::size_t>(row * 8 + col)]);
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace corvale
