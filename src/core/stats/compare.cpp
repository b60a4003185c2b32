// Difference figures of two pictures of one size. The pass over many blocks works like the
// block statistics' pass: a block row is worked through in bands of up to 64 rows and chunks of
// 512 columns; per row the channel differences are formed once per pixel (Y of both pictures
// included), added into per-column sums that stay in the processor's cache, and each band's
// columns are then added into the 64-bit sums of the blocks they belong to.

#include "core/stats/compare.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "core/base/error.hpp"
#include "core/stats/ssim.hpp"

namespace corvale {

// Hot loops get versions for wider vector units, chosen once when the program loads.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define CORVALE_COMPARE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CORVALE_COMPARE_CLONES
#endif

// n and the sum of squares stay below 2^53 (at most 2^28 pixels of 65025), so both are exact
// doubles and mse is one correctly rounded division.
double ChannelDiff::Mse() const {
  // Both fields pass through signed 64-bit integers, which changes neither value as both lie far
  // below 2^63. With no pixels this is 0.0 / 0.0, a NaN, so a caller must have counted at least
  // one pixel to get a usable figure.
  return static_cast<double>(static_cast<std::int64_t>(ssd)) /
         static_cast<double>(static_cast<std::int64_t>(pixels));
}

double ChannelDiff::Psnr() const {
  // 65025 is 255^2, the largest possible squared difference. Testing the integer ssd first gives
  // equal channels an infinite result without dividing by zero, and it also covers a count of zero
  // pixels. An Mse of 1 gives 10 * log10(65025), about 48.131.
  return ssd == 0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(65025.0 / Mse());
}

std::optional<PixelCompare> ComparePixel(const Bitmap& a, const Bitmap& b, std::int64_t sx,
                                         std::int64_t sy) {
  // The pixel is tested against each picture by itself, so this works on pictures of different
  // sizes, where the block functions throw. A pixel missing from either one gives none.
  if (sx < 0 || sy < 0 || sx >= a.Width() || sy >= a.Height() || sx >= b.Width() ||
      sy >= b.Height()) {
    return std::nullopt;
  }
  const std::uint8_t* pa = a.Row(static_cast<int>(sy)) + 3 * sx;
  const std::uint8_t* pb = b.Row(static_cast<int>(sy)) + 3 * sx;
  PixelCompare out;
  // Pixels are stored as B, G, R bytes, so index 2 - c puts R first in the result. The difference
  // keeps its sign: a minus b.
  for (int c = 0; c < 3; ++c) {
    out.a[c] = pa[2 - c];
    out.b[c] = pb[2 - c];
    out.diff[c] = out.a[c] - out.b[c];
  }
  return out;
}

// The hex form is a sign and two digits, which is enough for channel values and their differences
// in -255..255: -10 becomes "-0A" and 255 becomes "FF". Higher bits of the magnitude would be
// dropped.
std::string SignedText(int value, bool hex) {
  if (!hex) return std::to_string(value);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const int magnitude = value < 0 ? -value : value;
  std::string out = value < 0 ? "-" : "";
  out += kDigits[(magnitude >> 4) & 15];
  out += kDigits[magnitude & 15];
  return out;
}

namespace {

struct Geometry {
  int x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

// The products are formed in 64 bits and the far edges are cut at the picture's size. In a picture
// 100 pixels wide with mb 16, block column 6 spans 96 to 100 and is 4 pixels wide. The block must
// begin inside the picture, or the width or height comes out as zero or negative.
Geometry BlockGeometry(const Bitmap& image, int mb, std::int64_t mbx, std::int64_t mby) {
  const std::int64_t x0 = mbx * mb, y0 = mby * mb;
  return {static_cast<int>(x0), static_cast<int>(y0),
          static_cast<int>(std::min<std::int64_t>(x0 + mb, image.Width())),
          static_cast<int>(std::min<std::int64_t>(y0 + mb, image.Height()))};
}

// A block's integer sums, per channel in kCompareChannelNames order.
struct DiffSums {
  std::array<std::uint64_t, kCompareChannels> sad{};
  std::array<std::uint64_t, kCompareChannels> ssd{};
  std::array<std::uint8_t, kCompareChannels> max{};
  std::uint64_t ndiff = 0;
};

// Turns integer sums into the public figures. The pixel count comes from the block's clipped
// geometry and not from the summing loops, so those loops must have covered exactly that
// rectangle. y_ssim is not set here; callers that want it fill it in afterwards.
CompareFigures Finish(const DiffSums& s, const Bitmap& image, int mb, std::int64_t mbx,
                      std::int64_t mby) {
  const Geometry g = BlockGeometry(image, mb, mbx, mby);
  CompareFigures out;
  out.mbx = mbx;
  out.mby = mby;
  out.mbn = BlockGrid::Of(image, mb).Number(mbx, mby);
  out.x = g.x0;
  out.y = g.y0;
  out.width = g.x1 - g.x0;
  out.height = g.y1 - g.y0;
  const auto n = static_cast<std::uint64_t>(std::int64_t{out.width} * out.height);
  for (int c = 0; c < kCompareChannels; ++c) {
    // Every channel carries the pixel count next to its sums, so that Mse and Psnr can be worked
    // out from a ChannelDiff alone.
    out.channels[c] = {n, s.sad[c], s.ssd[c], s.max[c]};
  }
  out.ndiff = s.ndiff;
  return out;
}

int Luma(const std::uint8_t* p) { return RgbToYCbCr(p[2], p[1], p[0]).y; }

// ---- The pass over many blocks ----

constexpr int kChunk = 512;    // columns per chunk
// A column's absolute sum reaches at most 64 * 255 = 16320 and its squared sum 64 * 65025 =
// 4161600. The 16-bit sums would still hold 257 rows (257 * 255 = 65535); a taller band would make
// them wrap silently.
constexpr int kBandRows = 64;  // rows per band: the 16-bit column sums hold 64 * 255

// The differences of n pixel pairs: |R|, |G|, |B| and |Y| per pixel, and 1 where any of R, G, B
// differs.
CORVALE_COMPARE_CLONES void DiffPixels(const std::uint8_t* __restrict pa,
                                       const std::uint8_t* __restrict pb, int n,
                                       std::uint8_t* __restrict dr, std::uint8_t* __restrict dg,
                                       std::uint8_t* __restrict db, std::uint8_t* __restrict dy,
                                       std::uint8_t* __restrict any) {
  // The interleaved pixels are split into one array per channel here, so that AddColumns can run
  // over adjacent bytes of a single channel. The output arrays must not overlap each other or the
  // input, as __restrict promises.
  for (int i = 0; i < n; ++i) {
    const std::int32_t ba = pa[3 * i], ga = pa[3 * i + 1], ra = pa[3 * i + 2];
    const std::int32_t bb = pb[3 * i], gb = pb[3 * i + 1], rb = pb[3 * i + 2];
    const std::int32_t ya = JpegLuma(ra, ga, ba);
    const std::int32_t yb = JpegLuma(rb, gb, bb);
    const std::int32_t r = ra - rb, g = ga - gb, b = ba - bb, y = ya - yb;
    dr[i] = static_cast<std::uint8_t>(r < 0 ? -r : r);
    dg[i] = static_cast<std::uint8_t>(g < 0 ? -g : g);
    db[i] = static_cast<std::uint8_t>(b < 0 ? -b : b);
    dy[i] = static_cast<std::uint8_t>(y < 0 ? -y : y);
    // The OR of the signed differences is zero only when all three are zero. Y is left out because
    // rounding can hide a change: B going from 0 to 1 adds 7471 / 65536 to the luma, and Y stays
    // the same for a black pixel.
    any[i] = static_cast<std::uint8_t>((r | g | b) != 0 ? 1 : 0);
  }
}

// Adds one row of a channel's differences into its column sums.
CORVALE_COMPARE_CLONES void AddColumns(const std::uint8_t* __restrict d, int n,
                                       std::uint16_t* __restrict sad, std::uint32_t* __restrict ssd,
                                       std::uint8_t* __restrict mx) {
  for (int i = 0; i < n; ++i) {
    const std::uint8_t v = d[i];
    sad[i] = static_cast<std::uint16_t>(sad[i] + v);
    // The largest square, 255 * 255 = 65025, fits 16 bits, so the narrowing cast loses nothing
    // before the value is widened for the 32-bit column sum.
    ssd[i] += static_cast<std::uint32_t>(std::uint16_t(v * v));
    mx[i] = std::max(mx[i], v);
  }
}

CORVALE_COMPARE_CLONES void AddCounts(const std::uint8_t* __restrict any, int n,
                                      std::uint16_t* __restrict count) {
  for (int i = 0; i < n; ++i) count[i] = static_cast<std::uint16_t>(count[i] + any[i]);
}

// The sums of one row of n pixel pairs (n below 2^16, so that every sum fits 32 bits: n * 255^2
// < 2^32), added into `s`. One pass, every figure a reduction in registers.
CORVALE_COMPARE_CLONES void AddRowSums(const std::uint8_t* __restrict pa,
                                       const std::uint8_t* __restrict pb, int n, DiffSums& s) {
  // The sums stay in 32-bit locals for the length of the call and reach the 64-bit totals only
  // after the loop. With the 2^15 pixels ComparePictures passes at most, a squared sum reaches
  // 32768 * 65025 = 2130739200.
  std::uint32_t sad_r = 0, sad_g = 0, sad_b = 0, sad_y = 0;
  std::uint32_t ssd_r = 0, ssd_g = 0, ssd_b = 0, ssd_y = 0;
  std::uint8_t max_r = 0, max_g = 0, max_b = 0, max_y = 0;
  std::uint32_t ndiff = 0;
  for (int i = 0; i < n; ++i) {
    const std::int32_t ba = pa[3 * i], ga = pa[3 * i + 1], ra = pa[3 * i + 2];
    const std::int32_t bb = pb[3 * i], gb = pb[3 * i + 1], rb = pb[3 * i + 2];
    const std::int32_t ya = JpegLuma(ra, ga, ba);
    const std::int32_t yb = JpegLuma(rb, gb, bb);
    const std::int32_t r = ra - rb, g = ga - gb, b = ba - bb, y = ya - yb;
    const auto dr = static_cast<std::uint32_t>(r < 0 ? -r : r);
    const auto dg = static_cast<std::uint32_t>(g < 0 ? -g : g);
    const auto db = static_cast<std::uint32_t>(b < 0 ? -b : b);
    const auto dy = static_cast<std::uint32_t>(y < 0 ? -y : y);
    sad_r += dr;
    sad_g += dg;
    sad_b += db;
    sad_y += dy;
    ssd_r += dr * dr;
    ssd_g += dg * dg;
    ssd_b += db * db;
    ssd_y += dy * dy;
    max_r = std::max(max_r, static_cast<std::uint8_t>(dr));
    max_g = std::max(max_g, static_cast<std::uint8_t>(dg));
    max_b = std::max(max_b, static_cast<std::uint8_t>(db));
    max_y = std::max(max_y, static_cast<std::uint8_t>(dy));
    ndiff += (r | g | b) != 0 ? 1u : 0u;
  }
  s.sad[0] += sad_r;
  s.sad[1] += sad_g;
  s.sad[2] += sad_b;
  s.sad[3] += sad_y;
  s.ssd[0] += ssd_r;
  s.ssd[1] += ssd_g;
  s.ssd[2] += ssd_b;
  s.ssd[3] += ssd_y;
  s.max[0] = std::max(s.max[0], max_r);
  s.max[1] = std::max(s.max[1], max_g);
  s.max[2] = std::max(s.max[2], max_b);
  s.max[3] = std::max(s.max[3], max_y);
  s.ndiff += ndiff;
}

// Working storage for one chunk, indexed by channel and then by column counted from the chunk's
// start. d and any hold a single row and are overwritten by the next; sad, ssd, max and ndiff
// gather a whole band. Together they take 17.5 KB.
struct ChunkColumns {
  std::array<std::array<std::uint8_t, kChunk>, kCompareChannels> d;
  std::array<std::uint8_t, kChunk> any;
  std::array<std::array<std::uint16_t, kChunk>, kCompareChannels> sad;
  std::array<std::array<std::uint32_t, kChunk>, kCompareChannels> ssd;
  std::array<std::array<std::uint8_t, kChunk>, kCompareChannels> max;
  std::array<std::uint16_t, kChunk> ndiff;
};

// Computes the figures of whole block rows. It keeps references to both pictures, which must
// outlive it, and reads b with a's dimensions, so the caller has to check that the sizes match
// first. Its buffers are reused from one Run to the next.
class ComparePass {
 public:
  ComparePass(const Bitmap& a, const Bitmap& b, int mb)
      : a_(a),
        b_(b),
        mb_(mb),
        columns_(static_cast<std::size_t>(BlockGrid::Of(a, mb).columns)),
        chunk_(std::make_unique<ChunkColumns>()) {}

