/*
 * Computes the structural similarity (SSIM) of two pictures' lumas over 8 x 8 windows placed every
 * 4 pixels. Lumas are first summed into 4 x 4 cells, one cell row at a time, and each window is
 * then put together from four neighbouring cells, so overlapping windows never read the pixels
 * again. RegionSsim averages the windows of one rectangle, while BlockRowSsim shares a single pass
 * among all blocks of a block row. Both keep just two cell rows in memory and swap them as they
 * move down.
 */
#include "core/stats/ssim.hpp"

#include <algorithm>
#include <vector>

#include "core/stats/block_stats.hpp"

namespace corvale {

namespace {

constexpr std::int64_t kC1 = static_cast<std::int64_t>(.01 * .01 * 255 * 255 * 64 + .5);
constexpr std::int64_t kC2 = static_cast<std::int64_t>(.03 * .03 * 255 * 255 * 64 * 63 + .5);

// The sums of one 4 x 4 cell of the two lumas: at most 16·255, 32·255² and 16·255².
struct Cell {
  // s1 and s2 add up the lumas of A and B, ss the squares of both together, and s12 the products
  // of paired lumas.
  std::uint32_t s1 = 0;
  std::uint32_t s2 = 0;
  std::uint32_t ss = 0;
  std::uint32_t s12 = 0;
};

// The lumas of n pixels (B, G, R bytes) of one row.
void LumaRow(const std::uint8_t* bgr, int n, std::uint8_t* y) {
  for (int x = 0; x < n; ++x) {
    const std::uint8_t* p = bgr + 3 * static_cast<std::ptrdiff_t>(x);
    y[x] = static_cast<std::uint8_t>(JpegLuma(p[2], p[1], p[0]));
  }
}

// Cell sums of the cells of one cell row: pixel rows top .. top + 3, the cells whose columns
// start at x0 + 4k for k < cells.
class CellRows {
 public:
  CellRows(const Bitmap& a, const Bitmap& b, int x0, int cells)
      : a_(a), b_(b), x0_(x0), cells_(cells),
        width_(cells * kSsimStep),
        ya_(static_cast<std::size_t>(width_)),
        yb_(static_cast<std::size_t>(width_)),
        columns_(static_cast<std::size_t>(width_)) {}

  // Adds four pixel rows into per-column sums, then every four columns into a cell. The caller
  // must keep rows top to top + 3 and the columns inside both pictures.
  void Make(int top, std::vector<Cell>& out) {
    // The column sums still hold the previous cell row and have to be cleared first.
    std::fill(columns_.begin(), columns_.end(), Cell{});
    for (int row = top; row < top + kSsimStep; ++row) {
      LumaRow(a_.Row(row) + 3 * static_cast<std::ptrdiff_t>(x0_), width_, ya_.data());
      LumaRow(b_.Row(row) + 3 * static_cast<std::ptrdiff_t>(x0_), width_, yb_.data());
      for (std::size_t x = 0; x < columns_.size(); ++x) {
        const std::uint32_t va = ya_[x], vb = yb_[x];
        Cell& c = columns_[x];
        c.s1 += va;
        c.s2 += vb;
        c.ss += va * va + vb * vb;
        c.s12 += va * vb;
      }
    }
    out.resize(static_cast<std::size_t>(cells_));
    for (std::size_t k = 0; k < out.size(); ++k) {
      Cell sum;
      for (std::size_t x = k * kSsimStep; x < (k + 1) * kSsimStep; ++x) {
        sum.s1 += columns_[x].s1;
        sum.s2 += columns_[x].s2;
        sum.ss += columns_[x].ss;
        sum.s12 += columns_[x].s12;
      }
      out[k] = sum;
    }
  }

