#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The structure of a JPEG file as its own markers state it: the frame, its components and
// quantisation tables, and every scan with its Huffman tables and where its entropy-coded data
// lies. Read from the file's bytes without decoding any of them; nothing here runs at Open.
namespace corvale {

enum class JpegProcess { kBaseline, kExtended, kProgressive };
enum class JpegCoding { kHuffman, kArithmetic };

// Natural (row-major) position of each zig-zag index: entry k is where the k-th coefficient of
// the zig-zag sequence sits in the 8x8 block, row * 8 + column.
inline constexpr std::array<std::uint8_t, 64> kJpegNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct JpegComponent {
  int id = 0;  // the component identifier of the frame header, 0 to 255
  int h = 1;   // horizontal sampling factor, 1 to 4
  int v = 1;   // vertical sampling factor, 1 to 4
  int tq = 0;  // quantisation table number, 0 to 3
  // The coded blocks that cover the component's samples: ceil(ceil(width * h / Hmax) / 8)
  // across and the same down. The dummy blocks that only pad an interleaved MCU are not counted.
  int width_in_blocks = 0;
  int height_in_blocks = 0;
};

// A Huffman table as a DHT segment defines it: the number of codes of each length 1 to 16 and
// the symbols in code order.
struct JpegHuffmanTable {
  std::array<std::uint8_t, 16> counts{};
  std::vector<std::uint8_t> symbols;
};

struct JpegScan {
  // The scan's components as indexes into the frame's components, in scan order.
  std::vector<int> components;
  // The Huffman tables of each scan component (sequential Huffman-coded scans only), as
  // defined when the scan starts; a table the file never defines is the standard table of its
  // number (0 or 1), as libjpeg takes it for Motion-JPEG frames.
  std::vector<JpegHuffmanTable> dc_tables;
  std::vector<JpegHuffmanTable> ac_tables;
  int ss = 0;
  int se = 63;
  int ah = 0;
  int al = 0;
  int restart_interval = 0;  // in MCUs; 0 for none
  // The entropy-coded bytes in the file, restart markers and stuffed bytes included: from the
  // end of the scan header up to the marker that ends the scan (or the end of the file).
  std::size_t data_begin = 0;
  std::size_t data_end = 0;
};

using JpegQuantTable = std::array<std::uint16_t, 64>;  // in natural order

struct JpegStructure {
  JpegProcess process = JpegProcess::kBaseline;
  JpegCoding coding = JpegCoding::kHuffman;
  int precision = 8;
  int width = 0;
  int height = 0;
  std::vector<JpegComponent> components;  // in frame order
  int max_h = 1;
  int max_v = 1;
  // The MCU of an interleaved scan in pixels (Hmax * 8 x Vmax * 8; 8 x 8 for a single
  // component), and how many cover the image.
  int mcu_width = 8;
  int mcu_height = 8;
  int mcus_across = 0;
  int mcus_down = 0;
  std::vector<JpegScan> scans;  // in file order
  // Tables 0 to 3 as the file defines them; a table defined again later keeps the values it
  // had when a scan first used it.
  std::array<std::optional<JpegQuantTable>, 4> qtables;
  // The restart interval in force for the first scan (0 for none).
  int RestartInterval() const { return scans.empty() ? 0 : scans.front().restart_interval; }
};

// Reads the markers of a JPEG file up to its end-of-image marker or the end of the data.
// Throws ImageError (the reason only) when the data is no JPEG file, when its frame or a scan
// header is invalid or one the viewer cannot open (lossless, hierarchical, not 8-bit, over the
// pixel limit), or when the file ends before its first scan. Data that ends inside a later
// marker segment ends the structure there.
JpegStructure ReadJpegStructure(std::span<const std::uint8_t> file);

// The IJG quality whose scaled standard tables (libjpeg's jpeg_set_quality, with or without
// the clamp to 255) equal table 0, and table 1 when a component uses it: "q". When none does,
// "~q" for the q whose clamped luminance table is nearest to table 0 (the least sum of absolute
// differences; the higher q on a tie). Empty when the file defines no table 0.
std::string JpegQualityEstimate(const JpegStructure& structure);

// The chroma sampling as a name and the factors of each component:
// "4:2:0 (2x2, 1x1, 1x1)", "4:4:4 (1x1, 1x1, 1x1)", "greyscale (1x1)"; the factors alone when
// the sampling has no such name.
std::string JpegSamplingName(const JpegStructure& structure);

// The facts as name=value lines, each ended by "\n": process, coding, precision, width,
// height, components, component.I=ID:HxV:TQ, mcu=WxH, mcus=CxR, restart_interval, scans,
// qtable.K=v0,...,v63 for each defined table, quality.
std::string JpegInfoText(const JpegStructure& structure);

// The standard Huffman tables of the JPEG standard's annex K (0 for luminance, 1 for
// chrominance), as libjpeg's jpeg_set_defaults installs them.
const JpegHuffmanTable& StandardHuffmanTable(bool dc, int number);

}  // namespace corvale