  // Handles block rows [first_row, end_row), which must lie within the grid. Blocks are visited
  // from left to right, and only once every band of their row has been added, so each visit gets
  // final sums.
  void Run(const std::function<void(const CompareFigures&)>& visit, std::int64_t first_row,
           std::int64_t end_row) {
    for (std::int64_t mby = first_row; mby < end_row; ++mby) {
      // The sums start from zero for each block row; without this they would carry over from the
      // row above.
      sums_.assign(columns_, DiffSums{});
      const int y0 = static_cast<int>(mby * mb_);
      const int y1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{y0} + mb_, a_.Height()));
      // Bands start afresh at each block row, so a band's column sums never mix two block rows.
      // With mb 16 a full block row is one band of 16 rows; with mb 100 it is a band of 64 rows
      // and one of 36.
      for (int band = y0; band < y1; band += kBandRows) {
        const int band_end = std::min(band + kBandRows, y1);
        for (int c0 = 0; c0 < a_.Width(); c0 += kChunk) {
          const int n = std::min(kChunk, a_.Width() - c0);
          AddBand(band, band_end, c0, n);
          // This must follow AddBand at once, because the next AddBand clears the same column
          // sums.
          AddChunkToBlocks(c0, n);
        }
      }
      for (std::size_t mbx = 0; mbx < columns_; ++mbx) {
        visit(Finish(sums_[mbx], a_, mb_, static_cast<std::int64_t>(mbx), mby));
      }
    }
  }

