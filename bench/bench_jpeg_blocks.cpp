// The inside of a JPEG file in-process: the first read of every block's summary, and a press's
// block (its 64 coefficients), which walks the block's MCU row again from where the first read
// stood at its start. The file is the first argument; the rest are Google Benchmark's.
//
// Usage: bench_jpeg_blocks FILE.jpg [--benchmark_...]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/jpeg/jpeg_blocks.hpp"

namespace {

using corvale::JpegBlockPosition;
using corvale::JpegBlocks;

std::string g_file;

const JpegBlocks& Blocks() {
  static const JpegBlocks blocks = JpegBlocks::ReadFile(g_file);
  return blocks;
}

void BM_FirstRead(benchmark::State& state) {
  for (auto _ : state) {
    const JpegBlocks blocks = JpegBlocks::ReadFile(g_file);
    benchmark::DoNotOptimize(blocks.Summaries(0).data());
  }
}
BENCHMARK(BM_FirstRead)->Unit(benchmark::kMillisecond);

// Presses at blocks spread over the picture, each of every component (the inspector's page
// shows the pressed pixel's block of each component).
void BM_Press(benchmark::State& state) {
  const JpegBlocks& blocks = Blocks();
  const corvale::JpegStructure& s = blocks.Structure();
  std::uint32_t random = 1;
  for (auto _ : state) {
    random = random * 1664525u + 1013904223u;
    const int x = static_cast<int>((random >> 8) % static_cast<std::uint32_t>(s.width));
    random = random * 1664525u + 1013904223u;
    const int y = static_cast<int>((random >> 8) % static_cast<std::uint32_t>(s.height));
    for (std::size_t c = 0; c < s.components.size(); ++c) {
      const auto at = blocks.BlockAt(static_cast<int>(c), x, y);
      benchmark::DoNotOptimize(blocks.Block(*at));
    }
  }
}
BENCHMARK(BM_Press)->Unit(benchmark::kMillisecond);

// The worst press: the last block of a row in each component, whose MCU row is walked whole.
void BM_PressLastInRow(benchmark::State& state) {
  const JpegBlocks& blocks = Blocks();
  const corvale::JpegStructure& s = blocks.Structure();
  for (auto _ : state) {
    for (std::size_t c = 0; c < s.components.size(); ++c) {
      const corvale::JpegComponent& comp = s.components[c];
      benchmark::DoNotOptimize(
          blocks.Block({static_cast<int>(c), comp.width_in_blocks - 1, comp.height_in_blocks - 1}));
    }
  }
}
BENCHMARK(BM_PressLastInRow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_jpeg_blocks FILE.jpg [--benchmark_...]\n");
    return 2;
  }
  g_file = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
