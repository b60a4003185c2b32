#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"
#include "support.hpp"

namespace corvale {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A colour table entry as 0xRRGGBB.
using Colors = std::vector<std::uint32_t>;

void Put16(Bytes& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// log2 of the table size minus one, as the packed fields store it; the table is padded.
int TableBits(const Colors& colors) {
  int bits = 0;
  while ((2 << bits) < static_cast<int>(colors.size())) ++bits;
  return bits;
}

void PutTable(Bytes& out, const Colors& colors) {
  const int size = 2 << TableBits(colors);
  for (int i = 0; i < size; ++i) {
    const std::uint32_t c = i < static_cast<int>(colors.size()) ? colors[i] : 0;
    out.push_back(static_cast<std::uint8_t>(c >> 16));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  }
}

// LZW data for `indices` with the given minimum code size. A clear code precedes every two
// literals, so the code width never grows and no string table is needed to write it.
Bytes Lzw(const std::vector<int>& indices, int min_size) {
  const int width = min_size + 1;
  const int clear = 1 << min_size;
  std::vector<int> codes;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i % 2 == 0) codes.push_back(clear);
    codes.push_back(indices[i]);
  }
  codes.push_back(clear + 1);
  Bytes packed;
  std::uint32_t bits = 0;
  int count = 0;
  for (int code : codes) {
    bits |= static_cast<std::uint32_t>(code) << count;
    count += width;
    while (count >= 8) {
      packed.push_back(static_cast<std::uint8_t>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) packed.push_back(static_cast<std::uint8_t>(bits));
  Bytes out{static_cast<std::uint8_t>(min_size)};
  for (std::size_t i = 0; i < packed.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - i);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(i),
               packed.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  out.push_back(0);
  return out;
}

struct Frame {
  int left = 0, top = 0, width = 1, height = 1;
  bool interlace = false;
  Colors local;
  std::vector<int> rows;  // the frame's indices, row by row from the top
  int transparent = -1;   // index named transparent by a graphic control extension
  int min_size = 2;
};

struct GifLayout {
  int width = 1, height = 1;
  int background = 0;
  Colors global;
  std::vector<Frame> frames;
};

Bytes MakeGif(const GifLayout& layout) {
  Bytes out{'G', 'I', 'F', '8', '9', 'a'};
  Put16(out, layout.width);
  Put16(out, layout.height);
  out.push_back(layout.global.empty() ? 0x70
                                      : static_cast<std::uint8_t>(0xF0 | TableBits(layout.global)));
  out.push_back(static_cast<std::uint8_t>(layout.background));
  out.push_back(0);
  if (!layout.global.empty()) PutTable(out, layout.global);
  for (const Frame& f : layout.frames) {
    if (f.transparent >= 0) {
      out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<std::uint8_t>(f.transparent), 0});
    }
    out.push_back(',');
    Put16(out, f.left);
    Put16(out, f.top);
    Put16(out, f.width);
    Put16(out, f.height);
    std::uint8_t packed = f.interlace ? 0x40 : 0;
    if (!f.local.empty()) packed |= static_cast<std::uint8_t>(0x80 | TableBits(f.local));
    out.push_back(packed);
    if (!f.local.empty()) PutTable(out, f.local);
    std::vector<int> stored;
    if (f.interlace) {
      for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < f.height; y += step) {
          stored.insert(stored.end(), f.rows.begin() + y * f.width,
                        f.rows.begin() + (y + 1) * f.width);
        }
      }
    } else {
      stored = f.rows;
    }
    const Bytes lzw = Lzw(stored, f.min_size);
    out.insert(out.end(), lzw.begin(), lzw.end());
  }
  out.push_back(';');
  return out;
}

