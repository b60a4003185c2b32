#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "core/stats/block_stats.hpp"
#include "core/view/view.hpp"
#include "support.hpp"

namespace corvale {
namespace {

// The 7 x 5 fixture of tests/block_stats_reference.py, whose rows below that script printed.
Bitmap Fixture() {
  return test::MakeBitmap(7, 5, [](int x, int y) -> std::uint32_t {
    const auto r = static_cast<std::uint32_t>((x * 37 + y * 91 + 13) % 256);
    const auto g = static_cast<std::uint32_t>((x * x * 11 + y * 53) % 256);
    const auto b = static_cast<std::uint32_t>((x * y * 29 + 200) % 256);
    return (r << 16) | (g << 8) | b;
  });
}

std::string Row(const BlockStats& s, char separator = ',') {
  std::string out;
  AppendBlockStatsRow(out, s, separator);
  return out;
}

struct FixtureCase {
  const char* what;
  int mb;
  int mbx, mby;
  const char* row;
};

TEST(BlockStats, FixtureBlocksMatchReference) {
  const Bitmap image = Fixture();
  const FixtureCase cases[] = {
      {"whole block", 3, 0, 0,
       "0,0,0,0,0,3,3,112.556,74.995,13,232,71.333,47.140,0,150,143.667,88.373,2,229,91.889,"
       "36.747,27,143,157.333,62.297,51,226,142.778,34.858,67,195,39.667,31.083,1.268"},
      {"cut at the right", 3, 2, 0,
       "2,0,2,6,0,1,3,155.333,67.480,70,235,193.000,43.274,140,246,118.000,66.953,36,200,"
       "173.333,20.039,148,197,96.667,44.048,37,142,115.667,40.999,73,171,75.000,38.000,1.949"},
      {"cut at the bottom", 3, 0, 1,
       "0,1,3,0,3,3,2,112.500,54.616,30,195,161.167,75.515,0,223,130.833,66.779,31,200,143.000,"
       "38.197,78,185,120.833,46.517,57,183,106.000,49.065,60,211,44.600,51.143,0.875"},
      {"cut at the corner", 3, 2, 1,
       "2,1,5,6,3,1,2,169.500,82.500,87,252,69.500,26.500,43,96,169.000,41.000,128,210,111.000,"
       "14.000,97,125,161.000,15.000,146,176,170.000,49.000,121,219,61.667,28.000,2.161"},
      {"1 x 1 in the corner", 1, 0, 0,
       "0,0,0,0,0,1,1,13.000,0.000,13,13,0.000,0.000,0,0,200.000,0.000,200,200,27.000,0.000,27,"
       "27,226.000,0.000,226,226,118.000,0.000,118,118,37.500,0.000,38.500"},
      {"1 x 1 inside", 1, 3, 2,
       "3,2,17,3,2,1,1,50.000,0.000,50,50,205.000,0.000,205,205,118.000,0.000,118,118,149.000,"
       "0.000,149,149,111.000,0.000,111,111,58.000,0.000,58,58,57.000,0.000,58.000"},
      {"larger than the image", 100, 0, 0,
       "0,0,0,0,0,7,5,130.457,73.867,13,252,117.343,74.507,0,246,132.629,75.722,2,234,123.029,"
       "45.438,27,217,133.457,56.100,37,226,133.343,47.854,55,219,0.000,50.017,0.020"},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Row(ComputeBlockStats(image, c.mb, c.mbx, c.mby)), c.row);
    // A press on the block's last pixel reads out the same block.
    const int last_x = std::min((c.mbx + 1) * c.mb, image.Width()) - 1;
    const int last_y = std::min((c.mby + 1) * c.mb, image.Height()) - 1;
    const std::optional<BlockStats> pressed = BlockStatsAt(image, c.mb, last_x, last_y);
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ(Row(*pressed), c.row);
    // And the whole-image pass lists it at its place in raster order.
    std::vector<std::string> rows;
    ForEachBlockStats(image, c.mb, [&](const BlockStats& s) { rows.push_back(Row(s)); });
    const int columns = (image.Width() + c.mb - 1) / c.mb;
    ASSERT_LT(static_cast<std::size_t>(c.mby * columns + c.mbx), rows.size());
    EXPECT_EQ(rows[static_cast<std::size_t>(c.mby * columns + c.mbx)], c.row);
  }
}

// WriteBlockStatsCsv's text, put together from its pieces, each of which must end a line and
// be of a piece's size or more but the last.
std::string CsvOf(const Bitmap& image, int mb) {
  std::vector<std::string> pieces;
  WriteBlockStatsCsv(image, mb, [&](std::string_view piece) { pieces.emplace_back(piece); });
  std::string csv;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_TRUE(pieces[i].ends_with('\n')) << "piece " << i;
    if (i + 1 < pieces.size()) {
      EXPECT_GE(pieces[i].size(), kCsvPieceBytes) << "piece " << i;
    }
    csv += pieces[i];
  }
  return csv;
}

