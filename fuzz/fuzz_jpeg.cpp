// Feeds arbitrary bytes to the Jpeg decoder: it must return an image or throw ImageError, and
// never crash, hang, leak or allocate beyond its limit. A decoded image must also survive the
// writer: written and read back, it keeps its size.
//
// The same bytes go to the walk of the file's coded blocks (the inspector's JPEG page and
// --jpeg-blocks), whatever the decoder made of them: it must read the structure or throw
// ImageError, and every block it lists must come back from a press (Block) and from its row
// (RowCoefficients) with the coefficients its summary counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/base/error.hpp"
#include "core/codec/codec.hpp"
#include "core/jpeg/jpeg_blocks.hpp"
#include "core/jpeg/jpeg_structure.hpp"

namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 22;

// The nnz and last that a block's coefficients give.
bool Counts(const corvale::JpegCoefficients& k, const corvale::JpegBlockSummary& s) {
  int nnz = 0;
  int last = -1;
  for (int z = 0; z < 64; ++z) {
    if (k[corvale::kJpegNaturalOrder[static_cast<std::size_t>(z)]] != 0) {
      ++nnz;
      last = z;
    }
  }
  return nnz == s.nnz && last == s.last && k[0] == s.dc;
}

void Walk(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  try {
    const corvale::JpegStructure s = corvale::ReadJpegStructure(file);
    if (std::uint64_t(s.width) * std::uint64_t(s.height) > kMaxPixels) return;
    const corvale::JpegBlocks blocks = corvale::JpegBlocks::Read(std::move(file));
    (void)corvale::JpegInfoText(blocks.Structure());
    std::vector<corvale::JpegCoefficients> row;
    for (std::size_t c = 0; c < blocks.Structure().components.size(); ++c) {
      const corvale::JpegComponent& comp = blocks.Structure().components[c];
      const auto sums = blocks.Summaries(static_cast<int>(c));
      const auto width = static_cast<std::size_t>(comp.width_in_blocks);
      row.assign(width, {});
      // The first and the last block rows, whole.
      for (const int by : {0, comp.height_in_blocks - 1}) {
        if (!blocks.RowCoefficients(static_cast<int>(c), by, row)) std::abort();
        for (std::size_t bx = 0; bx < width; ++bx) {
          const corvale::JpegBlockSummary& sum = sums[static_cast<std::size_t>(by) * width + bx];
          if (sum.decoded && !Counts(row[bx], sum)) std::abort();
        }
        const auto block = blocks.Block({static_cast<int>(c), comp.width_in_blocks - 1, by});
        if (block.has_value() != sums[static_cast<std::size_t>(by) * width + width - 1].decoded) {
          std::abort();
        }
        if (block && block->coefficients != row[width - 1]) std::abort();
      }
    }
    if (blocks.WalkEnd() && blocks.Summary(*blocks.WalkEnd()).decoded) std::abort();
  } catch (const corvale::ImageError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Walk(data, size);
  const corvale::DecodeLimits limits{kMaxPixels};
  corvale::Bitmap image;
  try {
    image = corvale::DecodeJpeg({data, size}, limits);
  } catch (const corvale::ImageError&) {
    return 0;
  }
  if (image.Empty()) std::abort();
  const corvale::Bitmap back = corvale::DecodeJpeg(corvale::EncodeJpeg(image), limits);
  if (back.Width() != image.Width() || back.Height() != image.Height()) std::abort();
  return 0;
}
