// Block statistics. The whole-image pass reads every pixel once, row after row: a block row is
// worked through in bands of a few rows and chunks of columns, whose per-column sums stay in the
// processor's cache, and each band's columns are then added into the 64-bit sums of the blocks
// they belong to. Y is computed once per pixel; the Y steps between neighbours are taken from
// the current row and the one above it.

#include "core/stats/block_stats.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/stats/block_grid.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

namespace corvale {

// Hot loops get versions for wider vector units, chosen once when the program loads.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define CORVALE_STATS_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CORVALE_STATS_CLONES
#endif

// a * b - c * c as a double rounded to nearest, the difference formed exactly (it is never
// negative: it is n^2 times a variance). The operands stay below 2^64, the products below 2^128;
// long integer arithmetic is spelled out so that every compiler and target gives the same bits.
double ExactDifference(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  if ((a | b | c) >> 31 == 0) {
    // Blocks up to 2^31 / 65025 pixels (and some larger): everything fits 63 bits.
    return static_cast<double>(static_cast<std::int64_t>(a * b - c * c));
  }
  struct U128 {
    std::uint64_t hi, lo;
  };
  auto mul = [](std::uint64_t x, std::uint64_t y) {
    const std::uint64_t x0 = x & 0xFFFFFFFFu, x1 = x >> 32, y0 = y & 0xFFFFFFFFu, y1 = y >> 32;
    const std::uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return U128{p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
                (middle << 32) | (p00 & 0xFFFFFFFFu)};
  };
  const U128 p = mul(a, b), q = mul(c, c);
  const U128 d{p.hi - q.hi - (p.lo < q.lo ? 1 : 0), p.lo - q.lo};
  if (d.hi == 0) {
    // The signed conversion is one instruction; the unsigned one is needed from 2^63 only.
    return d.lo >> 63 == 0 ? static_cast<double>(static_cast<std::int64_t>(d.lo))
                           : static_cast<double>(d.lo);
  }
  // Shifted into 64 bits with the dropped bits kept as one sticky bit, which lies below the
  // double's rounding bit, so the conversion rounds as the exact value would.
  const int shift = 64 - std::countl_zero(d.hi);  // 1 to 64
  const std::uint64_t kept = shift == 64
                                 ? d.hi | (d.lo != 0 ? 1 : 0)
                                 : (d.hi << (64 - shift)) | (d.lo >> shift) |
                                       ((d.lo & ((std::uint64_t{1} << shift) - 1)) != 0 ? 1 : 0);
  return std::ldexp(static_cast<double>(kept), shift);
}

namespace {

// A block's integer sums, per channel in StatChannel order, and its sums of |Y step|.
struct BlockSums {
  std::array<std::uint64_t, kStatChannels> sum{};
  std::array<std::uint64_t, kStatChannels> sq{};
  std::array<std::uint8_t, kStatChannels> min{255, 255, 255, 255, 255, 255};
  std::array<std::uint8_t, kStatChannels> max{};
  std::uint64_t edge = 0;
  std::uint64_t inner = 0;
};

struct Geometry {
  int x0, y0, x1, y1;  // the block's pixels: [x0, x1) x [y0, y1)
};

Geometry BlockGeometry(const Bitmap& image, int mb, std::int64_t mbx, std::int64_t mby) {
  const std::int64_t x0 = mbx * mb, y0 = mby * mb;
  return {static_cast<int>(x0), static_cast<int>(y0),
          static_cast<int>(std::min<std::int64_t>(x0 + mb, image.Width())),
          static_cast<int>(std::min<std::int64_t>(y0 + mb, image.Height()))};
}

// Whether v is a power of two (spelled out: without a population-count instruction the library
// function is a call).
constexpr bool PowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Sets every field of `out` (which the pass reuses from block to block: a fresh BlockStats
// would be cleared first, a string instruction that costs as much as a quarter of this).
void Finish(const BlockSums& s, const Bitmap& image, const BlockGrid& grid, std::int64_t mbx,
            std::int64_t mby, BlockStats& out) {
  const Geometry g = BlockGeometry(image, grid.mb, mbx, mby);
  out.mbx = mbx;
  out.mby = mby;
  out.mbn = grid.Number(mbx, mby);
  out.x = g.x0;
  out.y = g.y0;
  out.width = g.x1 - g.x0;
  out.height = g.y1 - g.y0;
  const std::uint64_t w = static_cast<std::uint64_t>(out.width);
  const std::uint64_t h = static_cast<std::uint64_t>(out.height);
  const std::uint64_t n = w * h;
  // Every count and sum is far below 2^63, so the signed conversions (one instruction each)
  // give the same doubles as the unsigned ones would.
  auto real = [](std::uint64_t v) { return static_cast<double>(static_cast<std::int64_t>(v)); };
  const double nd = real(n);
  std::array<double, kStatChannels> sum, squares, mean, sd;
  for (int c = 0; c < kStatChannels; ++c) {
    sum[c] = real(s.sum[c]);
    squares[c] = ExactDifference(n, s.sq[c], s.sum[c]);
  }
  // Dividing by a power of two only scales (nothing here comes near the subnormal range), so
  // the product with its reciprocal, which is exact too, has the same bits: whole blocks of the
  // common sizes need no division.
  const bool scale = PowerOfTwo(n);
#ifdef __SSE2__
  // Two channels an instruction: the same correctly rounded IEEE operations.
  if (scale) {
    const __m128d reciprocal = _mm_set1_pd(1.0 / nd);
    for (int c = 0; c < kStatChannels; c += 2) {
      _mm_storeu_pd(&mean[c], _mm_mul_pd(_mm_loadu_pd(&sum[c]), reciprocal));
      _mm_storeu_pd(&sd[c], _mm_mul_pd(_mm_sqrt_pd(_mm_loadu_pd(&squares[c])), reciprocal));
    }
  } else {
    const __m128d divisor = _mm_set1_pd(nd);
    for (int c = 0; c < kStatChannels; c += 2) {
      _mm_storeu_pd(&mean[c], _mm_div_pd(_mm_loadu_pd(&sum[c]), divisor));
      _mm_storeu_pd(&sd[c], _mm_div_pd(_mm_sqrt_pd(_mm_loadu_pd(&squares[c])), divisor));
    }
  }
#else
  const double reciprocal = 1.0 / nd;
  for (int c = 0; c < kStatChannels; ++c) {
    mean[c] = scale ? sum[c] * reciprocal : sum[c] / nd;
    sd[c] = scale ? std::sqrt(squares[c]) * reciprocal : std::sqrt(squares[c]) / nd;
  }
#endif
  for (int c = 0; c < kStatChannels; ++c) {
    out.channels[c] = {mean[c], sd[c], s.min[c], s.max[c]};
  }
  const std::uint64_t edge_pairs = (g.x0 > 0 ? h : 0) + (g.x1 < image.Width() ? h : 0) +
                                   (g.y0 > 0 ? w : 0) + (g.y1 < image.Height() ? w : 0);
  const std::uint64_t inner_pairs = (w - 1) * h + w * (h - 1);
  out.edge_step = edge_pairs == 0          ? 0.0
                  : PowerOfTwo(edge_pairs) ? real(s.edge) * (1.0 / real(edge_pairs))
                                           : real(s.edge) / real(edge_pairs);
  out.inner_step = inner_pairs == 0 ? 0.0 : real(s.inner) / real(inner_pairs);
  out.blockiness = (out.edge_step + 1.0) / (out.inner_step + 1.0);
}

const std::uint8_t* Pixel(const Bitmap& image, int x, int y) {
  return image.Row(y) + 3 * static_cast<std::size_t>(x);
}

YCbCr ConvertAt(const Bitmap& image, int x, int y) {
  const std::uint8_t* p = Pixel(image, x, y);
  return RgbToYCbCr(p[2], p[1], p[0]);
}

int Step(int a, int b) { return a > b ? a - b : b - a; }

// ---- The whole-image pass ----

#ifdef __SSE2__
// The sum of four 32-bit lanes (which do not overflow).
std::uint32_t HorizontalSum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
}
#endif

constexpr int kChunk = 512;    // columns per chunk
constexpr int kBandRows = 64;  // rows per band: the 16-bit column sums hold 64 * 255

// Row pixels [0, n) of a chunk split into the six channels.
CORVALE_STATS_CLONES void SplitChannels(const std::uint8_t* __restrict src, int n,
                                        std::uint8_t* __restrict r, std::uint8_t* __restrict g,
                                        std::uint8_t* __restrict b, std::uint8_t* __restrict y,
                                        std::uint8_t* __restrict cb, std::uint8_t* __restrict cr) {
  using namespace ycc;
  for (int i = 0; i < n; ++i) {
    const std::int32_t bv = src[3 * i], gv = src[3 * i + 1], rv = src[3 * i + 2];
    r[i] = static_cast<std::uint8_t>(rv);
    g[i] = static_cast<std::uint8_t>(gv);
    b[i] = static_cast<std::uint8_t>(bv);
    y[i] = static_cast<std::uint8_t>(JpegLuma(rv, gv, bv));
    cb[i] = static_cast<std::uint8_t>(
        (-kCbR * rv - kCbG * gv + kHalf * bv + kCbCrOffset + kOneHalf - 1) >> kScaleBits);
    cr[i] = static_cast<std::uint8_t>(
        (kHalf * rv - kCrG * gv - kCrB * bv + kCbCrOffset + kOneHalf - 1) >> kScaleBits);
  }
}

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define CORVALE_STATS_AVX2 1
// The bytes of channel k (0 = B, 1 = G, 2 = R) of 16 pixels, taken from the third `part` of
// their 48 bytes: the shuffle that moves them to their places, -1 where another part has them.
constexpr std::array<std::int8_t, 16> ChannelShuffle(int k, int part) {
  std::array<std::int8_t, 16> m{};
  for (int i = 0; i < 16; ++i) {
    const int at = 3 * i + k - 16 * part;
    m[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(at >= 0 && at < 16 ? at : -1);
  }
  return m;
}

__attribute__((target("avx2"))) inline __m128i Shuffle(__m128i v, int k, int part) {
  static constexpr std::array<std::array<std::array<std::int8_t, 16>, 3>, 3> kMasks = {{
      {ChannelShuffle(0, 0), ChannelShuffle(0, 1), ChannelShuffle(0, 2)},
      {ChannelShuffle(1, 0), ChannelShuffle(1, 1), ChannelShuffle(1, 2)},
      {ChannelShuffle(2, 0), ChannelShuffle(2, 1), ChannelShuffle(2, 2)},
  }};
  return _mm_shuffle_epi8(
      v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMasks[static_cast<std::size_t>(k)]
                                                              [static_cast<std::size_t>(part)]
                                                                  .data())));
}

// (x * c0 + y * c1) for each 16-bit pair of x and y, in 32-bit lanes: the pairs of the lower and
// of the upper four pixels of each 128-bit lane, as unpacklo and unpackhi order them.
// c0 and c1 fit 16 signed bits.
__attribute__((target("avx2"))) inline void PairProducts(__m256i x, __m256i y, std::int32_t c0,
                                                         std::int32_t c1, __m256i& low,
                                                         __m256i& high) {
  const __m256i c = _mm256_set1_epi32(static_cast<int>(
      (static_cast<std::uint32_t>(c0) & 0xFFFFu) | (static_cast<std::uint32_t>(c1) << 16)));
  low = _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), c);
  high = _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), c);
}

