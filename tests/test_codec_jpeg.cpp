#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codec/codec.hpp"
#include "core/codec/codec_file.hpp"
#include "core/codec/file_io.hpp"
#include "core/base/error.hpp"
#include "support.hpp"

namespace corvale {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string ErrorOf(const Bytes& data, const DecodeLimits& limits = {}) {
  return test::ImageErrorOf([&] { DecodeJpeg(data, limits); });
}

// The marker segments of a JPEG file up to the first scan: (marker, payload).
std::vector<std::pair<int, Bytes>> Segments(const Bytes& data) {
  std::vector<std::pair<int, Bytes>> out;
  std::size_t pos = 2;
  while (pos + 4 <= data.size() && data[pos] == 0xFF) {
    const int marker = data[pos + 1];
    const std::size_t length = (std::size_t{data[pos + 2]} << 8) | data[pos + 3];
    out.emplace_back(marker, Bytes(data.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                   data.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length)));
    if (marker == 0xDA) break;
    pos += 2 + length;
  }
  return out;
}

// ImageMagick's reading of a CMYK JPEG as ink amounts (0 = no ink), four bytes a pixel.
std::optional<Bytes> ReferenceInks(const std::string& path) {
  return test::RunCapture("convert " + test::ShellQuote(path) + " -depth 8 cmyk:- 2>/dev/null");
}