 private:
  // Clears and refills the column sums for rows [y0, y1). Only the first n columns are reset; what
  // lies beyond them is stale after a narrower chunk, so AddChunkToBlocks must be given the same
  // n.
  void AddBand(int y0, int y1, int c0, int n) {
    ChunkColumns& k = *chunk_;
    const auto count = static_cast<std::size_t>(n);
    for (int c = 0; c < kCompareChannels; ++c) {
      std::fill_n(k.sad[c].begin(), count, std::uint16_t{0});
      std::fill_n(k.ssd[c].begin(), count, std::uint32_t{0});
      std::fill_n(k.max[c].begin(), count, std::uint8_t{0});
    }
    std::fill_n(k.ndiff.begin(), count, std::uint16_t{0});
    for (int y = y0; y < y1; ++y) {
      DiffPixels(a_.Row(y) + 3 * static_cast<std::size_t>(c0),
                 b_.Row(y) + 3 * static_cast<std::size_t>(c0), n, k.d[0].data(), k.d[1].data(),
                 k.d[2].data(), k.d[3].data(), k.any.data());
      for (int c = 0; c < kCompareChannels; ++c) {
        AddColumns(k.d[c].data(), n, k.sad[c].data(), k.ssd[c].data(), k.max[c].data());
      }
      AddCounts(k.any.data(), n, k.ndiff.data());
    }
  }

