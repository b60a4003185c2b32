// The renderer: the view of an image at a zoom and pan, with the grey margins, the macroblock
// grid and the values in the pixels. The rows come from a row source (a picture's own rows, or
// rows of levels made from two pictures). Its cost is bounded by the view, not the image:
// columns are mapped once per render, each source row the view shows is taken once, rows that
// show the same source row are copied, and only the source pixels the view shows are read.

#include <algorithm>
#include <array>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVALE_HAVE_SHUFFLE 1
#endif
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/image/bitmap32.hpp"
#include "core/base/error.hpp"
#include "core/image/pixels.hpp"
#include "core/stats/block_stats.hpp"
#include "core/view/prefetch.hpp"
#include "core/view/value_font.hpp"
#include "core/view/vector_width.hpp"
#include "core/view/view.hpp"

namespace corvale {

// Hot byte loops get versions for wider vector units, chosen once when the program loads.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define CORVALE_VECTOR_CLONES \
  __attribute__((target_clones("arch=skylake-avx512", "avx2", "default")))
#else
#define CORVALE_VECTOR_CLONES
#endif

namespace {

// Steps through (i * 100) div ratio for i = 0, 1, 2, ... without dividing: the invariant is
// i * 100 = quotient * ratio + remainder with 0 <= remainder < ratio.
class StepQuotient {
 public:
  explicit StepQuotient(int ratio)
      : ratio_(ratio), step_(100 / ratio), step_remainder_(100 % ratio) {}
  std::int64_t Value() const { return quotient_; }
  void Next() {
    quotient_ += step_;
    remainder_ += step_remainder_;
    if (remainder_ >= ratio_) {
      remainder_ -= ratio_;
      ++quotient_;
    }
  }

 private:
  int ratio_;
  int step_;
  int step_remainder_;
  std::int64_t quotient_ = 0;
  int remainder_ = 0;
};

// One run of view columns that show the same source column.
struct Run {
  std::uint32_t source_offset;  // byte offset of the source pixel within its row
  std::uint32_t length;         // view columns
  std::uint32_t grid;           // 1 when the source column is a grid column
};

// The view columns of a row: source columns rise with the view column, so the view columns
// inside the image form one interval [x_begin, x_end), cut into runs of columns that show the
// same source column. Outside the interval every pixel is grey.
struct ColumnMap {
  std::vector<Run> runs;
  int x_begin;
  int x_end;
};

ColumnMap MapColumns(const ViewTransform& t, const GridSettings& grid, int vw, std::int64_t w0) {
  const bool grid_on = grid.On();
  int x_begin = vw;
  int x_end = vw;
  std::vector<Run> runs;
  {
    // The mapping and the grid test are stepped from column to column, without a division
    // per column. Inside the image sx >= 0, so a negative macroblock size marks nothing.
    const bool marks = grid_on && grid.mb > 0;
    StepQuotient column(t.ratio);
    std::int64_t previous = -1;
    std::int64_t remainder = 0;  // previous mod mb
    for (int x = 0; x < vw; ++x, column.Next()) {
      const std::int64_t sx = column.Value() - t.dX;
      if (sx < 0) continue;
      if (sx >= w0) {
        if (x_begin == vw) x_begin = x;
        x_end = x;
        break;
      }
      if (x_begin == vw) x_begin = x;
      if (sx != previous) {
        if (marks) {
          const std::int64_t step = sx - previous;
          remainder = previous < 0 || step >= grid.mb ? sx % grid.mb : remainder + step;
          if (remainder >= grid.mb) remainder -= grid.mb;
        }
        const bool line = marks && remainder == grid.mb - 1;
        runs.push_back({static_cast<std::uint32_t>(3 * sx), 1, line ? 1u : 0u});
        previous = sx;
      } else {
        ++runs.back().length;
      }
      x_end = x + 1;
    }
    if (x_begin == vw) x_end = vw;
  }
  return {std::move(runs), x_begin, x_end};
}

// Steps through the rows of the view: for each, the source row it shows and whether that row
// is a grid row, without a division per row.
class RowStepper {
 public:
  RowStepper(const ViewTransform& t, const GridSettings& grid)
      : row_(t.ratio), dY_(t.dY), marks_(grid.On() && grid.mb > 0), mb_(grid.mb) {}
  std::int64_t SourceRow() const { return row_.Value() - dY_; }
  void Next() { row_.Next(); }
  // Whether source row sy (>= 0) is a grid row; sy rises from call to call.
  bool GridRow(std::int64_t sy) {
    if (!marks_) return false;
    const std::int64_t step = sy - previous_;
    remainder_ = previous_ < 0 || step >= mb_ ? sy % mb_ : remainder_ + step;
    if (remainder_ >= mb_) remainder_ -= mb_;
    previous_ = sy;
    return remainder_ == mb_ - 1;
  }