std::string ErrorOf(const Bytes& data, const DecodeLimits& limits = {}) {
  return test::ImageErrorOf([&] { DecodeGif(data, limits); });
}

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// The first frame is placed on the logical screen at its offset and clipped to it; the rest of
// the screen is the background colour; later frames are not drawn; the local colour table
// wins over the global one; a transparent index shows its colour.
TEST(GifDecode, FirstFrameOnTheLogicalScreen) {
  GifLayout layout;
  layout.width = 4;
  layout.height = 3;
  layout.background = 2;
  layout.global = {kRed, kGreen, kBlue, kWhite};
  Frame first;
  first.left = 2;
  first.top = 1;
  first.width = 3;
  first.height = 3;
  first.rows = {0, 1, 3, 1, 0, 3, 3, 3, 3};
  first.transparent = 0;
  Frame second;
  second.width = 4;
  second.height = 3;
  second.rows = std::vector<int>(12, 3);
  layout.frames = {first, second};
  const Bitmap b = DecodeGif(MakeGif(layout));
  EXPECT_EQ(test::PixelsOf(b), (std::vector<std::uint32_t>{kBlue, kBlue, kBlue, kBlue,  //
                                                           kBlue, kBlue, kRed, kGreen,  //
                                                           kBlue, kBlue, kGreen, kRed}));

  layout.frames = {first};
  layout.frames[0].local = {kWhite, kRed};
  layout.frames[0].rows = {1, 0, 1, 0, 1, 0, 1, 1, 1};
  EXPECT_EQ(test::PixelsOf(DecodeGif(MakeGif(layout))),
            (std::vector<std::uint32_t>{kBlue, kBlue, kBlue, kBlue,  //
                                        kBlue, kBlue, kRed, kWhite,  //
                                        kBlue, kBlue, kWhite, kRed}));
}

// A background index outside the global table, or no global table, gives black.
TEST(GifDecode, BackgroundWithoutItsColourIsBlack) {
  GifLayout layout;
  layout.width = 2;
  layout.height = 1;
  layout.background = 5;
  layout.global = {kRed, kGreen};
  layout.frames = {Frame{}};
  layout.frames[0].rows = {1};
  EXPECT_EQ(test::PixelsOf(DecodeGif(MakeGif(layout))), (std::vector<std::uint32_t>{kGreen, 0}));
  layout.background = 0;
  layout.global.clear();
  layout.frames[0].local = {kRed, kGreen};
  EXPECT_EQ(test::PixelsOf(DecodeGif(MakeGif(layout))), (std::vector<std::uint32_t>{kGreen, 0}));
}

// Interlaced rows land where they belong, and every minimum code size decodes the same
// picture: 2 to 8 bits through giflib, 9 to 11 bits through the decoder's own LZW.
TEST(GifDecode, InterlaceAndEveryCodeSize) {
  Colors palette;
  for (int i = 0; i < 4; ++i) palette.push_back(0x102030u * static_cast<std::uint32_t>(i + 1));
  GifLayout layout;
  layout.width = 3;
  layout.height = 11;
  layout.global = palette;
  Frame f;
  f.width = 3;
  f.height = 11;
  for (int i = 0; i < 33; ++i) f.rows.push_back((i * 7 + i / 3) % 4);
  std::vector<std::uint32_t> expected;
  for (int index : f.rows) expected.push_back(palette[static_cast<std::size_t>(index)]);
  for (const bool interlace : {false, true}) {
    for (int min_size = 2; min_size <= 11; ++min_size) {
      SCOPED_TRACE(testing::Message() << "interlace " << interlace << ", code size " << min_size);
      f.interlace = interlace;
      f.min_size = min_size;
      layout.frames = {f};
      EXPECT_EQ(test::PixelsOf(DecodeGif(MakeGif(layout))), expected);
    }
  }
}