  // Adds the chunk's column sums (columns [c0, c0 + n)) into the sums of their blocks.
  void AddChunkToBlocks(int c0, int n) {
    const std::int64_t end = std::int64_t{c0} + n;
    // The first block touching the chunk may have begun in the chunk before it.
    std::int64_t mbx = c0 / mb_;
    // Blocks of 8 or 16 columns lie whole in a chunk (whose width is a multiple of 16) but for
    // the picture's last one; their loops have a fixed length.
    if (mb_ == 8 || mb_ == 16) {
      // A last chunk of 20 columns with mb 16 has one whole block here; the remaining 4 columns
      // fall to the general loop below. When nothing remains, that loop ends at its first test.
      const std::int64_t whole = n / mb_;
      for (std::int64_t i = 0; i < whole; ++i, ++mbx) {
        if (mb_ == 8) {
          AddSpan<8>(c0, mbx, mbx * 8, 8);
        } else {
          AddSpan<16>(c0, mbx, mbx * 16, 16);
        }
      }
    }
    // Each block's span is cut to the chunk, and a block crossing a chunk border gets its sums in
    // parts. With mb 100 the chunk starting at column 512 begins with block 5, columns 500 to 599:
    // 88 columns are added here, and the 12 before them were added with the previous chunk.
    for (; mbx * mb_ < end; ++mbx) {
      const std::int64_t xs = std::max<std::int64_t>(mbx * mb_, c0);
      const std::int64_t xe = std::min<std::int64_t>(mbx * mb_ + mb_, end);
      AddSpan<0>(c0, mbx, xs, xe - xs);
    }
  }