// Every JPEG of the corpus that both decoders read must come out pixel-identical: both use
// libjpeg's default (accurate integer) DCT and fancy upsampling, and both turn CMYK into RGB
// by the rule R = (255 - C) * (255 - K) / 255, rounded.
TEST(JpegDecode, MatchesReferenceOnCorpus) {
  if (!test::kHaveImageMagick) GTEST_SKIP() << test::kNoImageMagick;
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  int compared = 0;
  for (const test::CorpusEntry& entry : test::CorpusEntries("jpeg")) {
    const std::string& path = entry.path;
    SCOPED_TRACE(path);
    Bitmap ours;
    try {
      ours = DecodeJpeg(test::ReadBytes(corpus + "/" + path));
    } catch (const ImageError& e) {
      EXPECT_NE(entry.expect, "decode") << e.what();
      continue;
    }
    const auto reference = test::ReferenceDecode(corpus + "/" + path);
    if (!reference) continue;
    const test::Difference diff = test::Compare(ours, *reference);
    EXPECT_EQ(diff.pixels, 0) << "largest channel difference " << diff.max_channel;
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

// CMYK and YCCK pixels against the ink rule applied to ImageMagick's ink amounts. Files with an
// Adobe marker store the inks inverted (Photoshop's way); without the marker they are stored
// as they are, which the copy of the Adobe file without its APP14 segment checks: the same
// stored bytes now mean the opposite inks.
TEST(JpegDecode, CmykFollowsInkRule) {
  if (!test::kHaveImageMagick) GTEST_SKIP() << test::kNoImageMagick;
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  test::TempDir temp;
  const Bytes adobe = test::ReadBytes(corpus + "/jpeg/generated/peacock.cmyk-adobe.jpg");
  Bytes plain(adobe.begin(), adobe.begin() + 2);
  std::size_t pos = 2;
  bool dropped = false;
  for (const auto& [marker, payload] : Segments(adobe)) {
    const std::size_t size = payload.size() + 4;
    if (marker == 0xEE) {
      dropped = true;
    } else {
      plain.insert(plain.end(), adobe.begin() + static_cast<std::ptrdiff_t>(pos),
                   adobe.begin() + static_cast<std::ptrdiff_t>(pos + size));
    }
    pos += size;
  }
  ASSERT_TRUE(dropped);
  plain.insert(plain.end(), adobe.begin() + static_cast<std::ptrdiff_t>(pos), adobe.end());
  test::WriteBytes(temp.File("plain-cmyk.jpg"), plain);

  // ImageMagick reads every CMYK JPEG as Adobe-inverted, so for the file without the marker
  // its ink amounts are the stored bytes inverted, and the inks meant are their inverse.
  const std::pair<std::string, bool> files[] = {
      {corpus + "/jpeg/generated/peacock.cmyk-adobe.jpg", false},
      {corpus + "/jpeg/generated/peacock.ycck-adobe.jpg", false},
      {corpus + "/jpeg/pillow/pil_sample_cmyk.jpg", false},
      {corpus + "/jpeg/jpeg-decoder/reftest/mozilla/jpg-cmyk-1.jpg", false},
      {temp.File("plain-cmyk.jpg"), true},
  };
  for (const auto& [file, invert_reference] : files) {
    SCOPED_TRACE(file);
    const Bitmap ours = DecodeJpeg(test::ReadBytes(file));
    const auto inks = ReferenceInks(file);
    ASSERT_TRUE(inks.has_value());
    ASSERT_EQ(inks->size(), 4 * std::size_t(ours.Width()) * std::size_t(ours.Height()));
    const int flip = invert_reference ? 255 : 0;
    int wrong = 0;
    for (int y = 0; y < ours.Height(); ++y) {
      for (int x = 0; x < ours.Width(); ++x) {
        const std::uint8_t* ink = inks->data() + 4 * (std::size_t(y) * ours.Width() + x);
        const int k = flip ^ ink[3];
        auto left = [&](int i) { return ((255 - (flip ^ ink[i])) * (255 - k) * 2 + 255) / 510; };
        const std::uint32_t want = (left(0) << 16) | (left(1) << 8) | left(2);
        if (test::Rgb(ours, x, y) != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  // The two readings of the same bytes are (nearly) each other's negative, not equal.
  const Bitmap a = DecodeJpeg(adobe);
  const Bitmap b = DecodeJpeg(plain);
  EXPECT_GT(test::Compare(a, b).max_channel, 128);
}

// A progressive file whose first scan is repeated 1200 times: libjpeg only warns about each
// repeat, so without a limit a file of this kind can keep the decoder busy for as long as it
// is large.
Bytes ManyScans(const Bytes& progressive, int copies) {
  auto find = [&](std::size_t from, std::uint8_t marker) {
    for (std::size_t i = from; i + 1 < progressive.size(); ++i) {
      if (progressive[i] == 0xFF && progressive[i + 1] == marker) return i;
    }
    return progressive.size();
  };
  const std::size_t first_sos = find(2, 0xDA);
  // The first scan ends where the next marker segment (a table or the next scan) starts.
  std::size_t end = first_sos + 2;
  while (end + 1 < progressive.size() &&
         !(progressive[end] == 0xFF && progressive[end + 1] != 0 &&
           (progressive[end + 1] < 0xD0 || progressive[end + 1] > 0xD7))) {
    ++end;
  }
  Bytes out(progressive.begin(), progressive.begin() + static_cast<std::ptrdiff_t>(end));
  for (int i = 1; i < copies; ++i) {
    out.insert(out.end(), progressive.begin() + static_cast<std::ptrdiff_t>(first_sos),
               progressive.begin() + static_cast<std::ptrdiff_t>(end));
  }
  out.insert(out.end(), progressive.begin() + static_cast<std::ptrdiff_t>(end), progressive.end());
  return out;
}

TEST(JpegDecode, RefusesBadInputWithReason) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  auto file = [&](const std::string& path) { return test::ReadBytes(corpus + "/" + path); };
  const Bytes peacock = file("jpeg/wuffs/peacock.default.jpeg");
  const Bytes progressive = file("jpeg/wuffs/peacock.progressive.jpeg");
  Bytes no_end = peacock;
  no_end.resize(200);

  const test::RefusalCase cases[] = {
      {"empty", {}, {}, "the file is empty"},
      {"PNG data",
       file("jpeg/jpeg-decoder/reftest/mozilla/jpg-size-6x6.jpg"),
       {},
       "not a JPEG file (bad signature)"},
      {"12-bit",
       file("jpeg/libjpeg-turbo/monkey12.jpg"),
       {},
       "12-bit JPEG files are not supported (only 8-bit)"},
      {"lossless",
       file("jpeg/jpeg-decoder/reftest/lossless/jpeg_lossless_sel1.jpg"),
       {},
       "lossless JPEG files are not supported"},
      {"no frame",
       file("jpeg/jpeg-decoder/crashtest/missing-sof.jpg"),
       {},
       "the JPEG file holds no image"},
      {"height 0",
       file("jpeg/jpeg-decoder/crashtest/null_height.jpg"),
       {},
       "the JPEG image has a height of 0 (DNL markers are not supported)"},
      {"over the pixel limit", peacock, DecodeLimits{100 * 75 - 1},
       "the image size 100x75 is larger than the 7499 pixels this viewer accepts"},
      {"header cut off", no_end, {}, "the JPEG data is damaged"},
      {"1200 scans",
       ManyScans(progressive, 1200),
       {},
       "the JPEG file has more scans than a real image needs (over 1000)"},
  };
  test::ExpectRefusals(DecodeJpeg, cases);
  // Repeated scans below the limit are only warned about: the image still decodes.
  EXPECT_EQ(ErrorOf(ManyScans(progressive, 20)), "");
}

// Data that ends early is shown as far as it goes, the rest mid-grey (libjpeg's fill).
TEST(JpegDecode, TruncatedDataIsFilledWithGrey) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the image corpus is not on this machine";
  const Bitmap image =
      DecodeJpeg(test::ReadBytes(corpus + "/jpeg/wuffs/peacock.default.truncated.jpeg"));
  ASSERT_EQ(image.Width(), 100);
  ASSERT_EQ(image.Height(), 75);
  EXPECT_NE(test::Rgb(image, 0, 0), 0x808080u);
  for (int x = 0; x < image.Width(); ++x) EXPECT_EQ(test::Rgb(image, x, 74), 0x808080u);
}

// The sampling factors of each component in the frame header of a written file.
std::vector<int> Samplings(const Bytes& jpeg, int* frame_marker) {
  for (const auto& [marker, payload] : Segments(jpeg)) {
    if (marker >= 0xC0 && marker <= 0xC2) {
      *frame_marker = marker;
      std::vector<int> out;
      for (std::size_t i = 0; i < payload[5]; ++i) out.push_back(payload[6 + 3 * i + 1]);
      return out;
    }
  }
  return {};
}

// Written files decode back, with ours and with ImageMagick, within a small tolerance on
// noise (the hardest picture for JPEG), at every row padding. They are baseline, with all three
// components at full resolution.
TEST(JpegEncode, RoundTripsCloselyAtFullChromaResolution) {
  test::TempDir temp;
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {3, 2}, {5, 3}, {17, 9}, {64, 48}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Bitmap original = test::NoiseBitmap(w, h, 7);
    const Bytes jpeg = EncodeJpeg(original);
    int frame = 0;
    EXPECT_EQ(Samplings(jpeg, &frame), (std::vector<int>{0x11, 0x11, 0x11}));
    EXPECT_EQ(frame, 0xC0) << "not a baseline frame";
    const Bitmap back = DecodeJpeg(jpeg);
    const test::Difference diff = test::Compare(original, back);
    ASSERT_GE(diff.pixels, 0) << "the size changed";
    EXPECT_LE(diff.max_channel, 6);
    test::WriteBytes(temp.File("out.jpg"), jpeg);
    if (test::kHaveImageMagick) {
      const auto reference = test::ReferenceDecode(temp.File("out.jpg"));
      ASSERT_TRUE(reference.has_value());
      EXPECT_EQ(test::Compare(back, *reference).pixels, 0);
    }
  }
  // A one-pixel red line on white stays red and sharp: its neighbours stay white.
  const Bitmap grid =
      test::MakeBitmap(16, 16, [](int x, int) { return x == 7 ? 0xFF0000u : 0xFFFFFFu; });
  const Bitmap back = DecodeJpeg(EncodeJpeg(grid));
  EXPECT_LE(test::Compare(grid, back).max_channel, 3);
}

TEST(JpegEncode, RefusesSidesOverTheFormatLimit) {
  EXPECT_EQ(test::ImageErrorOf([] { EncodeJpeg(Bitmap(65501, 1)); }),
            "a JPEG file holds at most 65500 pixels on a side");
  EXPECT_NO_THROW(EncodeJpeg(Bitmap(65500, 1)));
}

// A quality outside 1 to 100 is refused with the reason before anything is written.
TEST(JpegEncode, RefusesQualitiesOutsideOneToHundred) {
  const Bitmap picture = test::NoiseBitmap(9, 9, 3);
  for (const int quality : {-1, 0, 101}) {
    MemorySink sink;
    EXPECT_EQ(test::ImageErrorOf([&] {
                EncodeJpeg(picture, JpegSettings{quality, JpegSampling::k420, false}, sink,
                           nullptr);
              }),
              "the JPEG quality must be 1 to 100");
    EXPECT_TRUE(sink.Take().empty());
  }
  for (const int quality : {1, 100}) {
    MemorySink sink;
    EncodeJpeg(picture, JpegSettings{quality, JpegSampling::k420, false}, sink, nullptr);
    EXPECT_EQ(DecodeJpeg(sink.Take()).Width(), 9);
  }
}

}  // namespace
}  // namespace corvale