// Columns and rows count a last partial block as a whole one; negative sizes (which the MBn
// read-out accepts) divide toward zero.
TEST(BlockStats, BlockGridCounts) {
  struct Case {
    Size image;
    int mb;
    std::int64_t columns, rows;
  };
  const Case cases[] = {
      {{100, 70}, 8, 13, 9},
      {{96, 64}, 8, 12, 8},
      {{7, 9}, 8, 1, 2},
      {{1, 1}, 1, 1, 1},
      {{0, 0}, 8, 0, 0},
      {{100, 70}, 1000, 1, 1},
      {{2147483647, 3}, 1, 2147483647, 3},
      {{100, 70}, -8, -11, -7},
      {{100, 70}, std::numeric_limits<int>::min(), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image.width << "x" << c.image.height << " mb " << c.mb);
    const BlockGrid grid = BlockGrid::Of(c.image, c.mb);
    EXPECT_EQ(grid, (BlockGrid{c.mb, c.columns, c.rows}));
    EXPECT_EQ(grid.Number(3, 2), 2 * c.columns + 3);
  }
  static_assert(BlockGrid::Of(Size{17, 16}, 8).columns == 3);
}

TEST(BlockStats, CsvLayout) {
  const std::string header =
      "mbx,mby,mbn,x,y,width,height,R_mean,R_sd,R_min,R_max,G_mean,G_sd,G_min,G_max,B_mean,B_sd,"
      "B_min,B_max,Y_mean,Y_sd,Y_min,Y_max,Cb_mean,Cb_sd,Cb_min,Cb_max,Cr_mean,Cr_sd,Cr_min,"
      "Cr_max,edge_step,inner_step,blockiness";
  EXPECT_EQ(BlockStatsHeader(), header);
  const Bitmap image = Fixture();
  const std::string csv(CsvOf(image, 100));
  EXPECT_EQ(csv,
            header + "\n" +
                "0,0,0,0,0,7,5,130.457,73.867,13,252,117.343,74.507,0,246,132.629,75.722,2,234,"
                "123.029,45.438,27,217,133.457,56.100,37,226,133.343,47.854,55,219,0.000,50.017,"
                "0.020\n");
  // Tab-separated rows, as the probe prints them.
  std::string tabbed = csv.substr(header.size() + 1);
  tabbed.pop_back();
  std::replace(tabbed.begin(), tabbed.end(), ',', '\t');
  EXPECT_EQ(Row(ComputeBlockStats(image, 100, 0, 0), '\t'), tabbed);
  // Without a block size there are no rows.
  EXPECT_EQ(CsvOf(image, 0), header + "\n");
}

TEST(BlockStats, NoFiguresWithoutABlock) {
  const Bitmap image = Fixture();
  struct Case {
    int mb;
    std::int64_t x, y;
  };
  for (const Case& c : {Case{0, 1, 1}, Case{-8, 1, 1}, Case{8, -1, 0}, Case{8, 0, -1},
                        Case{8, 7, 0}, Case{8, 0, 5}}) {
    EXPECT_FALSE(BlockStatsAt(image, c.mb, c.x, c.y).has_value())
        << "mb " << c.mb << " at " << c.x << "," << c.y;
  }
  int visits = 0;
  ForEachBlockStats(image, 0, [&](const BlockStats&) { ++visits; });
  ForEachBlockStats(image, -3, [&](const BlockStats&) { ++visits; });
  EXPECT_EQ(visits, 0);
}

bool SameFigures(const BlockStats& a, const BlockStats& b) {
  if (a.mbx != b.mbx || a.mby != b.mby || a.mbn != b.mbn || a.x != b.x || a.y != b.y ||
      a.width != b.width || a.height != b.height || a.edge_step != b.edge_step ||
      a.inner_step != b.inner_step || a.blockiness != b.blockiness) {
    return false;
  }
  for (int c = 0; c < kStatChannels; ++c) {
    const ChannelStats& p = a.channels[c];
    const ChannelStats& q = b.channels[c];
    if (p.mean != q.mean || p.sd != q.sd || p.min != q.min || p.max != q.max) return false;
  }
  return true;
}