  // Adds columns [xs, xs + n) of the chunk into block mbx's sums; kN is n when it is known.
  template <int kN>
  void AddSpan(int c0, std::int64_t mbx, std::int64_t xs, std::int64_t n) {
    // Replacing n with the constant gives the compiler a known trip count for the loops below. The
    // caller must pass the same value in n.
    if constexpr (kN != 0) n = kN;
    const ChunkColumns& k = *chunk_;
    const auto i0 = static_cast<std::size_t>(xs - c0);
    const auto count = static_cast<std::size_t>(n);
    DiffSums& s = sums_[static_cast<std::size_t>(mbx)];
    for (int c = 0; c < kCompareChannels; ++c) {
      const std::uint16_t* sad = k.sad[c].data() + i0;
      const std::uint32_t* ssd = k.ssd[c].data() + i0;
      const std::uint8_t* mx = k.max[c].data() + i0;
      std::uint32_t sad_sum = 0;  // at most 512 columns of 64 * 255
      std::uint64_t ssd_sum = 0;
      // The maximum continues from the block's current one, because earlier bands or chunks may
      // already have contributed. The sums can start from zero as they are added at the end.
      std::uint8_t max = s.max[c];
      for (std::size_t i = 0; i < count; ++i) {
        sad_sum += sad[i];
        ssd_sum += ssd[i];
        max = std::max(max, mx[i]);
      }
      s.sad[c] += sad_sum;
      s.ssd[c] += ssd_sum;
      s.max[c] = max;
    }
    std::uint32_t nd = 0;
    for (std::size_t i = 0; i < count; ++i) nd += k.ndiff[i0 + i];
    s.ndiff += nd;
  }

  const Bitmap& a_;
  const Bitmap& b_;
  int mb_;
  std::size_t columns_;
  std::vector<DiffSums> sums_;  // the current block row's blocks
  std::unique_ptr<ChunkColumns> chunk_;
};

// Everything after this check reads b's rows using a's dimensions, so a smaller b would be read
// past its end.
void RequireSameSize(const Bitmap& a, const Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    throw Error("the pictures to compare differ in size: " + std::to_string(a.Width()) + "x" +
                std::to_string(a.Height()) + " and " + std::to_string(b.Width()) + "x" +
                std::to_string(b.Height()));
  }
}

}  // namespace

// Sums one block directly, pixel by pixel, without the chunk buffers. The integer sums equal those
// of ComparePass, since both rest on JpegLuma. Only the sizes are checked: mb must be at least 1
// and the block must lie inside the picture.
CompareFigures CompareBlock(const Bitmap& a, const Bitmap& b, int mb, std::int64_t mbx,
                            std::int64_t mby) {
  RequireSameSize(a, b);
  const Geometry g = BlockGeometry(a, mb, mbx, mby);
  DiffSums s;
  for (int y = g.y0; y < g.y1; ++y) {
    for (int x = g.x0; x < g.x1; ++x) {
      const std::uint8_t* pa = a.Row(y) + 3 * static_cast<std::size_t>(x);
      const std::uint8_t* pb = b.Row(y) + 3 * static_cast<std::size_t>(x);
      // The order R, G, B, Y has to match the channel order of DiffSums, and the bytes are stored
      // as B, G, R.
      const std::array<int, kCompareChannels> d{pa[2] - pb[2], pa[1] - pb[1], pa[0] - pb[0],
                                                Luma(pa) - Luma(pb)};
      for (int c = 0; c < kCompareChannels; ++c) {
        const int v = d[c] < 0 ? -d[c] : d[c];
        s.sad[c] += static_cast<std::uint64_t>(v);
        s.ssd[c] += static_cast<std::uint64_t>(v * v);
        s.max[c] = std::max(s.max[c], static_cast<std::uint8_t>(v));
      }
      if (d[0] != 0 || d[1] != 0 || d[2] != 0) ++s.ndiff;
    }
  }
  CompareFigures f = Finish(s, a, mb, mbx, mby);
  // The region comes from the figures Finish has just filled in, so a block cut by the picture's
  // edge is measured over its remaining pixels only.
  f.y_ssim = RegionSsim(a, b, f.x, f.y, f.width, f.height);
  return f;
}

