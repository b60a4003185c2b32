// Block statistics: one 64 x 64 block as a press computes it, and every block of a
// 200-megapixel image as --mb-stats computes it (the pass alone, and with the CSV text),
// against a memcpy of the same image.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/bitmap.hpp"
#include "core/stats/block_stats.hpp"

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

// The figures of every 8 x 8 block of a photograph-like 2048 x 1024 picture (smooth gradients
// with grain), for the text benchmarks below.
const std::vector<corvale::BlockStats>& SampleBlocks() {
  static const std::vector<corvale::BlockStats> blocks = [] {
    Bitmap image(2048, 1024, Bitmap::Init::kNone);
    std::uint32_t state = 777;
    for (int y = 0; y < image.Height(); ++y) {
      std::uint8_t* row = image.Row(y);
      for (int x = 0; x < image.Width(); ++x) {
        state = state * 1664525u + 1013904223u;
        const int grain = static_cast<int>(state >> 28) - 8;
        row[3 * x] = static_cast<std::uint8_t>(std::clamp(x / 9 + grain, 0, 255));
        row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(y / 5 + grain, 0, 255));
        row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp((x + y) / 13 + grain, 0, 255));
      }
    }
    std::vector<corvale::BlockStats> out;
    corvale::ForEachBlockStats(image, 8, [&](const corvale::BlockStats& s) { out.push_back(s); });
    return out;
  }();
  return blocks;
}

// The 15 three-decimal figures of each sample block, as the rows hold them.
const std::vector<double>& SampleFigures() {
  static const std::vector<double> figures = [] {
    std::vector<double> out;
    for (const corvale::BlockStats& s : SampleBlocks()) {
      for (const corvale::ChannelStats& c : s.channels) {
        out.push_back(c.mean);
        out.push_back(c.sd);
      }
      out.push_back(s.edge_step);
      out.push_back(s.inner_step);
      out.push_back(s.blockiness);
    }
    return out;
  }();
  return figures;
}

// The three-decimal figures ("%.3f") by the formatter the rows use, and by std::to_chars, each
// appended to one text as the rows are.
void BM_Fixed3Formatter(benchmark::State& state) {
  const std::vector<double>& figures = SampleFigures();
  std::string text;
  text.reserve(16 * figures.size());
  for (auto _ : state) {
    text.clear();
    for (double v : figures) corvale::AppendFixed3(text, v);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(figures.size()));
}
BENCHMARK(BM_Fixed3Formatter)->Unit(benchmark::kMicrosecond);

void BM_Fixed3ToChars(benchmark::State& state) {
  const std::vector<double>& figures = SampleFigures();
  std::string text;
  text.reserve(16 * figures.size());
  for (auto _ : state) {
    text.clear();
    for (double v : figures) {
      char buffer[400];
      text.append(buffer,
                  std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 3).ptr);
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(figures.size()));
}
BENCHMARK(BM_Fixed3ToChars)->Unit(benchmark::kMicrosecond);

// Whole CSV rows of the sample blocks, without the pass.
void BM_CsvRows(benchmark::State& state) {
  const std::vector<corvale::BlockStats>& blocks = SampleBlocks();
  std::string text;
  text.reserve(256 * blocks.size());
  for (auto _ : state) {
    text.clear();
    for (const corvale::BlockStats& s : blocks) {
      corvale::AppendBlockStatsRow(text, s);
      text += '\n';
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(blocks.size()));
}
BENCHMARK(BM_CsvRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
