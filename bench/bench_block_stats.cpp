// Block statistics: one 64 x 64 block as a press computes it, and every block of a
// 200-megapixel image as --mb-stats computes it (the pass alone, and with the CSV text),
// against a memcpy of the same image.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/bitmap.hpp"
#include "core/view/block_stats.hpp"

namespace {

using corvale::Bitmap;

// Photograph-like content is not needed: every pixel costs the same. Varied bytes keep the
// minimum and maximum updates honest.
Bitmap NoiseImage(int width, int height) {
  Bitmap image(width, height, Bitmap::Init::kNone);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.Row(y);
    for (std::size_t i = 0; i < image.Stride(); ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  return image;
}

// 16384 x 12208: 200,015,872 pixels.
constexpr int kLargeWidth = 16384;
constexpr int kLargeHeight = 12208;

const Bitmap& LargeImage() {
  static const Bitmap image = NoiseImage(kLargeWidth, kLargeHeight);
  return image;
}

std::int64_t SourceBytes(const Bitmap& image) {
  return std::int64_t{3} * image.Width() * image.Height();
}

void BM_Block64(benchmark::State& state) {
  const Bitmap image = NoiseImage(1024, 1024);
  for (auto _ : state) {
    corvale::BlockStats s = corvale::ComputeBlockStats(image, 64, 5, 7);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Block64)->Unit(benchmark::kMicrosecond);

void BM_MemcpyLarge(benchmark::State& state) {
  const Bitmap& image = LargeImage();
  std::vector<std::uint8_t> copy(image.Bytes().size());
  for (auto _ : state) {
    std::memcpy(copy.data(), image.Bytes().data(), copy.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * SourceBytes(image));
}
BENCHMARK(BM_MemcpyLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pass with a visitor that only keeps a figure.
void BM_WholeImagePass(benchmark::State& state) {
  const Bitmap& image = LargeImage();
  const int mb = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double total = 0;
    corvale::ForEachBlockStats(image, mb,
                               [&](const corvale::BlockStats& s) { total += s.blockiness; });
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * SourceBytes(image));
}
BENCHMARK(BM_WholeImagePass)
    ->Arg(8)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What --mb-stats makes: the pass and the CSV text, handed on a piece at a time (the pieces are
// only counted here).
void BM_WholeImageCsv(benchmark::State& state) {
  const Bitmap& image = LargeImage();
  const int mb = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::size_t bytes = 0;
    corvale::WriteBlockStatsCsv(image, mb, [&](std::string_view piece) { bytes += piece.size(); });
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * SourceBytes(image));
}
BENCHMARK(BM_WholeImageCsv)->Arg(8)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
