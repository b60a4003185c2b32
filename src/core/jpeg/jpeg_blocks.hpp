#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/jpeg/jpeg_structure.hpp"

// Every coded block of a JPEG file: its quantised coefficients and what its coding cost.
//
// A sequential Huffman-coded file is walked by the viewer's own decoder of its entropy-coded
// data, which counts the bits each block takes (libjpeg exposes no bit positions). The first
// walk keeps a summary of each block (8 bytes) and, at the start of every MCU row, where the
// walk stood (byte, bits, DC predictors, restart count), so that a block's coefficients come
// from walking its MCU row again. A progressive or arithmetic-coded file is read through
// libjpeg's jpeg_read_coefficients, whose coefficients are kept where libjpeg holds them (2
// bytes each, 128 bytes a block); its blocks have no bit counts.
namespace corvale {

namespace jpeg_glue {
class LibjpegCoefficients;
}

// What is kept of each coded block.
struct JpegBlockSummary {
  std::int16_t dc = 0;     // the quantised DC coefficient, its prediction undone
  std::uint16_t bits = 0;  // entropy-coded bits of the block (sequential Huffman coding only)
  std::uint8_t nnz = 0;    // non-zero quantised coefficients, 0 to 64
  std::int8_t last = -1;   // highest zig-zag index holding a non-zero coefficient, -1 for none
  bool decoded = false;    // the block's MCU was decoded whole before the data ended or broke
};
static_assert(sizeof(JpegBlockSummary) <= 8);

struct JpegBlockPosition {
  int comp = 0;  // index of the component in frame order
  int bx = 0;
  int by = 0;
  friend bool operator==(const JpegBlockPosition&, const JpegBlockPosition&) = default;
};

using JpegCoefficients = std::array<std::int16_t, 64>;  // natural (row-major) order

struct JpegBlock {
  JpegBlockSummary summary;
  JpegCoefficients coefficients{};
};

// Figures of the walk of a sequential Huffman-coded file that belong to no listed block.
struct JpegWalkStats {
  // Bits of the dummy blocks that pad interleaved MCUs at the right and bottom edges.
  std::uint64_t dummy_block_bits = 0;
  // Bits between the last block of a restart interval or of a scan and the marker after it
  // (the padding to a whole byte, and any bytes before the marker).
  std::uint64_t padding_bits = 0;
  // How many such ends were passed.
  std::uint64_t padded_ends = 0;
};

class JpegBlocks {
 public:
  // Reads the structure of the file and walks all its blocks. Throws ImageError (the reason
  // only) when the structure cannot be read (ReadJpegStructure), when a Huffman table a scan
  // uses is invalid, or when libjpeg refuses a progressive or arithmetic-coded file;
  // std::bad_alloc when memory runs out. Damaged or missing entropy-coded data is no error:
  // the blocks before it are kept and WalkEnd() says where the walk stopped.
  static JpegBlocks Read(std::vector<std::uint8_t> file);
  // The same for a file on disk, read whole (errors name no file).
  static JpegBlocks ReadFile(const std::string& path);

  JpegBlocks(JpegBlocks&&) noexcept;
  JpegBlocks& operator=(JpegBlocks&&) noexcept;
  JpegBlocks(const JpegBlocks&) = delete;
  JpegBlocks& operator=(const JpegBlocks&) = delete;
  ~JpegBlocks();

  const JpegStructure& Structure() const { return structure_; }
  // Whether the blocks have bit counts: sequential Huffman coding.
  bool HasBits() const { return walked_; }

  // The summaries of a component's blocks in raster order, width_in_blocks per row.
  std::span<const JpegBlockSummary> Summaries(int comp) const;
  const JpegBlockSummary& Summary(const JpegBlockPosition& at) const;
  // The first block, components in frame order and blocks in raster order within each, that
  // was not decoded; nothing when every block was.
  std::optional<JpegBlockPosition> WalkEnd() const { return walk_end_; }
  const JpegWalkStats& Stats() const { return stats_; }

  // One block with its 64 coefficients; nothing for a block that was not decoded or lies
  // outside the component. A sequential Huffman-coded block takes a walk of its MCU row.
  std::optional<JpegBlock> Block(const JpegBlockPosition& at) const;
  // The coefficients of every block of block row `by` of `comp` into `out` (width_in_blocks
  // blocks); blocks not decoded are left as they are. Returns false when `by` is outside, or
  // when libjpeg fails to give back the coefficients it holds.
  bool RowCoefficients(int comp, int by, std::span<JpegCoefficients> out) const;

  // The block of component `comp` whose samples cover image pixel (x, y), as libjpeg's
  // upsampling places them; nothing for a pixel outside the image.
  std::optional<JpegBlockPosition> BlockAt(int comp, int x, int y) const;

  // Where a walk of a scan stood: the bit reader (the next byte, the bits taken from the data
  // and not yet used, whether a marker stopped it), the DC predictors of the scan's
  // components, and the restart count.
  struct ResumePoint {
    std::size_t pos = 0;
    std::uint64_t buffer = 0;
    int count = 0;
    bool stopped = false;
    std::array<std::uint32_t, 4> predictors{};
    int restarts_to_go = 0;
    int next_restart = 0;
  };

 private:
  struct Plans;
  JpegBlocks();
  void Walk();
  void ReadThroughLibjpeg();
  void FindWalkEnd();

  std::vector<std::uint8_t> file_;
  JpegStructure structure_;
  bool walked_ = false;
  std::vector<std::vector<JpegBlockSummary>> summaries_;  // per component
  // Sequential Huffman coding: per scan, the walk's state at the start of each MCU row it
  // reached; per component, its scan.
  std::unique_ptr<Plans> plans_;
  std::vector<std::vector<ResumePoint>> resume_;
  std::vector<int> scan_of_;
  // Otherwise: libjpeg's coefficients.
  std::unique_ptr<jpeg_glue::LibjpegCoefficients> libjpeg_;
  std::optional<JpegBlockPosition> walk_end_;
  JpegWalkStats stats_;
};

// Every coded block as CSV: the header comp,bx,by,dc,nnz,last,bits,c0,...,c63 and one row per
// decoded block, components in frame order and blocks in raster order within each; bits is
// empty for a file without bit counts. Each line ends with "\n". The text goes to `out` in
// pieces of about 64 KiB as it is made; no text the size of the file is held.
void WriteJpegBlocksCsv(const JpegBlocks& blocks,
                        const std::function<void(std::string_view piece)>& out);

// "entropy data ends at block COMP,BX,BY" for a walk that stopped early; empty otherwise.
std::string JpegWalkEndText(const JpegBlocks& blocks);

}  // namespace corvale
