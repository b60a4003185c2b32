// The difference views: the view of |A - B| or 128 + (A - B), amplified, drawn straight from
// the two pictures. Each source row the view shows is read once from each picture: zoomed in
// and at 100 %, the source pixels the view shows are differenced in one vector pass and then
// spread over their view columns; zoomed out, only the pixels shown are read. Rows that show
// the same source row are copied, as in the normal view.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVALE_DIFF_SIMD 1
#endif

#include "core/base/error.hpp"
#include "core/view/compare.hpp"
#include "core/view/prefetch.hpp"
#include "core/view/vector_width.hpp"

namespace corvale {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t kGrey32 = kOpaque | 0x010101u * kBackground;

// Half-way to grey, (b + 128) >> 1, for the three colour bytes; as the normal view's grid.
constexpr std::uint32_t Blend32(std::uint32_t v) {
  return kOpaque | (((v >> 1) & 0x7F7F7Fu) + 0x404040u);
}

void BlendAll(std::uint32_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = Blend32(p[i]);
}

// The value of every channel difference a - b (index a - b + 255) in the mode.
using DiffTable = std::array<std::uint8_t, 511>;
DiffTable MakeTable(const DiffMode& mode) {
  DiffTable t{};
  for (int d = -255; d <= 255; ++d) t[static_cast<std::size_t>(d + 255)] = DiffValue(mode, d, 0);
  return t;
}

inline std::uint32_t DiffPixel(const DiffTable& t, const std::uint8_t* a, const std::uint8_t* b) {
  return kOpaque | t[static_cast<std::size_t>(a[0] - b[0] + 255)] |
         std::uint32_t{t[static_cast<std::size_t>(a[1] - b[1] + 255)]} << 8 |
         std::uint32_t{t[static_cast<std::size_t>(a[2] - b[2] + 255)]} << 16;
}

#ifdef CORVALE_DIFF_SIMD
// Byte-wise differences in vectors. x amplified by 2^kShift with saturation at 255 is kShift
// saturating doublings; |a - b| is (a -sat b) | (b -sat a), and the signed picture is
// 128 +sat amp(a -sat b) -sat amp(b -sat a), as one of the two saturated differences is 0.
template <int kShift>
inline __m128i Amp16(__m128i x) {
  for (int i = 0; i < kShift; ++i) x = _mm_adds_epu8(x, x);
  return x;
}

template <bool kSigned, int kShift>
inline __m128i Diff16(__m128i a, __m128i b) {
  if constexpr (kSigned) {
    return _mm_subs_epu8(
        _mm_adds_epu8(_mm_set1_epi8(static_cast<char>(128)), Amp16<kShift>(_mm_subs_epu8(a, b))),
        Amp16<kShift>(_mm_subs_epu8(b, a)));
  } else {
    return Amp16<kShift>(_mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)));
  }
}

template <int kShift>
__attribute__((target("avx2"))) inline __m256i Amp32(__m256i x) {
  for (int i = 0; i < kShift; ++i) x = _mm256_adds_epu8(x, x);
  return x;
}

template <bool kSigned, int kShift>
__attribute__((target("avx2"))) inline __m256i Diff32(__m256i a, __m256i b) {
  if constexpr (kSigned) {
    return _mm256_subs_epu8(_mm256_adds_epu8(_mm256_set1_epi8(static_cast<char>(128)),
                                             Amp32<kShift>(_mm256_subs_epu8(a, b))),
                            Amp32<kShift>(_mm256_subs_epu8(b, a)));
  } else {
    return Amp32<kShift>(_mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a)));
  }
}

// n consecutive pixels of both rows as difference pixels. Reads may reach 4 bytes past the
// last pixel, which the bitmap's slack covers.
template <bool kSigned, int kShift>
__attribute__((target("ssse3"))) void DiffRow16(std::uint32_t* out, const std::uint8_t* a,
                                                const std::uint8_t* b, std::size_t n,
                                                const DiffTable& t) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(kOpaque));
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4, a += 12, b += 12) {
    const __m128i d = Diff16<kSigned, kShift>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(_mm_shuffle_epi8(d, order), alpha));
  }
  for (; i < n; ++i, a += 3, b += 3) out[i] = DiffPixel(t, a, b);
}