// The 16 bytes (sums >> 16) of two halves of 32-bit lanes in unpack order, in pixel order.
__attribute__((target("avx2"))) inline __m128i Narrow(__m256i low, __m256i high) {
  const __m256i words =
      _mm256_packus_epi32(_mm256_srli_epi32(low, ycc::kScaleBits), _mm256_srli_epi32(high, ycc::kScaleBits));
  return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// SplitChannels 16 pixels a step: the bytes sorted into channels by byte shuffles, and each of
// Y, Cb and Cr as two sums of pair products (every coefficient halved into a 16-bit pair where
// it does not fit one), the same integers as the formulas give. Every numerator is positive,
// so the shift is the same division.
__attribute__((target("avx2"))) void SplitChannelsAvx2(
    const std::uint8_t* __restrict src, int n, std::uint8_t* __restrict r,
    std::uint8_t* __restrict g, std::uint8_t* __restrict b, std::uint8_t* __restrict y,
    std::uint8_t* __restrict cb, std::uint8_t* __restrict cr) {
  using namespace ycc;
  static_assert(kYG % 2 == 0 && kHalf % 2 == 0, "the halved coefficients are whole");
  const __m256i y_add = _mm256_set1_epi32(kOneHalf);
  const __m256i c_add = _mm256_set1_epi32(kCbCrOffset + kOneHalf - 1);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const std::uint8_t* p = src + 3 * static_cast<std::size_t>(i);
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i b8 = _mm_or_si128(_mm_or_si128(Shuffle(v0, 0, 0), Shuffle(v1, 0, 1)),
                                    Shuffle(v2, 0, 2));
    const __m128i g8 = _mm_or_si128(_mm_or_si128(Shuffle(v0, 1, 0), Shuffle(v1, 1, 1)),
                                    Shuffle(v2, 1, 2));
    const __m128i r8 = _mm_or_si128(_mm_or_si128(Shuffle(v0, 2, 0), Shuffle(v1, 2, 1)),
                                    Shuffle(v2, 2, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), r8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), g8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), b8);
    const __m256i r16 = _mm256_cvtepu8_epi16(r8);
    const __m256i g16 = _mm256_cvtepu8_epi16(g8);
    const __m256i b16 = _mm256_cvtepu8_epi16(b8);
    __m256i lo1, hi1, lo2, hi2;
    // Y = kYR r + kYG g + kYB b: (r, g) (kYR, kYG / 2) + (g, b) (kYG / 2, kYB).
    PairProducts(r16, g16, kYR, kYG / 2, lo1, hi1);
    PairProducts(g16, b16, kYG / 2, kYB, lo2, hi2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i),
                     Narrow(_mm256_add_epi32(_mm256_add_epi32(lo1, lo2), y_add),
                            _mm256_add_epi32(_mm256_add_epi32(hi1, hi2), y_add)));
    // Cb = -kCbR r - kCbG g + kHalf b: (r, g) (-kCbR, -kCbG) + (b, b) (kHalf / 2, kHalf / 2).
    PairProducts(r16, g16, -kCbR, -kCbG, lo1, hi1);
    PairProducts(b16, b16, kHalf / 2, kHalf / 2, lo2, hi2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + i),
                     Narrow(_mm256_add_epi32(_mm256_add_epi32(lo1, lo2), c_add),
                            _mm256_add_epi32(_mm256_add_epi32(hi1, hi2), c_add)));
    // Cr = kHalf r - kCrG g - kCrB b: (r, r) (kHalf / 2, kHalf / 2) + (g, b) (-kCrG, -kCrB).
    PairProducts(r16, r16, kHalf / 2, kHalf / 2, lo1, hi1);
    PairProducts(g16, b16, -kCrG, -kCrB, lo2, hi2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + i),
                     Narrow(_mm256_add_epi32(_mm256_add_epi32(lo1, lo2), c_add),
                            _mm256_add_epi32(_mm256_add_epi32(hi1, hi2), c_add)));
  }
  if (i < n) {
    SplitChannels(src + 3 * static_cast<std::size_t>(i), n - i, r + i, g + i, b + i, y + i,
                  cb + i, cr + i);
  }
}
#endif