// The whole-image pass works in bands of rows and chunks of columns; block sizes and image
// sizes that cut across those (and images of one pixel, and flat areas) must give exactly the
// figures of the block taken on its own.
TEST(BlockStats, WholeImagePassEqualsSingleBlocks) {
  struct Case {
    int width, height;
    std::vector<int> mbs;
  };
  const Case cases[] = {
      {1, 1, {1, 8}},
      {7, 5, {1, 2, 3, 4, 7, 100}},
      {1100, 70, {7, 8, 16, 513, 1100, 100000}},
      {33, 300, {1, 8, 65, 100, 299}},
  };
  for (const Case& c : cases) {
    // Noise with flat patches, so that blocks of one colour (sd 0, no steps) occur too.
    const Bitmap noise = test::NoiseBitmap(c.width, c.height, 7);
    const Bitmap image = test::MakeBitmap(c.width, c.height, [&](int x, int y) {
      return (x / 5 + y / 3) % 4 == 0 ? 0x405060u : test::Rgb(noise, x, y);
    });
    for (int mb : c.mbs) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mb " << mb);
      std::vector<BlockStats> all;
      ForEachBlockStats(image, mb, [&](const BlockStats& s) { all.push_back(s); });
      const std::int64_t columns = (c.width + std::int64_t{mb} - 1) / mb;
      const std::int64_t rows = (c.height + std::int64_t{mb} - 1) / mb;
      ASSERT_EQ(static_cast<std::int64_t>(all.size()), columns * rows);
      std::string csv = BlockStatsHeader() + "\n";
      for (std::int64_t i = 0; i < columns * rows; ++i) {
        const BlockStats one = ComputeBlockStats(image, mb, i % columns, i / columns);
        ASSERT_TRUE(SameFigures(all[static_cast<std::size_t>(i)], one))
            << "block " << i << "\n pass:  " << Row(all[static_cast<std::size_t>(i)])
            << "\n alone: " << Row(one);
        csv += Row(one) + "\n";
      }
      EXPECT_EQ(CsvOf(image, mb), csv);
    }
  }
}