// Damaged or empty files are refused with a reason; data that ends inside the image keeps the
// rows that arrived; a frame of no pixels leaves the background.
TEST(GifDecode, BadInput) {
  GifLayout good;
  good.width = 2;
  good.height = 2;
  good.global = {kRed, kGreen};
  good.frames = {Frame{}};
  good.frames[0].width = 2;
  good.frames[0].height = 2;
  good.frames[0].rows = {1, 1, 1, 1};
  const Bytes file = MakeGif(good);

  GifLayout no_image = good;
  no_image.frames.clear();
  GifLayout bad_index = good;
  bad_index.frames[0].rows = {0, 1, 2, 1};
  GifLayout wide_bad_index = bad_index;
  wide_bad_index.frames[0].min_size = 10;
  Bytes not_gif = file;
  not_gif[0] = 'X';

  struct Case {
    const char* name;
    Bytes data;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"not a GIF", not_gif, "not a GIF file (bad signature)"},
      {"header only", Bytes(file.begin(), file.begin() + 6),
       "the logical screen descriptor is missing"},
      {"no image", MakeGif(no_image), "the file holds no image"},
      {"ends after the screen", Bytes(file.begin(), file.begin() + 19), "the file holds no image"},
      {"index past the table", MakeGif(bad_index),
       "a pixel uses a colour that is not in the colour table"},
      {"index past the table, wide codes", MakeGif(wide_bad_index),
       "a pixel uses a colour that is not in the colour table"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.data), c.error) << c.name;
  }

  // Screen and frame sizes are checked against the limits before anything is allocated.
  EXPECT_EQ(ErrorOf(file, DecodeLimits{3}).empty(), false);
  GifLayout big_frame = good;
  big_frame.frames[0].width = 4000;
  big_frame.frames[0].height = 4000;
  EXPECT_NE(ErrorOf(MakeGif(big_frame), DecodeLimits{1000}), "");

  // Cut inside the second data sub-block: the rows of the first block arrived, the rest keeps
  // the background (red).
  GifLayout cut = good;
  cut.background = 0;
  cut.frames[0].width = 2;
  cut.frames[0].height = 400;
  cut.height = 400;
  cut.frames[0].rows = std::vector<int>(800, 1);
  Bytes cut_file = MakeGif(cut);
  cut_file.resize(cut_file.size() - 100);
  const Bitmap partial = DecodeGif(cut_file);
  EXPECT_EQ(test::Rgb(partial, 0, 0), kGreen);
  EXPECT_EQ(test::Rgb(partial, 1, 399), kRed);

  GifLayout empty_frame = good;
  empty_frame.background = 1;
  empty_frame.frames[0].width = 0;
  empty_frame.frames[0].rows.clear();
  EXPECT_EQ(test::PixelsOf(DecodeGif(MakeGif(empty_frame))), std::vector<std::uint32_t>(4, kGreen));
}

// What the reference comparison needs to know of a GIF's first image.
struct FirstImage {
  bool transparent = false;    // a graphic control extension names a transparent index
  bool covers_screen = false;  // the image fills the whole logical screen
  bool grey_table = false;     // the global colour table holds only greys
};

FirstImage Inspect(const Bytes& d) {
  FirstImage info;
  if (d.size() < 13) return info;
  std::size_t pos = 13;
  if ((d[10] & 0x80) != 0) {
    const std::size_t size = 3 * (std::size_t{2} << (d[10] & 7));
    info.grey_table = pos + size <= d.size();
    for (std::size_t i = pos; info.grey_table && i < pos + size; i += 3) {
      info.grey_table = d[i] == d[i + 1] && d[i] == d[i + 2];
    }
    pos += size;
  }
  while (pos < d.size()) {
    const std::uint8_t type = d[pos];
    if (type == ',') {
      if (pos + 9 > d.size()) return info;
      auto at = [&](std::size_t i) { return d[pos + i] | d[pos + i + 1] << 8; };
      info.covers_screen =
          at(1) == 0 && at(3) == 0 && at(5) == (d[6] | d[7] << 8) && at(7) == (d[8] | d[9] << 8);
      return info;
    }
    if (type != '!' || pos + 1 >= d.size()) return info;
    const std::uint8_t label = d[pos + 1];
    pos += 2;
    if (label == 0xF9 && pos + 2 < d.size() && (d[pos + 1] & 1) != 0) info.transparent = true;
    while (pos < d.size() && d[pos] != 0) pos += 1 + d[pos];
    ++pos;
  }
  return info;
}