 private:
  StepQuotient row_;
  int dY_;
  bool marks_;
  int mb_;
  std::int64_t previous_ = -1;
  std::int64_t remainder_ = 0;
};

// Half-way to grey, (b + 128) >> 1 = (b >> 1) + 64, for the three bytes of a pixel held in the
// low bytes of a word; no byte carries. This is what a grid line does to a pixel.
constexpr std::uint32_t BlendPixel(std::uint32_t v) { return ((v >> 1) & 0x7F7F7Fu) + 0x404040u; }

inline std::uint32_t Load4(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

#ifdef CORVALE_HAVE_SHUFFLE
}  // namespace

VectorWidth ChosenVectorWidth() {
  static const VectorWidth width = [] {
    if (!__builtin_cpu_supports("ssse3") || std::getenv("CORVALE_NO_SIMD") != nullptr) {
      return VectorWidth::kNone;
    }
    if (!__builtin_cpu_supports("avx2") || std::getenv("CORVALE_NO_AVX2") != nullptr) {
      return VectorWidth::k16;
    }
    return VectorWidth::k32;
  }();
  return width;
}

namespace {

bool HaveShuffle() { return ChosenVectorWidth() != VectorWidth::kNone; }
#endif

constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t kGrey32 = kOpaque | 0x010101u * kBackground;

// The 24-bit pixel at p as a 32-bit pixel; the fourth byte read is the next pixel's (or the
// row's padding or slack) and is replaced by the opaque alpha.
inline std::uint32_t Pixel32(const std::uint8_t* p) { return Load4(p) | kOpaque; }
inline std::uint32_t Blend32(std::uint32_t v) { return kOpaque | BlendPixel(v & 0xFFFFFFu); }

CORVALE_VECTOR_CLONES void BlendAll32(std::uint32_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = kOpaque | (((p[i] >> 1) & 0x7F7F7Fu) + 0x404040u);
}

// n consecutive 24-bit pixels as 32-bit pixels; with the byte shuffle, four pixels are one
// 16-byte load and one shuffle (eight pixels two loads and one 32-byte shuffle). Where `grid`
// is given (one word a pixel, all ones for the pixels of grid columns), those pixels are
// blended in the same pass. Reads may reach 4 bytes past the last pixel, which the bitmap's
// slack covers.
#ifdef CORVALE_HAVE_SHUFFLE
__attribute__((target("ssse3"))) void Expand24To32Shuffle(std::uint32_t* out,
                                                          const std::uint8_t* in, std::size_t n,
                                                          const std::uint32_t* grid) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(kOpaque));
  const __m128i low7 = _mm_set1_epi8(0x7F);
  const __m128i grey = _mm_set1_epi8(64);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4, in += 12) {
    __m128i pixels = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order);
    if (grid != nullptr) {
      const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grid + i));
      const __m128i blended = _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(pixels, 1), low7), grey);
      pixels = _mm_or_si128(_mm_andnot_si128(mask, pixels), _mm_and_si128(mask, blended));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(pixels, alpha));
  }
  for (; i < n; ++i, in += 3) {
    out[i] = grid != nullptr && grid[i] != 0 ? Blend32(Pixel32(in)) : Pixel32(in);
  }
}

// Two 16-byte lanes, each with the 16 source bytes at its own offset.
__attribute__((target("avx2"))) inline __m256i LoadLanes(const std::uint8_t* low,
                                                         const std::uint8_t* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

__attribute__((target("avx2"))) void Expand24To32Avx2(std::uint32_t* out, const std::uint8_t* in,
                                                      std::size_t n, const std::uint32_t* grid) {
  const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(kOpaque));
  const __m256i low7 = _mm256_set1_epi8(0x7F);
  const __m256i grey = _mm256_set1_epi8(64);
  std::size_t i = 0;
  if (grid == nullptr) {
    for (; i + 8 <= n; i += 8, in += 24) {
      const __m256i pixels = _mm256_shuffle_epi8(LoadLanes(in, in + 12), order);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(pixels, alpha));
    }
  } else {
    for (; i + 8 <= n; i += 8, in += 24) {
      const __m256i pixels = _mm256_shuffle_epi8(LoadLanes(in, in + 12), order);
      const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(grid + i));
      const __m256i blended =
          _mm256_add_epi8(_mm256_and_si256(_mm256_srli_epi16(pixels, 1), low7), grey);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                          _mm256_or_si256(_mm256_blendv_epi8(pixels, blended, mask), alpha));
    }
  }
  Expand24To32Shuffle(out + i, in, n - i, grid != nullptr ? grid + i : nullptr);
}
#endif

