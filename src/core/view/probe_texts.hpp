#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/image/bitmap.hpp"
#include "core/stats/block_stats.hpp"
#include "core/stats/compare.hpp"
#include "core/view/diff_view.hpp"
#include "core/view/readouts.hpp"

// The texts a probe is copied and printed as: the read-out line with its block's figures, the
// reference picture's fields, and the values of a block as a matrix. The inspector copies them
// and corvale-render prints them.
namespace corvale {

// Which values the block matrix holds.
enum class MatrixChannel { kRgb, kR, kG, kB, kY, kCb, kCr };

// The most pixels a block may have to be copied as text (the text of a larger block would be
// hundreds of megabytes).
inline constexpr std::int64_t kMaxMatrixPixels = std::int64_t{1} << 20;

// The values of a block as text: one line per pixel row, ended by "\n", cells separated by
// tabs. A cell is one channel's value, or "R,G,B" for kRgb; two upper-case hex digits each when
// `hex`, else decimal. Throws Error when the block has more than kMaxMatrixPixels pixels.
std::string BlockMatrixText(const Bitmap& image, const BlockStats& block, MatrixChannel channel,
                            bool hex);

// The pressed block's figures as tab-separated fields: the columns of BlockStatsHeader, then
// with `compared` those of CompareHeader (from `compare`, when there is one); "N/A" in every
// column when there is no block.
std::string BlockFieldsText(const std::optional<BlockStats>& block, bool compared,
                            const std::optional<CompareFigures>& compare);

// B's R, G, B and A - B at the pressed pixel as fields, each after a tab (" R:..", " dR:.."),
// N/A outside the picture; B's values are upper-case hexadecimal when `hex`.
std::string ReferenceFieldsText(const std::optional<PixelCompare>& pixel, bool hex);

// The read-out line the inspector copies: the eight read-outs and the swatch colour as
// ProbeLine gives them, then the block's figures in the columns of BlockStatsHeader, or "N/A" in
// each column when there is no block; tab-separated, without a line end.
std::string ReadoutLineText(const Readouts& readouts, const std::optional<BlockStats>& block);

}  // namespace corvale