// The split this processor runs: the AVX2 one where it has AVX2 (unless CORVALE_NO_AVX2 is set,
// as for the renderer), else the compiler's loop.
using SplitFunction = void (*)(const std::uint8_t*, int, std::uint8_t*, std::uint8_t*,
                               std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*);
SplitFunction ChosenSplit() {
#ifdef CORVALE_STATS_AVX2
  static const SplitFunction chosen = [] {
    const bool avx2 = __builtin_cpu_supports("avx2") && std::getenv("CORVALE_NO_AVX2") == nullptr;
    return avx2 ? SplitFunction{SplitChannelsAvx2} : SplitFunction{SplitChannels};
  }();
  return chosen;
#else
  return SplitChannels;
#endif
}

// Adds one row of a channel into its column sums; a band's first row (kFirst) starts them, so
// that they are never cleared.
template <bool kFirst>
CORVALE_STATS_CLONES void AddColumns(const std::uint8_t* __restrict v, int n,
                                     std::uint16_t* __restrict sum, std::uint32_t* __restrict sq,
                                     std::uint8_t* __restrict mn, std::uint8_t* __restrict mx) {
  for (int i = 0; i < n; ++i) {
    const std::uint8_t x = v[i];
    const auto square = static_cast<std::uint32_t>(std::uint16_t(x * x));
    if constexpr (kFirst) {
      sum[i] = x;
      sq[i] = square;
      mn[i] = x;
      mx[i] = x;
    } else {
      sum[i] = static_cast<std::uint16_t>(sum[i] + x);
      sq[i] += square;
      mn[i] = std::min(mn[i], x);
      mx[i] = std::max(mx[i], x);
    }
  }
}

