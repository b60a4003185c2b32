// Reads the blocks of a JPEG file as the inspector's JPEG page first does: the structure from
// the markers, then every block's DC, bits, nnz and last (JpegBlocks::ReadFile). Prints the
// number of blocks and the sum of their bits, so that the work cannot be left out. For
// bench/jpeg_blocks.py, which sets it against djpeg as whole processes.
//
// Usage: bench_jpeg_read FILE.jpg

#include <cstdint>
#include <cstdio>
#include <exception>

#include "core/jpeg/jpeg_blocks.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_jpeg_read FILE.jpg\n");
    return 2;
  }
  try {
    const corvale::JpegBlocks blocks = corvale::JpegBlocks::ReadFile(argv[1]);
    std::uint64_t count = 0;
    std::uint64_t bits = 0;
    for (std::size_t c = 0; c < blocks.Structure().components.size(); ++c) {
      for (const corvale::JpegBlockSummary& s : blocks.Summaries(static_cast<int>(c))) {
        ++count;
        bits += s.bits;
      }
    }
    std::printf("%llu blocks, %llu bits%s\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(bits),
                blocks.WalkEnd() ? " (walk ended early)" : "");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
}
