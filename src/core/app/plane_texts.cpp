/*
 * Formats the samples of a picture's own planes, and their differences from a reference, for probe
 * lines, CSV rows, the comparison line and the inspector. The small helpers settle how one number
 * looks: samples follow the `hex` flag and the bit depth, while means, errors and other figures
 * stay decimal. The field functions build on them, and PlaneInspectorText() reuses those fields
 * and turns their tabs into spaces. The statistics themselves come from PlaneBlockStats() and
 * PlaneBlockDifferences(); nothing is kept between calls.
 */
#include "core/app/plane_texts.hpp"

#include <cmath>

#include "core/base/int_text.hpp"
#include "core/base/text.hpp"
#include "core/stats/block_stats.hpp"
#include "core/view/readouts.hpp"

namespace corvale {
namespace {

// Tests against the full picture size, so the coordinates are picture pixels and not those of a
// smaller plane.
bool Inside(const SamplePlanes& planes, std::int64_t x, std::int64_t y) {
  return x >= 0 && y >= 0 && x < planes.Width() && y < planes.Height();
}

// Takes a picture pixel and shifts it down to the plane's own grid: with a shift of 1, x = 4 and x
// = 5 both read column 2. There is no range check here, so callers test Inside() first.
int SampleAt(const SamplePlanes& planes, std::size_t i, std::int64_t x, std::int64_t y) {
  return planes.planes[i].At(static_cast<int>(x >> planes.ShiftX(i)),
                             static_cast<int>(y >> planes.ShiftY(i)));
}


// Infinity is caught before the fixed-point formatting; a psnr has no finite value when the mse is
// 0.
std::string Figure(double value) {
  if (std::isinf(value)) return "inf";
  std::string out;
  AppendFixed3(out, value);
  return out;
}

}  // namespace

// Adding 3 before dividing rounds the bit depth up to whole hexadecimal digits: 9 bits give 12 / 4
// = 3.
std::string PlaneValueText(int value, int bits, bool hex) {
  return hex ? IntToHex(value, (bits + 3) / 4) : IntToStr(value);
}

// In hexadecimal the sign is written apart and the magnitude passed on, so -26 at 8 bits becomes
// "-1A" and not a two's complement pattern. In decimal std::to_string() writes the sign itself.
std::string SignedPlaneText(int value, int bits, bool hex) {
  if (!hex) return std::to_string(value);
  return Cat({value < 0 ? "-" : "", PlaneValueText(value < 0 ? -value : value, bits, hex)});
}

std::string PlaneSampleFields(const SamplePlanes& planes, std::int64_t x, std::int64_t y,
                              bool hex) {
  std::string out;
  for (std::size_t i = 0; i < planes.planes.size(); ++i) {
    out += "\t ";
    out += planes.planes[i].name;
    out += ':';
    out += Inside(planes, x, y) ? PlaneValueText(SampleAt(planes, i, x, y), planes.bit_depth, hex)
                                : kNotAvailable;
  }
  return out;
}

// The pixel is tested against `planes` alone, so `reference` must cover the same picture size. A
// plane that the reference lacks is given as not available.
std::string PlaneDifferenceFields(const SamplePlanes& planes, const SamplePlanes& reference,
                                  std::int64_t x, std::int64_t y, bool hex) {
  std::string out;
  for (std::size_t i = 0; i < planes.planes.size(); ++i) {
    out += "\t d";
    out += planes.planes[i].name;
    out += ':';
    out += Inside(planes, x, y) && i < reference.planes.size()
               ? SignedPlaneText(SampleAt(planes, i, x, y) - SampleAt(reference, i, x, y),
                                 planes.bit_depth, hex)
               : kNotAvailable;
  }
  return out;
}

// Goes over the planes twice, so the statistics of all planes come before any difference column.
// PlaneStatsRow() writes its values in this order; a column added or moved here has to change
// there too.
std::string PlaneStatsHeader(const SamplePlanes& planes, bool with_reference, char separator) {
  std::string out;
  for (const SamplePlane& p : planes.planes) {
    for (const char* f : {"_mean", "_sd", "_min", "_max"}) {
      out += separator;
      out += p.name;
      out += f;
    }
  }
  if (!with_reference) return out;
  for (const SamplePlane& p : planes.planes) {
    for (const char* f : {"_sad", "_mse", "_psnr", "_maxdiff"}) {
      out += separator;
      out += p.name;
      out += f;
    }
  }
  return out;
}

// Follows the column order of PlaneStatsHeader(): pass a reference here exactly when the header
// was made with `with_reference`, or the columns will not line up.
std::string PlaneStatsRow(const SamplePlanes& planes, const SamplePlanes* reference,
                          const PixelBlock& block, char separator) {
  std::string out;
  for (const ChannelStats& s : PlaneBlockStats(planes, block)) {
    for (const std::string& v : {Figure(s.mean), Figure(s.sd), std::to_string(s.min),
                                 std::to_string(s.max)}) {
      out += separator;
      out += v;
    }
  }
  if (reference == nullptr) return out;
  for (const PlaneDifference& d : PlaneBlockDifferences(planes, *reference, block)) {
    for (const std::string& v : {std::to_string(d.sad), Figure(d.mse), Figure(d.psnr),
                                 std::to_string(d.maxdiff)}) {
      out += separator;
      out += v;
    }
  }
  return out;
}

std::string PlaneCompareLine(const SamplePlanes& planes,
                             const std::vector<PlaneDifference>& whole) {
  std::string out;
  // Stops at the shorter of the two lists, since each figure needs a plane to take its name from.
  for (std::size_t i = 0; i < whole.size() && i < planes.planes.size(); ++i) {
    const std::string& p = planes.planes[i].name;
    out += Cat({" ", p, "_sad=", std::to_string(whole[i].sad), " ", p, "_mse=",
                Figure(whole[i].mse), " ", p, "_psnr=", Figure(whole[i].psnr), " ", p,
                "_maxdiff=", std::to_string(whole[i].maxdiff)});
  }
  return out;
}

std::string PlaneInspectorText(const SamplePlanes& planes, const SamplePlanes* reference,
                               const std::vector<PlaneDifference>* whole,
                               std::optional<std::array<std::int64_t, 2>> probe,
                               std::optional<PixelBlock> block, bool hex) {
  const int bits = planes.bit_depth;
  std::string out = Cat({std::to_string(bits), "ビット"});
  if (probe) {
    const auto [x, y] = *probe;
    out += "  画素";
    std::string fields = PlaneSampleFields(planes, x, y, hex);
    if (reference != nullptr) {
      fields += "\t  B";
      fields += PlaneSampleFields(*reference, x, y, hex);
      fields += "\t ";
      fields += PlaneDifferenceFields(planes, *reference, x, y, hex);
    }
    // The fields are tab-separated for the probe lines; here they are read as one line of text, so
    // each tab becomes a space.
    for (char& c : fields) {
      if (c == '\t') c = ' ';
    }
    out += fields;
  }
  // Ends the first line whether or not there is a probe, so the block lines begin on a line of
  // their own.
  out += '\n';
  if (block) {
    const std::vector<ChannelStats> stats = PlaneBlockStats(planes, *block);
    std::vector<PlaneDifference> diffs;
    // Stays empty without a reference, and the size test in the loop below then leaves out the
    // difference part of each line.
    if (reference != nullptr) diffs = PlaneBlockDifferences(planes, *reference, *block);
    for (std::size_t i = 0; i < stats.size(); ++i) {
      // The minimum and maximum are real samples and follow `hex`; the mean and deviation are
      // fractions and stay decimal.
      out += Cat({"MB ", planes.planes[i].name, "  mean ", Figure(stats[i].mean), "  sd ",
                  Figure(stats[i].sd), "  min ", PlaneValueText(stats[i].min, bits, hex),
                  "  max ", PlaneValueText(stats[i].max, bits, hex)});
      if (i < diffs.size()) {
        out += Cat({"  | sad ", std::to_string(diffs[i].sad), "  mse ", Figure(diffs[i].mse),
                    "  psnr ", Figure(diffs[i].psnr), "  maxdiff ",
                    std::to_string(diffs[i].maxdiff)});
      }
      out += '\n';
    }
  }
  // Independent of the probe and the block, so the whole frame's lines appear before the first
  // press as well.
  if (whole != nullptr) {
    for (std::size_t i = 0; i < whole->size() && i < planes.planes.size(); ++i) {
      const PlaneDifference& d = (*whole)[i];
      out += Cat({"全体 ", planes.planes[i].name, "  sad ", std::to_string(d.sad), "  mse ",
                  Figure(d.mse), "  psnr ", Figure(d.psnr), "  maxdiff ",
                  std::to_string(d.maxdiff), "\n"});
    }
  }
  return out;
}

}  // namespace corvale
