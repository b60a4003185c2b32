#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "core/codec/codec.hpp"
#include "core/codec/codec_file.hpp"
#include "core/base/error.hpp"
#include "core/codec/file_io.hpp"
#include "support.hpp"

// The tables below name only the fields of a Layout that differ from its defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace corvale {
namespace {

using Pixels = std::vector<std::uint32_t>;  // 0xRRGGBB, rows top-down

std::string ErrorOf(std::span<const std::uint8_t> data, const DecodeLimits& limits = {}) {
  return test::ImageErrorOf([&] { DecodeBmp(data, limits); });
}

void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

// The fields of a BMP file to build; the pixel bytes are given exactly as stored.
struct Layout {
  std::uint32_t header_size = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint32_t bpp = 24;
  std::uint32_t compression = 0;
  std::uint32_t colors_used = 0;     // written as is; the palette below is written in full
  Pixels palette;                    // 0xRRGGBB
  std::vector<std::uint32_t> masks;  // red, green, blue(, alpha): in the header or after it
  std::vector<std::uint8_t> pixels;
  std::int64_t offset = -1;  // bfOffBits; -1: right after the palette
};

std::vector<std::uint8_t> MakeBmp(const Layout& s) {
  const bool core = s.header_size == 12;
  const std::size_t masks_after = s.header_size < 52 ? s.masks.size() * 4 : 0;
  const std::size_t entry = core ? 3 : 4;
  const std::size_t data_at = 14 + s.header_size + masks_after + s.palette.size() * entry;
  std::vector<std::uint8_t> f(data_at, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 10,
        s.offset < 0 ? static_cast<std::uint32_t>(data_at) : static_cast<std::uint32_t>(s.offset));
  Put32(f, 14, s.header_size);
  if (core) {
    Put16(f, 18, static_cast<std::uint32_t>(s.width));
    Put16(f, 20, static_cast<std::uint32_t>(s.height));
    Put16(f, 22, 1);
    Put16(f, 24, s.bpp);
  } else {
    Put32(f, 18, static_cast<std::uint32_t>(s.width));
    Put32(f, 22, static_cast<std::uint32_t>(s.height));
    Put16(f, 26, 1);
    Put16(f, 28, s.bpp);
    if (s.header_size >= 40) {
      Put32(f, 30, s.compression);
      Put32(f, 46, s.colors_used);
    }
  }
  std::size_t at = 14 + (s.header_size < 52 ? s.header_size : 40);
  for (std::uint32_t m : s.masks) Put32(f, std::exchange(at, at + 4), m);
  at = 14 + s.header_size + masks_after;
  for (std::uint32_t c : s.palette) {
    f[at] = static_cast<std::uint8_t>(c);
    f[at + 1] = static_cast<std::uint8_t>(c >> 8);
    f[at + 2] = static_cast<std::uint8_t>(c >> 16);
    at += entry;
  }
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  Put32(f, 2, static_cast<std::uint32_t>(f.size()));
  return f;
}

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Small files of each layout, built byte by byte, and the pixels they must show.
TEST(Bmp, DecodesEveryLayout) {
  const struct {
    const char* name;
    Layout layout;
    Pixels expected;
  } cases[] = {
      {"1 bpp, bottom-up, rows padded to 4 bytes",
       {.width = 3,
        .height = 2,
        .bpp = 1,
        .palette = {kRed, kBlue},
        .pixels = {0xA0, 0xFF, 0xFF, 0xFF, 0x40, 0, 0, 0}},
       {kRed, kBlue, kRed, kBlue, kRed, kBlue}},
      {"2 bpp",
       {.width = 4, .bpp = 2, .palette = {kRed, kGreen, kBlue, kWhite}, .pixels = {0x1B, 0, 0, 0}},
       {kRed, kGreen, kBlue, kWhite}},
      {"4 bpp with a short palette: indices beyond it are black",
       {.width = 3,
        .bpp = 4,
        .colors_used = 2,
        .palette = {kRed, kGreen},
        .pixels = {0x01, 0x50, 0, 0}},
       {kRed, kGreen, 0}},
      {"8 bpp top-down",
       {.width = 2,
        .height = -2,
        .bpp = 8,
        .palette = {kRed, kGreen, kBlue},
        .pixels = {0, 1, 0, 0, 2, 0, 0, 0}},
       {kRed, kGreen, kBlue, kRed}},
      {"OS/2 1.x header with a three-byte palette",
       {.header_size = 12,
        .width = 2,
        .bpp = 8,
        .palette = {kBlue, 0x123456},
        .pixels = {1, 0, 0, 0}},
       {0x123456, kBlue}},
      {"OS/2 2.x header of 16 bytes",
       {.header_size = 16,
        .width = 2,
        .bpp = 1,
        .palette = {kGreen, kWhite},
        .pixels = {0x40, 0, 0, 0}},
       {kGreen, kWhite}},
      {"pixel data offset 0: the data follows the palette",
       {.width = 2,
        .bpp = 8,
        .colors_used = 2,
        .palette = {kRed, kGreen},
        .pixels = {1, 0, 0, 0},
        .offset = 0},
       {kGreen, kRed}},
      {"24 bpp stored blue, green, red",
       {.width = 2, .pixels = {0x56, 0x34, 0x12, 0xFF, 0, 0, 0, 0}},
       {0x123456, kBlue}},
      {"16 bpp default 5-5-5, scaled by rounding v*255/31",
       {.width = 4, .bpp = 16, .pixels = {0xFF, 0x7F, 0x01, 0x00, 0x10, 0x00, 0x00, 0x7C}},
       {kWhite, 0x000008, 0x000084, kRed}},
      {"16 bpp 5-6-5 masks after the header",
       {.width = 2,
        .bpp = 16,
        .compression = 3,
        .masks = {0xF800, 0x07E0, 0x001F},
        .pixels = {0x20, 0x00, 0xE0, 0x07}},
       {0x000400, kGreen}},
      {"32 bpp default masks: alpha bytes of zero leave the colours",
       {.width = 2, .bpp = 32, .pixels = {0x56, 0x34, 0x12, 0x00, 0x01, 0x02, 0x03, 0x00}},
       {0x123456, 0x030201}},
      {"32 bpp with 10-bit masks in a 56-byte header",
       {.header_size = 56,
        .width = 2,
        .bpp = 32,
        .compression = 3,
        .masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
        .pixels = {0xFF, 0x03, 0xF0, 0x3F, 0x00, 0x00, 0x08, 0x80}},
       {0xFF00FF, 0x008000}},
      {"32 bpp BI_ALPHABITFIELDS with wide and narrow fields",
       {.width = 2,
        .bpp = 32,
        .compression = 6,
        .masks = {0xFFF00000, 0x000FFFF0, 0x0000000C, 0x00000003},
        .pixels = {0x08, 0x00, 0x10, 0x80, 0xF7, 0xFF, 0x0F, 0x00}},
       {0x8000AA, 0x00FF55}},
      {"16 bpp bit fields with an empty blue mask",
       {.width = 1,
        .bpp = 16,
        .compression = 3,
        .masks = {0x7C00, 0x03E0, 0},
        .pixels = {0xFF, 0xFF, 0, 0}},
       {0xFFFF00}},
      {"RLE8: runs, absolute run, delta, end of line, end of bitmap; gaps show colour 0",
       {.width = 4,
        .height = 3,
        .bpp = 8,
        .compression = 1,
        .palette = {0x101010, kRed, kGreen},
        .pixels = {3, 1, 0, 0,        // bottom row: three red, end of line
                   0, 3, 2, 1, 2, 0,  // middle row: absolute green red green, padded
                   0, 2, 0, 1,        // delta one row up
                   9, 2,              // a run past the right edge is clipped
                   0, 1}},            // end of bitmap
       {0x101010, 0x101010, 0x101010, kGreen, kGreen, kRed, kGreen, 0x101010, kRed, kRed, kRed,
        0x101010}},
      {"RLE4: alternating runs and an odd absolute run; a cut stream leaves colour 0",
       {.width = 5,
        .height = 2,
        .bpp = 4,
        .compression = 2,
        .palette = {kWhite, kRed, kBlue},
        .pixels = {5, 0x12, 0, 0, 0, 3, 0x21, 0x20}},
       {kBlue, kRed, kBlue, kWhite, kWhite, kRed, kBlue, kRed, kBlue, kRed}},
      {"OS/2 RLE24: a run, an absolute run, then colour 0 (black)",
       {.header_size = 64,
        .width = 6,
        .bpp = 24,
        .compression = 4,
        .pixels = {2, 0x56, 0x34, 0x12, 0, 3, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 1}},
       {0x123456, 0x123456, kBlue, kGreen, kRed, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap image;
    ASSERT_NO_THROW(image = DecodeBmp(MakeBmp(c.layout)));
    EXPECT_EQ(image.Width(), c.layout.width);
    EXPECT_EQ(image.Height(), std::abs(c.layout.height));
    EXPECT_EQ(test::PixelsOf(image), c.expected);
  }
}

// Each fault alone in an otherwise valid file, and the reason the reader gives.
TEST(Bmp, RefusesMalformedFiles) {
  const Layout good = {.width = 4,
                       .height = 2,
                       .bpp = 8,
                       .palette = {kRed, kGreen},
                       .pixels = std::vector<std::uint8_t>(8, 1)};
  auto with = [&](auto change) {
    Layout s = good;
    change(s);
    return MakeBmp(s);
  };
  auto truncated = [](std::vector<std::uint8_t> v, std::size_t n) {
    v.resize(n);
    return v;
  };
  const auto valid = MakeBmp(good);
  ASSERT_EQ(ErrorOf(valid), "");
  std::vector<std::uint8_t> bad_signature = valid;
  bad_signature[1] = 'A';
  std::vector<std::uint8_t> non_contiguous = with([](Layout& s) {
    s.bpp = 16;
    s.compression = 3;
    s.palette.clear();
    s.masks = {0xF00F, 0x0F00, 0x00F0};
  });
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    std::string error;
  } cases[] = {
      {"bad signature", bad_signature, "not a BMP file (bad signature)"},
      {"empty file", {}, "not a BMP file (bad signature)"},
      {"file header only", truncated(valid, 16), "the file ends inside the BMP header"},
      {"info header cut", truncated(valid, 40), "the file ends inside the BMP header"},
      {"header size of no version", with([](Layout& s) { s.header_size = 66; }),
       "unsupported BMP header size (66 bytes)"},
      {"header size 24", with([](Layout& s) { s.header_size = 24; }),
       "unsupported BMP header size (24 bytes)"},
      {"bit count 7", with([](Layout& s) { s.bpp = 7; }),
       "unsupported BMP bit depth (7 bits a pixel)"},
      {"bit count 0", with([](Layout& s) { s.bpp = 0; }),
       "unsupported BMP bit depth (0 bits a pixel)"},
      {"64 bpp", with([](Layout& s) { s.bpp = 64; }), "64-bit BMP files are not supported"},
      {"RLE8 on 4 bpp", with([](Layout& s) { s.bpp = 4, s.compression = 1; }),
       "the BMP compression does not fit 4 bits a pixel"},
      {"bit fields on 8 bpp", with([](Layout& s) { s.compression = 3; }),
       "the BMP compression does not fit 8 bits a pixel"},
      {"unknown compression", with([](Layout& s) { s.compression = 11; }),
       "unsupported BMP compression (11)"},
      {"zero width", with([](Layout& s) { s.width = 0; }), "the image size 0x2 is invalid"},
      {"negative width", with([](Layout& s) { s.width = -4; }), "the image size -4x2 is invalid"},
      {"zero height", with([](Layout& s) { s.height = 0; }), "the image size 4x0 is invalid"},
      {"top-down RLE", with([](Layout& s) { s.height = -2, s.compression = 1; }),
       "a top-down BMP file cannot be run-length coded"},
      {"pixel data offset past the end", with([](Layout& s) { s.offset = 1000; }),
       "the BMP pixel data offset lies outside the file"},
      {"pixel data one byte short", truncated(valid, valid.size() - 1),
       "the data ends before the image is complete"},
      {"stated palette larger than the file", with([](Layout& s) { s.colors_used = 1000; }),
       "the BMP palette runs past the end of the file"},
      {"colour masks missing",
       truncated(with([](Layout& s) {
                   s.bpp = 16, s.compression = 3, s.palette.clear();
                   s.masks = {0xF800, 0x7E0, 0x1F};
                 }),
                 60),
       "the file ends inside the BMP colour masks"},
      {"non-contiguous masks", non_contiguous, "the colour masks of the image are not contiguous"},
      {"OS/2 Huffman", with([](Layout& s) { s.header_size = 64, s.compression = 3, s.bpp = 1; }),
       "Huffman-compressed OS/2 bitmaps are not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.file), c.error);
  }
}

// A declared size above the limit is refused from the header alone, before any allocation,
// even when the product of the sides overflows 32 bits.
TEST(Bmp, RefusesOversizedImagesBeforeAllocating) {
  const auto huge = MakeBmp({.width = 3000000, .height = 2000000, .pixels = {0, 0, 0, 0}});
  EXPECT_EQ(ErrorOf(huge),
            "the image size 3000000x2000000 is larger than the 268435456 pixels this viewer "
            "accepts");
  const auto rle = MakeBmp({.width = 2000,
                            .height = 2000,
                            .bpp = 8,
                            .compression = 1,
                            .palette = {kRed},
                            .pixels = {0, 1}});
  EXPECT_EQ(ErrorOf(rle, DecodeLimits{1 << 20}),
            "the image size 2000x2000 is larger than the 1048576 pixels this viewer accepts");
  EXPECT_EQ(ErrorOf(rle), "");
}

TEST(Bmp, WriterRoundTripsExactly) {
  test::TempDir dir;
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {3, 2}, {5, 3}, {1, 7}, {67, 33}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Bitmap image = test::NoiseBitmap(w, h, static_cast<std::uint32_t>(w * 31 + h));
    const auto file = EncodeBmp(image);
    const std::size_t stride = (3 * static_cast<std::size_t>(w) + 3) / 4 * 4;
    ASSERT_EQ(file.size(), 54 + stride * static_cast<std::size_t>(h));
    // Header: file size, data offset 54, 40-byte info header, 24 bits, 2835 pixels a metre.
    const std::vector<std::uint8_t> head(file.begin(), file.begin() + 2);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{'B', 'M'}));
    EXPECT_EQ(file[2] | file[3] << 8 | file[4] << 16, static_cast<int>(file.size()));
    EXPECT_EQ(file[10], 54);
    EXPECT_EQ(file[14], 40);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(file[38] | file[39] << 8, 2835);
    EXPECT_EQ(DecodeBmp(file), image);
    const std::string path = dir.File("out.bmp");
    test::WriteBytes(path, file);
    if (test::kHaveImageMagick) {
      const auto reference = test::ReferenceDecode(path);
      ASSERT_TRUE(reference.has_value());
      EXPECT_EQ(*reference, image);
    }
  }
  EXPECT_THROW(EncodeBmp(Bitmap()), ImageError);
}

