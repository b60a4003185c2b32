#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/codec/codec_file.hpp"
#include "core/base/error.hpp"
#include "core/codec/file_io.hpp"
#ifndef _WIN32
#include "child_process.hpp"
#endif
#include "support.hpp"

namespace corvale {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A little-endian baseline TIFF of one uncompressed strip, written here so that each case
// controls exactly the tags it is about.
struct TiffFields {
  int width = 1, height = 1;
  int samples = 1;
  int bits = 8;
  int photometric = 1;     // 0 min-is-white, 1 min-is-black, 2 RGB
  std::vector<int> extra;  // ExtraSamples values (0 unspecified, 1 associated, 2 not)
  int orientation = 0;     // 0: no Orientation tag
  std::vector<std::uint16_t> samples_data;  // every sample in order, one per element
  int compression = 1;  // with another compression, `stored` is the strip as stored
  Bytes stored;
  std::uint32_t stored_bytes = 0;  // the StripByteCounts value, when not the data's size
  bool separate = false;           // planes stored apart: the data in `samples` equal strips
};

Bytes MakeTiff(const TiffFields& s) {
  Bytes pixels = s.stored;
  for (std::uint16_t v : s.samples_data) {
    pixels.push_back(static_cast<std::uint8_t>(v & 0xFF));
    if (s.bits == 16) pixels.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  struct Tag {
    std::uint16_t id, type;
    std::vector<std::uint32_t> values;
  };
  std::vector<Tag> tags = {
      {256, 4, {static_cast<std::uint32_t>(s.width)}},
      {257, 4, {static_cast<std::uint32_t>(s.height)}},
      {258, 3,
       std::vector<std::uint32_t>(static_cast<std::size_t>(s.samples),
                                  static_cast<std::uint32_t>(s.bits))},
      {259, 3, {static_cast<std::uint32_t>(s.compression)}},
      {262, 3, {static_cast<std::uint32_t>(s.photometric)}},
      {273, 4, std::vector<std::uint32_t>(s.separate ? std::size_t(s.samples) : 1)},  // below
      {277, 3, {static_cast<std::uint32_t>(s.samples)}},
      {278, 4, {static_cast<std::uint32_t>(s.height)}},
      {279, 4,
       std::vector<std::uint32_t>(
           s.separate ? std::size_t(s.samples) : 1,
           s.stored_bytes != 0
               ? s.stored_bytes
               : static_cast<std::uint32_t>(pixels.size() / (s.separate ? s.samples : 1)))},
      {284, 3, {s.separate ? 2u : 1u}},
  };
  if (s.orientation != 0) tags.push_back({274, 3, {static_cast<std::uint32_t>(s.orientation)}});
  if (!s.extra.empty()) {
    tags.push_back({338, 3, std::vector<std::uint32_t>(s.extra.begin(), s.extra.end())});
  }
  std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.id < b.id; });