// Adds |Y step| to the left neighbour (y[-1] is the pixel left of the chunk) per column, and
// the step to the pixel above (0 when there is none) to `up_step`; a band's first row (kFirst)
// starts both sums.
template <bool kFirst>
CORVALE_STATS_CLONES void AddSteps(const std::uint8_t* __restrict y, const std::uint8_t* above,
                                   int n, std::uint16_t* __restrict left_step,
                                   std::uint16_t* __restrict up_step) {
  for (int i = 0; i < n; ++i) {
    const int d = y[i] - y[i - 1];
    const auto step = static_cast<std::uint16_t>(d < 0 ? -d : d);
    left_step[i] = kFirst ? step : static_cast<std::uint16_t>(left_step[i] + step);
  }
  if (above == nullptr) {
    if constexpr (kFirst) std::fill(up_step, up_step + n, std::uint16_t{0});
    return;
  }
  for (int i = 0; i < n; ++i) {
    const int d = y[i] - above[i];
    const auto step = static_cast<std::uint16_t>(d < 0 ? -d : d);
    up_step[i] = kFirst ? step : static_cast<std::uint16_t>(up_step[i] + step);
  }
}

// The step from each pixel to the one above it, for a block row's first row.
CORVALE_STATS_CLONES void CrossSteps(const std::uint8_t* __restrict y,
                                     const std::uint8_t* __restrict above, int n,
                                     std::uint8_t* __restrict cross) {
  for (int i = 0; i < n; ++i) {
    const int d = y[i] - above[i];
    cross[i] = static_cast<std::uint8_t>(d < 0 ? -d : d);
  }
}

// The per-column sums of one chunk over one band.
struct ChunkColumns {
  std::array<std::array<std::uint16_t, kChunk>, kStatChannels> sum;
  std::array<std::array<std::uint32_t, kChunk>, kStatChannels> sq;
  std::array<std::array<std::uint8_t, kChunk>, kStatChannels> min;
  std::array<std::array<std::uint8_t, kChunk>, kStatChannels> max;
  std::array<std::uint16_t, kChunk> left_step;
  std::array<std::uint16_t, kChunk> up_step;
  // One row of the chunk per channel; the Y row has the pixel left of the chunk at index 0.
  std::array<std::array<std::uint8_t, kChunk + 1>, kStatChannels> row;
};

class WholeImagePass {
 public:
  WholeImagePass(const Bitmap& image, int mb)
      : image_(image),
        mb_(mb),
        width_(image.Width()),
        grid_(BlockGrid::Of(image, mb)),
        columns_(static_cast<int>(grid_.columns)),
        sums_(static_cast<std::size_t>(columns_)),
        above_sums_(static_cast<std::size_t>(columns_)),
        y_above_(static_cast<std::size_t>(image.Width())),
        cross_(static_cast<std::size_t>(image.Width())),
        chunk_(std::make_unique<ChunkColumns>()),
        split_(ChosenSplit()) {}

