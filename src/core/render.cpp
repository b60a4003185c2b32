// The renderer: the view of an image at a zoom and pan, with the grey margins and the
// macroblock grid. Its cost is bounded by the view, not the image: columns are mapped once per
// render, rows that show the same source row are copied, and only the source pixels the view
// shows are read.

#include <algorithm>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVALE_HAVE_SHUFFLE 1
#endif
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/error.hpp"
#include "core/view.hpp"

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

// Half-way to grey, (b + 128) >> 1, which equals (b >> 1) + 64: what a grid line does to a byte.
constexpr std::uint8_t BlendByte(std::uint8_t b) {
  return static_cast<std::uint8_t>((b >> 1) + 64);
}
// The same for the three bytes of a pixel held in the low bytes of a word; no byte carries.
constexpr std::uint32_t BlendPixel(std::uint32_t v) { return ((v >> 1) & 0x7F7F7Fu) + 0x404040u; }

inline std::uint32_t Load4(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store4(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void Store3(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
}

// Blends one pixel in place. The byte after it is read and written back unchanged (it lies
// within the row, its padding or the bitmap's slack).
inline void BlendPixelAt(std::uint8_t* p) {
  const std::uint32_t v = Load4(p);
  Store4(p, (v & 0xFF000000u) | BlendPixel(v & 0xFFFFFFu));
}

// out = in, with the bytes under the mask (0xFF) blended: one pass, vectorised.
CORVALE_VECTOR_CLONES void CopyBlendMasked(std::uint8_t* out, const std::uint8_t* in,
                                           const std::uint8_t* mask, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = in[i];
    out[i] = static_cast<std::uint8_t>((b & ~mask[i]) | (BlendByte(b) & mask[i]));
  }
}

CORVALE_VECTOR_CLONES void CopyBlendAll(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = BlendByte(in[i]);
}

// Asks for the cache lines of [p, p + n). The next source row lies a whole image row away,
// where the hardware prefetcher has no stream yet; asking while this row is written hides most
// of the wait.
inline void Prefetch(const std::uint8_t* p, std::size_t n) {
#if defined(__GNUC__) || defined(__clang__)
  for (std::size_t at = 0; at < n; at += 64) __builtin_prefetch(p + at);
#else
  static_cast<void>(p);
  static_cast<void>(n);
#endif
}

inline void Store8(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// Zoomed in: writes the runs of one view row, each run one source pixel repeated, `end` being
// the end of the row's inside. Pixels go out two at a time as one 8-byte word (b g r b g r b g);
// the bytes a word writes past its run are rewritten by the runs that follow, so wide words are
// used only where they stay inside; the rest goes byte by byte. A source read may touch one
// byte past a row, which the bitmap's slack covers.
void ExpandRuns(std::uint8_t* p, const std::uint8_t* end, const std::uint8_t* in,
                const std::vector<Run>& runs, bool blend_all) {
  for (const Run& run : runs) {
    std::uint32_t v = Load4(in + run.source_offset) & 0xFFFFFFu;
    if (blend_all || run.grid) v = BlendPixel(v);
    std::uint8_t* const run_end = p + 3 * static_cast<std::size_t>(run.length);
    if (end - run_end >= 5) {
      const std::uint64_t pair =
          std::uint64_t{v} | (std::uint64_t{v} << 24) | (std::uint64_t{v} << 48);
      for (; p < run_end; p += 6) Store8(p, pair);
    } else {
      for (; p < run_end; p += 3) Store3(p, v);
    }
    p = run_end;
  }
}

#ifdef CORVALE_HAVE_SHUFFLE
// Zoomed in, the view columns of a row come in chunks of four pixels (12 bytes) whose source
// pixels lie within 16 bytes of the source row, since a source pixel fills at least one view
// column. A chunk is then one 16-byte load, one byte shuffle and one 16-byte store, the shuffle
// control saying which source byte goes where; the 4 bytes stored past the chunk are rewritten
// by the next one. `blend` marks the bytes of grid columns.
struct Chunk {
  std::uint32_t source_offset;
  std::uint8_t shuffle[16];
  std::uint8_t blend[16];
};

std::vector<Chunk> MakeChunks(const std::vector<Run>& runs) {
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint8_t> grid;
  for (const Run& run : runs) {
    offsets.insert(offsets.end(), run.length, run.source_offset);
    grid.insert(grid.end(), run.length, static_cast<std::uint8_t>(run.grid ? 0xFF : 0));
  }
  std::vector<Chunk> chunks((offsets.size() + 3) / 4);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    Chunk& chunk = chunks[c];
    chunk.source_offset = offsets[4 * c];
    std::memset(chunk.shuffle, 0x80, sizeof chunk.shuffle);
    std::memset(chunk.blend, 0, sizeof chunk.blend);
    for (std::size_t k = 0; k < 4 && 4 * c + k < offsets.size(); ++k) {
      for (std::size_t b = 0; b < 3; ++b) {
        chunk.shuffle[3 * k + b] =
            static_cast<std::uint8_t>(offsets[4 * c + k] - chunk.source_offset + b);
        chunk.blend[3 * k + b] = grid[4 * c + k];
      }
    }
  }
  return chunks;
}

// CORVALE_NO_SIMD in the environment selects the portable path, so that it stays tested on
// machines that have the shuffle.
bool HaveShuffle() {
  static const bool have =
      __builtin_cpu_supports("ssse3") && std::getenv("CORVALE_NO_SIMD") == nullptr;
  return have;
}

// Writes a zoomed-in row from its chunks. Chunks whose 16-byte store would reach past the
// row's inside are written byte by byte instead. Source loads may reach 15 bytes past a row,
// which the bitmap's slack covers.
__attribute__((target("ssse3"))) void ExpandChunks(std::uint8_t* out, const std::uint8_t* in,
                                                   const std::vector<Chunk>& chunks,
                                                   std::size_t inside_bytes, bool blend_all,
                                                   bool any_grid) {
  const __m128i low7 = _mm_set1_epi8(0x7F);
  const __m128i grey = _mm_set1_epi8(64);
  const std::size_t wide = inside_bytes >= 16 ? (inside_bytes - 16) / 12 + 1 : 0;
  for (std::size_t c = 0; c < wide; ++c) {
    const Chunk& chunk = chunks[c];
    const __m128i source =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + chunk.source_offset));
    __m128i pixels =
        _mm_shuffle_epi8(source, _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.shuffle)));
    if (blend_all || any_grid) {
      const __m128i blended = _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(pixels, 1), low7), grey);
      if (blend_all) {
        pixels = blended;
      } else {
        const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.blend));
        pixels = _mm_or_si128(_mm_andnot_si128(mask, pixels), _mm_and_si128(mask, blended));
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * c), pixels);
  }
  for (std::size_t at = 12 * wide; at < inside_bytes; ++at) {
    const Chunk& chunk = chunks[at / 12];
    const std::size_t k = at % 12;
    const std::uint8_t b = in[chunk.source_offset + chunk.shuffle[k]];
    out[at] = blend_all || chunk.blend[k] != 0 ? BlendByte(b) : b;
  }
}
#endif