  Bytes out{'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [](Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto put32 = [&](Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
  };
  const std::size_t ifd_size = 2 + 12 * tags.size() + 4;
  Bytes extra_area;
  const std::size_t extra_start = 8 + ifd_size;
  // Out-of-line values first, then the pixels.
  std::size_t outline = 0;
  for (const Tag& t : tags) {
    const std::size_t bytes = t.values.size() * (t.type == 3 ? 2 : 4);
    if (bytes > 4) outline += bytes;
  }
  const auto pixel_offset = static_cast<std::uint32_t>(extra_start + outline);
  put16(out, static_cast<std::uint32_t>(tags.size()));
  for (Tag& t : tags) {
    if (t.id == 273) {
      for (std::size_t i = 0; i < t.values.size(); ++i) {
        t.values[i] =
            pixel_offset + static_cast<std::uint32_t>(i * pixels.size() / t.values.size());
      }
    }
    put16(out, t.id);
    put16(out, t.type);
    put32(out, static_cast<std::uint32_t>(t.values.size()));
    Bytes value;
    for (std::uint32_t v : t.values) t.type == 3 ? put16(value, v) : put32(value, v);
    if (value.size() > 4) {
      put32(out, static_cast<std::uint32_t>(extra_start + extra_area.size()));
      extra_area.insert(extra_area.end(), value.begin(), value.end());
    } else {
      value.resize(4, 0);
      out.insert(out.end(), value.begin(), value.end());
    }
  }
  put32(out, 0);
  out.insert(out.end(), extra_area.begin(), extra_area.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

std::uint32_t To8(std::uint32_t v) { return (v * 255 + 32767) / 65535; }

std::uint32_t Grey(std::uint32_t v) { return v << 16 | v << 8 | v; }

// 16-bit samples are rounded to 8 bits, grey and RGB alike, with and without alpha.
TEST(TiffDecode, SixteenBitSamplesAreRounded) {
  const std::vector<std::uint16_t> values = {0,     1,     128,   129,   383,   384,   32767,
                                             32768, 32895, 32896, 65150, 65407, 65408, 65535};
  const int n = static_cast<int>(values.size());
  std::vector<std::uint32_t> grey_expected;
  for (std::uint16_t v : values) grey_expected.push_back(Grey(To8(v)));

  TiffFields grey;
  grey.width = n;
  grey.bits = 16;
  grey.samples_data = values;
  EXPECT_EQ(test::PixelsOf(DecodeTiff(MakeTiff(grey))), grey_expected);

  TiffFields rgba;
  rgba.width = n;
  rgba.bits = 16;
  rgba.samples = 4;
  rgba.photometric = 2;
  rgba.extra = {2};
  std::vector<std::uint32_t> rgb_expected;
  for (int i = 0; i < n; ++i) {
    const std::uint16_t r = values[static_cast<std::size_t>(i)];
    const std::uint16_t g = values[static_cast<std::size_t>(n - 1 - i)];
    const std::uint16_t b = values[static_cast<std::size_t>((i + 3) % n)];
    rgba.samples_data.insert(rgba.samples_data.end(), {r, g, b, static_cast<std::uint16_t>(i)});
    rgb_expected.push_back(To8(r) << 16 | To8(g) << 8 | To8(b));
  }
  EXPECT_EQ(test::PixelsOf(DecodeTiff(MakeTiff(rgba))), rgb_expected);

  TiffFields rgb = rgba;
  rgb.samples = 3;
  rgb.extra.clear();
  rgb.samples_data.clear();
  for (std::size_t i = 0; i < rgba.samples_data.size(); i += 4) {
    rgb.samples_data.insert(rgb.samples_data.end(),
                            rgba.samples_data.begin() + static_cast<std::ptrdiff_t>(i),
                            rgba.samples_data.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  EXPECT_EQ(test::PixelsOf(DecodeTiff(MakeTiff(rgb))), rgb_expected);

  TiffFields white = grey;
  white.photometric = 0;
  std::vector<std::uint32_t> white_expected;
  for (std::uint16_t v : values) white_expected.push_back(Grey(To8(65535u - v)));
  EXPECT_EQ(test::PixelsOf(DecodeTiff(MakeTiff(white))), white_expected);

  // Asked for, 16-bit RGB keeps its samples (alpha left out), and shows the same.
  for (const TiffFields* fields : {&rgb, &rgba}) {
    SamplePlanes planes;
    DecodeLimits limits;
    limits.planes = &planes;
    const Bitmap kept = DecodeTiff(MakeTiff(*fields), limits);
    EXPECT_EQ(test::PixelsOf(kept), rgb_expected);
    ASSERT_EQ(planes.planes.size(), 3u);
    EXPECT_EQ(planes.kind, PlaneKind::kRgb);
    for (int x = 0; x < n; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(planes.planes[c].At(x, 0),
                  fields->samples_data[static_cast<std::size_t>(x) * fields->samples + c]);
      }
    }
  }
  // Asked for, 16-bit grey keeps its samples as coded (white-is-zero too), and shows the same.
  for (const TiffFields* fields : {&grey, &white}) {
    SamplePlanes planes;
    DecodeLimits limits;
    limits.planes = &planes;
    const Bitmap kept = DecodeTiff(MakeTiff(*fields), limits);
    EXPECT_EQ(test::PixelsOf(kept), test::PixelsOf(DecodeTiff(MakeTiff(*fields))));
    ASSERT_EQ(planes.planes.size(), 1u);
    EXPECT_EQ(planes.kind, PlaneKind::kGrey);
    for (int x = 0; x < n; ++x) {
      EXPECT_EQ(planes.planes[0].At(x, 0), values[static_cast<std::size_t>(x)]) << x;
    }
  }
}

// Alpha is dropped without touching the colours, whatever kind of alpha the file declares;
// min-is-white grey is inverted; the Orientation tag is not applied.
TEST(TiffDecode, ColoursAsStored) {
  for (const int kind : {0, 1, 2}) {
    SCOPED_TRACE("extra sample kind " + std::to_string(kind));
    TiffFields rgba;
    rgba.width = 3;
    rgba.samples = 4;
    rgba.photometric = 2;
    rgba.extra = {kind};
    rgba.samples_data = {200, 100, 50, 0, 200, 100, 50, 128, 10, 20, 30, 255};
    EXPECT_EQ(test::PixelsOf(DecodeTiff(MakeTiff(rgba))),
              (std::vector<std::uint32_t>{0xC86432, 0xC86432, 0x0A141E}));

    TiffFields grey_alpha;
    grey_alpha.width = 2;
    grey_alpha.samples = 2;
    grey_alpha.extra = {kind};
    grey_alpha.samples_data = {90, 0, 180, 77};
    EXPECT_EQ(test::PixelsOf(DecodeTiff(MakeTiff(grey_alpha))),
              (std::vector<std::uint32_t>{Grey(90), Grey(180)}));
  }

  TiffFields white;
  white.width = 2;
  white.photometric = 0;
  white.samples_data = {0, 55};
  EXPECT_EQ(test::PixelsOf(DecodeTiff(MakeTiff(white))),
            (std::vector<std::uint32_t>{Grey(255), Grey(200)}));

  for (const int orientation : {1, 2, 3, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    TiffFields s;
    s.width = 2;
    s.height = 3;
    s.orientation = orientation;
    s.samples_data = {1, 2, 3, 4, 5, 6};
    const Bitmap b = DecodeTiff(MakeTiff(s));
    EXPECT_EQ(test::PixelsOf(b),
              (std::vector<std::uint32_t>{Grey(1), Grey(2), Grey(3), Grey(4), Grey(5), Grey(6)}));
  }
}

std::string ErrorOf(const Bytes& data, const DecodeLimits& limits = {}) {
  return test::ImageErrorOf([&] { DecodeTiff(data, limits); });
}

// Broken files are refused with a reason; sizes are checked against the limits.
TEST(TiffDecode, BadInput) {
  TiffFields s;
  s.width = 4;
  s.height = 4;
  s.samples_data = std::vector<std::uint16_t>(16, 9);
  const Bytes good = MakeTiff(s);
  ASSERT_EQ(ErrorOf(good), "");
  EXPECT_NE(ErrorOf(good, DecodeLimits{15}), "");
  EXPECT_EQ(ErrorOf(Bytes(good.begin(), good.begin() + 4)),
            "not a TIFF file (the header is incomplete)");
  Bytes bad_magic = good;
  bad_magic[2] = 41;
  EXPECT_NE(ErrorOf(bad_magic), "");
  TiffFields twelve = s;
  twelve.bits = 12;
  EXPECT_EQ(ErrorOf(MakeTiff(twelve)).rfind("this kind of TIFF is not supported (", 0), 0u)
      << ErrorOf(MakeTiff(twelve));
}

// What a decode in a child process did: its error ("" when it decoded, "out of memory" when
// an allocation failed) and the most memory it added to the process, in MiB.
struct BoundedRun {
  std::string error;
  std::uint64_t peak_mib = 0;
};

// ErrorOf, with "out of memory" when an allocation failed.
std::string DecodeErrorOf(const Bytes& data) {
  try {
    return ErrorOf(data);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
}

// The memory bound is measured in a child process with POSIX calls.
#ifndef _WIN32
// Seconds a decode in a child process may take before it is taken for hung and killed: far
// more than any decode here needs.
constexpr unsigned kHangSeconds = 120;

// Decodes in a child process whose address space may grow by at most `bound_mib` (where the
// address space can be limited: AddressSanitizer reserves terabytes of it), and measures how
// far its resident memory grew. A child that hangs is killed.
BoundedRun DecodeInBoundedChild(const Bytes& data, std::uint64_t bound_mib) {
  const test::ChildResult child = test::RunInChild(
      [&] {
        const std::uint64_t before = test::StatusKib("VmRSS");
        const std::string error = DecodeErrorOf(data);
        const std::uint64_t peak = test::StatusKib("VmHWM");
        return std::to_string((peak - std::min(before, peak)) / 1024) + "\n" + error;
      },
      {.address_space_mib = bound_mib, .hang_seconds = kHangSeconds});
  const std::size_t newline = child.report.find('\n');
  if (!child.exited || newline == std::string::npos) {
    return {"the child died (" + child.Failure() + ")", 0};
  }
  return {child.report.substr(newline + 1), std::strtoull(child.report.c_str(), nullptr, 10)};
}
#else
// Without fork (Windows) the decode runs here, unbounded and unmeasured.
BoundedRun DecodeInBoundedChild(const Bytes& data, std::uint64_t) {
  return {DecodeErrorOf(data), 0};
}
#endif  // _WIN32

// The corpus's hostile files (memory exhaustion and crash reproducers) take no more than a
// working buffer's worth of memory, and neither crash nor hang.
TEST(TiffDecode, HostileCorpusFilesFailWithinBounds) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus + "/tiff/pillow")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("oom-", 0) != 0 && name.rfind("crash-", 0) != 0) continue;
    SCOPED_TRACE(name);
    const BoundedRun run = DecodeInBoundedChild(test::ReadBytes(entry.path().string()), 128);
    EXPECT_EQ(run.error.find("the child died"), std::string::npos) << run.error;
    EXPECT_LE(run.peak_mib, 128u);
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

// A file whose strip cannot hold the pixels it declares is refused before anything is
// allocated for them (in a child process allowed far less memory than they need): here 16000 x 16000 16-bit RGBA (2 GB) in one strip of 20 stored
// bytes, under each compression whose expansion has a bound, also when the strip claims more
// bytes than the file holds.
TEST(TiffDecode, DeclaredSizeBeyondTheDataIsRefusedAtOnce) {
  for (const int compression : {1, 5, 8, 32773, 32946, 34925, 50000}) {
    for (const std::uint32_t claimed : {0u, 1u << 30}) {
      SCOPED_TRACE("compression " + std::to_string(compression) + ", " + std::to_string(claimed) +
                   " bytes claimed");
      TiffFields s;
      s.width = 16000;
      s.height = 16000;
      s.samples = 4;
      s.bits = 16;
      s.photometric = 2;
      s.extra = {2};
      s.compression = compression;
      s.stored = Bytes(20, 0x55);
      s.stored_bytes = claimed;
      const BoundedRun run = DecodeInBoundedChild(MakeTiff(s), 16);
      EXPECT_EQ(run.error, "the file is too small to hold a 16000x16000 image");
      EXPECT_LE(run.peak_mib, 16u);
    }
  }
}

// A strip larger than the working limit (one strip of 4096 x 2100 16-bit RGBA, 69 MB once
// decoded, 1 MB in PackBits) is read row by row into the bitmap, with the same pixels.
TEST(TiffDecode, LargeStripsAreReadRowByRow) {
  constexpr int kWidth = 4096, kHeight = 2100;
  TiffFields s;
  s.width = kWidth;
  s.height = kHeight;
  s.samples = 4;
  s.bits = 16;
  s.photometric = 2;
  s.extra = {2};
  s.compression = 32773;
  // Each row in runs of 128 equal bytes (16 pixels); a sample of bytes v, v is v * 257,
  // which is v in 8 bits.
  for (int y = 0; y < kHeight; ++y) {
    for (int run = 0; run < kWidth * 8 / 128; ++run) {
      s.stored.push_back(0x81);  // the next byte 128 times
      s.stored.push_back(static_cast<std::uint8_t>(y + run));
    }
  }
  const Bitmap expected = test::MakeBitmap(kWidth, kHeight, [](int x, int y) {
    return Grey(static_cast<std::uint32_t>((y + x / 16) & 255));
  });
  EXPECT_TRUE(DecodeTiff(MakeTiff(s)) == expected);

  // The same picture in four planes stored apart, one strip each (17 MB each once decoded),
  // in runs of 32 bytes (16 pixels).
  s.separate = true;
  s.stored.clear();
  for (int plane = 0; plane < 4; ++plane) {
    for (int y = 0; y < kHeight; ++y) {
      for (int run = 0; run < kWidth / 16; ++run) {
        s.stored.push_back(0xE1);  // the next byte 32 times
        s.stored.push_back(static_cast<std::uint8_t>(y + run));
      }
    }
  }
  EXPECT_TRUE(DecodeTiff(MakeTiff(s)) == expected);
}

// Hostile and large files stay within a memory bound: the bitmap and a bounded working
// buffer, whatever size the file declares.
TEST(TiffDecode, MemoryStaysWithinTheBitmapAndAWorkingBuffer) {
  TiffFields bomb;
  bomb.width = 16000;
  bomb.height = 16000;
  bomb.samples = 4;
  bomb.bits = 16;
  bomb.photometric = 2;
  bomb.extra = {2};
  bomb.compression = 8;
  bomb.stored = {0x78, 0x9C, 0x63, 0x60, 0x18, 0x05, 0xA3, 0x60, 0x14, 0x0C,
                 0x77, 0x00, 0x00, 0x21, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
  TiffFields large = bomb;  // as in LargeStripsAreReadRowByRow, 25 MB as a bitmap
  large.width = 4096;
  large.height = 2100;
  large.compression = 32773;
  large.stored.clear();
  for (int i = 0; i < large.height * large.width * 8 / 128; ++i) {
    large.stored.push_back(0x81);
    large.stored.push_back(static_cast<std::uint8_t>(i));
  }
  const struct {
    const char* name;
    Bytes data;
    const char* error;
    std::uint64_t bound_mib;
  } cases[] = {
      {"16000x16000 16-bit RGBA in 20 bytes of Deflate", MakeTiff(bomb),
       "the file is too small to hold a 16000x16000 image", 16},
      {"4096x2100 16-bit RGBA in one 69 MB strip", MakeTiff(large), "", 25 + 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundedRun run = DecodeInBoundedChild(c.data, c.bound_mib);
    EXPECT_EQ(run.error, c.error);
    EXPECT_LE(run.peak_mib, c.bound_mib);
  }
}

// An uncompressed 8-bit grey TIFF of many strips with the directory first (18.9 MB), whose
// strips are as large as the file's read buffer, so that libtiff's reads of them go straight
// to their destination.
Bytes MakeLargeStripedGrey() {
  constexpr std::uint32_t kWidth = 4096, kHeight = 4608, kRowsPerStrip = 16;
  constexpr std::uint32_t kStrips = kHeight / kRowsPerStrip, kStripBytes = kWidth * kRowsPerStrip;
  Bytes out;
  auto put16 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  constexpr std::uint32_t kTags = 9, kOffsets = 8 + 2 + 12 * kTags + 4;
  constexpr std::uint32_t kCounts = kOffsets + 4 * kStrips, kPixels = kCounts + 4 * kStrips;
  out = {'I', 'I', 42, 0};
  put32(8);
  put16(kTags);
  const std::uint32_t tags[kTags][4] = {
      {256, 4, 1, kWidth},
      {257, 4, 1, kHeight},
      {258, 3, 1, 8},
      {259, 3, 1, 1},
      {262, 3, 1, 1},
      {273, 4, kStrips, kOffsets},
      {277, 3, 1, 1},
      {278, 4, 1, kRowsPerStrip},
      {279, 4, kStrips, kCounts},
  };
  for (const auto& t : tags) {
    put16(t[0]);
    put16(t[1]);
    put32(t[2]);
    put32(t[3]);
  }
  put32(0);
  for (std::uint32_t i = 0; i < kStrips; ++i) put32(kPixels + i * kStripBytes);
  for (std::uint32_t i = 0; i < kStrips; ++i) put32(kStripBytes);
  for (std::uint32_t i = 0; i < kStrips * kStripBytes; ++i) {
    out.push_back(static_cast<std::uint8_t>((i * 2654435761u) >> 24));
  }
  return out;
}

// A file cut short after it was opened (as by another program truncating it meanwhile) is
// read short: wherever the cut falls, the decode fails with that reason, or gives the whole
// picture when the lost bytes were not needed, never a crash or a picture of lost bytes.
TEST(TiffDecode, FileCutShortWhileOpenFailsOrDecodesWhole) {
  TiffFields fields;  // the directory first, then one uncompressed strip of 48,000 bytes
  fields.width = 200;
  fields.height = 80;
  fields.samples = 3;
  fields.photometric = 2;
  for (int i = 0; i < fields.width * fields.height * 3; ++i) {
    fields.samples_data.push_back(static_cast<std::uint16_t>((i * 7) & 0xFF));
  }
  const Bytes strip_first = MakeTiff(fields);
  // Written by libtiff: strips first, the directory at the end.
  const Bytes directory_last = EncodeTiff(test::NoiseBitmap(300, 250, 5));
  const Bytes large = MakeLargeStripedGrey();
  const struct {
    const char* name;
    const Bytes& data;
    std::size_t size;
    bool whole;  // the cut loses nothing the decoder reads
  } cases[] = {
      {"in the header", strip_first, 6, false},
      {"in the directory", strip_first, 40, false},
      {"in the strip, at a page boundary", strip_first, 16384, false},
      {"in the strip, within a page", strip_first, 30001, false},
      {"by one byte", strip_first, strip_first.size() - 1, false},
      {"not at all", strip_first, strip_first.size(), true},
      {"before the directory", directory_last, directory_last.size() / 2, false},
      {"large, in its strips", large, large.size() * 2 / 3, false},
      {"large, by one byte", large, large.size() - 1, false},
      {"large, not at all", large, large.size(), true},
  };
  test::TempDir dir;
  const std::string path = dir.File("cut.tif");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(path, c.data);
    InputFile file(path);
    std::filesystem::resize_file(path, c.size);
    Bitmap from_file;
    const std::string error = test::ImageErrorOf([&] { from_file = DecodeTiffFile(file, {}); });
    if (c.whole) {
      EXPECT_EQ(error, "");
      EXPECT_TRUE(from_file == DecodeTiff(c.data));
    } else {
      EXPECT_EQ(error, "the file was cut short while it was read");
    }
  }
}

#ifdef __linux__
// Opening a TIFF holds the bitmap and a bounded part of the file, never the whole file: a
// 27 MB picture in a 27 MB file opens within half its size besides the bitmap.
TEST(TiffDecode, OpeningAFileDoesNotHoldItWhole) {
  const Bitmap picture = test::NoiseBitmap(3000, 3000, 3);
  test::TempDir dir;
  const std::string path = dir.File("noise.tif");
  test::WriteBytes(path, EncodeTiff(picture));
  const std::uint64_t bitmap_mib = picture.Bytes().size() >> 20;
  ASSERT_GT(std::filesystem::file_size(path) >> 20, bitmap_mib - 2);
  const test::ChildResult child = test::RunInChild([&] {
    const std::uint64_t before = test::StatusKib("VmRSS");
    const bool same = DecodeFile(path, FormatCode::kTiff) == picture;
    const std::uint64_t peak = test::StatusKib("VmHWM");
    return std::to_string((peak - std::min(before, peak)) / 1024) + " " +
           (same ? "same" : "different");
  });
  ASSERT_TRUE(child.exited) << "the child died: " << child.Failure();
  const std::string& report = child.report;
  EXPECT_NE(report.find(" same"), std::string::npos) << report;
  // Holding the file whole would take twice the bitmap. Not measured under AddressSanitizer,
  // whose shadow memory and quarantine of freed blocks add their own.
#ifndef CORVALE_ASAN
  EXPECT_LE(std::strtoull(report.c_str(), nullptr, 10), bitmap_mib + bitmap_mib / 2) << report;
#endif
}
#endif  // __linux__

// Files of the seq/ set that share the trailing hash hold the same pixels in different
// layouts (strips, tiles, compressions, byte orders, BigTIFF, planes, predictors).
TEST(TiffDecode, SameHashSamePixels) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& entry : std::filesystem::directory_iterator(corpus + "/tiff/image-tiff/seq")) {
    const std::string stem = entry.path().stem().string();
    const auto dash = stem.rfind('-');
    if (dash == std::string::npos) continue;
    groups[stem.substr(dash + 1)].push_back(entry.path().string());
  }
  int compared = 0;
  for (const auto& [hash, paths] : groups) {
    std::optional<Bitmap> first;
    std::string first_path;
    for (const std::string& path : paths) {
      Bitmap b;
      try {
        b = DecodeTiff(test::ReadBytes(path));
      } catch (const ImageError&) {
        continue;  // sample formats the decoder does not take
      }
      if (!first) {
        first = b;
        first_path = path;
        continue;
      }
      EXPECT_EQ(b, *first) << path << " differs from " << first_path;
      ++compared;
    }
  }
  EXPECT_GT(compared, 10);
}

// Facts of a file's first page as ImageMagick reports them.
struct PageFacts {
  std::string photometric;  // "RGB", "palette", "separated", "CIELAB", "min-is-white", ...
  int depth = 0;            // bits a sample
  bool alpha = false;
};

std::optional<PageFacts> Facts(const std::string& path) {
  const auto out = test::RunCapture("identify -format '%[tiff:photometric]|%z|%A' " +
                                    test::ShellQuote(path + "[0]") + " 2>/dev/null");
  if (!out) return std::nullopt;
  const std::string text(out->begin(), out->end());
  const auto a = text.find('|');
  const auto b = text.find('|', a + 1);
  if (a == std::string::npos || b == std::string::npos) return std::nullopt;
  return PageFacts{text.substr(0, a), std::atoi(text.substr(a + 1, b - a - 1).c_str()),
                   text.substr(b + 1, 4) == "True"};
}

// Every corpus TIFF without alpha that ImageMagick also reads decodes to the same pixels,
// within these differences of ImageMagick 6's own:
// - it truncates 16-bit samples and colour map entries to 8 bits, where this decoder rounds
//   (checked exactly in SixteenBitSamplesAreRounded), and its CMYK conversion differs from
//   libtiff's by rounding: at most 1 apart;
// - its CIE Lab conversion is its own: not compared;
// - it does not invert 2- and 4-bit min-is-white data: those are compared with their plain
//   siblings in OtherLayoutsSamePixels instead;
// - it decodes old-style JPEG (compression 6) to wrong colours (a green cast over the whole
//   picture, checked by eye): not compared.
TEST(TiffDecode, MatchesReferenceDecoderOnCorpus) {
  if (!test::kHaveImageMagick) GTEST_SKIP() << test::kNoImageMagick;
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus + "/tiff")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".tif" && ext != ".tiff") continue;
    const std::string path = entry.path().string();
    if (path.find("old-style-jpeg") != std::string::npos) continue;
    SCOPED_TRACE(path);
    const Bytes data = test::ReadBytes(path);
    if (SniffFormat(data) != FormatCode::kTiff) continue;
    Bitmap mine;
    try {
      mine = DecodeTiff(data);
    } catch (const ImageError&) {
      continue;
    }
    const auto facts = Facts(path);
    if (!facts || facts->alpha || facts->photometric == "CIELAB") continue;
    if (facts->photometric == "min-is-white" && facts->depth < 8) continue;
    const auto reference = test::ReferenceDecode(path);
    if (!reference) continue;
    const bool near =
        facts->depth == 16 || facts->photometric == "palette" || facts->photometric == "separated";
    const test::Difference diff = test::Compare(mine, *reference);
    if (near) {
      EXPECT_GE(diff.pixels, 0);
      EXPECT_LE(diff.max_channel, 1);
    } else {
      EXPECT_EQ(diff.pixels, 0) << "largest channel difference " << diff.max_channel;
    }
    ++compared;
  }
  EXPECT_GT(compared, 50);
}

