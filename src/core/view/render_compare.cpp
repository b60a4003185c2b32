// The difference views: |A - B| or 128 + (A - B), amplified, rendered by the one renderer from
// rows of levels made from the two pictures as the view needs them. Each source row the view
// shows is made once, into the render's row buffer, and only over the columns the view shows:
// from 100 % up the whole stretch of them in one vector pass over the bytes, below 100 % the
// stretch too where the view shows at least one pixel in four of it, else only the pixels shown.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVALE_DIFF_SIMD 1
#endif

#include "core/base/error.hpp"
#include "core/stats/compare.hpp"
#include "core/view/diff_view.hpp"
#include "core/view/false_colour.hpp"
#include "core/view/prefetch.hpp"
#include "core/view/vector_width.hpp"

namespace corvale {

bool IsAmplification(int amp) {
  return std::find(kAmplifications.begin(), kAmplifications.end(), amp) != kAmplifications.end();
}
namespace {

// The level of every channel difference a - b (index a - b + 255) in the mode. A level depends
// on one byte of each picture only, so rows are made byte by byte, whichever channel a byte is.
using DiffTable = std::array<std::uint8_t, 511>;
DiffTable MakeTable(const DiffMode& mode) {
  DiffTable t{};
  for (int d = -255; d <= 255; ++d) t[static_cast<std::size_t>(d + 255)] = DiffValue(mode, d, 0);
  return t;
}

void DiffBytesPortable(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                       std::size_t n, const DiffTable& t) {
  for (std::size_t i = 0; i < n; ++i) out[i] = t[static_cast<std::size_t>(a[i] - b[i] + 255)];
}

void DiffGatherPortable(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                        const std::uint32_t* offsets, std::size_t n, const DiffTable& t) {
  for (std::size_t i = 0; i < n; ++i) DiffBytesPortable(out + offsets[i], a + offsets[i],
                                                        b + offsets[i], 3, t);
}

#ifdef CORVALE_DIFF_SIMD
// Byte-wise levels in vectors. x amplified by 2^kShift with saturation at 255 is kShift
// saturating doublings; |a - b| is (a -sat b) | (b -sat a), and the signed level is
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

// The levels of n bytes, 16 at a time. The last step may reach up to 15 bytes past the n, in
// the pictures (their rows' slack) and in `out` (the row buffer's); those levels are not shown.
template <bool kSigned, int kShift>
void DiffBytes16(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                 const DiffTable&) {
  for (std::size_t i = 0; i < n; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     Diff16<kSigned, kShift>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
  }
}

// 32 bytes at a time, the rest as DiffBytes16.
template <bool kSigned, int kShift>
__attribute__((target("avx2"))) void DiffBytes32(std::uint8_t* out, const std::uint8_t* a,
                                                 const std::uint8_t* b, std::size_t n,
                                                 const DiffTable& t) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + i),
        Diff32<kSigned, kShift>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i))));
  }
  if (i < n) DiffBytes16<kSigned, kShift>(out + i, a + i, b + i, n - i, t);
}

// The levels of the pixels at the given byte offsets, four pixels a step: each pixel's three
// bytes and the byte after them (a level too, of the next byte, so stores that overlap agree).
template <bool kSigned, int kShift>
void DiffGather16(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                  const std::uint32_t* offsets, std::size_t n, const DiffTable& t) {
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
    alignas(16) std::uint32_t levels[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(levels), Diff16<kSigned, kShift>(pa, pb));
    for (std::size_t k = 0; k < 4; ++k) std::memcpy(out + o[k], &levels[k], 4);
  }
  DiffGatherPortable(out, a, b, offsets + i, n - i, t);
}

using BytesKernel = void (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                             std::size_t, const DiffTable&);
using GatherKernel = void (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                              const std::uint32_t*, std::size_t, const DiffTable&);

// The kernels of one kind for amplifications 2^0 ... 2^6.
template <bool kSigned, std::size_t... kShift>
constexpr std::array<BytesKernel, 7> Bytes16(std::index_sequence<kShift...>) {
  return {&DiffBytes16<kSigned, static_cast<int>(kShift)>...};
}
template <bool kSigned, std::size_t... kShift>
constexpr std::array<BytesKernel, 7> Bytes32(std::index_sequence<kShift...>) {
  return {&DiffBytes32<kSigned, static_cast<int>(kShift)>...};
}
template <bool kSigned, std::size_t... kShift>
constexpr std::array<GatherKernel, 7> Gathers16(std::index_sequence<kShift...>) {
  return {&DiffGather16<kSigned, static_cast<int>(kShift)>...};
}

struct Kernels {
  BytesKernel bytes = DiffBytesPortable;
  GatherKernel gather = DiffGatherPortable;
};