 private:
  // Held by reference, so both pictures must outlive this object.
  const Bitmap& a_;
  const Bitmap& b_;
  int x0_;
  int cells_;
  // Must stay declared before the buffers, whose sizes are initialised from it.
  int width_;
  std::vector<std::uint8_t> ya_, yb_;
  std::vector<Cell> columns_;
};

// Joins a 2 x 2 group of cells into one window by adding their sums, widened to 64 bits for the
// products that follow.
double WindowOf(const Cell& c00, const Cell& c01, const Cell& c10, const Cell& c11) {
  return WindowSsim(std::int64_t{c00.s1} + c01.s1 + c10.s1 + c11.s1,
                    std::int64_t{c00.s2} + c01.s2 + c10.s2 + c11.s2,
                    std::int64_t{c00.ss} + c01.ss + c10.ss + c11.ss,
                    std::int64_t{c00.s12} + c01.s12 + c10.s12 + c11.s12);
}

// The first multiple of 4 at or after v (v >= 0).
int CeilToStep(int v) { return (v + kSsimStep - 1) / kSsimStep * kSsimStep; }

}  // namespace

// Multiplying by the 64 pixels of a window keeps variance and covariance in exact integers until
// the final division. Flat windows of 100 and 110 have s1 = 6400 and s2 = 7040, so vars and covar
// are 0 and the result is 90112416 / 90522016, about 0.9955. Identical windows give exactly 1,
// since 2 * covar then equals vars.
double WindowSsim(std::int64_t s1, std::int64_t s2, std::int64_t ss, std::int64_t s12) {
  const std::int64_t vars = ss * 64 - s1 * s1 - s2 * s2;
  const std::int64_t covar = s12 * 64 - s1 * s2;
  return static_cast<double>(2 * s1 * s2 + kC1) * static_cast<double>(2 * covar + kC2) /
         (static_cast<double>(s1 * s1 + s2 * s2 + kC1) * static_cast<double>(vars + kC2));
}

std::optional<double> RegionSsim(const Bitmap& a, const Bitmap& b, int x0, int y0, int width,
                                 int height) {
  // Cut to the pictures.
  const auto x1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{x0} + width, a.Width()));
  const auto y1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{y0} + height, a.Height()));
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  if (a.Width() != b.Width() || a.Height() != b.Height() || x1 <= x0 || y1 <= y0) {
    return std::nullopt;
  }
  // The cells inside the rectangle from the first multiple of 4 on; a window spans two.
  const int cx = CeilToStep(x0), cy = CeilToStep(y0);
  // Columns 5 to 29 start at cx = 8 and hold (30 - 8) / 4 = 5 cells, hence 4 windows across.
  const int cells_x = (x1 - cx) / kSsimStep;
  const int cells_y = (y1 - cy) / kSsimStep;
  if (cells_x < 2 || cells_y < 2) return std::nullopt;
  CellRows rows(a, b, cx, cells_x);
  std::vector<Cell> above, below;
  rows.Make(cy, above);
  double sum = 0;
  for (int j = 1; j < cells_y; ++j) {
    rows.Make(cy + j * kSsimStep, below);
    for (int i = 0; i + 1 < cells_x; ++i) {
      const auto k = static_cast<std::size_t>(i);
      sum += WindowOf(above[k], above[k + 1], below[k], below[k + 1]);
    }
    // The lower cell row becomes the upper one of the next step; the other buffer is overwritten
    // by Make.
    std::swap(above, below);
  }
  return sum / (static_cast<double>(cells_x - 1) * static_cast<double>(cells_y - 1));
}

std::optional<double> WholeSsim(const Bitmap& a, const Bitmap& b) {
  return RegionSsim(a, b, 0, 0, a.Width(), a.Height());
}

// Gives each block the same windows as RegionSsim would for its rectangle, with out indexed by
// block column.
void BlockRowSsim(const Bitmap& a, const Bitmap& b, const BlockGrid& grid, std::int64_t by,
                  std::span<std::optional<double>> out) {
  // Set first, so every early return leaves all blocks without a value.
  std::fill(out.begin(), out.end(), std::nullopt);
  const int mb = grid.mb;
  if (mb < kSsimWindow || a.Width() != b.Width() || a.Height() != b.Height()) return;
  const std::int64_t top = by * mb;
  if (top < 0 || top >= a.Height()) return;
  const int y0 = static_cast<int>(top);
  // The last block row may be cut short by the picture's edge.
  const int y1 = static_cast<int>(std::min<std::int64_t>(top + mb, a.Height()));
  const int cy = CeilToStep(y0);
  const int cells_y = (y1 - cy) / kSsimStep;
  if (cells_y < 2) return;
  // The cells of the whole width from x = 0: a block's windows are those of its cells.
  const int cells_x = a.Width() / kSsimStep;
  if (cells_x < 2) return;
  CellRows rows(a, b, 0, cells_x);
  std::vector<Cell> above, below;
  std::vector<double> sums(out.size(), 0.0);
  rows.Make(cy, above);
  for (int j = 1; j < cells_y; ++j) {
    rows.Make(cy + j * kSsimStep, below);
    for (std::size_t bx = 0; bx < out.size(); ++bx) {
      const std::int64_t left = static_cast<std::int64_t>(bx) * mb;
      const std::int64_t right = std::min<std::int64_t>(left + mb, a.Width());
      // With mb = 10, block 1 covers columns 10 to 19, so first = 3 and end = 5: cells 3 and 4
      // form its single window. Windows straddling two blocks are counted in neither.
      const auto first = static_cast<std::size_t>(CeilToStep(static_cast<int>(left)) / kSsimStep);
      const auto end = static_cast<std::size_t>(right / kSsimStep);  // cells wholly inside
      for (std::size_t k = first; k + 1 < end; ++k) {
        sums[bx] += WindowOf(above[k], above[k + 1], below[k], below[k + 1]);
      }
    }
    std::swap(above, below);
  }
  for (std::size_t bx = 0; bx < out.size(); ++bx) {
    const std::int64_t left = static_cast<std::int64_t>(bx) * mb;
    const std::int64_t right = std::min<std::int64_t>(left + mb, a.Width());
    const std::int64_t first = CeilToStep(static_cast<int>(left)) / kSsimStep;
    const std::int64_t end = right / kSsimStep;
    // A narrow last block may hold fewer than two cells; it stays empty, and the divisor below is
    // at least 1.
    if (end - first < 2) continue;
    out[bx] = sums[bx] / (static_cast<double>(end - first - 1) * (cells_y - 1));
  }
}

}  // namespace corvale