#ifdef CORVALE_HAVE_SHUFFLE
// Zoomed in, four view columns show at most four neighbouring source pixels, which lie within
// 16 bytes of the source row: four painted pixels are then one 16-byte load, one byte shuffle
// and one 16-byte store (eight pixels, two chunks, one 32-byte shuffle). The tables are held
// chunk after chunk, so that two neighbouring chunks' controls are one 32-byte load; `blends`
// marks the bytes of grid columns (a mask and a blend per chunk cost less than blending the
// grid columns in a second pass).
struct alignas(16) Control16 {
  std::uint8_t bytes[16];
};

struct Chunks32 {
  std::vector<std::uint32_t> source_offsets;
  std::vector<Control16> shuffles;
  std::vector<Control16> blends;
  std::size_t Size() const { return source_offsets.size(); }
};

Chunks32 MakeChunks32(const std::vector<Run>& runs) {
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint8_t> grid;
  for (const Run& run : runs) {
    offsets.insert(offsets.end(), run.length, run.source_offset);
    grid.insert(grid.end(), run.length, static_cast<std::uint8_t>(run.grid ? 0xFF : 0));
  }
  const std::size_t count = offsets.size() / 4;
  Chunks32 chunks{std::vector<std::uint32_t>(count), std::vector<Control16>(count),
                  std::vector<Control16>(count)};
  for (std::size_t c = 0; c < count; ++c) {
    const std::uint32_t first = offsets[4 * c];
    chunks.source_offsets[c] = first;
    for (std::size_t k = 0; k < 4; ++k) {
      for (std::size_t b = 0; b < 4; ++b) {
        chunks.shuffles[c].bytes[4 * k + b] =
            b == 3 ? 0x80 : static_cast<std::uint8_t>(offsets[4 * c + k] - first + b);
        chunks.blends[c].bytes[4 * k + b] = b == 3 ? 0 : grid[4 * c + k];
      }
    }
  }
  return chunks;
}

// Writes the chunks from `first` on. In a grid row (`blend_all`) every pixel is blended, in
// other rows (`any_grid` telling whether there are any) the grid columns'.
__attribute__((target("ssse3"))) void ExpandChunks32Ssse3(std::uint32_t* out,
                                                          const std::uint8_t* in,
                                                          const Chunks32& chunks, std::size_t first,
                                                          bool blend_all, bool any_grid) {
  const __m128i low7 = _mm_set1_epi8(0x7F);
  const __m128i grey = _mm_set1_epi8(64);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(kOpaque));
  out += 4 * first;
  for (std::size_t c = first; c < chunks.Size(); ++c, out += 4) {
    const __m128i source =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + chunks.source_offsets[c]));
    __m128i pixels = _mm_shuffle_epi8(
        source, _mm_load_si128(reinterpret_cast<const __m128i*>(chunks.shuffles[c].bytes)));
    if (blend_all || any_grid) {
      const __m128i blended = _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(pixels, 1), low7), grey);
      if (blend_all) {
        pixels = blended;
      } else {
        const __m128i mask =
            _mm_load_si128(reinterpret_cast<const __m128i*>(chunks.blends[c].bytes));
        pixels = _mm_or_si128(_mm_andnot_si128(mask, pixels), _mm_and_si128(mask, blended));
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(pixels, alpha));
  }
}

__attribute__((target("avx2"))) void ExpandChunks32Avx2(std::uint32_t* out, const std::uint8_t* in,
                                                        const Chunks32& chunks, bool blend_all,
                                                        bool any_grid) {
  const __m256i low7 = _mm256_set1_epi8(0x7F);
  const __m256i grey = _mm256_set1_epi8(64);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(kOpaque));
  std::size_t c = 0;
  for (; c + 2 <= chunks.Size(); c += 2) {
    const __m256i source =
        LoadLanes(in + chunks.source_offsets[c], in + chunks.source_offsets[c + 1]);
    __m256i pixels = _mm256_shuffle_epi8(
        source, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunks.shuffles[c].bytes)));
    if (blend_all || any_grid) {
      const __m256i blended =
          _mm256_add_epi8(_mm256_and_si256(_mm256_srli_epi16(pixels, 1), low7), grey);
      if (blend_all) {
        pixels = blended;
      } else {
        const __m256i mask =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunks.blends[c].bytes));
        pixels = _mm256_blendv_epi8(pixels, blended, mask);
      }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * c), _mm256_or_si256(pixels, alpha));
  }
  ExpandChunks32Ssse3(out, in, chunks, c, blend_all, any_grid);
}

void ExpandChunks32(std::uint32_t* out, const std::uint8_t* in, const Chunks32& chunks,
                    bool blend_all, bool any_grid) {
  if (ChosenVectorWidth() == VectorWidth::k32) {
    ExpandChunks32Avx2(out, in, chunks, blend_all, any_grid);
  } else {
    ExpandChunks32Ssse3(out, in, chunks, 0, blend_all, any_grid);
  }
}
#endif