// Zoomed out or at 100 % with a pan: every view column of the row shows its own source pixel.
void GatherPixels(std::uint8_t* p, const std::uint8_t* in,
                  const std::vector<std::uint32_t>& offsets) {
  const std::size_t n = offsets.size();
  for (std::size_t i = 0; i + 1 < n; ++i, p += 3) Store4(p, Load4(in + offsets[i]));
  Store3(p, Load4(in + offsets[n - 1]));
}

}  // namespace

void RenderView(const Bitmap& source, const ViewTransform& t, const GridSettings& grid,
                Bitmap& view) {
  const int vw = view.Width();
  const int vh = view.Height();
  if (vw <= 0 || vh <= 0) return;
  if (t.ratio < 1) throw Error("the zoom must be at least 1 %");
  const std::int64_t w0 = source.Width();
  const std::int64_t h0 = source.Height();
  const bool grid_on = grid.On();
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(vw);

  // Source columns rise with the view column, so the view columns inside the image form one
  // interval [x_begin, x_end), cut into runs of columns that show the same source column.
  // Outside the interval every pixel is grey.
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
  const bool any_inside = x_begin < x_end && h0 > 0;
  const std::size_t left_bytes = 3 * static_cast<std::size_t>(x_begin);
  const std::size_t inside_bytes = 3 * static_cast<std::size_t>(x_end - x_begin);
  const std::size_t right_bytes = row_bytes - left_bytes - inside_bytes;

  // At 100 % the inside of a row is one stretch of the source row.
  const bool identity = t.ratio == 100 && any_inside;
  const bool zoomed_in = t.ratio > 100;
  // At 100 % and below every run is one view column: a plain table of source offsets, and the
  // byte offsets of the grid columns within the inside of a row.
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> grid_pixels;
  // At 100 % with the grid on, a mask of the grid columns' bytes lets a row be copied and
  // blended in one pass.
  std::vector<std::uint8_t> grid_mask;
#ifdef CORVALE_HAVE_SHUFFLE
  std::vector<Chunk> chunks;
  bool any_grid_column = false;
  if (zoomed_in && any_inside && HaveShuffle()) {
    chunks = MakeChunks(runs);
    for (const Run& run : runs) any_grid_column = any_grid_column || run.grid != 0;
  }
#endif
  if (!zoomed_in && any_inside) {
    offsets.reserve(runs.size());
    for (const Run& run : runs) {
      if (run.grid) grid_pixels.push_back(static_cast<std::uint32_t>(3 * offsets.size()));
      offsets.push_back(run.source_offset);
    }
    if (identity && !grid_pixels.empty()) {
      grid_mask.assign(inside_bytes, 0);
      for (const std::uint32_t at : grid_pixels) std::memset(grid_mask.data() + at, 0xFF, 3);
    }
  }

  std::int64_t previous_sy = -1;
  const std::uint8_t* previous_row = nullptr;
  std::int64_t row_remainder = 0;  // previous_sy mod mb
  StepQuotient row(t.ratio);
  for (int y = 0; y < vh; ++y, row.Next()) {
    std::uint8_t* out = view.Row(y);
    const std::int64_t sy = row.Value() - t.dY;
    if (!any_inside || sy < 0 || sy >= h0) {
      std::memset(out, kBackground, row_bytes);
      continue;
    }
    if (sy == previous_sy) {
      // Rows that show the same source row are the same; a zoomed-in view is mostly these.
      std::memcpy(out, previous_row, row_bytes);
      continue;
    }
    const std::uint8_t* in = source.Row(static_cast<int>(sy));
    bool grid_row = false;
    if (grid_on && grid.mb > 0) {
      const std::int64_t step = sy - previous_sy;
      row_remainder = previous_sy < 0 || step >= grid.mb ? sy % grid.mb : row_remainder + step;
      if (row_remainder >= grid.mb) row_remainder -= grid.mb;
      grid_row = row_remainder == grid.mb - 1;
    }
    std::uint8_t* inside = out + left_bytes;
    if (identity) {
      const std::uint8_t* from = in + runs.front().source_offset;
      if (sy + 1 < h0) Prefetch(from + source.Stride(), inside_bytes);
      if (grid_row) {
        CopyBlendAll(inside, from, inside_bytes);
      } else if (!grid_mask.empty()) {
        CopyBlendMasked(inside, from, grid_mask.data(), inside_bytes);
      } else {
        std::memcpy(inside, from, inside_bytes);
      }
#ifdef CORVALE_HAVE_SHUFFLE
    } else if (!chunks.empty()) {
      ExpandChunks(inside, in, chunks, inside_bytes, grid_row, any_grid_column);
#endif
    } else if (zoomed_in) {
      ExpandRuns(inside, inside + inside_bytes, in, runs, grid_row);
    } else {
      GatherPixels(inside, in, offsets);
      if (grid_row) {
        CopyBlendAll(inside, inside, inside_bytes);
      } else {
        for (const std::uint32_t at : grid_pixels) BlendPixelAt(inside + at);
      }
    }
    if (left_bytes != 0) std::memset(out, kBackground, left_bytes);
    if (right_bytes != 0) std::memset(inside + inside_bytes, kBackground, right_bytes);
    previous_sy = sy;
    previous_row = out;
  }
}

Bitmap RenderView(const Bitmap& source, const ViewTransform& t, const GridSettings& grid,
                  Size view_size) {
  Bitmap view(view_size.width, view_size.height, Bitmap::Init::kNone);
  RenderView(source, t, grid, view);
  return view;
}

}  // namespace corvale
