// Progress and Cancel through the codecs: every decoder and encoder reports its rows and stops
// when cancelled, and reporting changes no pixel of what is decoded or written.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/codec/codec.hpp"
#include "core/base/error.hpp"
#include "core/base/progress.hpp"
#include "support.hpp"

namespace corvale {
namespace {

// The name does three jobs in the tests below: it labels the failure trace, serves as the
// extension of the files written, and picks the corpus entries of that format.
struct FormatCase {
  const char* name;
  FormatCode code;
};
constexpr FormatCase kFormats[] = {{"bmp", FormatCode::kBmp},
                                   {"jpeg", FormatCode::kJpeg},
                                   {"png", FormatCode::kPng},
                                   {"gif", FormatCode::kGif},
                                   {"tiff", FormatCode::kTiff}};

// Each codec runs twice, with and without a Progress, and the two results are compared. Decoded
// pictures are compared with each other rather than with the source, so lossy JPEG passes as well.
TEST(Progress, EveryCodecReportsItsRowsAndChangesNothing) {
  // Few colours, so that GIF is exact too; tall enough for several TIFF strips.
  const Bitmap image = test::MakeBitmap(333, 517, [](int x, int y) {
    // The factor runs from 0 to 8, and 8 * 0x1C is 0xE0, so no channel carries into the next and
    // the picture has nine greys.
    return static_cast<std::uint32_t>(((x / 7 + y / 5) % 9) * 0x1C1C1C);
  });
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    Progress written;
    const std::vector<std::uint8_t> data = EncodeImage(image, f.code, &written);
    EXPECT_EQ(data, EncodeImage(image, f.code));
    // An encoder's total is the picture's height, 517 rows, and it must finish at exactly that
    // count.
    EXPECT_EQ(written.Total(), 517u);
    EXPECT_EQ(written.Done(), 517u);

    Progress read;
    DecodeLimits limits;
    limits.progress = &read;
    EXPECT_EQ(DecodeImage(data, f.code, limits), DecodeImage(data, f.code));
    // Without this check a decoder that reported nothing would pass the next line with 0 equal to
    // 0.
    EXPECT_GT(read.Total(), 0u);
    EXPECT_EQ(read.Done(), read.Total());
  }
}

TEST(Progress, ACancelStopsEveryCodecAndSavingLeavesTheOldFile) {
  const Bitmap image = test::NoiseBitmap(64, 300, 9);
  const test::TempDir dir;
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    const std::vector<std::uint8_t> data = EncodeImage(image, f.code);
    Progress cancelled;
    // Cancelled before any work starts, and the same object then serves all four calls of this
    // format.
    cancelled.Cancel();
    DecodeLimits limits;
    limits.progress = &cancelled;
    EXPECT_THROW(DecodeImage(data, f.code, limits), Cancelled);
    EXPECT_THROW(EncodeImage(image, f.code, &cancelled), Cancelled);
    // Through the file layer: the earlier file stays as it was, and nothing is left beside it.
    const std::string path = dir.File(std::string("old.") + f.name);
    // Three bytes that no encoder here would write, so any touch of the old file shows.
    test::WriteBytes(path, {1, 2, 3});
    EXPECT_THROW(EncodeFile(path, f.code, image, &cancelled), Cancelled);
    EXPECT_EQ(test::ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
    const std::string file = dir.File(std::string("cancelled.") + f.name);
    test::WriteBytes(file, data);
    EXPECT_THROW(DecodeFile(file, f.code, limits), Cancelled);
  }
  // Two files per format, "old." and "cancelled.", make 10 for the five formats; a partial file
  // left behind by a cancelled save would raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            2 * std::ssize(kFormats));
}

TEST(Progress, EveryCorpusImageDecodesAlikeWithAndWithoutReports) {
  for (const FormatCase& f : kFormats) {
    const auto entries = test::CorpusEntries(f.name);
    // The skip leaves the whole test, so one format without entries also ends the run for the
    // formats after it.
    if (entries.empty()) GTEST_SKIP() << "the corpus is not on this machine";
    for (const test::CorpusEntry& entry : entries) {
      SCOPED_TRACE(entry.path);
      const std::vector<std::uint8_t> data = test::ReadBytes(test::CorpusDir() + "/" + entry.path);
      Progress progress;
      DecodeLimits limits;
      limits.progress = &progress;
      std::string plain_error;
      std::string reported_error;
      Bitmap plain;
      Bitmap reported;
      // Corpus files may be undecodable. Each run keeps its own message, and a bitmap stays empty
      // when its decode throws, so a failure must be the same failure both times. Another
      // exception type is not caught here and fails the test.
      try {
        plain = DecodeImage(data, f.code);
      } catch (const ImageError& e) {
        plain_error = e.what();
      }
      try {
        reported = DecodeImage(data, f.code, limits);
      } catch (const ImageError& e) {
        reported_error = e.what();
      }
      EXPECT_EQ(reported_error, plain_error);
      EXPECT_TRUE(reported == plain);
      // Not equality, because a decode that fails midway stops short of its total.
      EXPECT_LE(progress.Done(), progress.Total());
    }
  }
}

}  // namespace
}  // namespace corvale
