// Writes a photo-like test picture as a binary PPM (P6) to standard output, row by row, so
// that pictures of hundreds of megapixels are made without holding them: smooth colour
// clouds at three scales (bilinear value noise) with sensor-like grain on top. The same
// arguments always give the same bytes.
//
// Usage: bench_make_image WIDTH HEIGHT [--palette]
//   --palette  limits the picture to 252 colours (6 x 7 x 6 levels, ordered dithering), as a
//              GIF holds it, so that netpbm's ppmtogif takes it without quantizing.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A small, fast, deterministic generator (xorshift64*).
struct Random {
  std::uint64_t state;
  std::uint32_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1DULL) >> 32);
  }
};

// Random values on a coarse grid, sampled between grid points by bilinear interpolation.
class ValueNoise {
 public:
  ValueNoise(int width, int height, int cell, std::uint64_t seed) : cell_(cell) {
    cols_ = width / cell + 2;
    rows_ = height / cell + 2;
    grid_.resize(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_) * 3);
    Random random{seed};
    for (auto& v : grid_) v = static_cast<float>(random.Next() % 256);
  }
  // Channel c (0..2) at (x, y).
  float At(int x, int y, int c) const {
    const int gx = x / cell_;
    const int gy = y / cell_;
    const float fx = static_cast<float>(x % cell_) / static_cast<float>(cell_);
    const float fy = static_cast<float>(y % cell_) / static_cast<float>(cell_);
    const float a = Grid(gx, gy, c);
    const float b = Grid(gx + 1, gy, c);
    const float d = Grid(gx, gy + 1, c);
    const float e = Grid(gx + 1, gy + 1, c);
    const float top = a + (b - a) * fx;
    const float bottom = d + (e - d) * fx;
    return top + (bottom - top) * fy;
  }

 private:
  float Grid(int gx, int gy, int c) const {
    return grid_[(static_cast<std::size_t>(gy) * static_cast<std::size_t>(cols_) +
                  static_cast<std::size_t>(gx)) *
                     3 +
                 static_cast<std::size_t>(c)];
  }
  int cell_;
  int cols_ = 0;
  int rows_ = 0;
  std::vector<float> grid_;
};

constexpr std::array<std::array<int, 4>, 4> kBayer = {
    {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};

std::uint8_t Quantize(float v, int levels, int threshold) {
  const float step = 255.0f / static_cast<float>(levels - 1);
  const float dithered = v + (static_cast<float>(threshold) / 16.0f - 0.5f) * step;
  const int level = std::clamp(static_cast<int>(dithered / step + 0.5f), 0, levels - 1);
  return static_cast<std::uint8_t>(static_cast<float>(level) * step + 0.5f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_make_image WIDTH HEIGHT [--palette]\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const bool palette = argc > 3 && std::strcmp(argv[3], "--palette") == 0;
  if (width < 1 || height < 1) {
    std::fprintf(stderr, "bench_make_image: WIDTH and HEIGHT must be positive\n");
    return 2;
  }
  // The cloud sizes follow the picture, so that every size looks alike.
  const int side = std::max(width, height);
  const ValueNoise large(width, height, std::max(side / 6, 2), 1);
  const ValueNoise medium(width, height, std::max(side / 40, 2), 2);
  const ValueNoise small(width, height, std::max(side / 400, 2), 3);
  constexpr std::array<int, 3> kLevels = {6, 7, 6};

  std::printf("P6\n%d %d\n255\n", width, height);
  std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
  Random grain{0x9E3779B97F4A7C15ULL};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Grain: the sum of two uniform values, roughly bell-shaped, about +-12 levels.
      const std::uint32_t r = grain.Next();
      const float noise = static_cast<float>((r & 0xFF) + ((r >> 8) & 0xFF)) / 21.0f - 12.0f;
      for (int c = 0; c < 3; ++c) {
        const float v = 0.55f * large.At(x, y, c) + 0.3f * medium.At(x, y, c) +
                        0.15f * small.At(x, y, c) + noise;
        row[3 * static_cast<std::size_t>(x) + static_cast<std::size_t>(c)] =
            palette ? Quantize(v, kLevels[static_cast<std::size_t>(c)], kBayer[y & 3][x & 3])
                    : static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
    if (std::fwrite(row.data(), 1, row.size(), stdout) != row.size()) return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