  void Run(const std::function<void(const BlockStats&)>& visit) {
    const int height = image_.Height();
    for (std::int64_t mby = 0; std::int64_t{mb_} * mby < height; ++mby) {
      const int y0 = static_cast<int>(mby * mb_);
      const int y1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{y0} + mb_, height));
      std::fill(sums_.begin(), sums_.end(), BlockSums{});
      for (int band = y0; band < y1; band += kBandRows) {
        const int band_end = std::min(band + kBandRows, y1);
        for (int c0 = 0; c0 < width_; c0 += kChunk) {
          const int n = std::min(kChunk, width_ - c0);
          AddRow<true>(band, c0, n, band == y0);
          for (int y = band + 1; y < band_end; ++y) AddRow<false>(y, c0, n, false);
          AddChunkToBlocks(c0, n);
        }
      }
      if (mby > 0) {
        // The steps across the edge between this block row and the one above belong to the
        // blocks on both sides; with them the row above is complete.
        for (int mbx = 0; mbx < columns_; ++mbx) {
          const int x0 = mbx * mb_;
          const int x1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{x0} + mb_, width_));
          std::uint64_t steps = 0;
          for (int x = x0; x < x1; ++x) steps += cross_[static_cast<std::size_t>(x)];
          sums_[static_cast<std::size_t>(mbx)].edge += steps;
          above_sums_[static_cast<std::size_t>(mbx)].edge += steps;
        }
        Visit(above_sums_, mby - 1, visit);
      }
      std::swap(above_sums_, sums_);
    }
    Visit(above_sums_, (std::int64_t{height} - 1) / mb_, visit);
  }

 private:
  // Hands a finished block row's figures to `visit`, in raster order.
  void Visit(const std::vector<BlockSums>& row, std::int64_t mby,
             const std::function<void(const BlockStats&)>& visit) const {
    BlockStats stats;
    for (int mbx = 0; mbx < columns_; ++mbx) {
      Finish(row[static_cast<std::size_t>(mbx)], image_, grid_, mbx, mby, stats);
      visit(stats);
    }
  }

  // Row y's pixels [c0, c0 + n) into the chunk's column sums; `first` for a block row's first
  // row, whose steps to the row above cross the blocks' edge and are kept in cross_.
  // A band's first row (kBandStart) starts the chunk's column sums.
  template <bool kBandStart>
  void AddRow(int y, int c0, int n, bool first) {
    ChunkColumns& k = *chunk_;
    const std::uint8_t* src = Pixel(image_, c0, y);
    std::uint8_t* yrow = k.row[static_cast<int>(StatChannel::kY)].data();
    split_(src, n, k.row[0].data(), k.row[1].data(), k.row[2].data(), yrow + 1,
           k.row[4].data(), k.row[5].data());
    yrow[0] = c0 > 0 ? ConvertAt(image_, c0 - 1, y).y : yrow[1];
    for (int c = 0; c < kStatChannels; ++c) {
      const std::uint8_t* v = k.row[c].data() + (c == static_cast<int>(StatChannel::kY) ? 1 : 0);
      AddColumns<kBandStart>(v, n, k.sum[c].data(), k.sq[c].data(), k.min[c].data(),
                             k.max[c].data());
    }
    std::uint8_t* above = y_above_.data() + c0;
    AddSteps<kBandStart>(yrow + 1, first ? nullptr : above, n, k.left_step.data(),
                         k.up_step.data());
    if (first && y > 0) CrossSteps(yrow + 1, above, n, cross_.data() + c0);
    std::memcpy(above, yrow + 1, static_cast<std::size_t>(n));
  }

  // Adds the chunk's column sums (columns [c0, c0 + n)) into the sums of their blocks.
  void AddChunkToBlocks(int c0, int n) {
    const int end = c0 + n;
    int mbx = c0 / mb_;
    // Blocks of 8 or 16 columns, the common sizes, lie whole in a chunk (whose width is a
    // multiple of 16) but for the image's last one; their loops have a fixed length.
    if (mb_ == 8 || mb_ == 16) {
      const int whole = (end - c0) / mb_;
      if (mb_ == 8) {
        AddWholeBlocks<8>(c0, mbx, whole);
      } else {
        AddWholeBlocks<16>(c0, mbx, whole);
      }
      mbx += whole;
    }
    for (; std::int64_t{mbx} * mb_ < end; ++mbx) {
      const int bx0 = mbx * mb_;
      const int xs = std::max(bx0, c0);
      const int xe = static_cast<int>(std::min<std::int64_t>(std::int64_t{bx0} + mb_, end));
      AddSpan<0>(c0, mbx, xs, xe - xs);
    }
  }

  template <int kMb>
  void AddWholeBlocks(int c0, int first, int count) {
    for (int mbx = first; mbx < first + count; ++mbx) AddSpan<kMb>(c0, mbx, mbx * kMb, kMb);
  }

  // Adds columns [xs, xs + n) of the chunk into block mbx's sums; kN is n when it is known.
  template <int kN>
  void AddSpan(int c0, int mbx, int xs, int n) {
    if constexpr (kN != 0) n = kN;
    const ChunkColumns& k = *chunk_;
    BlockSums& s = sums_[static_cast<std::size_t>(mbx)];
    const int i0 = xs - c0;
    for (int c = 0; c < kStatChannels; ++c) {
      const std::uint16_t* column_sum = k.sum[c].data() + i0;
      const std::uint32_t* column_sq = k.sq[c].data() + i0;
      const std::uint8_t* column_min = k.min[c].data() + i0;
      const std::uint8_t* column_max = k.max[c].data() + i0;
#ifdef __SSE2__
      if constexpr (kN == 8 || kN == 16) {
        // Whole vectors: 8 or 16 column sums (each at most 64 * 255, so pairs of them still
        // fit a signed 16-bit lane), squares, minima and maxima.
        __m128i sum16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column_sum));
        __m128i sq32 =
            _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column_sq)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(column_sq + 4)));
        // Minima in the low 8 bytes and 255 - maxima in the high 8, so that one sequence of
        // minimums finds both.
        const __m128i ones = _mm_set1_epi8(-1);
        __m128i bounds;
        if constexpr (kN == 16) {
          sum16 = _mm_add_epi16(sum16,
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(column_sum + 8)));
          sq32 = _mm_add_epi32(
              sq32,
              _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column_sq + 8)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(column_sq + 12))));
          const __m128i mn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column_min));
          const __m128i mx =
              _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column_max)), ones);
          bounds = _mm_min_epu8(_mm_unpacklo_epi64(mn, mx), _mm_unpackhi_epi64(mn, mx));
        } else {
          bounds = _mm_unpacklo_epi64(
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(column_min)),
              _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(column_max)), ones));
        }
        bounds = _mm_min_epu8(bounds, _mm_srli_epi64(bounds, 32));
        bounds = _mm_min_epu8(bounds, _mm_srli_epi64(bounds, 16));
        bounds = _mm_min_epu8(bounds, _mm_srli_epi64(bounds, 8));
        // The sum and the sum of squares in one reduction: [sum, squares, ...] in 32-bit lanes
        // (at most 16 * 64 * 65025, below 2^31).
        const __m128i sum32 = _mm_madd_epi16(sum16, _mm_set1_epi16(1));
        __m128i both =
            _mm_add_epi32(_mm_unpacklo_epi32(sum32, sq32), _mm_unpackhi_epi32(sum32, sq32));
        both = _mm_add_epi32(both, _mm_unpackhi_epi64(both, both));
        s.sum[c] += static_cast<std::uint32_t>(_mm_cvtsi128_si32(both));
        s.sq[c] += static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(both, 4)));
        const auto low = static_cast<std::uint8_t>(_mm_cvtsi128_si32(bounds));
        const auto high = static_cast<std::uint8_t>(255 - (_mm_extract_epi16(bounds, 4) & 0xFF));
        s.min[c] = std::min(s.min[c], low);
        s.max[c] = std::max(s.max[c], high);
        continue;
      }
#endif
      std::uint32_t sum = 0;
      std::uint64_t sq = 0;
      std::uint8_t mn = s.min[c], mx = s.max[c];
      for (int i = 0; i < n; ++i) {
        sum += column_sum[i];
        sq += column_sq[i];
        mn = std::min(mn, column_min[i]);
        mx = std::max(mx, column_max[i]);
      }
      s.sum[c] += sum;
      s.sq[c] += sq;
      s.min[c] = mn;
      s.max[c] = mx;
    }
