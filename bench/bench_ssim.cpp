// SSIM of two 48-megapixel pictures (8000 x 6000): the whole picture's figure and every block's
// at MB 8 and 16, as bytes of one picture per second, against memcpy of one picture.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "core/image/bitmap.hpp"
#include "core/stats/ssim.hpp"

namespace {

using corvale::Bitmap;

// Times whole-picture and per-block SSIM on two fixed synthetic pictures, with a plain copy as the
// yardstick. The pictures are function-local statics, built on first use and then shared by the
// benchmarks. Each benchmark takes its references before its timed loop, so generating the
// pictures is not measured.
constexpr int kWidth = 8000;
constexpr int kHeight = 6000;

// Pictures of varied colours; B is A with every seventh byte changed.
const Bitmap& PictureA() {
  static const Bitmap a = [] {
    // Starts without initialised pixels, so the loops below must write all 3 * kWidth bytes of
    // each row.
    Bitmap p(kWidth, kHeight, Bitmap::Init::kNone);
    std::uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* row = p.Row(y);
      for (int x = 0; x < 3 * kWidth; ++x) {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same picture on
        // every run. The top byte is used because the low bits of such a generator repeat with
        // short periods.
        state = state * 1664525u + 1013904223u;
        row[x] = static_cast<std::uint8_t>(state >> 24);
      }
    }
    return p;
  }();
  return a;
}
const Bitmap& PictureB() {
  static const Bitmap b = [] {
    Bitmap p = PictureA();
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* row = p.Row(y);
      // The result stays within 60 to 187, so the cast loses nothing: 200 becomes 160, 0 becomes
      // 60. As 7 is not a multiple of 3, the changes move through all three channels (bytes 0, 7,
      // 14 are channels 0, 1, 2).
      for (int x = 0; x < 3 * kWidth; x += 7) row[x] = static_cast<std::uint8_t>(row[x] / 2 + 60);
    }
    return p;
  }();
  return b;
}
// The 64-bit first factor keeps the product, 144,000,000, and its multiplication by the iteration
// count in 64 bits.
std::int64_t PictureBytes() { return std::int64_t{3} * kWidth * kHeight; }

void BM_Memcpy(benchmark::State& state) {
  const Bitmap& a = PictureA();
  // Filling the buffer touches its memory before timing, so first-use page faults stay out of the
  // loop.
  std::vector<std::uint8_t> copy(a.Bytes().size(), 1);
  for (auto _ : state) {
    std::memcpy(copy.data(), a.Bytes().data(), copy.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PictureBytes());
}

void BM_WholeSsim(benchmark::State& state) {
  const Bitmap& a = PictureA();
  const Bitmap& b = PictureB();
  for (auto _ : state) {
    std::optional<double> s = corvale::WholeSsim(a, b);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(state.iterations() * PictureBytes());
}

void BM_BlockSsim(benchmark::State& state) {
  const Bitmap& a = PictureA();
  const Bitmap& b = PictureB();
  const corvale::BlockGrid grid = corvale::BlockGrid::Of(a, static_cast<int>(state.range(0)));
  // One row of results, reused for each block row, so the loop itself allocates nothing here.
  std::vector<std::optional<double>> row(static_cast<std::size_t>(grid.columns));
  for (auto _ : state) {
    for (std::int64_t by = 0; by < grid.rows; ++by) corvale::BlockRowSsim(a, b, grid, by, row);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetBytesProcessed(state.iterations() * PictureBytes());
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeSsim)->Unit(benchmark::kMillisecond);
// Each Arg reaches the benchmark as state.range(0), the block size given to the grid.
BENCHMARK(BM_BlockSsim)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
