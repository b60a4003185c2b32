#include "core/frames/yuv_to_rgb.hpp"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#define CORVALE_FRAMES_AVX2 1
#include <immintrin.h>
#endif

namespace corvale {
namespace {

// The conversion as sums: 255 v + 0.5 = Y * y_scale + c, where c is the chroma term of the
// channel (with y_offset and the half folded in), so that each pixel costs one product and one
// sum a channel.
struct Coefficients {
  double y_scale;   // 255 / (219k), or 255 / (2^n - 1)
  double base;      // 255 * (-16k / (219k)) + 0.5, or 0.5
  double c_offset;  // 128k, or 2^(n-1)
  double c_scale;   // 1 / (224k), or 1 / (2^n - 1)
  double r_pr;      // 255 * 2(1 - Kr)
  double b_pb;      // 255 * 2(1 - Kb)
  double g_pr;      // -255 * Kr 2(1 - Kr) / (1 - Kr - Kb)
  double g_pb;      // -255 * Kb 2(1 - Kb) / (1 - Kr - Kb)
};

Coefficients MakeCoefficients(int bit_depth, YuvMatrix matrix, bool full_range) {
  const double k = static_cast<double>(1 << (bit_depth - 8));
  const double max = static_cast<double>((1 << bit_depth) - 1);
  const double kr = matrix == YuvMatrix::kBt709 ? 0.2126 : 0.299;
  const double kb = matrix == YuvMatrix::kBt709 ? 0.0722 : 0.114;
  const double kg = 1 - kr - kb;
  Coefficients c{};
  if (full_range) {
    c.y_scale = 255 / max;
    c.base = 0.5;
    c.c_offset = static_cast<double>(1 << (bit_depth - 1));
    c.c_scale = 1 / max;
  } else {
    c.y_scale = 255 / (219 * k);
    c.base = 255 * (-16 * k / (219 * k)) + 0.5;
    c.c_offset = 128 * k;
    c.c_scale = 1 / (224 * k);
  }
  c.r_pr = 255 * (2 * (1 - kr));
  c.b_pb = 255 * (2 * (1 - kb));
  c.g_pr = -255 * (kr * (2 * (1 - kr))) / kg;
  c.g_pb = -255 * (kb * (2 * (1 - kb))) / kg;
  return c;
}

// The three chroma terms of one row of chroma samples (or of grey, where they are the base).
struct ChromaRow {
  std::vector<double> r, g, b;
};

// Chroma terms [i0, n) of a row, one sample at a time.
void MakeChromaTerms(const Coefficients& c, const std::uint16_t* u, const std::uint16_t* v, int i0,
                     int n, ChromaRow& row) {
  for (int i = i0; i < n; ++i) {
    const double pb = (static_cast<double>(u[i]) - c.c_offset) * c.c_scale;
    const double pr = (static_cast<double>(v[i]) - c.c_offset) * c.c_scale;
    row.r[i] = c.base + c.r_pr * pr;
    row.b[i] = c.base + c.b_pb * pb;
    row.g[i] = c.base + (c.g_pr * pr + c.g_pb * pb);
  }
}

inline std::uint8_t Shown(double t) {
  // t = 255 v + 0.5: its floor, clamped; below 0 (where truncation and floor differ) it is 0.
  if (!(t > 0)) return 0;
  if (t >= 255) return 255;
  return static_cast<std::uint8_t>(static_cast<int>(t));
}

// Pixels [x0, x1) of one row, one at a time.
void ConvertPixels(const std::uint16_t* y, const ChromaRow& c, int shift_x, double y_scale, int x0,
                   int x1, std::uint8_t* out) {
  for (int x = x0; x < x1; ++x) {
    const double luma = static_cast<double>(y[x]) * y_scale;
    const int i = x >> shift_x;
    std::uint8_t* p = out + 3 * static_cast<std::size_t>(x);
    p[0] = Shown(luma + c.b[i]);
    p[1] = Shown(luma + c.g[i]);
    p[2] = Shown(luma + c.r[i]);
  }
}

// The vector code for a row of pixels and a row of chroma terms; each returns how many it did
// from the start, and the code above does the rest.
using RowFunction = int (*)(const std::uint16_t*, const ChromaRow&, int, double, int,
                            std::uint8_t*);
using ChromaFunction = int (*)(const Coefficients&, const std::uint16_t*, const std::uint16_t*, int,
                               ChromaRow&);
struct VectorCode {
  RowFunction row;
  ChromaFunction chroma;
};

int NoVectorRow(const std::uint16_t*, const ChromaRow&, int, double, int, std::uint8_t*) {
  return 0;
}
int NoVectorChroma(const Coefficients&, const std::uint16_t*, const std::uint16_t*, int,
                   ChromaRow&) {
  return 0;
}

#ifdef CORVALE_FRAMES_AVX2
// Four samples as doubles.
__attribute__((target("avx2"))) inline __m256d LoadSamples(const std::uint16_t* p) {
  return _mm256_cvtepi32_pd(
      _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// The chroma terms of pixels x to x + 3.
template <int kShiftX>
__attribute__((target("avx2"))) inline __m256d ChromaTerms(const double* terms, int x) {
  if constexpr (kShiftX == 0) {
    return _mm256_loadu_pd(terms + x);
  } else {
    // Samples x/2 and x/2 + 1, each for two pixels.
    const __m256d two = _mm256_castpd128_pd256(_mm_loadu_pd(terms + x / 2));
    return _mm256_permute4x64_pd(two, 0x50);
  }
}

// Four pixels at a time in doubles: the same products and sums as ConvertPixels, rounded the
// same way (no fused multiply-add), so both give the same bytes. Returns the pixels done: a
// multiple of 4 that leaves at least 6 pixels' worth of room, since each step stores 16 bytes
// for 12, and the rest of the row with its padding must not be overwritten.
template <int kShiftX>
__attribute__((target("avx2"))) int VectorRowAvx2(const std::uint16_t* y, const ChromaRow& c, int,
                                                  double y_scale, int width, std::uint8_t* out) {
  const __m256d scale = _mm256_set1_pd(y_scale);
  const __m128i order = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  int x = 0;
  for (; x + 6 <= width; x += 4) {
    const __m256d luma = _mm256_mul_pd(LoadSamples(y + x), scale);
    const __m128i b = _mm256_cvttpd_epi32(_mm256_add_pd(luma, ChromaTerms<kShiftX>(c.b.data(), x)));
    const __m128i g = _mm256_cvttpd_epi32(_mm256_add_pd(luma, ChromaTerms<kShiftX>(c.g.data(), x)));
    const __m128i r = _mm256_cvttpd_epi32(_mm256_add_pd(luma, ChromaTerms<kShiftX>(c.r.data(), x)));
    // Saturation clamps: to int16, then to 0..255 (truncation and floor differ only below 0).
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(b, g), _mm_packs_epi32(r, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * static_cast<std::size_t>(x)),
                     _mm_shuffle_epi8(bytes, order));
  }
  return x;
}

// Four chroma samples at a time, with the operations of MakeChromaTerms in the same order.
__attribute__((target("avx2"))) int VectorChromaAvx2(const Coefficients& c, const std::uint16_t* u,
                                                     const std::uint16_t* v, int n,
                                                     ChromaRow& row) {
  const __m256d offset = _mm256_set1_pd(c.c_offset), scale = _mm256_set1_pd(c.c_scale);
  const __m256d base = _mm256_set1_pd(c.base);
  const __m256d r_pr = _mm256_set1_pd(c.r_pr), b_pb = _mm256_set1_pd(c.b_pb);
  const __m256d g_pr = _mm256_set1_pd(c.g_pr), g_pb = _mm256_set1_pd(c.g_pb);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d pb = _mm256_mul_pd(_mm256_sub_pd(LoadSamples(u + i), offset), scale);
    const __m256d pr = _mm256_mul_pd(_mm256_sub_pd(LoadSamples(v + i), offset), scale);
    _mm256_storeu_pd(row.r.data() + i, _mm256_add_pd(base, _mm256_mul_pd(r_pr, pr)));
    _mm256_storeu_pd(row.b.data() + i, _mm256_add_pd(base, _mm256_mul_pd(b_pb, pb)));
    _mm256_storeu_pd(row.g.data() + i, _mm256_add_pd(base, _mm256_add_pd(_mm256_mul_pd(g_pr, pr),
                                                                         _mm256_mul_pd(g_pb, pb))));
  }
  return i;
}

// The vector code this processor runs: AVX2 where it has it (unless CORVALE_NO_AVX2 is set, as
// for the renderer), else none.
VectorCode ChosenCode(int shift_x) {
  static const bool avx2 =
      __builtin_cpu_supports("avx2") && std::getenv("CORVALE_NO_AVX2") == nullptr;
  if (!avx2) return {NoVectorRow, NoVectorChroma};
  return {shift_x == 0 ? RowFunction{VectorRowAvx2<0>} : RowFunction{VectorRowAvx2<1>},
          VectorChromaAvx2};
}
#else
VectorCode ChosenCode(int) { return {NoVectorRow, NoVectorChroma}; }
#endif

}  // namespace

void ConvertYuvToRgb(const SamplePlanes& planes, YuvMatrix matrix, bool full_range, Bitmap& out) {
  if (planes.kind == PlaneKind::kRgb) {
    throw std::invalid_argument("RGB planes are shown as decoded, not converted");
  }
  const int width = planes.Width(), height = planes.Height();
  if (out.Width() != width || out.Height() != height) {
    out = Bitmap(width, height, Bitmap::Init::kNone);
  }
  if (width == 0 || height == 0) return;
  const Coefficients c = MakeCoefficients(planes.bit_depth, matrix, full_range);
  const bool grey = planes.kind == PlaneKind::kGrey;
  const int shift_x = grey ? 0 : planes.shift_x;
  const int shift_y = grey ? 0 : planes.shift_y;
  // Grey: every pixel of a row takes the one term, laid out as for 4:4:4.
  const int chroma_width = grey ? width : planes.planes[1].width;
  ChromaRow row;
  row.r.assign(static_cast<std::size_t>(chroma_width), c.base);
  row.g.assign(row.r.size(), c.base);
  row.b.assign(row.r.size(), c.base);
  const VectorCode vector = ChosenCode(shift_x);
  int chroma_y = -1;
  for (int y = 0; y < height; ++y) {
    if (!grey && (y >> shift_y) != chroma_y) {
      chroma_y = y >> shift_y;
      const std::uint16_t* u = planes.planes[1].Row(chroma_y);
      const std::uint16_t* v = planes.planes[2].Row(chroma_y);
      MakeChromaTerms(c, u, v, vector.chroma(c, u, v, chroma_width, row), chroma_width, row);
    }
    const std::uint16_t* luma = planes.planes[0].Row(y);
    std::uint8_t* dst = out.Row(y);
    const int done = vector.row(luma, row, shift_x, c.y_scale, width, dst);
    ConvertPixels(luma, row, shift_x, c.y_scale, done, width, dst);
  }
}

Bitmap ConvertYuvToRgb(const SamplePlanes& planes, YuvMatrix matrix, bool full_range) {
  Bitmap out;
  ConvertYuvToRgb(planes, matrix, full_range, out);
  return out;
}

}  // namespace corvale