std::optional<CompareFigures> CompareBlockAt(const Bitmap& a, const Bitmap& b, int mb,
                                             std::int64_t sx, std::int64_t sy) {
  // A pixel outside a gives none before the sizes are compared; a size mismatch is only reported,
  // by an exception from CompareBlock, for a pixel inside. Integer division finds the block: with
  // mb 16, column 37 is in block column 2.
  if (mb < 1 || sx < 0 || sy < 0 || sx >= a.Width() || sy >= a.Height()) return std::nullopt;
  return CompareBlock(a, b, mb, sx / mb, sy / mb);
}

void ForEachBlockCompare(const Bitmap& a, const Bitmap& b, int mb,
                         const std::function<void(const CompareFigures&)>& visit,
                         std::int64_t first_row, std::int64_t end_row, bool with_ssim) {
  // Pictures of different sizes throw even when mb is below 1; after that, a bad mb or an empty
  // picture simply visits nothing.
  RequireSameSize(a, b);
  if (mb < 1 || a.Empty()) return;
  const BlockGrid grid = BlockGrid::Of(a, mb);
  // A negative end_row means up to the last block row, which is how FindDifferingBlocks asks for
  // the whole picture.
  if (end_row < 0 || end_row > grid.rows) end_row = grid.rows;
  first_row = std::max<std::int64_t>(first_row, 0);
  if (!with_ssim) {
    ComparePass(a, b, mb).Run(visit, first_row, end_row);
    return;
  }
  // A block row at a time, each block's SSIM added to its figures.
  std::vector<std::optional<double>> ssim(static_cast<std::size_t>(grid.columns));
  // One pass object serves all rows, so its buffers are not allocated again for each of them.
  ComparePass pass(a, b, mb);
  for (std::int64_t by = first_row; by < end_row; ++by) {
    // The row's SSIM values must be in place before the pass runs, as the visitor below looks them
    // up by block column.
    BlockRowSsim(a, b, grid, by, ssim);
    pass.Run(
        [&](const CompareFigures& f) {
          CompareFigures with = f;
          with.y_ssim = ssim[static_cast<std::size_t>(f.mbx)];
          visit(with);
        },
        by, by + 1);
  }
}

CompareFigures ComparePictures(const Bitmap& a, const Bitmap& b) {
  RequireSameSize(a, b);
  // Returning here keeps an empty picture away from Finish, where the block size could become 0.
  if (a.Empty()) return CompareFigures{};
  // The one block of the whole picture, summed row by row in pieces of 2^15 pixels.
  constexpr int kPiece = 1 << 15;
  DiffSums s;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); x += kPiece) {
      const int n = std::min(kPiece, a.Width() - x);
      // A wide row is split so that each call stays under the 2^16 pixel limit of AddRowSums.
      AddRowSums(a.Row(y) + 3 * static_cast<std::size_t>(x),
                 b.Row(y) + 3 * static_cast<std::size_t>(x), n, s);
    }
  }
  // Taking the longer side as block size makes block (0, 0) cover the whole picture. For 640 x
  // 480, mb is 640 and the block's lower edge is cut back to 480.
  CompareFigures f = Finish(s, a, std::max(a.Width(), a.Height()), 0, 0);
  f.y_ssim = WholeSsim(a, b);
  return f;
}

// The names must stay in the order in which AppendFigures writes the values: four figures per
// channel, then ndiff and Y_ssim. CompareLine pairs names and values by position alone.
std::string CompareHeader(char separator) {
  std::string out;
  for (std::string_view c : kCompareChannelNames) {
    for (std::string_view figure : {"_sad", "_mse", "_psnr", "_maxdiff"}) {
      if (!out.empty()) out += separator;
      out += c;
      out += figure;
    }
  }
  out += separator;
  out += "ndiff";
  out += separator;
  out += "Y_ssim";
  return out;
}

