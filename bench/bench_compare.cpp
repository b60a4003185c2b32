// The comparison with a reference picture, measured against its floors in one run:
//   view/*    the normal view (RenderView of A) beside the two difference views (RenderDiffView
//             of A and B), same source, size, zoom and grid, at rungs across the zoom ladder;
//   stats/*   a memcpy of one 200-megapixel picture beside the whole-picture figures of two such
//             pictures, the per-block pass, and the --mb-stats CSV with the reference.
// bench/compare_report.py turns the JSON output into the tables of bench/results/compare.md.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/bitmap.hpp"
#include "core/image/bitmap32.hpp"
#include "core/stats/compare.hpp"
#include "core/view/diff_view.hpp"
#include "core/view/view.hpp"

namespace {

using corvale::Bitmap;
using corvale::Bitmap32;
using corvale::ShownPicture;

// Varied bytes; B is A with a quarter of its bytes moved a little. The cost of every path here
// is the same whatever the pixels are.
Bitmap Noise(int width, int height, std::uint32_t seed) {
  Bitmap image(width, height, Bitmap::Init::kNone);
  std::uint32_t state = seed;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.Row(y);
    for (std::size_t i = 0; i < image.Stride(); ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = static_cast<std::uint8_t>(state >> 24);
    }
  }
  return image;
}

Bitmap Perturbed(const Bitmap& a) {
  Bitmap b(a.Width(), a.Height(), Bitmap::Init::kNone);
  std::uint32_t state = 777;
  for (int y = 0; y < a.Height(); ++y) {
    const std::uint8_t* in = a.Row(y);
    std::uint8_t* out = b.Row(y);
    for (std::size_t i = 0; i < a.Stride(); ++i) {
      state = state * 1664525u + 1013904223u;
      out[i] = (state >> 30) == 0 ? static_cast<std::uint8_t>(in[i] ^ (state >> 20 & 7)) : in[i];
    }
  }
  return b;
}

// ---- Views ----

constexpr int kSourceWidth = 4000;
constexpr int kSourceHeight = 3000;

const Bitmap& ViewA() {
  static const Bitmap a = Noise(kSourceWidth, kSourceHeight, 12345);
  return a;
}
const Bitmap& ViewB() {
  static const Bitmap b = Perturbed(ViewA());
  return b;
}

struct ViewCase {
  int width;
  int height;
  int zoom;
  bool grid;
  std::string Name() const {
    return std::to_string(width) + "x" + std::to_string(height) + "/z" + std::to_string(zoom) +
           (grid ? "/grid_on" : "/grid_off");
  }
};

enum class Shown { kNormal, kDiff, kSigned };

void BM_View(benchmark::State& state, ViewCase c, Shown shown) {
  const Bitmap& a = ViewA();
  const Bitmap& b = ViewB();
  Bitmap32 view;
  view.Resize(c.width, c.height);
  const corvale::ViewTransform t{c.zoom, 0, 0};
  const corvale::GridSettings grid{c.grid, 8};
  const corvale::DiffMode mode{
      shown == Shown::kSigned ? ShownPicture::kSigned : ShownPicture::kDiff, 4};
  for (auto _ : state) {
    if (shown == Shown::kNormal) {
      corvale::RenderView(a, t, grid, view);
    } else {
      corvale::RenderDiffView(a, b, t, grid, mode, view);
    }
    benchmark::DoNotOptimize(view.Row(0));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{4} * c.width * c.height);
}

// ---- Figures ----

// 16384 x 12208: 200,015,872 pixels each.
constexpr int kLargeWidth = 16384;
constexpr int kLargeHeight = 12208;

const Bitmap& LargeA() {
  static const Bitmap a = Noise(kLargeWidth, kLargeHeight, 4242);
  return a;
}
const Bitmap& LargeB() {
  static const Bitmap b = Perturbed(LargeA());
  return b;
}

// Bytes of one picture: the rate is per picture compared, both pictures being read.
std::int64_t PictureBytes() { return std::int64_t{3} * kLargeWidth * kLargeHeight; }

void BM_MemcpyPicture(benchmark::State& state) {
  const Bitmap& a = LargeA();
  std::vector<std::uint8_t> copy(a.Bytes().size(), 1);
  for (auto _ : state) {
    std::memcpy(copy.data(), a.Bytes().data(), copy.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PictureBytes());
}

void BM_WholePictureFigures(benchmark::State& state) {
  const Bitmap& a = LargeA();
  const Bitmap& b = LargeB();
  for (auto _ : state) {
    corvale::CompareFigures f = corvale::ComparePictures(a, b);
    benchmark::DoNotOptimize(f);
  }
  state.SetBytesProcessed(state.iterations() * PictureBytes());
}

void BM_BlockFigures(benchmark::State& state) {
  const Bitmap& a = LargeA();
  const Bitmap& b = LargeB();
  const int mb = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::uint64_t total = 0;
    corvale::ForEachBlockCompare(a, b, mb,
                                 [&](const corvale::CompareFigures& f) { total += f.ndiff; });
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * PictureBytes());
}

// What --mb-stats writes with --ref: A's statistics and the figures, as CSV text handed on a
// piece at a time (the pieces are only counted here).
void BM_CsvWithReference(benchmark::State& state) {
  const Bitmap& a = LargeA();
  const Bitmap& b = LargeB();
  const int mb = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::size_t bytes = 0;
    corvale::WriteBlockStatsCsvWithReference(a, b, mb,
                                             [&](std::string_view piece) { bytes += piece.size(); });
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * PictureBytes());
}

// The same without the reference, for scale.
void BM_Csv(benchmark::State& state) {
  const Bitmap& a = LargeA();
  const int mb = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::size_t bytes = 0;
    corvale::WriteBlockStatsCsv(a, mb, [&](std::string_view piece) { bytes += piece.size(); });
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * PictureBytes());
}

void RegisterAll() {
  // Rungs from the bottom of the ladder to its top.
  const int zooms[] = {1, 5, 10, 25, 50, 90, 100, 110, 200, 400, 800, 1600, 5000, 10000};
  for (const auto& [w, h] : {std::pair{1720, 880}, std::pair{3640, 1960}}) {
    for (const int zoom : zooms) {
      for (const bool grid : {false, true}) {
        const ViewCase c{w, h, zoom, grid};
        for (const auto& [name, shown] :
             {std::pair{"normal", Shown::kNormal}, std::pair{"diff", Shown::kDiff},
              std::pair{"signed", Shown::kSigned}}) {
          benchmark::RegisterBenchmark(("view/" + std::string(name) + "/" + c.Name()).c_str(),
                                       BM_View, c, shown)
              ->Unit(benchmark::kMicrosecond);
        }
      }
    }
  }
  benchmark::RegisterBenchmark("stats/memcpy", BM_MemcpyPicture)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("stats/whole_picture", BM_WholePictureFigures)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("stats/blocks", BM_BlockFigures)
      ->Arg(8)
      ->Arg(16)
      ->Arg(64)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("stats/csv_with_ref", BM_CsvWithReference)
      ->Arg(8)
      ->Arg(16)
      ->Arg(64)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("stats/csv", BM_Csv)
      ->Arg(8)
      ->Arg(16)
      ->Arg(64)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