// `grid` as in Expand24To32Shuffle; it is given only where there is a byte shuffle.
void Expand24To32(std::uint32_t* out, const std::uint8_t* in, std::size_t n,
                  const std::uint32_t* grid) {
#ifdef CORVALE_HAVE_SHUFFLE
  switch (ChosenVectorWidth()) {
    case VectorWidth::k32:
      Expand24To32Avx2(out, in, n, grid);
      return;
    case VectorWidth::k16:
      Expand24To32Shuffle(out, in, n, grid);
      return;
    case VectorWidth::kNone:
      break;
  }
#endif
  static_cast<void>(grid);
  BitmapToBgrx32Row(in, out, static_cast<int>(n));
}

// The first view column (row) of content column (row) c, the one that shows source column
// c - dX: the least x with (x * 100) div ratio = c, which is c * ratio / 100 rounded up.
constexpr std::int64_t RunStart(std::int64_t c, int ratio) { return (c * ratio + 99) / 100; }

// The characters of a value as digit values, most significant first; returns how many.
int ValueCharacters(std::uint32_t value, bool hex, int (&out)[3]) {
  if (hex) {
    out[0] = static_cast<int>(value >> 4);
    out[1] = static_cast<int>(value & 15);
    return 2;
  }
  int n = 0;
  if (value >= 100) out[n++] = static_cast<int>(value / 100);
  if (value >= 10) out[n++] = static_cast<int>(value / 10 % 10);
  out[n++] = static_cast<int>(value % 10);
  return n;
}

// One view row of a band of values: ink[x] where bit x of mask[x / 64] is set, else base[x].
// Without a branch per pixel: the bits of ink follow no pattern a predictor could learn.
void SelectInkPortable(std::uint32_t* out, const std::uint32_t* base, const std::uint32_t* ink,
                       const std::uint64_t* mask, int from, int n) {
  for (int x = from; x < n; ++x) {
    const auto bit = static_cast<std::uint32_t>(mask[x >> 6] >> (x & 63) & 1);
    out[x] = base[x] ^ ((base[x] ^ ink[x]) & (0u - bit));
  }
}

#ifdef CORVALE_HAVE_SHUFFLE
// Eight pixels a step: the mask's 32-bit chunk is broadcast and each lane's bit shifted to the
// lane's top bit, which selects the ink.
__attribute__((target("avx2"))) void SelectInkAvx2(std::uint32_t* out, const std::uint32_t* base,
                                                   const std::uint32_t* ink,
                                                   const std::uint64_t* mask, int n) {
  const __m256i to_top = _mm256_setr_epi32(31, 30, 29, 28, 27, 26, 25, 24);
  const __m256i eight = _mm256_set1_epi32(8);
  int x = 0;
  for (; x + 32 <= n; x += 32) {
    const __m256i chunk = _mm256_set1_epi32(static_cast<int>(mask[x >> 6] >> (x & 63)));
    __m256i shifts = to_top;
    for (int g = 0; g < 32; g += 8, shifts = _mm256_sub_epi32(shifts, eight)) {
      const __m256 select = _mm256_castsi256_ps(_mm256_sllv_epi32(chunk, shifts));
      const __m256 plain = _mm256_loadu_ps(reinterpret_cast<const float*>(base + x + g));
      const __m256 inked = _mm256_loadu_ps(reinterpret_cast<const float*>(ink + x + g));
      _mm256_storeu_ps(reinterpret_cast<float*>(out + x + g),
                       _mm256_blendv_ps(plain, inked, select));
    }
  }
  SelectInkPortable(out, base, ink, mask, x, n);
}

// Four pixels a step: the mask's four bits pick four lanes of all ones from a table.
__attribute__((target("ssse3"))) void SelectInkSsse3(std::uint32_t* out, const std::uint32_t* base,
                                                     const std::uint32_t* ink,
                                                     const std::uint64_t* mask, int n) {
  alignas(16) static constexpr std::uint32_t kLanes[16][4] = {
      {0, 0, 0, 0},     {~0u, 0, 0, 0},     {0, ~0u, 0, 0},     {~0u, ~0u, 0, 0},
      {0, 0, ~0u, 0},   {~0u, 0, ~0u, 0},   {0, ~0u, ~0u, 0},   {~0u, ~0u, ~0u, 0},
      {0, 0, 0, ~0u},   {~0u, 0, 0, ~0u},   {0, ~0u, 0, ~0u},   {~0u, ~0u, 0, ~0u},
      {0, 0, ~0u, ~0u}, {~0u, 0, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u}};
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i select =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kLanes[mask[x >> 6] >> (x & 63) & 15]));
    const __m128i plain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + x));
    const __m128i inked = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ink + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_and_si128(select, inked), _mm_andnot_si128(select, plain)));
  }
  SelectInkPortable(out, base, ink, mask, x, n);
}
#endif