// The clipboard's packed DIBs: a BMP file without its file header, the pixels right after the
// header's masks and colour table. Each reads as the file it is the body of.
TEST(Bmp, PackedDibsReadAsTheirFiles) {
  const struct {
    const char* name;
    Layout layout;
  } cases[] = {
      {"1 bpp with a full palette",
       {.width = 3,
        .height = 2,
        .bpp = 1,
        .palette = {kRed, kBlue},
        .pixels = {0xA0, 0xFF, 0xFF, 0xFF, 0x40, 0, 0, 0}}},
      {"8 bpp top-down with a colour count",
       {.width = 2,
        .height = -2,
        .bpp = 8,
        .colors_used = 3,
        .palette = {kRed, kGreen, kBlue},
        .pixels = {0, 1, 0, 0, 2, 0, 0, 0}}},
      {"BITMAPCOREHEADER with a three-byte palette",
       {.header_size = 12,
        .width = 2,
        .bpp = 1,
        .palette = {kBlue, 0x123456},
        .pixels = {0x40, 0, 0, 0}}},
      {"24 bpp", {.width = 2, .pixels = {0x56, 0x34, 0x12, 0xFF, 0, 0, 0, 0}}},
      {"32 bpp BI_BITFIELDS, the masks after the header",
       {.width = 2,
        .bpp = 32,
        .compression = 3,
        .masks = {0x0000FF00, 0x00FF0000, 0xFF000000},
        .pixels = {0x00, 0x12, 0x34, 0x56, 0x00, 0xFF, 0x00, 0x80}}},
      {"32 bpp BI_ALPHABITFIELDS, four masks after the header",
       {.width = 2,
        .bpp = 32,
        .compression = 6,
        .masks = {0xFFF00000, 0x000FFFF0, 0x0000000C, 0x00000003},
        .pixels = {0x08, 0x00, 0x10, 0x80, 0xF7, 0xFF, 0x0F, 0x00}}},
      {"BITMAPV5HEADER, 32 bpp with the masks in the header",
       {.header_size = 124,
        .width = 2,
        .bpp = 32,
        .compression = 3,
        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        .pixels = {0x56, 0x34, 0x12, 0x00, 0x01, 0x02, 0x03, 0xFF}}},
      {"BITMAPV5HEADER, 8 bpp with a palette after the header",
       {.header_size = 124,
        .width = 2,
        .bpp = 8,
        .colors_used = 2,
        .palette = {kGreen, kRed},
        .pixels = {1, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file = MakeBmp(c.layout);
    const Bitmap expected = DecodeBmp(file);
    ASSERT_FALSE(expected.Empty());
    EXPECT_EQ(DecodeDib(std::span(file).subspan(14)), expected);
  }

  // Too short for a header, or a header no DIB has: no DIB at all. A DIB whose pixels are cut
  // short is refused as its file is.
  const std::vector<std::uint8_t> file24 = MakeBmp({.width = 2, .height = 2, .pixels = {1, 2, 3}});
  const std::vector<std::uint8_t> no_dibs[] = {
      {},
      {12, 0, 0, 0, 1, 0},
      std::vector<std::uint8_t>(file24.begin() + 14, file24.begin() + 14 + 30),
      MakeBmp({.header_size = 16, .bpp = 1, .palette = {kRed, kBlue}, .pixels = {0, 0, 0, 0}}),
  };
  for (std::span<const std::uint8_t> no_dib : no_dibs) {
    if (no_dib.size() > 14 && no_dib[0] == 'B') no_dib = no_dib.subspan(14);
    SCOPED_TRACE(no_dib.size());
    try {
      DecodeDib(no_dib);
      ADD_FAILURE() << "decoded";
    } catch (const ImageError& e) {
      ADD_FAILURE() << "an ImageError: " << e.what();
    } catch (const Error&) {
    }
  }
  EXPECT_EQ(test::ImageErrorOf([&] { DecodeDib(std::span(file24).subspan(14)); }),
            "the data ends before the image is complete");
}

// The clipboard's DIB is the writer's file without its file header and with no density.
TEST(Bmp, DibWriterIsTheFileWriterLessItsFileHeader) {
  for (const auto& [w, h] : {std::pair{1, 1}, {3, 2}, {67, 33}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Bitmap image = test::NoiseBitmap(w, h, 7);
    const std::vector<std::uint8_t> file = EncodeBmp(image);
    std::vector<std::uint8_t> expected(file.begin() + 14, file.end());
    std::fill(expected.begin() + 24, expected.begin() + 32, 0);  // no pixels a metre
    const std::vector<std::uint8_t> dib = EncodeDib(image);
    EXPECT_EQ(dib, expected);
    EXPECT_EQ(DecodeDib(dib), image);
  }
  EXPECT_THROW(EncodeDib(Bitmap()), ImageError);
}

// Every corpus file both decoders read must give ImageMagick's pixels, with these exceptions.
TEST(Bmp, MatchesReferenceDecoderOnCorpus) {
  if (!test::kHaveImageMagick) GTEST_SKIP() << test::kNoImageMagick;
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  // Colour fields of 5, 6, 10 or 11 bits: ImageMagick widens them by bit replication, which
  // differs by at most 1 from the rounding v*255/(2^n-1) used here. These files are also
  // compared exactly with the suite's own renderings in BmpsuiteReferences.
  const std::set<std::string> off_by_one = {
      "bmp/bmpsuite/g/rgb16-565.bmp",     "bmp/bmpsuite/g/rgb16-565pal.bmp",
      "bmp/bmpsuite/g/rgb16.bmp",         "bmp/bmpsuite/g/rgb16bfdef.bmp",
      "bmp/bmpsuite/q/rgb16faketrns.bmp", "bmp/bmpsuite/q/rgb32-111110.bmp",
      "bmp/bmpsuite/q/rgba16-5551.bmp",   "bmp/bmpsuite/q/rgba32-1010102.bmp",
      "bmp/bmpsuite/q/rgba32-81284.bmp",  "bmp/bmptestsuite/valid/32bpp-101110-320x240.bmp"};
  // Files whose pixels are this reader's recovery choice, or that ImageMagick gets wrong (its
  // widening of 1- to 4-bit and 7-bit fields is not a rounding; it misplaces the palette of
  // the 64-byte OS/2 header). The suite's renderings check the latter exactly.
  const std::set<std::string> skipped = {
      "bmp/bmpsuite/q/rgb16-231.bmp", "bmp/bmpsuite/q/rgb16-3103.bmp",
      "bmp/bmpsuite/q/rgba16-1924.bmp", "bmp/bmpsuite/q/rgba16-4444.bmp",
      "bmp/bmpsuite/q/rgba32-61754.bmp", "bmp/bmpsuite/q/rgb32-7187.bmp",
      "bmp/bmpsuite/q/pal8os2v2.bmp",
      // RLE codes past the right edge: clipped here, wrapped by ImageMagick.
      "bmp/bmpsuite/b/badrle.bmp", "bmp/bmpsuite/b/badrle4.bmp", "bmp/bmpsuite/b/badrle4bis.bmp",
      "bmp/bmpsuite/b/badrle4ter.bmp", "bmp/bmpsuite/b/badrlebis.bmp",
      "bmp/bmpsuite/b/badrleter.bmp", "bmp/bmptestsuite/corrupt/rle4-no-end-of-line-marker.bmp",
      "bmp/bmptestsuite/corrupt/rle8-no-end-of-line-marker.bmp",
      // No palette at all: a grey ramp here, ImageMagick's own default there.
      "bmp/bmptestsuite/corrupt/1bpp-no-palette.bmp",
      "bmp/bmptestsuite/corrupt/4bpp-no-palette.bmp",
      "bmp/bmptestsuite/corrupt/8bpp-no-palette.bmp"};
  int compared = 0;
  for (const test::CorpusEntry& entry : test::CorpusEntries("bmp")) {
    const std::string& path = entry.path;
    if (entry.expect == "reject" || skipped.count(path)) continue;
    SCOPED_TRACE(path);
    const std::string full = corpus + "/" + path;
    Bitmap ours;
    try {
      ours = DecodeBmp(test::ReadBytes(full));
    } catch (const ImageError&) {
      continue;
    }
    const auto reference = test::ReferenceDecode(full);
    if (!reference) continue;
    const auto diff = test::Compare(ours, *reference);
    if (off_by_one.count(path)) {
      EXPECT_GE(diff.pixels, 0);
      EXPECT_LE(diff.max_channel, 1);
    } else {
      EXPECT_EQ(diff.pixels, 0) << "largest channel difference " << diff.max_channel;
    }
    ++compared;
  }
  EXPECT_GT(compared, 150);
}

// The renderings that come with bmpsuite (html/*.png, read with ImageMagick) for the opaque
// files: every header variant ImageMagick refuses, 2-bit pixels, mask widths from 1 to 12
// bits, and colour 0 in the pixels an RLE stream skips. The renderings widen 7-, 11- and
// 12-bit fields slightly differently from the rounding used here (by at most 1).
TEST(Bmp, MatchesBmpsuiteRenderings) {
  if (!test::kHaveImageMagick) GTEST_SKIP() << test::kNoImageMagick;
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  const struct {
    const char* bmp;
    const char* png;
    int tolerance = 0;
  } cases[] = {
      {"g/pal1.bmp", "pal1"},
      {"g/pal1wb.bmp", "pal1"},
      {"g/pal1bg.bmp", "pal1bg"},
      {"q/pal1p1.bmp", "pal1p1"},
      {"q/pal2.bmp", "pal2"},
      {"q/pal2color.bmp", "pal2color"},
      {"g/pal4.bmp", "pal4"},
      {"g/pal4gs.bmp", "pal4gs"},
      {"g/pal4rle.bmp", "pal4"},
      {"q/pal4rletrns.bmp", "pal4rletrns-0"},
      {"q/pal4rlecut.bmp", "pal4rlecut-0"},
      {"g/pal8.bmp", "pal8"},
      {"g/pal8-0.bmp", "pal8"},
      {"g/pal8gs.bmp", "pal8gs"},
      {"g/pal8rle.bmp", "pal8"},
      {"q/pal8rletrns.bmp", "pal8rletrns-0"},
      {"q/pal8rlecut.bmp", "pal8rlecut-0"},
      {"g/pal8w126.bmp", "pal8w126"},
      {"g/pal8w125.bmp", "pal8w125"},
      {"g/pal8w124.bmp", "pal8w124"},
      {"g/pal8topdown.bmp", "pal8"},
      {"q/pal8offs.bmp", "pal8"},
      {"q/pal8oversizepal.bmp", "pal8"},
      {"g/pal8os2.bmp", "pal8"},
      {"q/pal8os2-sz.bmp", "pal8"},
      {"q/pal8os2-hs.bmp", "pal8"},
      {"q/pal8os2sp.bmp", "pal8"},
      {"q/pal8os2v2.bmp", "pal8"},
      {"q/pal8os2v2-16.bmp", "pal8"},
      {"q/pal8os2v2-sz.bmp", "pal8"},
      {"q/pal8os2v2-40sz.bmp", "pal8"},
      {"g/pal8v4.bmp", "pal8"},
      {"g/pal8v5.bmp", "pal8"},
      {"g/rgb16.bmp", "rgb16"},
      {"g/rgb16bfdef.bmp", "rgb16"},
      {"g/rgb16-565.bmp", "rgb16-565"},
      {"g/rgb16-565pal.bmp", "rgb16-565"},
      {"q/rgb16-231.bmp", "rgb16-231"},
      {"q/rgb16-3103.bmp", "rgb16-3103"},
      {"b/rgb16-880.bmp", "rgb16-880"},
      {"g/rgb24.bmp", "rgb24"},
      {"g/rgb24pal.bmp", "rgb24"},
      {"q/rgb24largepal.bmp", "rgb24"},
      {"q/rgb24prof.bmp", "rgb24"},
      {"q/rgb24lprof.bmp", "rgb24"},
      {"g/rgb32.bmp", "rgb24"},
      {"g/rgb32bfdef.bmp", "rgb24"},
      {"g/rgb32bf.bmp", "rgb24"},
      {"q/rgb32h52.bmp", "rgb24"},
      {"q/rgb32-xbgr.bmp", "rgb24"},
      {"q/rgb32fakealpha.bmp", "rgb24"},
      {"q/rgb32-111110.bmp", "rgb24", 1},
      {"q/rgb32-7187.bmp", "rgb32-7187", 1},
  };
  const std::string suite = corpus + "/bmp/bmpsuite/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bmp);
    const auto reference = test::ReferenceDecode(suite + "html/" + c.png + ".png");
    ASSERT_TRUE(reference.has_value());
    Bitmap ours;
    ASSERT_NO_THROW(ours = DecodeBmp(test::ReadBytes(suite + c.bmp)));
    const auto diff = test::Compare(ours, *reference);
    EXPECT_GE(diff.pixels, 0) << "size differs";
    EXPECT_LE(diff.max_channel, c.tolerance);
  }
}

// BMP files that hold a PNG or JPEG stream show that stream's picture.
TEST(Bmp, DecodesEmbeddedPngAndJpeg) {
  if (!test::kHaveImageMagick) GTEST_SKIP() << test::kNoImageMagick;
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  const std::string suite = corpus + "/bmp/bmpsuite/";
  const auto png = DecodeBmp(test::ReadBytes(suite + "q/rgb24png.bmp"));
  EXPECT_EQ(png, *test::ReferenceDecode(suite + "html/rgb24.png"));
  const auto jpeg = DecodeBmp(test::ReadBytes(suite + "q/rgb24jpeg.bmp"));
  const auto diff = test::Compare(jpeg, *test::ReferenceDecode(suite + "html/rgb24.jpg"));
  EXPECT_GE(diff.pixels, 0);
  EXPECT_LE(diff.max_channel, 2);
}

// The picture a decode gives, or its error message.
struct Outcome {
  Bitmap image;
  std::string error;
};

Outcome FromBytes(const std::vector<std::uint8_t>& data) {
  Outcome out;
  out.error = test::ImageErrorOf([&] { out.image = DecodeBmp(data); });
  return out;
}

Outcome FromFile(const std::string& path, std::size_t buffer_bytes) {
  Outcome out;
  out.error = test::ImageErrorOf([&] {
    InputFile file(path);
    out.image = DecodeBmpFile(file, {}, buffer_bytes);
  });
  return out;
}

// Reading the file through the smallest buffer (rows wider than it come in pieces, and its
// refills fall inside rows and run-length codes) and through the usual one gives the picture
// or the error that decoding the bytes in memory gives.
void ExpectFileAgrees(const std::string& path, const std::vector<std::uint8_t>& data) {
  const Outcome memory = FromBytes(data);
  for (const std::size_t buffer : {std::size_t{1}, kBmpFileBufferBytes}) {
    SCOPED_TRACE("buffer of " + std::to_string(buffer) + " bytes");
    const Outcome file = FromFile(path, buffer);
    EXPECT_EQ(file.error, memory.error);
    EXPECT_TRUE(file.image == memory.image) << "the file decodes otherwise";
  }
}

// `n` bytes of a fixed pseudo-random sequence.
std::vector<std::uint8_t> Noise(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return out;
}

// A run-length stream of rows `width` pixels wide: per row an absolute run of `run` pixels of
// noise (`bytes_per_run` bytes, padded to even), an encoded run past the right edge, and an
// end of line; every fourth row instead moves by a delta past the right edge and two rows up.
// RLE24's encoded runs carry their colour in three bytes.
std::vector<std::uint8_t> RleStream(int rows, std::uint8_t run, std::size_t bytes_per_run,
                                    bool rle24) {
  std::vector<std::uint8_t> s;
  for (int y = 0; y < rows; ++y) {
    if (y % 4 == 3) {
      s.insert(s.end(), {40, 7});
      if (rle24) s.insert(s.end(), {8, 9});
      s.insert(s.end(), {0, 2, 250, 2});  // from x = 40 to x = 290, two rows up
      s.insert(s.end(), {30, 5});         // clipped at the right edge
      if (rle24) s.insert(s.end(), {6, 7});
    } else {
      s.insert(s.end(), {0, run});
      const auto data = Noise(bytes_per_run, static_cast<std::uint32_t>(y));
      s.insert(s.end(), data.begin(), data.end());
      if (bytes_per_run % 2 != 0) s.push_back(0);
      s.insert(s.end(), {90, 0x3C});
      if (rle24) s.insert(s.end(), {0x11, 0x22});
    }
    s.insert(s.end(), {0, 0});
  }
  s.insert(s.end(), {0, 1});
  return s;
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> v, std::size_t n) {
  v.resize(n);
  return v;
}

// Crafted files of every coding, sized so that rows are wider than the smallest buffer or
// refills fall inside rows and codes, decode from the file as from memory.
TEST(Bmp, FileReaderMatchesMemoryReader) {
  Pixels ramp(256);
  for (std::uint32_t i = 0; i < 256; ++i) ramp[i] = i * 0x010305u;
  const auto wide24 = EncodeBmp(test::NoiseBitmap(1000, 7, 5));
  const auto rle8 = MakeBmp({.width = 300,
                             .height = 40,
                             .bpp = 8,
                             .compression = 1,
                             .palette = ramp,
                             .pixels = RleStream(40, 255, 255, false)});
  const auto rle4 = MakeBmp({.width = 300,
                             .height = 40,
                             .bpp = 4,
                             .compression = 2,
                             .palette = Pixels(ramp.begin(), ramp.begin() + 16),
                             .pixels = RleStream(40, 253, 127, false)});
  const auto rle24 = MakeBmp({.header_size = 64,
                              .width = 300,
                              .height = 40,
                              .bpp = 24,
                              .compression = 4,
                              .pixels = RleStream(40, 200, 600, true)});
  // Where each stream starts, and the bytes of its four-row group: three rows of an absolute
  // run (RLE8 262 bytes, RLE4 134, RLE24 608), then the row with the delta.
  constexpr std::size_t kRle8Data = 14 + 40 + 256 * 4, kRle8Group = 3 * 262 + 10;
  constexpr std::size_t kRle4Data = 14 + 40 + 16 * 4, kRle4Group = 3 * 134 + 10;
  constexpr std::size_t kRle24Data = 14 + 64, kRle24Group = 3 * 608 + 14;
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    std::string error;  // what decoding the bytes in memory gives
  } cases[] = {
      {"24 bpp, rows wider than the buffer", wide24, ""},
      {"24 bpp, cut inside a row", Cut(wide24, wide24.size() - 4500),
       "the data ends before the image is complete"},
      {"24 bpp top-down, rows that do not divide the buffer",
       MakeBmp({.width = 67, .height = -90, .pixels = Noise(204 * 90, 1)}), ""},
      {"1 bpp, a row of 20003 pixels",
       MakeBmp({.width = 20003,
                .height = 3,
                .bpp = 1,
                .palette = {kRed, kBlue},
                .pixels = Noise(2504 * 3, 2)}),
       ""},
      {"4 bpp, odd width",
       MakeBmp({.width = 4099,
                .height = -3,
                .bpp = 4,
                .palette = Pixels(ramp.begin(), ramp.begin() + 16),
                .pixels = Noise(2052 * 3, 3)}),
       ""},
      {"8 bpp, many short rows",
       MakeBmp(
           {.width = 301, .height = 130, .bpp = 8, .palette = ramp, .pixels = Noise(304 * 130, 4)}),
       ""},
      {"16 bpp bit fields",
       MakeBmp({.width = 1100,
                .height = 3,
                .bpp = 16,
                .compression = 3,
                .masks = {0xF800, 0x7E0, 0x1F},
                .pixels = Noise(2200 * 3, 5)}),
       ""},
      {"32 bpp bit fields",
       MakeBmp({.header_size = 124,
                .width = 700,
                .height = 3,
                .bpp = 32,
                .compression = 3,
                .masks = {0x3FF00000, 0xFFC00, 0x3FF},
                .pixels = Noise(2800 * 3, 6)}),
       ""},
      {"RLE8: absolute runs, deltas and runs past the edge", rle8, ""},
      {"RLE8 cut inside an absolute run", Cut(rle8, kRle8Data + 4 * kRle8Group + 2 * 262 + 100),
       ""},
      {"RLE8 cut inside a delta", Cut(rle8, kRle8Data + 3 * kRle8Group + 3 * 262 + 2 + 3), ""},
      {"RLE4", rle4, ""},
      {"RLE4 cut inside an absolute run", Cut(rle4, kRle4Data + 5 * kRle4Group + 50), ""},
      {"RLE24", rle24, ""},
      {"RLE24 cut inside an absolute run", Cut(rle24, kRle24Data + 2 * kRle24Group + 246), ""},
      {"embedded PNG",
       MakeBmp({.width = 40,
                .height = 30,
                .bpp = 0,
                .compression = 5,
                .pixels = EncodePng(test::NoiseBitmap(40, 30, 7))}),
       ""},
  };
  test::TempDir dir;
  const std::string path = dir.File("crafted.bmp");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.file), c.error);
    test::WriteBytes(path, c.file);
    ExpectFileAgrees(path, c.file);
  }
  EXPECT_EQ(DecodeBmp(wide24), test::NoiseBitmap(1000, 7, 5));

#ifndef _WIN32
  // A file that shrinks after it was opened is refused, not shown with stale bytes.
  test::WriteBytes(path, wide24);
  InputFile file(path);
  std::filesystem::resize_file(path, wide24.size() / 2);
  EXPECT_EQ(test::ImageErrorOf([&] { DecodeBmpFile(file, {}, 1); }),
            "the data ends before the image is complete");
#endif
}

// Every corpus BMP decodes from the file as from memory.
TEST(Bmp, FileReaderMatchesMemoryReaderOnCorpus) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  for (const test::CorpusEntry& e : test::CorpusEntries("bmp")) {
    SCOPED_TRACE(e.path);
    const std::string path = corpus + "/" + e.path;
    const auto data = test::ReadBytes(path);
    if (data.empty()) continue;  // refused by the file layer before any decoder
    ExpectFileAgrees(path, data);
  }
}

}  // namespace
}  // namespace corvale