// Eight pixels a step: one 32-byte load from each row (24 bytes used), the difference of all
// 32 bytes, the upper 12 pixel bytes moved to the upper lane, and the 16-byte lanes spread to
// 32-bit pixels. Each load reaches 8 bytes past its pixels, which the bitmap's slack covers.
template <bool kSigned, int kShift>
__attribute__((target("avx2"))) void DiffRow32(std::uint32_t* out, const std::uint8_t* a,
                                               const std::uint8_t* b, std::size_t n,
                                               const DiffTable& t) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(kOpaque));
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8, a += 24, b += 24) {
    const __m256i d =
        Diff32<kSigned, kShift>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
    const __m256i spread = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(d, lanes), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(spread, alpha));
  }
  DiffRow16<kSigned, kShift>(out + i, a, b, n - i, t);
}

// Zoomed out: the pixels at the given byte offsets of both rows, four at a time.
template <bool kSigned, int kShift>
void DiffGather16(std::uint32_t* out, const std::uint8_t* a, const std::uint8_t* b,
                  const std::uint32_t* offsets, std::size_t n, const DiffTable& t) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(kOpaque));
  auto load = [](const std::uint8_t* p) {
    std::int32_t w;
    std::memcpy(&w, p, 4);
    return w;
  };
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint32_t* o = offsets + i;
    const __m128i pa =
        _mm_setr_epi32(load(a + o[0]), load(a + o[1]), load(a + o[2]), load(a + o[3]));
    const __m128i pb =
        _mm_setr_epi32(load(b + o[0]), load(b + o[1]), load(b + o[2]), load(b + o[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(Diff16<kSigned, kShift>(pa, pb), alpha));
  }
  for (; i < n; ++i) out[i] = DiffPixel(t, a + offsets[i], b + offsets[i]);
}

using RowKernel = void (*)(std::uint32_t*, const std::uint8_t*, const std::uint8_t*, std::size_t,
                           const DiffTable&);
using GatherKernel = void (*)(std::uint32_t*, const std::uint8_t*, const std::uint8_t*,
                              const std::uint32_t*, std::size_t, const DiffTable&);

// The kernels of one kind for amplifications 2^0 ... 2^6.
template <bool kSigned, std::size_t... kShift>
constexpr std::array<RowKernel, 7> Rows16(std::index_sequence<kShift...>) {
  return {&DiffRow16<kSigned, static_cast<int>(kShift)>...};
}
template <bool kSigned, std::size_t... kShift>
constexpr std::array<RowKernel, 7> Rows32(std::index_sequence<kShift...>) {
  return {&DiffRow32<kSigned, static_cast<int>(kShift)>...};
}
template <bool kSigned, std::size_t... kShift>
constexpr std::array<GatherKernel, 7> Gathers16(std::index_sequence<kShift...>) {
  return {&DiffGather16<kSigned, static_cast<int>(kShift)>...};
}

struct Kernels {
  RowKernel row = nullptr;
  GatherKernel gather = nullptr;
};

// The vector kernels of the mode, none without vectors.
Kernels KernelsFor(const DiffMode& mode) {
  const VectorWidth width = ChosenVectorWidth();
  if (width == VectorWidth::kNone) return {};
  const auto shift = static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mode.amp)));
  constexpr auto kShifts = std::make_index_sequence<7>{};
  static constexpr std::array<std::array<RowKernel, 7>, 2> kRows16 = {Rows16<false>(kShifts),
                                                                      Rows16<true>(kShifts)};
  static constexpr std::array<std::array<RowKernel, 7>, 2> kRows32 = {Rows32<false>(kShifts),
                                                                      Rows32<true>(kShifts)};
  static constexpr std::array<std::array<GatherKernel, 7>, 2> kGathers = {Gathers16<false>(kShifts),
                                                                          Gathers16<true>(kShifts)};
  const std::size_t kind = mode.kind == ShownPicture::kSigned ? 1 : 0;
  return {(width == VectorWidth::k32 ? kRows32 : kRows16)[kind][shift], kGathers[kind][shift]};
}