void SelectInk(std::uint32_t* out, const std::uint32_t* base, const std::uint32_t* ink,
               const std::uint64_t* mask, int n) {
#ifdef CORVALE_HAVE_SHUFFLE
  switch (ChosenVectorWidth()) {
    case VectorWidth::k32:
      SelectInkAvx2(out, base, ink, mask, n);
      return;
    case VectorWidth::k16:
      SelectInkSsse3(out, base, ink, mask, n);
      return;
    case VectorWidth::kNone:
      break;
  }
#endif
  SelectInkPortable(out, base, ink, mask, 0, n);
}

// Sets the bits of `value` in the bit array from bit `at` on; the word after the one `at` falls
// in is always written (without a branch: which bits cross into it follows no pattern).
inline void OrBits(std::uint64_t* words, std::int64_t at, std::uint64_t value) {
  const int shift = static_cast<int>(at & 63);
  words[at >> 6] |= value << shift;
  words[(at >> 6) + 1] |= value >> 1 >> (63 - shift);  // value >> (64 - shift), 0 at shift 0
}

// The values of the whole pixels of the view (ValueSettings), written band by band: a band is
// the view rows that show one source row. A pixel is whole when all of its run of view columns
// (rows) lies in the view: the first run starts at view column 0, and content column c's run
// ends inside the view when (vw * 100) div ratio > c. When a band starts, its plain row, the
// row of its pixels' ink colours and the ink of each of the 21 font rows of its three lines
// (one bit a view column) are made; each view row of the band is then the plain row with the
// ink of its font row, if any. The contrast is judged on the colour painted, grid blend
// included.
class ValueBands {
 public:
  // `first_column` is the source column the rows the bands are given start at.
  // `lines` is 3 (a pixel's R, G and B) or 1 (its one level, the first of its bytes).
  ValueBands(int w0, int h0, std::int64_t first_column, const ViewTransform& t,
             const ValueSettings& values, int vw, int vh, int lines)
      : t_(t),
        first_column_(first_column),
        scale_(ValueGlyphScale(t.ratio)),
        vw_(vw),
        lines_shown_(lines == 1 ? 1 : 3),
        font_rows_(lines_shown_ * kLinePitch - kGlyphSpacing) {
    if (!values.shown || scale_ == 0) return;
    c_begin_ = std::max<std::int64_t>(0, t.dX);
    c_end_ = std::min(std::int64_t{vw} * 100 / t.ratio, std::int64_t{w0} + t.dX);
    r_end_ = std::min(std::int64_t{vh} * 100 / t.ratio, std::int64_t{h0} + t.dY);
    active_ = c_begin_ < c_end_;
    if (!active_) return;
    // Every value's line at font resolution: its glyph rows side by side, 6 font pixels a
    // character, leftmost in bit 0.
    for (std::uint32_t v = 0; v < 256; ++v) {
      int chars[3];
      const int n = ValueCharacters(v, values.hex, chars);
      lines_[v].width = (n * kCharPitch - kGlyphSpacing) * scale_;
      for (int k = 0; k < n; ++k) {
        const GlyphRows& glyph = DigitGlyph(chars[k]);
        for (std::size_t gy = 0; gy < kGlyphHeight; ++gy) {
          for (int j = 0; j < kGlyphWidth; ++j) {
            if ((glyph[gy] >> (kGlyphWidth - 1 - j) & 1) != 0) {
              lines_[v].rows[gy] |= 1u << (k * kCharPitch + j);
            }
          }
        }
      }
    }
    // Eight font pixels as pixel bits at the scale, where that fits 64 bits.
    for (int b = 0; b < 256 && scale_ <= 8; ++b) {
      for (int j = 0; j < 8; ++j) {
        if ((b >> j & 1) != 0) spread_[b] |= ((std::uint64_t{1} << scale_) - 1) << (j * scale_);
      }
    }
    base_.resize(static_cast<std::size_t>(vw));
    ink_.resize(static_cast<std::size_t>(vw));
    words_ = static_cast<std::size_t>(vw) / 64 + 2;
    masks_.resize(kFontRows * words_);
  }

  // Whether the band of source row sy (inside the image) gets values.
  bool Wants(std::int64_t sy) const { return active_ && sy + t_.dY < r_end_; }

