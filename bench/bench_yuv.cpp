// Frames of YUV: the picture shown for a 1080p frame (4:2:0, 8 and 10 bits; 4:4:4 and grey, 8
// bits) against memcpy of the picture, the per-plane differences of two frames, and, when
// CORVALE_BENCH_Y4M names a Y4M file, reading and showing its frames one after another as the
// viewer steps through them (set against ffmpeg's conversion of the same file to rgb24,
// bench/results/yuv.md).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/frames/frame_file.hpp"
#include "core/frames/yuv_to_rgb.hpp"
#include "core/image/bitmap.hpp"
#include "core/stats/plane_stats.hpp"

namespace {

using corvale::Bitmap;
using corvale::PlaneKind;
using corvale::SamplePlanes;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Planes of smooth gradients with noise, over the range of their bits.
SamplePlanes MakePlanes(PlaneKind kind, int depth, int shift, std::uint32_t seed) {
  SamplePlanes p;
  corvale::ShapePlanes(p, kind, kWidth, kHeight, depth, shift, shift, false);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < p.planes.size(); ++i) {
    corvale::SamplePlane& plane = p.planes[i];
    for (int y = 0; y < plane.height; ++y) {
      std::uint16_t* row = plane.Row(y);
      for (int x = 0; x < plane.width; ++x) {
        state = state * 1664525u + 1013904223u;
        const int v =
            ((x + 2 * y + 97 * static_cast<int>(i)) & 255) + static_cast<int>(state >> 29);
        row[x] = static_cast<std::uint16_t>(std::min(v, 255) << (depth - 8));
      }
    }
  }
  return p;
}

void BM_Memcpy(benchmark::State& state) {
  const Bitmap picture(kWidth, kHeight);
  Bitmap copy(kWidth, kHeight);
  for (auto _ : state) {
    std::memcpy(copy.Bytes().data(), picture.Bytes().data(), copy.Bytes().size());
    benchmark::ClobberMemory();
  }
}

void BM_Convert(benchmark::State& state, PlaneKind kind, int depth, int shift) {
  const SamplePlanes planes = MakePlanes(kind, depth, shift, 1);
  Bitmap shown;
  for (auto _ : state) {
    corvale::ConvertYuvToRgb(planes, corvale::YuvMatrix::kBt601, false, shown);
    benchmark::DoNotOptimize(shown.Bytes().data());
  }
}

void BM_PlaneDifferences(benchmark::State& state) {
  const SamplePlanes a = MakePlanes(PlaneKind::kYuv, 8, 1, 1);
  const SamplePlanes b = MakePlanes(PlaneKind::kYuv, 8, 1, 2);
  for (auto _ : state) {
    auto d = corvale::PlaneDifferences(a, b);
    benchmark::DoNotOptimize(d.data());
  }
}

// Every frame of the file in turn: read into the planes, then shown. One iteration is one frame.
void BM_StepThroughFile(benchmark::State& state) {
  const char* path = std::getenv("CORVALE_BENCH_Y4M");
  if (path == nullptr) {
    state.SkipWithError("CORVALE_BENCH_Y4M names no Y4M file");
    return;
  }
  corvale::FrameFile file = corvale::FrameFile::Open(path);
  SamplePlanes planes;
  Bitmap shown;
  std::int64_t n = 0;
  for (auto _ : state) {
    file.ReadFrame(n, planes);
    corvale::ConvertYuvToRgb(planes, corvale::YuvMatrix::kBt601, planes.full_range, shown);
    benchmark::DoNotOptimize(shown.Bytes().data());
    n = (n + 1) % file.FrameCount();
  }
}

// Reading alone, as above.
void BM_ReadFrames(benchmark::State& state) {
  const char* path = std::getenv("CORVALE_BENCH_Y4M");
  if (path == nullptr) {
    state.SkipWithError("CORVALE_BENCH_Y4M names no Y4M file");
    return;
  }
  corvale::FrameFile file = corvale::FrameFile::Open(path);
  SamplePlanes planes;
  std::int64_t n = 0;
  for (auto _ : state) {
    file.ReadFrame(n, planes);
    benchmark::DoNotOptimize(planes.planes[0].samples.data());
    n = (n + 1) % file.FrameCount();
  }
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, yuv420p, PlaneKind::kYuv, 8, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, yuv420p10, PlaneKind::kYuv, 10, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, yuv444p, PlaneKind::kYuv, 8, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, gray, PlaneKind::kGrey, 8, 0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneDifferences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepThroughFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