// Every figure of every block has the bits of the defining formulas, evaluated here from the
// pixels in plain integer and double arithmetic: mean = sum / n, sd = sqrt(n * squares - sum^2)
// / n (the integer below 2^53, so its conversion is exact), steps = |Y step| sums / pairs,
// blockiness = (edge + 1) / (inner + 1). Random blocks of full-range noise, of small noise
// around one colour (small sd) and with one colour patches; whole blocks of power-of-two sizes
// and partial ones.
TEST(BlockStats, FiguresAreTheFormulas) {
  constexpr int kWidth = 150, kHeight = 97;
  std::mt19937 random(11);
  for (int picture = 0; picture < 3; ++picture) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::uint32_t& p : pixels) {
      const std::uint32_t noise = random() & 0xFFFFFF;
      p = picture == 0         ? noise
          : picture == 1       ? 0x7F4080u + (noise & 0x030303)
          : (noise & 0x300000) ? 0x102030u
                               : noise;
    }
    const Bitmap image = test::MakeBitmap(kWidth, kHeight, [&](int x, int y) {
      return pixels[static_cast<std::size_t>(y) * kWidth + x];
    });
    auto channel = [&](int x, int y, int c) -> std::int64_t {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * kWidth + x];
      const int r = static_cast<int>(p >> 16 & 255), g = static_cast<int>(p >> 8 & 255),
                b = static_cast<int>(p & 255);
      const YCbCr ycc = RgbToYCbCr(r, g, b);
      const int v[kStatChannels] = {r, g, b, ycc.y, ycc.cb, ycc.cr};
      return v[c];
    };
    auto step = [&](int x0, int y0, int x1, int y1) {
      return std::abs(channel(x0, y0, 3) - channel(x1, y1, 3));
    };
    for (int mb : {1, 3, 8, 16, 32, 64, 100}) {
      SCOPED_TRACE(testing::Message() << "picture " << picture << " mb " << mb);
      int blocks = 0;
      ForEachBlockStats(image, mb, [&](const BlockStats& s) {
        ++blocks;
        const std::int64_t n = std::int64_t{s.width} * s.height;
        for (int c = 0; c < kStatChannels; ++c) {
          std::int64_t sum = 0, squares = 0;
          for (int y = s.y; y < s.y + s.height; ++y) {
            for (int x = s.x; x < s.x + s.width; ++x) {
              sum += channel(x, y, c);
              squares += channel(x, y, c) * channel(x, y, c);
            }
          }
          ASSERT_EQ(s.channels[c].mean, static_cast<double>(sum) / static_cast<double>(n));
          ASSERT_EQ(s.channels[c].sd, std::sqrt(static_cast<double>(n * squares - sum * sum)) /
                                          static_cast<double>(n));
        }
        std::int64_t edge = 0, edge_pairs = 0, inner = 0, inner_pairs = 0;
        for (int y = s.y; y < s.y + s.height; ++y) {
          for (int x = s.x; x < s.x + s.width; ++x) {
            // Each pair once: with the right and the lower neighbour, and across the left and
            // top edges.
            const bool right_in = x + 1 < s.x + s.width, down_in = y + 1 < s.y + s.height;
            if (x + 1 < kWidth) (right_in ? inner : edge) += step(x, y, x + 1, y);
            if (x + 1 < kWidth) ++(right_in ? inner_pairs : edge_pairs);
            if (y + 1 < kHeight) (down_in ? inner : edge) += step(x, y, x, y + 1);
            if (y + 1 < kHeight) ++(down_in ? inner_pairs : edge_pairs);
            if (x == s.x && x > 0) edge += step(x - 1, y, x, y), ++edge_pairs;
            if (y == s.y && y > 0) edge += step(x, y - 1, x, y), ++edge_pairs;
          }
        }
        const double edge_step =
            edge_pairs == 0 ? 0.0 : static_cast<double>(edge) / static_cast<double>(edge_pairs);
        const double inner_step =
            inner_pairs == 0 ? 0.0 : static_cast<double>(inner) / static_cast<double>(inner_pairs);
        ASSERT_EQ(s.edge_step, edge_step);
        ASSERT_EQ(s.inner_step, inner_step);
        ASSERT_EQ(s.blockiness, (edge_step + 1.0) / (inner_step + 1.0));
      });
      EXPECT_EQ(blocks, BlockGrid::Of(image, mb).columns * BlockGrid::Of(image, mb).rows);
    }
  }
}

// A block of 33.9 million pixels where n * (sum of squares) - (sum)^2 itself passes 2^64: red
// alternates 0 and 255 in a checkerboard, so its mean and its sd are exactly 127.5, which the
// exact integer under the root gives and 64-bit arithmetic would not.
TEST(BlockStats, LargeBlockSdIsExact) {
  constexpr int kSide = 5820;
  Bitmap image(kSide, kSide);
  for (int y = 0; y < kSide; ++y) {
    std::uint8_t* p = image.Row(y);
    for (int x = 0; x < kSide; ++x, p += 3) p[2] = (x + y) % 2 == 0 ? 0 : 255;
  }
  std::vector<BlockStats> pass;
  ForEachBlockStats(image, 8192, [&](const BlockStats& s) { pass.push_back(s); });
  ASSERT_EQ(pass.size(), 1u);
  EXPECT_EQ(pass[0].channels[0].mean, 127.5);
  EXPECT_EQ(pass[0].channels[0].sd, 127.5);
  EXPECT_EQ(pass[0].channels[1].sd, 0.0);
}