#ifdef __SSE2__
    if constexpr (kN == 8 || kN == 16) {
      // The column step sums (each at most 64 * 255) added in pairs into 32-bit lanes; the
      // first column's step to the left crosses the block's edge and is left out.
      const __m128i pairs = _mm_set1_epi16(1);
      __m128i inner = _mm_setzero_si128();
      for (int i = 0; i < kN; i += 8) {
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&k.up_step[i0 + i]));
        __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&k.left_step[i0 + i]));
        if (i == 0) left = _mm_slli_si128(_mm_srli_si128(left, 2), 2);
        inner = _mm_add_epi32(
            inner, _mm_add_epi32(_mm_madd_epi16(up, pairs), _mm_madd_epi16(left, pairs)));
      }
      s.inner += HorizontalSum(inner);
    } else
#endif
    {
      std::uint32_t inner = 0;
      for (int i = 0; i < n; ++i) inner += k.up_step[i0 + i];
      for (int i = 1; i < n; ++i) inner += k.left_step[i0 + i];
      s.inner += inner;
    }
    // The step from the block's left neighbour crosses its left edge, which the chunk holds
    // when the block starts in it.
    if (xs == mbx * mb_) {
      if (xs > 0) {
        s.edge += k.left_step[i0];
        sums_[static_cast<std::size_t>(mbx - 1)].edge += k.left_step[i0];
      }
    } else {
      s.inner += k.left_step[i0];
    }
  }

  const Bitmap& image_;
  int mb_;
  int width_;
  BlockGrid grid_;
  int columns_;
  std::vector<BlockSums> sums_;        // the current block row's blocks
  std::vector<BlockSums> above_sums_;  // the block row above, complete but for its bottom edge
  std::vector<std::uint8_t> y_above_;  // Y of the row above the one being added
  std::vector<std::uint8_t> cross_;    // |Y step| from a block row's first row to the row above
  std::unique_ptr<ChunkColumns> chunk_;
  SplitFunction split_;
};

// The numbers below 1000 as text, for the figures that nearly all are: their digits with the
// count in the fourth byte; the same as three digits with leading zeros; and those after a
// point.
constexpr auto kSmallNumbers = [] {
  std::array<std::array<char, 4>, 1000> t{};
  for (int i = 0; i < 1000; ++i) {
    const int n = i >= 100 ? 3 : i >= 10 ? 2 : 1;
    for (int d = n - 1, v = i; d >= 0; --d, v /= 10) t[i][d] = static_cast<char>('0' + v % 10);
    t[i][3] = static_cast<char>(n);
  }
  return t;
}();
constexpr auto kThreeDigits = [] {
  std::array<std::array<char, 4>, 1000> t{};
  for (int i = 0; i < 1000; ++i) {
    t[i] = {static_cast<char>('0' + i / 100), static_cast<char>('0' + i / 10 % 10),
            static_cast<char>('0' + i % 10), '\0'};
  }
  return t;
}();
constexpr auto kDecimals = [] {
  std::array<std::array<char, 4>, 1000> t{};
  for (int i = 0; i < 1000; ++i)
    t[i] = {'.', kThreeDigits[i][0], kThreeDigits[i][1], kThreeDigits[i][2]};
  return t;
}();

// Digits of v below 1000 at p; writes 4 bytes (the last ones are scratch, overwritten by what
// follows).
char* SmallNumber(char* p, std::uint32_t v) {
  const std::array<char, 4>& digits = kSmallNumbers[v];
  std::memcpy(p, digits.data(), 4);
  return p + digits[3];
}

// Decimal digits of v. Writes up to 4 bytes past the digits for values below 10^9 (scratch,
// overwritten by what follows).
char* AppendInt(char* p, char* end, std::int64_t v) {
  // Negative values compare as large ones.
  if (static_cast<std::uint64_t>(v) < 1000) return SmallNumber(p, static_cast<std::uint32_t>(v));
  if (static_cast<std::uint64_t>(v) < 1000000) {
    const auto u = static_cast<std::uint32_t>(v);
    p = SmallNumber(p, u / 1000);
    std::memcpy(p, kThreeDigits[u % 1000].data(), 4);
    return p + 3;
  }
  // Block numbers of small blocks in large pictures.
  if (static_cast<std::uint64_t>(v) < 1000000000) {
    const auto u = static_cast<std::uint32_t>(v);
    p = SmallNumber(p, u / 1000000);
    std::memcpy(p, kThreeDigits[u / 1000 % 1000].data(), 4);
    std::memcpy(p + 3, kThreeDigits[u % 1000].data(), 4);
    return p + 6;
  }
  return std::to_chars(p, end, v).ptr;
}

// Thousandths q (below 10^9) as printf's "%.3f" writes them; up to 3 bytes of scratch follow.
char* Thousandths(char* p, char* end, std::uint32_t q) {
  p = AppendInt(p, end, q / 1000);
  std::memcpy(p, kDecimals[q % 1000].data(), 4);
  return p + 4;
}

// printf's "%.3f" of `value` at p: the exact binary value rounded to three decimals, halves to
// even. `end` leaves room for 400 characters.
[[gnu::noinline]] char* Fixed3Exact(char* p, char* end, double value) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if ((bits >> 52 & 0x7FF) == 0x7FF) return std::to_chars(p, end, value).ptr;  // inf, nan
  if (bits >> 63 != 0) {
    *p++ = '-';
    bits &= ~(std::uint64_t{1} << 63);
  }
  const int exponent_field = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // value = m * 2^e exactly.
  const std::uint64_t m = exponent_field == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int e = exponent_field == 0 ? -1074 : exponent_field - 1075;
  if (e >= 0) {
    return std::to_chars(p, end, std::bit_cast<double>(bits), std::chars_format::fixed, 3).ptr;
  }
  // thousandths = m * 1000 / 2^-e rounded to nearest, halves to even.
  const std::uint64_t scaled = m * 1000;  // below 2^63
  const int shift = -e;
  std::uint64_t q = 0;
  if (shift < 64) {
    q = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    q += (rest > half) | ((rest == half) & (q & 1));
  }  // else the value is below 2^63 / 2^64 thousandths: it rounds to 0
  if (q < 1000000000) return Thousandths(p, end, static_cast<std::uint32_t>(q));
  p = std::to_chars(p, end, q / 1000).ptr;
  std::memcpy(p, kDecimals[static_cast<std::size_t>(q % 1000)].data(), 4);
  return p + 4;
}