// Zoomed in: view columns [8c, 8c + 8) show source pixels first[c] + index within 8 of it.
__attribute__((target("avx2"))) void Spread32(std::uint32_t* out, const std::uint32_t* pixels,
                                              const std::uint32_t* first,
                                              const std::uint32_t* index, std::size_t chunks) {
  for (std::size_t c = 0; c < chunks; ++c) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + first[c]));
    const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + 8 * c));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * c),
                        _mm256_permutevar8x32_epi32(source, order));
  }
}
#else
struct Kernels {};
Kernels KernelsFor(const DiffMode&) { return {}; }
#endif

// Difference pixels of n consecutive source pixels.
void DiffRow(std::uint32_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
             const Kernels& k, const DiffTable& t) {
#ifdef CORVALE_DIFF_SIMD
  if (k.row != nullptr) return k.row(out, a, b, n, t);
#endif
  static_cast<void>(k);
  for (std::size_t i = 0; i < n; ++i) out[i] = DiffPixel(t, a + 3 * i, b + 3 * i);
}

// Difference pixels of the pixels at `offsets` (bytes within the rows).
void DiffGather(std::uint32_t* out, const std::uint8_t* a, const std::uint8_t* b,
                const std::vector<std::uint32_t>& offsets, const Kernels& k, const DiffTable& t) {
#ifdef CORVALE_DIFF_SIMD
  if (k.gather != nullptr) return k.gather(out, a, b, offsets.data(), offsets.size(), t);
#endif
  static_cast<void>(k);
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    out[i] = DiffPixel(t, a + offsets[i], b + offsets[i]);
  }
}

bool GridLine(std::int64_t s, const GridSettings& grid) {
  return grid.On() && grid.mb > 0 && s >= 0 && s % grid.mb == grid.mb - 1;
}

}  // namespace

