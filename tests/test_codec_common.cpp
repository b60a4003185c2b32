#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/image/bitmap32.hpp"
#include "core/codec/codec.hpp"
#include "core/codec/codec_file.hpp"
#include "core/base/error.hpp"
#include "core/image/page_memory.hpp"
#include "support.hpp"

namespace corvale {
namespace {

namespace fs = std::filesystem;

TEST(Sniff, SignaturesDecideTheContent) {
  const struct {
    std::vector<std::uint8_t> head;
    FormatCode code;
  } cases[] = {
      {{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0}, FormatCode::kPng},
      {{0xFF, 0xD8, 0xFF, 0xE0}, FormatCode::kJpeg},
      {{'G', 'I', 'F', '8', '9', 'a'}, FormatCode::kGif},
      {{'I', 'I', 42, 0, 8, 0}, FormatCode::kTiff},
      {{'M', 'M', 0, 42, 0, 0}, FormatCode::kTiff},
      {{'B', 'M', 0, 0}, FormatCode::kBmp},
      {{'P', '6'}, FormatCode::kNone},
      {{}, FormatCode::kNone},
      {{0x89, 'P', 'N'}, FormatCode::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(SniffFormat(c.head), c.code);
}

TEST(DecodeFile, ErrorsNameTheFileAndTheReason) {
  test::TempDir dir;
  const std::string missing = dir.File("missing.png");
  EXPECT_EQ(test::ImageErrorOf([&] { DecodeFile(missing, FormatCode::kPng); }),
            missing + ": No such file or directory");
  const std::string empty = dir.File("empty.bmp");
  test::WriteBytes(empty, {});
  EXPECT_EQ(test::ImageErrorOf([&] { DecodeFile(empty, FormatCode::kBmp); }),
            empty + ": the file is empty");
  fs::create_directory(dir.File("folder.png"));
  EXPECT_EQ(test::ImageErrorOf([&] { DecodeFile(dir.File("folder.png"), FormatCode::kPng); }),
            dir.File("folder.png") + ": it is a folder, not a file");
}

TEST(DecodeFile, TiffNamedFilesOpenByTheirContent) {
  test::TempDir dir;
  const Bitmap image = test::NoiseBitmap(5, 3);
  const struct {
    FormatCode writer;
    const char* name;
  } cases[] = {
      {FormatCode::kBmp, "bmp.tif"}, {FormatCode::kPng, "png.tif"}, {FormatCode::kGif, "gif.tif"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(dir.File(c.name), EncodeImage(image, c.writer));
    EXPECT_TRUE(DecodeFile(dir.File(c.name), FormatCode::kTiff) == image);
  }
  // Only a TIFF name opens by content: a .jpg holding PNG data fails in the JPEG decoder.
  test::WriteBytes(dir.File("png.jpg"), EncodeImage(image, FormatCode::kPng));
  EXPECT_NE(test::ImageErrorOf([&] { DecodeFile(dir.File("png.jpg"), FormatCode::kJpeg); }), "");
}

std::vector<std::string> FolderContents(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A GIF or JPEG file cut short after it was opened (as by another program truncating it
// meanwhile) is read short: the decode fails with that reason wherever the cut falls, never
// showing a picture made of what was left.
TEST(DecodeFile, StreamedFileCutShortWhileOpenFails) {
  const Bitmap image = test::NoiseBitmap(500, 400, 4);
  const struct {
    const char* name;
    FormatCode code;
    Bitmap (*decode)(InputFile&, const DecodeLimits&);
  } formats[] = {{"gif", FormatCode::kGif, DecodeGifFile},
                 {"jpeg", FormatCode::kJpeg, DecodeJpegFile}};
  test::TempDir dir;
  for (const auto& f : formats) {
    const std::vector<std::uint8_t> data = EncodeImage(image, f.code);
    const std::string path = dir.File(std::string("cut.") + f.name);
    // In the header, and in the image data before and after the first buffer's worth.
    for (const std::size_t size : {std::size_t{10}, kStreamBufferBytes / 2, data.size() * 2 / 3}) {
      SCOPED_TRACE(std::string(f.name) + " cut to " + std::to_string(size) + " bytes");
      ASSERT_GT(data.size() * 2 / 3, kStreamBufferBytes);
      test::WriteBytes(path, data);
      InputFile file(path);
      fs::resize_file(path, size);
      EXPECT_EQ(test::ImageErrorOf([&] { f.decode(file, {}); }),
                "the file was cut short while it was read");
    }
    test::WriteBytes(path, data);
    InputFile file(path);
    EXPECT_TRUE(f.decode(file, {}) == DecodeImage(data, f.code));
  }
}

TEST(EncodeFile, ReplacesInOneStepAndLeavesNothingHalfWritten) {
  test::TempDir dir;
  const std::string path = dir.File("out.bmp");
  const Bitmap first = test::NoiseBitmap(7, 5, 1);
  const Bitmap second = test::NoiseBitmap(9, 4, 2);
  EncodeFile(path, FormatCode::kBmp, first);
  EncodeFile(path, FormatCode::kBmp, second);  // replaced without a question
  EXPECT_TRUE(DecodeFile(path, FormatCode::kBmp) == second);
  const auto before = test::ReadBytes(path);

  // An encoding failure (here: nothing to write) leaves the old file as it was, no stray file.
  EXPECT_EQ(test::ImageErrorOf([&] { EncodeFile(path, FormatCode::kBmp, Bitmap()); }),
            path + ": there is no image to write");
  EXPECT_EQ(test::ReadBytes(path), before);
  EXPECT_EQ(FolderContents(dir.Path()), std::vector<std::string>{"out.bmp"});

  // A folder that does not exist.
  const std::string nowhere = dir.File("gone/out.png");
  EXPECT_EQ(test::ImageErrorOf([&] { EncodeFile(nowhere, FormatCode::kPng, first); }),
            nowhere + ": No such file or directory");
}

TEST(EncodeFile, ReadOnlyFileIsNotReplaced) {
  test::TempDir dir;
  const std::string path = dir.File("locked.bmp");
  EncodeFile(path, FormatCode::kBmp, test::NoiseBitmap(3, 3));
  const auto before = test::ReadBytes(path);
  chmod(path.c_str(), 0444);
  EXPECT_EQ(
      test::ImageErrorOf([&] { EncodeFile(path, FormatCode::kBmp, test::NoiseBitmap(4, 4)); }),
      path + ": the file is read-only");
  EXPECT_EQ(test::ReadBytes(path), before);
}

TEST(Limits, DeclaredSizesAreCheckedBeforeAllocating) {
  EXPECT_NO_THROW(CheckImageSize(16384, 16384));
  EXPECT_THROW(CheckImageSize(0, 5), ImageError);
  EXPECT_THROW(CheckImageSize(5, -1), ImageError);
  EXPECT_THROW(CheckImageSize(3000000, 2000000), ImageError);
  EXPECT_THROW(CheckImageSize(65536, 65536), ImageError);
  EXPECT_THROW(CheckImageSize(100, 100, 9999), ImageError);
  EXPECT_THROW(Bitmap(70000, 70000), ImageError);
}

// Blocks on each side of the heap / mapped / large-page boundaries: aligned, zero where they
// say so, every byte writable and kept, and given back without touching a neighbour.
TEST(Memory, BlocksOfEverySizeHoldWhatIsWritten) {
  const std::size_t sizes[] = {1,
                               kMappedBlockBytes - 1,
                               kMappedBlockBytes,
                               kMappedBlockBytes + 1,
                               kLargePageBytes - 1,
                               kLargePageBytes,
                               kLargePageBytes + 4097,
                               5 * kLargePageBytes + 3};
  std::vector<PageBlock> blocks;
  for (const std::size_t size : sizes) {
    PageBlock block = AllocatePages(size);
    ASSERT_NE(block.data, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data.get()) % 16, 0u) << size;
    if (block.zeroed) {
      for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block.data[i], 0) << size << " at " << i;
    }
    for (std::size_t i = 0; i < size; ++i)
      block.data[i] = static_cast<std::uint8_t>(i * 131 + size);
    blocks.push_back(std::move(block));
  }
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (std::size_t i = 0; i < sizes[b]; ++i) {
      ASSERT_EQ(blocks[b].data[i], static_cast<std::uint8_t>(i * 131 + sizes[b])) << sizes[b];
    }
  }
}

TEST(Memory, LargeBitmapsStartBlackAndCopyWhole) {
  Bitmap black(2001, 1001);  // 6 MB: mapped, partly on large pages
  for (int y = 0; y < black.Height(); y += 250) {
    for (int x = 0; x < black.Width(); ++x) ASSERT_EQ(black.ColorAt(x, y), 0u) << x << "," << y;
  }
  black.Row(1000)[3 * 2000 + 2] = 7;
  const Bitmap copy = black;
  EXPECT_TRUE(copy == black);
  EXPECT_EQ(copy.ColorAt(2000, 1000), 7u);

  Bitmap32 painted;
  painted.Resize(1920, 1080);
  for (int y = 0; y < painted.Height(); ++y) {
    for (int x = 0; x < painted.Width(); ++x) painted.Row(y)[x] = static_cast<std::uint32_t>(x ^ y);
  }
  EXPECT_EQ(painted.Row(1079)[1919], static_cast<std::uint32_t>(1919 ^ 1079));
}

}  // namespace
}  // namespace corvale