// The same, quicker for what the statistics are: from 0 up to 999 (negative zero excluded).
// The product with 1000 in doubles, t, lies within 2^-33 of the exact product, so both round to
// the same whole number of thousandths unless the exact one lies that near a half. Adding
// 1.5 * 2^52 rounds t to a whole number (halves to even) in the low bits of the sum. A half is
// exact where the product is, which it is when the value's last 10 bits are zero (averages of
// small blocks are: multiples of 1/64 for 8 x 8); other values near a half go to Fixed3Exact.
// Only where doubles are computed as doubles (not in wider registers).
constexpr double kRounder = 6755399441055744.0;      // 1.5 * 2^52
constexpr double kNearHalf = 0.5 - 1.0 / (1 << 20);  // farther from a whole number: not near a half

inline char* Fixed3(char* p, char* end, double value) {
#if FLT_EVAL_METHOD == 0
  constexpr std::uint64_t kLimitBits = std::bit_cast<std::uint64_t>(999.0);
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (bits < kLimitBits) {
    const double t = value * 1000.0;
    const double sum = t + kRounder;
    const double off = std::abs(t - (sum - kRounder));  // exact, at most one half
    if (off < kNearHalf || (off == 0.5 && (bits & 0x3FF) == 0)) {
      const auto q = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(sum));  // < 999000
      p = SmallNumber(p, q / 1000);
      std::memcpy(p, kDecimals[q % 1000].data(), 4);
      return p + 4;
    }
  }
#endif
  return Fixed3Exact(p, end, value);
}

}  // namespace

BlockStats ComputeBlockStats(const Bitmap& image, int mb, std::int64_t mbx, std::int64_t mby) {
  const Geometry g = BlockGeometry(image, mb, mbx, mby);
  BlockSums s;
  auto y_at = [&](int x, int y) { return static_cast<int>(ConvertAt(image, x, y).y); };
  for (int y = g.y0; y < g.y1; ++y) {
    for (int x = g.x0; x < g.x1; ++x) {
      const std::uint8_t* p = Pixel(image, x, y);
      const YCbCr ycc = RgbToYCbCr(p[2], p[1], p[0]);
      const std::array<std::uint8_t, kStatChannels> v{p[2], p[1], p[0], ycc.y, ycc.cb, ycc.cr};
      for (int c = 0; c < kStatChannels; ++c) {
        s.sum[c] += v[c];
        s.sq[c] += std::uint64_t{v[c]} * v[c];
        s.min[c] = std::min(s.min[c], v[c]);
        s.max[c] = std::max(s.max[c], v[c]);
      }
      if (x + 1 < g.x1) s.inner += static_cast<std::uint64_t>(Step(ycc.y, y_at(x + 1, y)));
      if (y + 1 < g.y1) s.inner += static_cast<std::uint64_t>(Step(ycc.y, y_at(x, y + 1)));
    }
  }
  for (int y = g.y0; y < g.y1; ++y) {
    if (g.x0 > 0) s.edge += static_cast<std::uint64_t>(Step(y_at(g.x0 - 1, y), y_at(g.x0, y)));
    if (g.x1 < image.Width()) {
      s.edge += static_cast<std::uint64_t>(Step(y_at(g.x1 - 1, y), y_at(g.x1, y)));
    }
  }
  for (int x = g.x0; x < g.x1; ++x) {
    if (g.y0 > 0) s.edge += static_cast<std::uint64_t>(Step(y_at(x, g.y0 - 1), y_at(x, g.y0)));
    if (g.y1 < image.Height()) {
      s.edge += static_cast<std::uint64_t>(Step(y_at(x, g.y1 - 1), y_at(x, g.y1)));
    }
  }
  BlockStats out;
  Finish(s, image, BlockGrid::Of(image, mb), mbx, mby, out);
  return out;
}

std::optional<BlockStats> BlockStatsAt(const Bitmap& image, int mb, std::int64_t sx,
                                       std::int64_t sy) {
  if (mb < 1 || sx < 0 || sy < 0 || sx >= image.Width() || sy >= image.Height()) {
    return std::nullopt;
  }
  return ComputeBlockStats(image, mb, sx / mb, sy / mb);
}

void ForEachBlockStats(const Bitmap& image, int mb,
                       const std::function<void(const BlockStats&)>& visit) {
  if (mb < 1 || image.Empty()) return;
  WholeImagePass(image, mb).Run(visit);
}

std::string BlockStatsHeader(char separator) {
  std::string out = "mbx,mby,mbn,x,y,width,height";
  for (std::string_view c : kStatChannelNames) {
    for (std::string_view figure : {"_mean", "_sd", "_min", "_max"}) {
      out += ',';
      out += c;
      out += figure;
    }
  }
  out += ",edge_step,inner_step,blockiness";
  std::replace(out.begin(), out.end(), ',', separator);
  return out;
}