// Files that hold the same picture in another form decode to the same pixels: inverted
// (min-is-white) and bit-reversed grey against plain grey.
TEST(TiffDecode, OtherLayoutsSamePixels) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  const std::string grey = corpus + "/tiff/pillow/tiff_gray_2_4_bpp/";
  const std::pair<const char*, const char*> pairs[] = {
      {"hopper2I.tif", "hopper2.tif"},  {"hopper2IR.tif", "hopper2.tif"},
      {"hopper2R.tif", "hopper2.tif"},  {"hopper4I.tif", "hopper4.tif"},
      {"hopper4IR.tif", "hopper4.tif"}, {"hopper4R.tif", "hopper4.tif"},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(std::string(a) + " against " + b);
    EXPECT_EQ(DecodeTiff(test::ReadBytes(grey + a)), DecodeTiff(test::ReadBytes(grey + b)));
  }
}

// The writer's files come back exactly, through this decoder and ImageMagick.
TEST(TiffEncode, RoundTrip) {
  test::TempDir dir;
  for (const auto& [w, h] : {std::pair{1, 1}, {2, 1}, {3, 2}, {5, 3}, {1, 7}, {257, 190}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Bitmap picture = test::NoiseBitmap(w, h, static_cast<std::uint32_t>(w * 31 + h));
    const Bytes file = EncodeTiff(picture);
    EXPECT_EQ(DecodeTiff(file), picture);
    const std::string path = dir.File("out.tif");
    test::WriteBytes(path, file);
    if (test::kHaveImageMagick) {
      const auto reference = test::ReferenceDecode(path);
      ASSERT_TRUE(reference.has_value());
      EXPECT_EQ(*reference, picture);
    }
  }
  // A flat picture compresses far below its raw size.
  const Bitmap flat = test::MakeBitmap(300, 300, [](int, int) { return 0x336699u; });
  EXPECT_LT(EncodeTiff(flat).size(), 300u * 300u * 3u / 20u);
}

}  // namespace
}  // namespace corvale