  // Whether the band of source row sy (inside the image) gets values; if so it is prepared
  // from its first view row y, rendered plainly into `row`, and the source row's levels.
  bool Start(std::int64_t sy, int y, const std::uint32_t* row, const std::uint8_t* source_row) {
    const std::int64_t r = sy + t_.dY;  // its content row; the band starts at RunStart(r)
    if (!active_ || r >= r_end_) return false;
    std::copy_n(row, vw_, base_.begin());
    std::fill(masks_.begin(), masks_.end(), 0u);
    band_y_ = y;
    const int band_height = static_cast<int>(RunStart(r + 1, t_.ratio) - RunStart(r, t_.ratio));
    text_top_ = (band_height - font_rows_ * scale_) / 2;
    built_font_row_ = -1;
    for (std::int64_t c = c_begin_; c < c_end_; ++c) {
      const int x0 = static_cast<int>(RunStart(c, t_.ratio));
      const int length = static_cast<int>(RunStart(c + 1, t_.ratio)) - x0;
      const std::uint32_t paper = base_[static_cast<std::size_t>(x0)];
      const int luma =
          RgbToYCbCr(static_cast<int>((paper >> 16) & 0xFF), static_cast<int>((paper >> 8) & 0xFF),
                     static_cast<int>(paper & 0xFF))
              .y;
      std::fill_n(ink_.begin() + x0, length, luma >= 128 ? kOpaque : kOpaque | 0xFFFFFFu);
      // The pixel's own values, which a grid line's blend does not change (source bytes are
      // in the order blue, green, red).
      const std::uint8_t* p = source_row + 3 * (c - t_.dX - first_column_);
      for (int line = 0; line < lines_shown_; ++line) {
        const Line& text = lines_[lines_shown_ == 1 ? p[0] : p[2 - line]];
        const std::int64_t left = x0 + (length - text.width) / 2;
        std::uint64_t* mask = masks_.data() + static_cast<std::size_t>(line) * kLinePitch * words_;
        for (std::size_t gy = 0; gy < kGlyphHeight; ++gy, mask += words_) {
          AddInk(mask, left, text.rows[gy]);
        }
      }
    }
    return true;
  }

  // Writes view row y of the prepared band.
  void WriteRow(int y, std::uint32_t* out) {
    const int from_top = y - band_y_ - text_top_;
    const int font_row = from_top >= 0 ? from_top / scale_ : font_rows_;
    if (font_row >= font_rows_ || font_row % kLinePitch >= kGlyphHeight) {
      std::memcpy(out, base_.data(), 4 * static_cast<std::size_t>(vw_));
    } else if (font_row == built_font_row_) {
      // The scale's other rows through the same font row are the same.
      std::memcpy(out, built_, 4 * static_cast<std::size_t>(vw_));
    } else {
      SelectInk(out, base_.data(), ink_.data(),
                masks_.data() + static_cast<std::size_t>(font_row) * words_, vw_);
      built_font_row_ = font_row;
      built_ = out;
    }
  }

 private:
  static constexpr int kLinePitch = kGlyphHeight + kGlyphSpacing;
  static constexpr int kCharPitch = kGlyphWidth + kGlyphSpacing;
  static constexpr int kFontRows = 3 * kLinePitch - kGlyphSpacing;
  // A value's line of characters: each glyph row at font resolution and the width in pixels.
  struct Line {
    std::uint32_t rows[kGlyphHeight] = {};
    int width = 0;
  };

  // Marks the ink of one glyph row of a line (font resolution) from view column `left` on.
  void AddInk(std::uint64_t* mask, std::int64_t left, std::uint32_t pattern) const {
    if (scale_ == 1) {
      OrBits(mask, left, pattern);
    } else if (scale_ <= 8) {
      for (int at = 0; at < 3; ++at) {
        OrBits(mask, left + 8 * at * scale_, spread_[pattern >> (8 * at) & 0xFF]);
      }
    } else {
      // Scales beyond the ladder: bit by bit.
      for (int j = 0; j < 3 * kCharPitch; ++j) {
        if ((pattern >> j & 1) == 0) continue;
        for (std::int64_t b = left + j * scale_; b < left + (j + 1) * scale_; ++b) {
          mask[b >> 6] |= std::uint64_t{1} << (b & 63);
        }
      }
    }
  }

  ViewTransform t_;
  std::int64_t first_column_;
  int scale_;
  int vw_;
  int lines_shown_;
  int font_rows_;  // of the lines shown
  bool active_ = false;
  std::int64_t c_begin_ = 0;
  std::int64_t c_end_ = 0;
  std::int64_t r_end_ = 0;
  Line lines_[256];
  std::uint64_t spread_[256] = {};
  std::vector<std::uint32_t> base_;   // the band's plain row
  std::vector<std::uint32_t> ink_;    // each whole pixel's ink colour
  std::size_t words_ = 0;             // a mask row's words
  std::vector<std::uint64_t> masks_;  // the ink of each font row, a bit a view column
  int band_y_ = 0;
  int text_top_ = 0;
  int built_font_row_ = -1;
  const std::uint32_t* built_ = nullptr;
};