namespace {

void AppendPsnr(std::string& out, double psnr) {
  // AppendFixed3 takes finite values only, so the infinite PSNR of equal channels is written as a
  // word.
  if (std::isinf(psnr)) {
    out += "inf";
  } else {
    AppendFixed3(out, psnr);
  }
}

// The figures with `before` ahead of each name's value (the separator, or " name=").
void AppendInteger(std::string& out, std::uint64_t v) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion cannot run
  // out of room. to_chars writes no terminating null; its end pointer marks the length.
  char digits[20];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

constexpr std::string_view kNoFigure = "N/A";

// An SSIM with `decimals` (3 or 6) decimals, rounded as printf rounds; "N/A" for none.
void AppendSsim(std::string& out, const std::optional<double>& ssim, int decimals) {
  if (!ssim) {
    out += kNoFigure;
  } else if (decimals == 3) {
    AppendFixed3(out, *ssim);
  } else {
    // An SSIM lies in -1..1, so with six decimals it takes at most 9 characters, such as
    // "-0.123456".
    char digits[32];
    out.append(digits,
               std::to_chars(digits, digits + sizeof digits, *ssim, std::chars_format::fixed,
                             decimals)
                   .ptr);
  }
}

// Writes all values in header order and calls `before` with the running column number ahead of
// each, which lets the same code produce both a separated row and a name=value line.
template <typename Before>
void AppendFigures(std::string& out, const CompareFigures& f, int ssim_decimals, Before before) {
  int column = 0;
  for (int c = 0; c < kCompareChannels; ++c) {
    const ChannelDiff& d = f.channels[c];
    before(column++);
    AppendInteger(out, d.sad);
    before(column++);
    AppendFixed3(out, d.Mse());
    before(column++);
    AppendPsnr(out, d.Psnr());
    before(column++);
    AppendInteger(out, static_cast<std::uint64_t>(d.maxdiff));
  }
  before(column++);
  AppendInteger(out, f.ndiff);
  before(column);
  AppendSsim(out, f.y_ssim, ssim_decimals);
}

}  // namespace

void AppendCompareFigures(std::string& out, const CompareFigures& f, char separator) {
  AppendFigures(out, f, 3, [&](int column) {
    if (column != 0) out += separator;
  });
}

std::string CompareLine(const CompareFigures& f) {
  const std::string header = CompareHeader();
  std::vector<std::string_view> names;
  // The last search finds no comma, so min turns npos into the header's length; `at` then becomes
  // one more than that and ends the loop. The names are views into `header`, which has to live
  // until the line is built. The split depends on CompareHeader's default separator being a comma.
  for (std::size_t at = 0; at <= header.size();) {
    const std::size_t end = std::min(header.find(',', at), header.size());
    names.push_back(std::string_view(header).substr(at, end - at));
    at = end + 1;
  }
  std::string out;
  AppendFigures(out, f, 6, [&](int column) {
    if (column != 0) out += ' ';
    out += names[static_cast<std::size_t>(column)];
    out += '=';
  });
  return out;
}

void WriteBlockStatsCsvWithReference(const Bitmap& a, const Bitmap& b, int mb, const CsvOut& out) {
  RequireSameSize(a, b);
  // Rows are gathered into pieces for `out`.
  std::string piece = BlockStatsHeader() + "," + CompareHeader() + "\n";
  // The size is tested only after a whole row has been added, so a piece can pass the limit by up
  // to one row; the extra 1024 bytes leave room for that.
  piece.reserve(kCsvPieceBytes + 1024);
  std::vector<CompareFigures> row_figures;
  // No block row has number -1, so the first block visited always triggers the comparison.
  std::int64_t row_of_figures = -1;
  ForEachBlockStats(a, mb, [&](const BlockStats& s) {
    // The figures are made a block row at a time, as the statistics reach it.
    if (s.mby != row_of_figures) {
      row_figures.clear();
      // This relies on ForEachBlockStats visiting in raster order: each block row is compared
      // once, when its first block arrives, and row_figures then holds its blocks by column.
      ForEachBlockCompare(
          a, b, mb, [&](const CompareFigures& f) { row_figures.push_back(f); }, s.mby, s.mby + 1,
          true);
      row_of_figures = s.mby;
    }
    AppendBlockStatsRow(piece, s);
    piece += ',';
    AppendCompareFigures(piece, row_figures[static_cast<std::size_t>(s.mbx)]);
    piece += '\n';
    if (piece.size() >= kCsvPieceBytes) {
      // The receiver gets a view of `piece`, which is cleared right after the call, so it must use
      // or copy the text before returning.
      out(piece);
      piece.clear();
    }
  });
  // Sends the remaining rows, or the header alone if no block was visited.
  if (!piece.empty()) out(piece);
}