namespace {

// Room for one row: 7 integers and 12 minima and maxima of at most 11 characters, 15 figures of
// at most 7 (each is below 1000), 33 separators and a line end, with room for one more figure
// of any length.
constexpr std::size_t kRowRoom = 19 * 11 + 15 * 7 + 34 + 400;

// The row's three-decimal figures in order: mean and sd per channel, then the three steps.
constexpr int kRowFigures = 2 * kStatChannels + 3;
double FigureOf(const BlockStats& s, int i) {
  if (i < 2 * kStatChannels) return i % 2 == 0 ? s.channels[i / 2].mean : s.channels[i / 2].sd;
  return i == 2 * kStatChannels       ? s.edge_step
         : i == 2 * kStatChannels + 1 ? s.inner_step
                                      : s.blockiness;
}

// Rounding as Fixed3's quick path does, for all of the row's figures at once: their
// thousandths in `q`, or false when the quick path does not decide every one of them (or
// cannot run here).
bool QuickThousandths(const BlockStats& s, std::uint32_t* q) {
#if defined(__SSE2__) && FLT_EVAL_METHOD == 0
  const __m128d thousand = _mm_set1_pd(1000.0);
  const __m128d rounder = _mm_set1_pd(kRounder);
  const __m128d limit = _mm_set1_pd(999.0);
  const __m128d near_half = _mm_set1_pd(kNearHalf);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128i last_bits = _mm_set1_epi32(0x3FF);
  int decided = 3;
  // Two figures at a time, the last pair padded with a zero.
  for (int i = 0; i < kRowFigures; i += 2) {
    const __m128d x = _mm_set_pd(i + 1 < kRowFigures ? FigureOf(s, i + 1) : 0.0, FigureOf(s, i));
    const __m128d t = _mm_mul_pd(x, thousand);
    const __m128d sum = _mm_add_pd(t, rounder);
    const __m128d off = _mm_and_pd(_mm_sub_pd(t, _mm_sub_pd(sum, rounder)), magnitude);
    // The last 10 bits of each value are zero: compared in 32-bit halves, the low ones kept.
    const __m128i zero =
        _mm_cmpeq_epi32(_mm_and_si128(_mm_castpd_si128(x), last_bits), _mm_setzero_si128());
    const __m128d exact = _mm_castsi128_pd(_mm_shuffle_epi32(zero, _MM_SHUFFLE(2, 2, 0, 0)));
    const __m128d rounds =
        _mm_or_pd(_mm_cmplt_pd(off, near_half), _mm_and_pd(_mm_cmpeq_pd(off, half), exact));
    // Below 999 (not a NaN), and no sign bit: negative values and negative zero are left out.
    decided &= _mm_movemask_pd(_mm_and_pd(rounds, _mm_cmplt_pd(x, limit))) & ~_mm_movemask_pd(x);
    // The whole numbers sit in the low 32 bits of each sum.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q + i),
                     _mm_shuffle_epi32(_mm_castpd_si128(sum), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  return decided == 3;
#else
  (void)s;
  (void)q;
  return false;
#endif
}

char* WriteRow(char* p, char* end, const BlockStats& s, char separator) {
  // Each number is followed by a separator (the last one is dropped), so that no store waits
  // for a test.
  const auto integer = [&](std::int64_t v) {
    p = AppendInt(p, end, v);
    *p++ = separator;
  };
  integer(s.mbx);
  integer(s.mby);
  integer(s.mbn);
  integer(s.x);
  integer(s.y);
  integer(s.width);
  integer(s.height);
  // The figures rounded together where they can be.
  std::uint32_t q[kRowFigures + 1];
  const bool quick = QuickThousandths(s, q);
  const auto figure = [&](int i) {
    if (quick) {
      p = SmallNumber(p, q[i] / 1000);  // below 999
      std::memcpy(p, kDecimals[q[i] % 1000].data(), 4);
      p += 4;
    } else {
      p = Fixed3(p, end, FigureOf(s, i));
    }
    *p++ = separator;
  };
  // Minima and maxima are 0 to 255, which one test covers for all of them.
  int bounds = 0;
  for (const ChannelStats& c : s.channels) bounds |= c.min | c.max;
  const bool bytes = static_cast<unsigned>(bounds) < 256;
  const auto extreme = [&](int v) {
    if (bytes) {
      p = SmallNumber(p, static_cast<std::uint32_t>(v));
    } else {
      p = AppendInt(p, end, v);
    }
    *p++ = separator;
  };
  for (int c = 0; c < kStatChannels; ++c) {
    figure(2 * c);
    figure(2 * c + 1);
    extreme(s.channels[c].min);
    extreme(s.channels[c].max);
  }
  for (int i = 2 * kStatChannels; i < kRowFigures; ++i) figure(i);
  return p - 1;
}

}  // namespace

void AppendBlockStatsRow(std::string& out, const BlockStats& s, char separator) {
  char buffer[kRowRoom];
  out.append(buffer, WriteRow(buffer, buffer + sizeof buffer, s, separator));
}

void AppendFixed3(std::string& out, double value) {
  char buffer[400];
  out.append(buffer, Fixed3(buffer, buffer + sizeof buffer, value));
}

void WriteBlockStatsCsv(const Bitmap& image, int mb, const CsvOut& out) {
  // Rows are made in place in one piece's buffer, which goes out once it is full enough.
  std::vector<char> buffer(kCsvPieceBytes + kRowRoom);
  char* const begin = buffer.data();
  const std::string header = BlockStatsHeader() + "\n";
  char* p = std::copy(header.begin(), header.end(), begin);
  ForEachBlockStats(image, mb, [&](const BlockStats& s) {
    p = WriteRow(p, begin + buffer.size(), s, ',');
    *p++ = '\n';
    if (static_cast<std::size_t>(p - begin) >= kCsvPieceBytes) {
      out({begin, static_cast<std::size_t>(p - begin)});
      p = begin;
    }
  });
  if (p != begin) out({begin, static_cast<std::size_t>(p - begin)});
}

}  // namespace corvale