// Pixels of a made row taken at a time at 100 %: 768 bytes of the row and 1 KiB of the view.
constexpr std::size_t kMadePiece = 256;

// A picture's own rows.
class PictureRows final : public RowSource {
 public:
  explicit PictureRows(const Bitmap& picture) : picture_(picture) {}
  int Width() const override { return picture_.Width(); }
  int Height() const override { return picture_.Height(); }
  const std::uint8_t* Row(std::int64_t y, const ShownColumns& shown,
                          std::uint8_t*) const override {
    return picture_.Row(static_cast<int>(y)) + 3 * shown.begin;
  }
  void PrefetchRow(std::int64_t y, const ShownColumns& shown) const override {
    Prefetch(picture_.Row(static_cast<int>(y)) + 3 * shown.begin,
             static_cast<std::size_t>(3 * (shown.end - shown.begin)));
  }

 private:
  const Bitmap& picture_;
};

}  // namespace

void RenderView(const RowSource& source, const ViewTransform& t, const GridSettings& grid,
                Bitmap32& view, const ValueSettings& values) {
  const int vw = view.Width();
  const int vh = view.Height();
  if (vw <= 0 || vh <= 0) return;
  if (t.ratio < 1) throw Error("the zoom must be at least 1 %");
  const std::int64_t h0 = source.Height();
  ColumnMap columns = MapColumns(t, grid, vw, source.Width());
  // What the source must supply of each row: the source columns of the runs, every one of them
  // from 100 % up, only the gathered ones below. The runs' offsets count from the first of them,
  // where the rows the source gives start.
  ShownColumns shown;
  if (!columns.runs.empty()) {
    const std::uint32_t first = columns.runs.front().source_offset;
    for (Run& run : columns.runs) run.source_offset -= first;
    shown.begin = first / 3;
    shown.end = shown.begin + columns.runs.back().source_offset / 3 + 1;
  }
  const std::size_t x_begin = static_cast<std::size_t>(columns.x_begin);
  const std::size_t inside = static_cast<std::size_t>(columns.x_end - columns.x_begin);
  const std::size_t right = static_cast<std::size_t>(vw) - x_begin - inside;
  const bool any_inside = inside != 0 && h0 > 0;
  const bool zoomed_in = t.ratio > 100;
  // At 100 % the inside of a row is one stretch of the source row; at and below 100 % every
  // run is one view column, so a row is gathered through a table of source offsets, and the
  // grid columns are blended afterwards.
  const bool identity = t.ratio == 100 && any_inside;
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> grid_columns;
  if (!zoomed_in) {
    offsets.reserve(columns.runs.size());
    for (const Run& run : columns.runs) {
      if (run.grid) grid_columns.push_back(static_cast<std::uint32_t>(offsets.size()));
      offsets.push_back(run.source_offset);
    }
  }
  if (!zoomed_in && !identity) shown.sparse = offsets;
  std::vector<std::uint8_t> row_buffer(any_inside ? source.RowBufferBytes() : 0);
  // At 100 % a row the source makes is made and expanded a piece at a time, so that each piece
  // is read back while it is in the first-level cache; other rows are taken whole.
  const std::size_t piece = identity && !row_buffer.empty() ? kMadePiece : inside;
  const bool made_in_pieces = zoomed_in && t.ratio < 200 && !row_buffer.empty();
  auto piece_at = [&shown, piece, inside](std::size_t x) {
    return ShownColumns{shown.begin + static_cast<std::int64_t>(x),
                        shown.begin + static_cast<std::int64_t>(std::min(x + piece, inside)),
                        {}};
  };

  // At 100 % with the byte shuffle, the grid columns are blended as the row is expanded,
  // through a mask of one word a pixel.
  std::vector<std::uint32_t> identity_grid;
#ifdef CORVALE_HAVE_SHUFFLE
  if (identity && !grid_columns.empty() && HaveShuffle()) {
    identity_grid.assign(inside, 0);
    for (const std::uint32_t c : grid_columns) identity_grid[c] = ~std::uint32_t{0};
  }
#endif
  const std::uint32_t* const grid_mask = identity_grid.empty() ? nullptr : identity_grid.data();

  // Zoomed in with the byte shuffle, the first multiple of four columns of the inside go by
  // chunks; the runs then write the rest, from the pixel the chunks end at.
  std::size_t chunked = 0;
  std::vector<Run> tail_runs;
#ifdef CORVALE_HAVE_SHUFFLE
  bool any_grid_column = false;
  Chunks32 chunks;
  if (zoomed_in && any_inside && HaveShuffle()) {
    chunks = MakeChunks32(columns.runs);
    chunked = 4 * chunks.Size();
    std::size_t at = 0;
    for (const Run& run : columns.runs) {
      any_grid_column = any_grid_column || run.grid != 0;
      const std::size_t end = at + run.length;
      if (end > chunked) {
        Run rest = run;
        rest.length = static_cast<std::uint32_t>(end - std::max(at, chunked));
        tail_runs.push_back(rest);
      }
      at = end;
    }
  }
#endif
  const std::vector<Run>& runs = chunked != 0 ? tail_runs : columns.runs;

  RowStepper rows(t, grid);
  ValueBands value_bands(source.Width(), source.Height(), shown.begin, t, values, vw, vh,
                         source.ValueLines());
  // The levels of a source that colours them, made again for the values.
  std::vector<std::uint8_t> value_levels(
      values.shown && ValueGlyphScale(t.ratio) > 0 && any_inside ? source.RowBufferBytes() : 0);
  bool value_band = false;  // the rows of the current source row get values
  std::int64_t previous_sy = -1;
  const std::uint32_t* previous_row = nullptr;
  for (int y = 0; y < vh; ++y, rows.Next()) {
    std::uint32_t* out = view.Row(y);
    const std::int64_t sy = rows.SourceRow();
    if (!any_inside || sy < 0 || sy >= h0) {
      std::fill_n(out, vw, kGrey32);
      continue;
    }
    if (sy == previous_sy) {
      if (value_band) {
        value_bands.WriteRow(y, out);
        continue;
      }
      // Rows that show the same source row are the same; a zoomed-in view is mostly these.
      std::memcpy(out, previous_row, view.Stride());
      continue;
    }
    const bool grid_row = rows.GridRow(sy);
    // At 100 % the next source row is asked for while this one is worked on: there each view
    // row reads a whole source row, which the processor's own prefetcher has not yet found.
    // Zoomed out most of a row is not read, and zoomed in a row lasts several view rows. A made
    // row asks for the next row's piece with each of its pieces, so that the requests do not
    // come all at once (more than the processor keeps in flight) and wait for the memory.
    const bool ask_next = identity && sy + 1 < h0;
    if (ask_next) source.PrefetchRow(sy + 1, piece_at(0));
    const std::uint8_t* in = nullptr;
    if (made_in_pieces) {
      // Below 200 % a made row is made a piece at a time as well, each piece asking for the
      // next row's, before the row is expanded whole.
      constexpr auto kStep = static_cast<std::int64_t>(kMadePiece);
      for (std::int64_t x = shown.begin; x < shown.end; x += kStep) {
        const ShownColumns part{x, std::min(x + kStep, shown.end), {}};
        if (sy + 1 < h0) source.PrefetchRow(sy + 1, part);
        source.Row(sy, part, row_buffer.data() + 3 * (x - shown.begin));
      }
      in = row_buffer.data();
    } else {
      in = source.Row(sy, identity ? piece_at(0) : shown, row_buffer.data());
    }
    std::uint32_t* p = out + x_begin;
    if (zoomed_in) {
#ifdef CORVALE_HAVE_SHUFFLE
      if (chunked != 0) {
        ExpandChunks32(p, in, chunks, grid_row, any_grid_column);
        p += chunked;
      }
#endif
      for (const Run& run : runs) {
        std::uint32_t v = Pixel32(in + run.source_offset);
        if (grid_row || run.grid) v = Blend32(v);
        std::fill_n(p, run.length, v);
        p += run.length;
      }
    } else {
      if (identity) {
        const std::uint8_t* part = in;
        for (std::size_t x = 0;;) {
          const std::size_t n = std::min(piece, inside - x);
          Expand24To32(p + x, part, n, grid_row || grid_mask == nullptr ? nullptr : grid_mask + x);
          x += n;
          if (x == inside) break;
          if (ask_next) source.PrefetchRow(sy + 1, piece_at(x));
          part = source.Row(sy, piece_at(x), row_buffer.data());
        }
      } else {
        for (std::size_t i = 0; i < inside; ++i) p[i] = Pixel32(in + offsets[i]);
      }
      if (grid_row) {
        BlendAll32(p, inside);
      } else if (grid_mask == nullptr) {
        for (const std::uint32_t c : grid_columns) p[c] = Blend32(p[c]);
      }
    }
    std::fill_n(out, x_begin, kGrey32);
    std::fill_n(out + x_begin + inside, right, kGrey32);
    previous_sy = sy;
    previous_row = out;
    value_band = value_bands.Wants(sy) &&
                 value_bands.Start(sy, y, out,
                                   source.ValueRow(sy, shown, in, value_levels.data()));
    if (value_band) value_bands.WriteRow(y, out);
  }
}

void RenderView(const Bitmap& source, const ViewTransform& t, const GridSettings& grid,
                Bitmap32& view, const ValueSettings& values) {
  RenderView(PictureRows(source), t, grid, view, values);
}

}  // namespace corvale