// The vector kernels of the mode; the portable loops without vectors.
Kernels KernelsFor(const DiffMode& mode) {
  const VectorWidth width = ChosenVectorWidth();
  if (width == VectorWidth::kNone) return {};
  const auto shift = static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mode.amp)));
  constexpr auto kShifts = std::make_index_sequence<7>{};
  static constexpr std::array<std::array<BytesKernel, 7>, 2> kBytes16 = {Bytes16<false>(kShifts),
                                                                         Bytes16<true>(kShifts)};
  static constexpr std::array<std::array<BytesKernel, 7>, 2> kBytes32 = {Bytes32<false>(kShifts),
                                                                         Bytes32<true>(kShifts)};
  static constexpr std::array<std::array<GatherKernel, 7>, 2> kGathers = {
      Gathers16<false>(kShifts), Gathers16<true>(kShifts)};
  const std::size_t kind = mode.kind == ShownPicture::kSigned ? 1 : 0;
  return {(width == VectorWidth::k32 ? kBytes32 : kBytes16)[kind][shift], kGathers[kind][shift]};
}
#else
struct Kernels {
  void (*bytes)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t,
                const DiffTable&) = DiffBytesPortable;
  void (*gather)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const std::uint32_t*,
                 std::size_t, const DiffTable&) = DiffGatherPortable;
};
Kernels KernelsFor(const DiffMode&) { return {}; }
#endif

// The rows of the difference picture of `a` and `b`, made into the render's row buffer.
class DiffRows final : public RowSource {
 public:
  // `false_colour`: each pixel is then the viridis entry of the largest of its three levels.
  DiffRows(const Bitmap& a, const Bitmap& b, const DiffMode& mode, bool false_colour)
      : a_(a), b_(b), table_(MakeTable(mode)), kernels_(KernelsFor(mode)),
        false_colour_(false_colour) {}
  int Width() const override { return a_.Width(); }
  int Height() const override { return a_.Height(); }
  // A row and the slack it is read with; the vector passes write up to 15 bytes past the
  // pixels they make.
  std::size_t RowBufferBytes() const override {
    return 3 * static_cast<std::size_t>(a_.Width()) + 2 * Bitmap::kSlackBytes;
  }
  const std::uint8_t* Row(std::int64_t y, const ShownColumns& shown,
                          std::uint8_t* buffer) const override {
    Levels(y, shown, buffer);
    if (false_colour_) Colour(shown, buffer);
    return buffer;
  }
  void PrefetchRow(std::int64_t y, const ShownColumns& shown) const override {
    const auto from = static_cast<std::size_t>(3 * shown.begin);
    const auto bytes = static_cast<std::size_t>(3 * (shown.end - shown.begin));
    Prefetch(a_.Row(static_cast<int>(y)) + from, bytes);
    Prefetch(b_.Row(static_cast<int>(y)) + from, bytes);
  }
  // Under false colour the values show the three levels, made again.
  const std::uint8_t* ValueRow(std::int64_t y, const ShownColumns& shown,
                               const std::uint8_t* shown_row,
                               std::uint8_t* buffer) const override {
    if (!false_colour_) return shown_row;
    Levels(y, shown, buffer);
    return buffer;
  }

 private:
  void Levels(std::int64_t y, const ShownColumns& shown, std::uint8_t* buffer) const {
    const auto from = static_cast<std::size_t>(3 * shown.begin);
    const std::uint8_t* ra = a_.Row(static_cast<int>(y)) + from;
    const std::uint8_t* rb = b_.Row(static_cast<int>(y)) + from;
    const auto span = static_cast<std::size_t>(shown.end - shown.begin);
    if (shown.sparse.empty() || 4 * shown.sparse.size() >= span) {
      kernels_.bytes(buffer, ra, rb, 3 * span, table_);
    } else {
      kernels_.gather(buffer, ra, rb, shown.sparse.data(), shown.sparse.size(), table_);
    }
  }
  // The shown pixels' levels in place as the viridis entry of the largest of each pixel's three.
  static void Colour(const ShownColumns& shown, std::uint8_t* buffer) {
    auto colour = [buffer](std::size_t at) {
      std::uint8_t* p = buffer + at;
      const auto& rgb = kViridis[std::max({p[0], p[1], p[2]})];
      p[0] = rgb[2];
      p[1] = rgb[1];
      p[2] = rgb[0];
    };
    if (shown.sparse.empty()) {
      const auto span = static_cast<std::size_t>(shown.end - shown.begin);
      for (std::size_t i = 0; i < span; ++i) colour(3 * i);
    } else {
      for (const std::uint32_t at : shown.sparse) colour(at);
    }
  }

  const Bitmap& a_;
  const Bitmap& b_;
  DiffTable table_;
  Kernels kernels_;
  bool false_colour_;
};

}  // namespace

void RenderDiffView(const Bitmap& a, const Bitmap& b, const ViewTransform& t,
                    const GridSettings& grid, const DiffMode& mode, Bitmap32& view,
                    const ValueSettings& values, bool false_colour) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    throw Error("the pictures to compare differ in size");
  }
  if ((mode.kind != ShownPicture::kDiff && mode.kind != ShownPicture::kSigned) ||
      !IsAmplification(mode.amp)) {
    throw Error("not a difference picture: amplification " + std::to_string(mode.amp));
  }
  RenderView(DiffRows(a, b, mode, false_colour && mode.kind == ShownPicture::kDiff), t, grid,
             view, values);
}

}  // namespace corvale