// Y, Cb and Cr are what libjpeg's encoder computes. A block of 8 x 8 pixels of one colour,
// coded at quality 100 (every quantiser 1) without subsampling, has only a DC coefficient,
// 8 * (value - 128) exactly, in each component: reading the coefficients back gives the
// encoder's own conversion of that colour.
std::vector<YCbCr> LibjpegConversion(const std::vector<std::array<std::uint8_t, 3>>& colours) {
  constexpr int kBlocksPerRow = 64;
  const int block_rows = static_cast<int>((colours.size() + kBlocksPerRow - 1) / kBlocksPerRow);
  const int width = 8 * kBlocksPerRow, height = 8 * block_rows;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t block = static_cast<std::size_t>(y / 8 * kBlocksPerRow + x / 8);
      if (block >= colours.size()) continue;
      std::memcpy(&rgb[(static_cast<std::size_t>(y) * width + x) * 3], colours[block].data(), 3);
    }
  }
  jpeg_error_mgr error{};
  jpeg_compress_struct c{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* file = nullptr;
  unsigned long file_size = 0;
  jpeg_mem_dest(&c, &file, &file_size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  for (int i = 0; i < 3; ++i) {
    c.comp_info[i].h_samp_factor = 1;
    c.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &rgb[static_cast<std::size_t>(c.next_scanline) * width * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);

  jpeg_decompress_struct d{};
  d.err = jpeg_std_error(&error);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file, file_size);
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&d);
  std::vector<YCbCr> out(colours.size());
  for (int component = 0; component < 3; ++component) {
    for (int by = 0; by < block_rows; ++by) {
      JBLOCKARRAY blocks =
          (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), coefficients[component],
                                       static_cast<JDIMENSION>(by), 1, FALSE);
      for (int bx = 0; bx < kBlocksPerRow; ++bx) {
        const std::size_t i = static_cast<std::size_t>(by * kBlocksPerRow + bx);
        if (i >= colours.size()) break;
        const int dc = blocks[0][bx][0];
        EXPECT_EQ(dc % 8, 0) << "colour " << i << " component " << component;
        const auto v = static_cast<std::uint8_t>(dc / 8 + 128);
        (component == 0 ? out[i].y : component == 1 ? out[i].cb : out[i].cr) = v;
      }
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::free(file);
  return out;
}

TEST(BlockStats, YCbCrIsLibjpegs) {
  // Every value of each channel against varied others, the cube's corners, and random colours.
  std::vector<std::array<std::uint8_t, 3>> colours;
  std::mt19937 random(12345);
  auto any = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
  for (int v = 0; v < 256; ++v) {
    const auto u = static_cast<std::uint8_t>(v);
    colours.push_back({u, any(), any()});
    colours.push_back({any(), u, any()});
    colours.push_back({any(), any(), u});
    colours.push_back({u, u, u});
  }
  for (int corner = 0; corner < 8; ++corner) {
    colours.push_back({static_cast<std::uint8_t>(corner & 1 ? 255 : 0),
                       static_cast<std::uint8_t>(corner & 2 ? 255 : 0),
                       static_cast<std::uint8_t>(corner & 4 ? 255 : 0)});
  }
  for (int i = 0; i < 4000; ++i) colours.push_back({any(), any(), any()});
  const std::vector<YCbCr> expected = LibjpegConversion(colours);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const auto& [r, g, b] = colours[i];
    const YCbCr got = RgbToYCbCr(r, g, b);
    ASSERT_EQ(got, expected[i]) << "RGB " << int{r} << "," << int{g} << "," << int{b} << ": got "
                                << int{got.y} << "," << int{got.cb} << "," << int{got.cr}
                                << ", libjpeg " << int{expected[i].y} << "," << int{expected[i].cb}
                                << "," << int{expected[i].cr};
  }
  // The whole-image pass converts the same (its own vector code): blocks of one pixel show them.
  const int width = static_cast<int>(colours.size());
  const Bitmap row = test::MakeBitmap(width, 1, [&](int x, int) {
    const auto& [r, g, b] = colours[static_cast<std::size_t>(x)];
    return std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
  });
  int failures = 0;
  ForEachBlockStats(row, 1, [&](const BlockStats& s) {
    const YCbCr& want = expected[static_cast<std::size_t>(s.mbx)];
    const auto level = [&](StatChannel c) {
      return static_cast<int>(s.channels[static_cast<std::size_t>(c)].mean);
    };
    if ((level(StatChannel::kY) != want.y || level(StatChannel::kCb) != want.cb ||
         level(StatChannel::kCr) != want.cr) &&
        ++failures <= 5) {
      ADD_FAILURE() << "pixel " << s.mbx << ": pass " << level(StatChannel::kY) << ","
                    << level(StatChannel::kCb) << "," << level(StatChannel::kCr);
    }
  });
  EXPECT_EQ(failures, 0);
}