void RenderDiffView(const Bitmap& a, const Bitmap& b, const ViewTransform& t,
                    const GridSettings& grid, const DiffMode& mode, Bitmap32& view) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    throw Error("the pictures to compare differ in size");
  }
  if ((mode.kind != ShownPicture::kDiff && mode.kind != ShownPicture::kSigned) ||
      !IsAmplification(mode.amp)) {
    throw Error("not a difference picture: amplification " + std::to_string(mode.amp));
  }
  const int vw = view.Width();
  const int vh = view.Height();
  if (vw <= 0 || vh <= 0) return;
  if (t.ratio < 1) throw Error("the zoom must be at least 1 %");
  const std::int64_t w0 = a.Width();
  const std::int64_t h0 = a.Height();
  const DiffTable table = MakeTable(mode);
  const Kernels kernels = KernelsFor(mode);

  // The view columns inside the picture, [x_begin, x_end), and the source column of each.
  int x_begin = vw;
  int x_end = vw;
  std::vector<std::int64_t> source_x;
  for (int x = 0; x < vw; ++x) {
    const std::int64_t sx = ViewToSourceX(x, t);
    if (sx < 0) continue;
    if (sx >= w0) break;
    if (x_begin == vw) x_begin = x;
    x_end = x + 1;
    source_x.push_back(sx);
  }
  if (x_begin == vw) x_end = vw;
  const auto inside = static_cast<std::size_t>(x_end - x_begin);
  const auto right = static_cast<std::size_t>(vw - x_end);
  const bool any_inside = inside != 0 && h0 > 0;
  const bool zoomed_in = t.ratio > 100;
  const std::int64_t first = any_inside ? source_x.front() : 0;
  const std::size_t span = any_inside ? static_cast<std::size_t>(source_x.back() - first + 1) : 0;

  // Zoomed in, the span's difference pixels (with room for a vector's reach past the end), and
  // the view columns as chunks of eight that each show pixels within eight of their first one.
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint32_t> chunk_first;
  std::vector<std::uint32_t> chunk_index;
  std::size_t spread = 0;  // view columns the chunks cover
  // The grid columns: by source pixel within the span when zoomed in, else by view column.
  std::vector<std::uint32_t> grid_columns;
  // Zoomed out, the byte offset of each view column's pixel within the source row.
  std::vector<std::uint32_t> offsets;
  if (any_inside) {
    if (zoomed_in) {
      pixels.assign(span + 8, 0);
      for (std::size_t s = 0; s < span; ++s) {
        if (GridLine(first + static_cast<std::int64_t>(s), grid)) {
          grid_columns.push_back(static_cast<std::uint32_t>(s));
        }
      }
#ifdef CORVALE_DIFF_SIMD
      if (ChosenVectorWidth() == VectorWidth::k32) {
        spread = inside / 8 * 8;
        for (std::size_t c = 0; c < spread; c += 8) {
          const std::int64_t base = source_x[c] - first;
          chunk_first.push_back(static_cast<std::uint32_t>(base));
          for (std::size_t k = 0; k < 8; ++k) {
            chunk_index.push_back(static_cast<std::uint32_t>(source_x[c + k] - first - base));
          }
        }
      }
#endif
    } else {
      for (std::size_t i = 0; i < inside; ++i) {
        if (GridLine(source_x[i], grid)) grid_columns.push_back(static_cast<std::uint32_t>(i));
      }
      if (t.ratio < 100) {
        offsets.resize(inside);
        for (std::size_t i = 0; i < inside; ++i) {
          offsets[i] = static_cast<std::uint32_t>(3 * source_x[i]);
        }
      }
    }
  }

  std::int64_t previous_sy = -1;
  const std::uint32_t* previous_row = nullptr;
  for (int y = 0; y < vh; ++y) {
    std::uint32_t* out = view.Row(y);
    const std::int64_t sy = ViewToSourceY(y, t);
    if (!any_inside || sy < 0 || sy >= h0) {
      std::fill_n(out, vw, kGrey32);
      continue;
    }
    if (sy == previous_sy) {
      std::memcpy(out, previous_row, view.Stride());
      continue;
    }
    const bool grid_row = GridLine(sy, grid);
    const std::uint8_t* ra = a.Row(static_cast<int>(sy));
    const std::uint8_t* rb = b.Row(static_cast<int>(sy));
    // The next source row this view shows, while this one is worked on; below 5 % the pixels
    // shown lie more than a cache line apart, and most of the row is not read at all.
    const std::int64_t next_sy = ViewToSourceY(y + 1, t);
    if (t.ratio >= 5 && y + 1 < vh && next_sy != sy && next_sy < h0) {
      Prefetch(a.Row(static_cast<int>(next_sy)) + 3 * first, 3 * span);
      Prefetch(b.Row(static_cast<int>(next_sy)) + 3 * first, 3 * span);
    }
    std::uint32_t* p = out + x_begin;
    if (zoomed_in) {
      DiffRow(pixels.data(), ra + 3 * first, rb + 3 * first, span, kernels, table);
      if (grid_row) {
        BlendAll(pixels.data(), span);
      } else {
        for (const std::uint32_t c : grid_columns) pixels[c] = Blend32(pixels[c]);
      }
#ifdef CORVALE_DIFF_SIMD
      if (spread != 0)
        Spread32(p, pixels.data(), chunk_first.data(), chunk_index.data(), spread / 8);
#endif
      for (std::size_t i = spread; i < inside; ++i) {
        p[i] = pixels[static_cast<std::size_t>(source_x[i] - first)];
      }
    } else {
      if (t.ratio == 100) {
        DiffRow(p, ra + 3 * first, rb + 3 * first, inside, kernels, table);
      } else {
        DiffGather(p, ra, rb, offsets, kernels, table);
      }
      if (grid_row) {
        BlendAll(p, inside);
      } else {
        for (const std::uint32_t c : grid_columns) p[c] = Blend32(p[c]);
      }
    }
    std::fill_n(out, x_begin, kGrey32);
    std::fill_n(out + x_end, right, kGrey32);
    previous_sy = sy;
    previous_row = out;
  }
}

}  // namespace corvale