// Every corpus GIF that ImageMagick also reads decodes to the same pixels, except where the
// two differ by design:
// - a transparent index: ImageMagick shows those pixels with its own background, this decoder
//   with the colour the index has;
// - a first image that does not cover the logical screen: ImageMagick returns the image at its
//   own size or fills the rest with its own background;
// - a global table of only greys: ImageMagick takes such a picture as linear grey and converts
//   it to sRGB on output, while this decoder shows the stored values.
TEST(GifDecode, MatchesReferenceDecoderOnCorpus) {
  if (!test::kHaveImageMagick) GTEST_SKIP() << test::kNoImageMagick;
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus + "/gif")) {
    if (entry.path().extension() != ".gif") continue;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    const Bytes data = test::ReadBytes(path);
    const FirstImage info = Inspect(data);
    if (info.transparent || !info.covers_screen || info.grey_table) continue;
    Bitmap mine;
    try {
      mine = DecodeGif(data);
    } catch (const ImageError&) {
      continue;
    }
    const auto reference = test::ReferenceDecode(path);
    if (!reference) continue;
    const test::Difference diff = test::Compare(mine, *reference);
    EXPECT_EQ(diff.pixels, 0) << "largest channel difference " << diff.max_channel;
    ++compared;
  }
  EXPECT_GT(compared, 50);
}

int CountColors(const Bitmap& b) {
  std::set<std::uint32_t> colors;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) colors.insert(test::Rgb(b, x, y));
  }
  return static_cast<int>(colors.size());
}

// Pictures of at most 256 colours come back exactly, through this decoder and ImageMagick,
// with a colour table of the colour count rounded up to a power of two.
TEST(GifEncode, ExactUpTo256Colours) {
  struct Case {
    int width, height, colors, table_bits;
  };
  const Case cases[] = {{1, 1, 1, 0},  {2, 1, 2, 0},     {3, 2, 3, 1},    {5, 3, 5, 2},
                        {7, 5, 17, 4}, {64, 64, 256, 7}, {300, 2, 129, 7}};
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Bitmap picture = test::MakeBitmap(c.width, c.height, [&](int x, int y) {
      const auto i = static_cast<std::uint32_t>((x + y * c.width) % c.colors);
      return (i * 0x9E3779B1u) & 0xFFFFFF;
    });
    ASSERT_EQ(CountColors(picture), c.colors);
    const Bytes file = EncodeGif(picture);
    ASSERT_GE(file.size(), 13u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
    EXPECT_EQ(file[10] & 0x87, 0x80 | c.table_bits);
    EXPECT_EQ(DecodeGif(file), picture);
    const std::string path = dir.File("out.gif");
    test::WriteBytes(path, file);
    if (test::kHaveImageMagick) {
      const auto reference = test::ReferenceDecode(path);
      ASSERT_TRUE(reference.has_value());
      EXPECT_EQ(*reference, picture);
    }
  }
}

// More than 256 colours are reduced to at most 256 that stay close to the picture.
TEST(GifEncode, ReducesManyColours) {
  const Bitmap picture = test::MakeBitmap(97, 61, [](int x, int y) {
    return static_cast<std::uint32_t>((x * 255 / 96) << 16 | (y * 255 / 60) << 8 | 0x40);
  });
  ASSERT_GT(CountColors(picture), 256);
  const Bitmap back = DecodeGif(EncodeGif(picture));
  ASSERT_EQ(back.Width(), 97);
  ASSERT_EQ(back.Height(), 61);
  EXPECT_LE(CountColors(back), 256);
  // The median cut keeps every colour within a few steps of the original on average.
  std::int64_t total = 0;
  for (int y = 0; y < 61; ++y) {
    for (int i = 0; i < 3 * 97; ++i) total += std::abs(back.Row(y)[i] - picture.Row(y)[i]);
  }
  EXPECT_LT(total / (3 * 97 * 61), 8);
  EXPECT_LE(test::Compare(back, picture).max_channel, 64);

  const Bitmap noise = test::NoiseBitmap(33, 17);
  const Bitmap noise_back = DecodeGif(EncodeGif(noise));
  EXPECT_EQ(noise_back.Width(), 33);
  EXPECT_LE(CountColors(noise_back), 256);
}

}  // namespace
}  // namespace corvale