// Whole rows as printf's "%lld" and "%.3f" write their numbers, for figures that the row writer
// rounds together and for rows where one figure (a half, a large or negative value) or one
// minimum or maximum outside 0..255 takes the slower way.
TEST(BlockStats, RowsAsPrintfWritesThem) {
  std::mt19937_64 random(5);
  const auto pick = [&](int kind) -> double {
    const auto n = static_cast<double>(random() % 4096 + 1);
    switch (kind) {
      case 0:  // an average or a deviation of a block
        return static_cast<double>(random() % (255 * 4096)) / n;
      case 1:  // a multiple of 1/64, an exact half of a thousandth one time in eight
        return static_cast<double>(random() % (255 * 64)) / 64.0;
      case 2:  // next to a half
        return std::nextafter((static_cast<double>(random() % 255000) + 0.5) / 1000.0,
                              random() % 2 == 0 ? 0.0 : 1e9);
      case 3:
        return static_cast<double>(random() % 2000000) / 7.0;  // above 999 too
      default:
        return random() % 2 == 0 ? -0.0 : -static_cast<double>(random() % 1000) / 3.0;
    }
  };
  for (int i = 0; i < 3000; ++i) {
    // Most rows hold only averages; the others have one figure of another kind.
    const int odd_kind = i % 3 == 0 ? static_cast<int>(random() % 5) : 0;
    const int odd_figure = static_cast<int>(random() % 15);
    BlockStats s;
    s.mbx = static_cast<std::int64_t>(random() % 3000000);
    s.mby = static_cast<std::int64_t>(random() % 1000);
    s.mbn = static_cast<std::int64_t>(random() % 3000000000) - (i % 50 == 0 ? 5000000000 : 0);
    s.x = static_cast<int>(random() % 60000);
    s.y = static_cast<int>(random() % 2000);
    s.width = 1 + static_cast<int>(random() % 64);
    s.height = 1 + static_cast<int>(random() % 1000000);
    int f = 0;
    const auto figure = [&] { return pick(f++ == odd_figure ? odd_kind : 0); };
    for (ChannelStats& c : s.channels) {
      c.mean = figure();
      c.sd = figure();
      c.min = static_cast<int>(random() % 256);
      c.max = static_cast<int>(random() % 256);
    }
    if (i % 7 == 0) s.channels[static_cast<std::size_t>(random() % kStatChannels)].max = i % 2 == 0 ? 256 : -1;
    s.edge_step = figure();
    s.inner_step = figure();
    s.blockiness = figure();

    std::string expected;
    const auto integer = [&](long long v) {
      char text[32];
      std::snprintf(text, sizeof text, "%lld,", v);
      expected += text;
    };
    const auto fixed = [&](double v) {
      char text[512];
      std::snprintf(text, sizeof text, "%.3f,", v);
      expected += text;
    };
    for (std::int64_t v : {s.mbx, s.mby, s.mbn, std::int64_t{s.x}, std::int64_t{s.y},
                           std::int64_t{s.width}, std::int64_t{s.height}}) {
      integer(v);
    }
    for (const ChannelStats& c : s.channels) {
      fixed(c.mean);
      fixed(c.sd);
      integer(c.min);
      integer(c.max);
    }
    for (double v : {s.edge_step, s.inner_step, s.blockiness}) fixed(v);
    expected.pop_back();
    ASSERT_EQ(Row(s), expected) << "row " << i;
  }
}

// Three decimals as printf's "%.3f" writes them in the C locale: exact halves (0.0625 is one)
// go to the even digit, and values just either side of a half go their way.
TEST(BlockStats, ThreeDecimalsAsPrintf) {
  std::vector<double> values = {0.0,    0.0625,   0.1875,   2.5e-4,   0.0005,
                                0.0015, 1.0005,   255.0,    127.4995, 1e-300,
                                5e-324, 0.9995,   37.6875,  65535.5,  4503599627370495.5,
                                1e20,   -0.0,     -0.0625,  -1.0005,  998.9995,
                                999.0,  999.0005, 999.9996, 1e6};
  // Exact halves of a thousandth (the odd multiples of 1/16), and their neighbours.
  for (int k = 0; k < 8000; ++k) {
    const double tie = (2.0 * k + 1) / 16.0;
    for (double v : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e9)}) values.push_back(v);
  }
  std::mt19937_64 random(99);
  for (int i = 0; i < 20000; ++i) {
    // Quotients like the statistics' own, and arbitrary doubles below 2^16.
    const auto n = static_cast<double>(random() % 100000 + 1);
    values.push_back(static_cast<double>(random() % (255 * 100000)) / n);
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -37));
    values.push_back((static_cast<double>(random() % 2000001) + 0.5) / 1000.0);
  }
  for (double v : values) {
    char expected[512];
    std::snprintf(expected, sizeof expected, "%.3f", v);
    std::string got;
    AppendFixed3(got, v);
    ASSERT_EQ(got, expected) << "value " << v;
  }
}

}  // namespace
}  // namespace corvale