bool Differs(const CompareFigures& f, const BlockCriterion& criterion) {
  // A channel number outside 0..3 is moved to the nearest valid one instead of indexing out of
  // range.
  const ChannelDiff& d = f.channels[static_cast<std::size_t>(std::clamp(criterion.channel, 0, 3))];
  // Every comparison is strict, so a figure equal to the threshold does not count as differing.
  // PSNR and SSIM fall as pictures diverge, hence the reversed test. Equal channels have an
  // infinite PSNR and never pass it, and a block without an SSIM does not differ.
  switch (criterion.figure) {
    case CompareFigure::kSad:
      return static_cast<double>(d.sad) > criterion.threshold;
    case CompareFigure::kMse:
      return d.Mse() > criterion.threshold;
    case CompareFigure::kPsnr:
      return d.Psnr() < criterion.threshold;
    case CompareFigure::kMaxdiff:
      return d.maxdiff > criterion.threshold;
    case CompareFigure::kSsim:
      return f.y_ssim && *f.y_ssim < criterion.threshold;
    case CompareFigure::kNdiff:
      break;
  }
  return static_cast<double>(f.ndiff) > criterion.threshold;
}

// Blocks arrive in raster order from row 0, so a block's position in marks is its number in the
// grid, and count is the number of true marks. The SSIM is computed only when the criterion asks
// for it.
DifferingBlocks FindDifferingBlocks(const Bitmap& a, const Bitmap& b, int mb,
                                    const BlockCriterion& criterion) {
  DifferingBlocks out;
  out.mb = mb;
  out.criterion = criterion;
  ForEachBlockCompare(
      a, b, mb,
      [&](const CompareFigures& f) {
        const bool differs = Differs(f, criterion);
        out.marks.push_back(differs);
        if (differs) ++out.count;
      },
      0, -1, criterion.figure == CompareFigure::kSsim);
  return out;
}

std::optional<std::int64_t> NextDifferingBlock(const DifferingBlocks& blocks,
                                               std::optional<std::int64_t> from, bool backwards) {
  const auto n = static_cast<std::int64_t>(blocks.marks.size());
  // Leaving early also keeps the modulo below from dividing by zero.
  if (blocks.count == 0 || n == 0) return std::nullopt;
  // From none, the search starts just outside the blocks, so that the first step lands on the
  // first (or last) block.
  std::int64_t at = from && *from >= 0 && *from < n ? *from : (backwards ? n : -1);
  // The walk wraps around and comes back to the starting block last, so if that is the only
  // differing block it is returned again.
  for (std::int64_t step = 0; step < n + 1; ++step) {
    // Adding n before the modulo keeps the backward step from going negative: with 10 blocks,
    // going back from 0 gives (0 - 1 + 10) % 10 = 9.
    at = backwards ? (at - 1 + n) % n : (at + 1) % n;
    if (blocks.marks[static_cast<std::size_t>(at)]) return at;
  }
  return std::nullopt;
}

// Counts the marked blocks up to and including `block`, so the first differing block has rank 1.
// With blocks 2 and 5 marked, block 5 gives 2 and so does the unmarked block 7. A number past the
// end counts all marks and -1 gives 0; lower numbers are not allowed.
std::int64_t DifferingBlockRank(const DifferingBlocks& blocks, std::int64_t block) {
  const auto end = static_cast<std::ptrdiff_t>(
      std::min<std::int64_t>(block + 1, static_cast<std::int64_t>(blocks.marks.size())));
  return std::count(blocks.marks.begin(), blocks.marks.begin() + end, true);
}

}  // namespace corvale
