/*
 * Builds small PNG files byte by byte and checks that the decoder shows their stored colours,
 * keeps 16-bit samples on request and refuses broken input with an exact message. MakePng
 * assembles chunks through AddChunk and ZlibStored, so a test controls the header, rows and extra
 * chunks; FindChunk then locates the bytes to damage or cut. Where ImageMagick and a corpus are
 * present, decoded files are also compared with its output, 16-bit ones through Reference16. The
 * last tests compare decoding from a file with decoding from memory, and send encoded pictures
 * back through the decoder.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"
#include "support.hpp"

namespace corvale {
namespace {

using Bytes = std::vector<std::uint8_t>;

// CRC-32 as PNG uses it, over the bytes from `from` to the end, so a caller can append a chunk's
// type and payload first and checksum them in place.
std::uint32_t Crc32(const Bytes& data, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < data.size(); ++i) {
    crc ^= data[i];
    // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, the order of PNG's integers and of the zlib checksum: 13 becomes 0,
// 0, 0, 13.
void Put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// `type` must point to at least four characters; a terminating zero is not copied.
void AddChunk(Bytes& png, const char* type, const Bytes& payload) {
  Put32(png, static_cast<std::uint32_t>(payload.size()));
  // Taken after the length field is written, because the CRC covers the type and the payload but
  // not the length.
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), payload.begin(), payload.end());
  Put32(png, Crc32(png, start));
}

// A zlib stream of stored (uncompressed) blocks.
Bytes ZlibStored(const Bytes& raw) {
  // The two bytes, read as one big-endian number, must be a multiple of 31: 0x7801 is 30721, or 31
  // * 991.
  Bytes out = {0x78, 0x01};
  std::size_t pos = 0;
  // The body runs before the test so that empty input still gets one final block; a stream without
  // one would be incomplete.
  do {
    // A stored block's length field has 16 bits. A 256x256 picture of 16-bit RGB has 256 * 1537 =
    // 393,472 bytes with its filter bytes, so it takes seven blocks, the last of 262 bytes.
    const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
    // The low bit marks the last block and the two bits above it, left zero, mean "stored". The
    // remaining bits are padding, so the length starts on a byte boundary.
    out.push_back(pos + n == raw.size() ? 1 : 0);
    // The length goes low byte first, followed by its ones' complement: 7 gives 07 00 F8 FF.
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(~n));
    out.push_back(static_cast<std::uint8_t>(~n >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
               raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 over the raw bytes, not over the blocks. For 0, 1, 2 the pair (a, b) goes from (1, 0)
  // to (1, 1), (2, 3) and (4, 7), which is stored as 00 07 00 04.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Put32(out, (b << 16) | a);
  return out;
}

// The type is a borrowed pointer, so it must outlive the chunk; the tests pass string literals.
struct Chunk {
  const char* type;
  Bytes payload;
};

// A non-interlaced PNG whose rows (without filter bytes) are given; `before_idat` chunks go
// between IHDR and IDAT.
Bytes MakePng(std::uint32_t width, std::uint32_t height, int depth, int colour_type,
              const std::vector<Bytes>& rows, const std::vector<Chunk>& before_idat = {}) {
  // Nothing here checks that the rows fit the declared size or depth. The refusal tests depend on
  // that to declare a 16000x16000 image over two short rows.
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  Put32(ihdr, width);
  Put32(ihdr, height);
  // The three zeros are the compression method, the filter method and "not interlaced".
  ihdr.insert(ihdr.end(),
              {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour_type), 0, 0, 0});
  AddChunk(png, "IHDR", ihdr);
  for (const Chunk& c : before_idat) AddChunk(png, c.type, c.payload);
  Bytes raw;
  for (const Bytes& row : rows) {
    // Filter type 0 means the row is stored as it is, so the bytes given are the bytes decoded.
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  AddChunk(png, "IDAT", ZlibStored(raw));
  AddChunk(png, "IEND", {});
  return png;
}

// Offset of the first chunk of the given type (its length field).
std::size_t FindChunk(const Bytes& png, const char* type) {
  // Chunks start after the 8-byte signature.
  std::size_t pos = 8;
  while (pos + 8 <= png.size()) {
    // Each byte is widened before it is shifted, as a shift by 24 in int could reach the sign bit.
    const std::size_t length = (std::size_t{png[pos]} << 24) | (std::size_t{png[pos + 1]} << 16) |
                               (std::size_t{png[pos + 2]} << 8) | png[pos + 3];
    if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(pos + 4))) return pos;
    // Besides its payload a chunk has 12 bytes: length, type and CRC, four each.
    pos += 12 + length;
  }
  // The file's size means "not found". The tests use the result as an index or iterator offset
  // without checking it, so they must ask for a chunk that is there.
  return png.size();
}

// The file without the chunks that ask a viewer for colour handling (gamma, chromaticities,
// sRGB intent, ICC profile): ImageMagick honours some of them, and this viewer shows the stored
// values, which are what ImageMagick shows for the file without them.
Bytes WithoutColourChunks(const Bytes& png) {
  static const std::set<std::string> dropped = {"gAMA", "cHRM", "sRGB", "iCCP"};
  // The input must hold at least the signature; the corpus test passes only files that have
  // already decoded.
  Bytes out(png.begin(), png.begin() + 8);
  std::size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const std::size_t length = (std::size_t{png[pos]} << 24) | (std::size_t{png[pos + 1]} << 16) |
                               (std::size_t{png[pos + 2]} << 8) | png[pos + 3];
    // Clamped, so a last chunk that claims more than the file holds is copied as far as it goes
    // and ends the loop.
    const std::size_t end = std::min(png.size(), pos + 12 + length);
    if (!dropped.count(std::string(png.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                   png.begin() + static_cast<std::ptrdiff_t>(pos + 8)))) {
      out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(pos),
                 png.begin() + static_cast<std::ptrdiff_t>(end));
    }
    pos = end;
  }
  return out;
}

// ImageMagick's decoding at 16 bits a sample, reduced to 8 by this viewer's rule. ImageMagick's
// own reduction to 8 bits differs from the rule by one on about half of all values, so 16-bit
// files are compared this way.
std::optional<Bitmap> Reference16(const std::string& path) {
  const auto out = test::RunCapture("convert " + test::ShellQuote(path + "[0]") +
                                    " -alpha off -depth 16 ppm:- 2>/dev/null");
  if (!out) return std::nullopt;
  const Bytes& d = *out;
  // Skips the two characters of the PPM magic; width, height and maximum value follow as decimal
  // text.
  std::size_t pos = 2;
  long fields[3] = {};
  for (long& field : fields) {
    while (pos < d.size() && std::isspace(d[pos])) ++pos;
    while (pos < d.size() && std::isdigit(d[pos])) field = field * 10 + (d[pos++] - '0');
  }
  // Exactly one whitespace byte separates the header from the samples. Skipping more could swallow
  // a first sample that happens to look like a space.
  ++pos;
  // Each pixel takes three samples of two bytes, so the loops below stay within the data once this
  // holds.
  if (fields[2] != 65535 || d.size() < pos + 6 * std::size_t(fields[0]) * fields[1]) {
    return std::nullopt;
  }
  Bitmap b(static_cast<int>(fields[0]), static_cast<int>(fields[1]));
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      // PPM stores red first and the bitmap blue first, so the channel index runs downwards while
      // `pos` runs forwards.
      for (int c = 2; c >= 0; --c, pos += 2) {
        const unsigned v = (unsigned{d[pos]} << 8) | d[pos + 1];
        // Adding half the divisor rounds to nearest: 128 gives 65407 / 65535 = 0, and 129 gives
        // 65662 / 65535 = 1.
        b.Row(y)[3 * x + c] = static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
      }
    }
  }
  return b;
}

// Every PNG of the corpus that both decoders read, alpha and transparency included (both show
// the stored colours), must come out pixel-identical. ImageMagick runs on several files at once.
TEST(PngDecode, MatchesReferenceOnCorpus) {
  if (!test::kHaveImageMagick) GTEST_SKIP() << test::kNoImageMagick;
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  test::TempDir temp;
  struct Job {
    std::string path;
    Bitmap ours;
    std::future<std::optional<Bitmap>> reference;
  };
  // Declared after `temp` so that it is destroyed first: the destructor of a std::async future
  // waits for its task, which still reads a file under `temp`.
  std::deque<Job> jobs;
  int compared = 0;
  // Takes the oldest job and waits for its reference; `jobs` must not be empty. `job` refers into
  // the deque, so it is popped last. A file without a reference is neither compared nor counted.
  auto finish_one = [&] {
    Job& job = jobs.front();
    SCOPED_TRACE(job.path);
    const auto reference = job.reference.get();
    if (reference) {
      const test::Difference diff = test::Compare(job.ours, *reference);
      EXPECT_EQ(diff.pixels, 0) << "largest channel difference " << diff.max_channel;
      ++compared;
    }
    jobs.pop_front();
  };
  int index = 0;
  for (const test::CorpusEntry& entry : test::CorpusEntries("png")) {
    const std::string& path = entry.path;
    SCOPED_TRACE(path);
    const Bytes data = test::ReadBytes(corpus + "/" + path);
    Bitmap ours;
    try {
      ours = DecodePng(data);
    } catch (const ImageError& e) {
      // A refusal is a failure only for files the corpus lists as decodable.
      EXPECT_NE(entry.expect, "decode") << e.what();
      continue;
    }
    // Numbered names keep the copies apart, since several are in use at once.
    const std::string copy = temp.File(std::to_string(index++) + ".png");
    test::WriteBytes(copy, WithoutColourChunks(data));
    // Byte 24 is the bit depth: 8 bytes of signature, 8 of chunk length and type, then 4 each of
    // width and height.
    const bool sixteen_bit = data[24] == 16;
    // The lambda captures by value because `copy` ends with this iteration while the task may
    // still run.
    jobs.push_back({path, std::move(ours), std::async(std::launch::async, [copy, sixteen_bit] {
                      return sixteen_bit ? Reference16(copy) : test::ReferenceDecode(copy);
                    })});
    if (jobs.size() >= 4) finish_one();
  }
  while (!jobs.empty()) finish_one();
  // Without this the test would pass even if no file had been compared.
  EXPECT_GT(compared, 350);
}

// libpng's reduction of 16-bit samples must give (v * 255 + 32767) / 65535 for every v, in
// grey and in colour.
TEST(PngDecode, SixteenBitSamplesRoundToNearest) {
  std::vector<Bytes> grey, rgb;
  for (unsigned y = 0; y < 256; ++y) {
    Bytes g, c;
    for (unsigned x = 0; x < 256; ++x) {
      const unsigned v = y * 256 + x;
      for (unsigned s : {v}) g.insert(g.end(), {std::uint8_t(s >> 8), std::uint8_t(s)});
      // Each of the three mappings is one-to-one, so over the 65,536 pixels every channel also
      // takes every 16-bit value once.
      for (unsigned s : {v, 65535 - v, v ^ 0x5A5Au}) {
        c.insert(c.end(), {std::uint8_t(s >> 8), std::uint8_t(s)});
      }
    }
    grey.push_back(g);
    rgb.push_back(c);
  }
  const Bitmap g = DecodePng(MakePng(256, 256, 16, 0, grey));
  const Bitmap c = DecodePng(MakePng(256, 256, 16, 2, rgb));
  auto round = [](unsigned v) { return (v * 255 + 32767) / 65535; };
  int wrong = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const unsigned v = static_cast<unsigned>(y * 256 + x);
      // The multiplication repeats the grey value in all three bytes: 0x4D becomes 0x4D4D4D.
      if (test::Rgb(g, x, y) != round(v) * 0x010101u) ++wrong;
      if (test::Rgb(c, x, y) != (round(v) << 16 | round(65535 - v) << 8 | round(v ^ 0x5A5Au))) {
        ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Asked for, a 16-bit picture keeps its samples as planes (y for grey; r, g, b for colour) and
// shows the same 24-bit picture; an 8-bit one keeps none. Interlaced files of the corpus too.
TEST(PngDecode, SixteenBitPicturesKeepTheirSamples) {
  std::vector<Bytes> grey, rgb;
  for (unsigned y = 0; y < 16; ++y) {
    Bytes g, c;
    for (unsigned x = 0; x < 16; ++x) {
      // A multiple of 257 has two equal bytes; the XOR makes them differ, so swapped or dropped
      // low bytes show up.
      const unsigned v = (y * 16 + x) * 257 ^ 0x00A5u;  // the low bytes matter
      g.insert(g.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
      for (unsigned s : {v, 65535 - v, v ^ 0x5A5Au}) {
        c.insert(c.end(), {std::uint8_t(s >> 8), std::uint8_t(s)});
      }
    }
    grey.push_back(g);
    rgb.push_back(c);
  }
  struct Case {
    const char* name;
    Bytes png;
    PlaneKind kind;
  };
  const Case cases[] = {{"grey", MakePng(16, 16, 16, 0, grey), PlaneKind::kGrey},
                        {"colour", MakePng(16, 16, 16, 2, rgb), PlaneKind::kRgb}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SamplePlanes planes;
    DecodeLimits limits;
    limits.planes = &planes;
    const Bitmap with = DecodePng(c.png, limits);
    EXPECT_EQ(test::Compare(with, DecodePng(c.png)).pixels, 0);
    // Asserted, because the lines below index the planes.
    ASSERT_EQ(planes.planes.size(), c.kind == PlaneKind::kGrey ? 1u : 3u);
    EXPECT_EQ(planes.kind, c.kind);
    EXPECT_EQ(planes.bit_depth, 16);
    // The sample at x 5, y 3: 53 * 257 is 0x3535, and the XOR makes it 0x3590.
    const unsigned v = (3 * 16 + 5) * 257 ^ 0x00A5u;
    EXPECT_EQ(planes.planes[0].At(5, 3), v);
    if (c.kind == PlaneKind::kRgb) {
      EXPECT_EQ(planes.planes[1].At(5, 3), 65535 - v);
      EXPECT_EQ(planes.planes[2].At(5, 3), v ^ 0x5A5Au);
    }
  }
  SamplePlanes planes;
  DecodeLimits limits;
  limits.planes = &planes;
  DecodePng(MakePng(2, 1, 8, 0, {{1, 2}}), limits);
  EXPECT_TRUE(planes.Empty());
  const std::string corpus = test::CorpusDir();
  // Returns instead of skipping, since the checks above have already run.
  if (corpus.empty()) return;
  for (const char* name : {"basi0g16.png", "basi2c16.png", "basn6a16.png"}) {
    SCOPED_TRACE(name);
    const Bytes data = test::ReadBytes(corpus + "/png/pngsuite/" + name);
    EXPECT_EQ(test::Compare(DecodePng(data, limits), DecodePng(data)).pixels, 0);
    EXPECT_FALSE(planes.Empty());
  }
}

// Alpha channels and tRNS transparency are ignored: every pixel shows its stored colour, also
// where it is fully transparent.
TEST(PngDecode, ShowsStoredColoursWhateverTheAlpha) {
  // Two entries of three bytes: index 0 is 0x0A141E and index 1 is 0xC86432.
  const Bytes palette = {10, 20, 30, 200, 100, 50};
  struct Case {
    const char* name;
    Bytes png;
    std::uint32_t left, right;
  };
  // In the grey and RGB cases the tRNS chunk names the left pixel's own colour, so a decoder that
  // honoured it would treat that pixel as transparent.
  const Case cases[] = {
      {"RGBA", MakePng(2, 1, 8, 6, {{1, 2, 3, 0, 4, 5, 6, 255}}), 0x010203, 0x040506},
      {"grey+alpha", MakePng(2, 1, 8, 4, {{77, 0, 78, 128}}), 0x4D4D4D, 0x4E4E4E},
      {"palette+tRNS", MakePng(2, 1, 8, 3, {{0, 1}}, {{"PLTE", palette}, {"tRNS", {0, 0}}}),
       0x0A141E, 0xC86432},
      {"grey+tRNS", MakePng(2, 1, 8, 0, {{9, 10}}, {{"tRNS", {0, 9}}}), 0x090909, 0x0A0A0A},
      {"RGB+tRNS", MakePng(2, 1, 8, 2, {{1, 2, 3, 4, 5, 6}}, {{"tRNS", {0, 1, 0, 2, 0, 3}}}),
       0x010203, 0x040506},
      {"gamma and background",
       MakePng(2, 1, 8, 2, {{1, 2, 3, 4, 5, 6}},
               {{"gAMA", {0, 1, 0x86, 0xA0}}, {"bKGD", {0, 9, 0, 9, 0, 9}}}),
       0x010203, 0x040506},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap image = DecodePng(c.png);
    ASSERT_EQ(image.Width(), 2);
    EXPECT_EQ(test::Rgb(image, 0, 0), c.left);
    EXPECT_EQ(test::Rgb(image, 1, 0), c.right);
  }
}

// Each case damages one thing in a small valid file and expects the exact message, so that
// different faults stay distinguishable to the user.
TEST(PngDecode, RefusesBadInputWithReason) {
  const std::vector<Bytes> rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  const Bytes good = MakePng(2, 2, 8, 2, rows);
  auto corrupt_crc = [&](const char* type) {
    Bytes png = good;
    const std::size_t at = FindChunk(png, type);
    // The low two length bytes are enough for these chunks: IHDR has 13 payload bytes and IDAT 25.
    const std::size_t length = (std::size_t{png[at + 2]} << 8) | png[at + 3];
    // Flips a bit in the first CRC byte and leaves the payload intact. For IHDR that is byte 8 + 8
    // + 13 = 29.
    png[at + 8 + length] ^= 0x01;
    return png;
  };
  Bytes cut = good;
  // Keeps the chunk's length and type and 12 of its 25 payload bytes.
  cut.resize(FindChunk(good, "IDAT") + 20);
  Bytes no_idat = good;
  no_idat.erase(no_idat.begin() + static_cast<std::ptrdiff_t>(FindChunk(good, "IDAT")),
                no_idat.begin() + static_cast<std::ptrdiff_t>(FindChunk(good, "IEND")));

  const test::RefusalCase cases[] = {
      {"empty", {}, {}, "the file is empty"},
      {"JPEG data",
       {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0},
       {},
       "not a PNG file (bad signature)"},
      {"signature only",
       Bytes(good.begin(), good.begin() + 8),
       {},
       "the data ends before the image is complete"},
      {"cut in the image data", cut, {}, "the data ends before the image is complete"},
      {"image data CRC", corrupt_crc("IDAT"), {}, "the PNG data is damaged (IDAT: CRC error)"},
      {"header CRC", corrupt_crc("IHDR"), {}, "the PNG data is damaged (IHDR: CRC error)"},
      {"no image data", no_idat, {}, "the PNG data is damaged"},
      {"bit depth 3", MakePng(2, 2, 3, 2, rows), {}, "the PNG data is damaged"},
      {"size beyond the data",
       MakePng(16000, 16000, 8, 2, rows),
       {},
       "the file is too small to hold a 16000x16000 image"},
      {"over the pixel limit", good, DecodeLimits{3},
       "the image size 2x2 is larger than the 3 pixels this viewer accepts"},
  };
  test::ExpectRefusals(DecodePng, cases);
}

// A damaged ancillary chunk is skipped: the image shows as without it.
TEST(PngDecode, SkipsDamagedAncillaryChunks) {
  const std::vector<Bytes> rows = {{1, 2, 3, 4, 5, 6}};
  Bytes png = MakePng(2, 1, 8, 2, rows, {{"tEXt", {'a', 0, 'b'}}, {"pHYs", Bytes(9, 1)}});
  for (const char* type : {"tEXt", "pHYs"}) {
    const std::size_t at = FindChunk(png, type);
    // Changes the first payload byte but not the CRC, which therefore no longer matches.
    png[at + 8] ^= 0x40;
  }
  const Bitmap image = DecodePng(png);
  EXPECT_EQ(image, DecodePng(MakePng(2, 1, 8, 2, rows)));
}

// Opening a PNG reads the file as libpng asks for bytes, through a 64 KiB buffer: a file of
// several buffers, with an ancillary chunk larger than the buffer (skipped unread), decodes
// as its bytes do, and cut short anywhere it fails as its bytes do.
TEST(PngDecode, FromTheFileAsFromItsBytes) {
  const Bitmap picture = test::NoiseBitmap(300, 250, 9);
  Bytes png = EncodePng(picture);
  const std::size_t idat = FindChunk(png, "IDAT");
  // A one-pixel file made only to borrow its large chunk, complete with a valid CRC.
  const Bytes big = MakePng(1, 1, 8, 2, {{1, 2, 3}}, {{"zTXt", Bytes(200000, 7)}});
  const std::size_t ztxt = FindChunk(big, "zTXt");
  const std::size_t ztxt_end = ztxt + 12 + 200000;
  // Placed before the image data, so the decoder must get past it to reach the pixels.
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(idat),
             big.begin() + static_cast<std::ptrdiff_t>(ztxt),
             big.begin() + static_cast<std::ptrdiff_t>(ztxt_end));
  ASSERT_GT(png.size(), 4 * 65536u);
  test::TempDir dir;
  const std::string path = dir.File("p.png");
  test::WriteBytes(path, png);
  EXPECT_EQ(DecodeFile(path, FormatCode::kPng), picture);
  // The cuts fall in the signature, in the CRC before the large chunk, inside that chunk, 70,000
  // bytes before the end, one byte before the 12-byte IEND chunk, and in IEND's own CRC.
  for (const std::size_t size : {std::size_t{5}, idat - 3, idat + 100000, png.size() - 70000,
                                 png.size() - 13, png.size() - 1}) {
    SCOPED_TRACE(size);
    const Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(size));
    test::WriteBytes(path, cut);
    const std::string from_bytes = test::ImageErrorOf([&] { DecodePng(cut); });
    const std::string from_file = test::ImageErrorOf([&] { DecodeFile(path, FormatCode::kPng); });
    // Some cuts may lose nothing the decoder needs; then the file must decode too, to the same
    // picture.
    if (from_bytes.empty()) {
      EXPECT_EQ(from_file, "");
      EXPECT_EQ(DecodeFile(path, FormatCode::kPng), DecodePng(cut));
    } else {
      // Errors from a file carry its path in front of the same reason.
      EXPECT_EQ(from_file, path + ": " + from_bytes);
    }
  }
}

// Written files are 8-bit RGB, not interlaced, and decode back exactly, with ours and with
// ImageMagick, at every row padding.
TEST(PngEncode, RoundTripsExactly) {
  test::TempDir temp;
  // Rows of 3, 6, 9 and 192 bytes (widths 1, 2, 3 and 64) leave 3, 2, 1 and 0 bytes over a
  // multiple of four.
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {3, 2}, {5, 3}, {17, 9}, {64, 48}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Bitmap original = test::NoiseBitmap(w, h, 3);
    const Bytes png = EncodePng(original);
    // The IHDR payload ends at byte 29, so the header bytes read below exist.
    ASSERT_GT(png.size(), 29u);
    EXPECT_EQ(FindChunk(png, "IHDR"), 8u);
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 2) << "colour type";
    EXPECT_EQ(png[28], 0) << "interlace";
    EXPECT_EQ(DecodePng(png), original);
    test::WriteBytes(temp.File("out.png"), png);
    if (test::kHaveImageMagick) {
      const auto reference = test::ReferenceDecode(temp.File("out.png"));
      ASSERT_TRUE(reference.has_value());
      EXPECT_EQ(*reference, original);
    }
  }
}

}  // namespace
}  // namespace corvale
