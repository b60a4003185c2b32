#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <vector>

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

// What the writer makes reaches the file through the buffer, whole, however it is cut up; a
// writer that fails part-way (after more than a buffer's worth) leaves the old file as it was
// and nothing beside it, and its exception passes on.
TEST(WriteFileReplacing, WritesWhatTheWriterMakesOrNothing) {
  test::TempDir dir;
  const std::string path = dir.File("data.bin");
  std::vector<std::uint8_t> bytes(3 * kWriteBufferBytes + 123);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  // Pieces of one byte, of some bytes, larger than the buffer, and empty ones.
  const std::size_t pieces[] = {1, 0, 1000, kWriteBufferBytes + 5, 17, 2 * kWriteBufferBytes};
  WriteFileReplacing(path, [&](ByteSink& sink) {
    std::size_t at = 0;
    for (std::size_t n : pieces) {
      n = std::min(n, bytes.size() - at);
      EXPECT_TRUE(sink.Write(bytes.data() + at, n));
      at += n;
    }
    EXPECT_TRUE(sink.Write(std::span<const std::uint8_t>(bytes).subspan(at)));
  });
  EXPECT_EQ(test::ReadBytes(path), bytes);

  struct Stop {};
  EXPECT_THROW(WriteFileReplacing(path,
                                  [&](ByteSink& sink) {
                                    for (int i = 0; i < 5; ++i) sink.Write(bytes);
                                    throw Stop();
                                  }),
               Stop);
  EXPECT_EQ(test::ReadBytes(path), bytes);
  EXPECT_EQ(FolderContents(dir.Path()), std::vector<std::string>{"data.bin"});
}

// A picture that the format cannot hold is refused before the file is looked at, with the
// encoder's reason (not the missing folder's).
TEST(EncodeFile, PictureTheFormatCannotHoldIsRefusedFirst) {
  test::TempDir dir;
  const std::string nowhere = dir.File("gone/out.jpg");
  EXPECT_EQ(test::ImageErrorOf([&] { EncodeFile(nowhere, FormatCode::kJpeg, Bitmap(65501, 1)); }),
            nowhere + ": a JPEG file holds at most 65500 pixels on a side");
  EXPECT_EQ(test::ImageErrorOf([&] { EncodeFile(nowhere, FormatCode::kGif, Bitmap(1, 65536)); }),
            nowhere + ": the image is too large for a GIF file (at most 65535 pixels a side)");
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
  EXPECT_NO_THROW(CheckImageSize(16384, k32BitBuild ? 8192 : 16384));
  EXPECT_THROW(CheckImageSize(0, 5), ImageError);
  EXPECT_THROW(CheckImageSize(5, -1), ImageError);
  EXPECT_THROW(CheckImageSize(3000000, 2000000), ImageError);
  EXPECT_THROW(CheckImageSize(65536, 65536), ImageError);
  EXPECT_THROW(CheckImageSize(100, 100, 9999), ImageError);
  EXPECT_THROW(Bitmap(70000, 70000), ImageError);
}

// Headers of each format declaring a 12000x12000 picture (144 million pixels, 432 MiB at 24
// bits a pixel) and holding none of it.
std::vector<std::uint8_t> Le(std::uint32_t value, int bytes) {
  std::vector<std::uint8_t> out;
  // Bytes past the value's four are zero (a run of padding, as in Le(0, 24)).
  for (int i = 0; i < bytes; ++i)
    out.push_back(i < 4 ? static_cast<std::uint8_t>(value >> (8 * i)) : std::uint8_t{0});
  return out;
}
std::vector<std::uint8_t> Be(std::uint32_t value, int bytes) {
  auto out = Le(value, bytes);
  std::reverse(out.begin(), out.end());
  return out;
}
std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::vector<std::uint8_t> PngChunk(const char* type, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), payload.begin(), payload.end());
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t b : body) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return Join({Be(static_cast<std::uint32_t>(payload.size()), 4), body, Be(~crc, 4)});
}
std::vector<std::uint8_t> HugeHeader(FormatCode code) {
  constexpr std::uint32_t n = 12000;
  switch (code) {
    case FormatCode::kBmp:
      return Join({{'B', 'M'}, Le(54, 4), Le(0, 4), Le(54, 4), Le(40, 4), Le(n, 4), Le(n, 4),
                   Le(1, 2), Le(24, 2), Le(0, 24)});
    case FormatCode::kPng:
      return Join({{0x89, 'P', 'N', 'G', 13, 10, 26, 10},
                   PngChunk("IHDR", Join({Be(n, 4), Be(n, 4), {8, 2, 0, 0, 0}})),
                   PngChunk("IDAT", {}), PngChunk("IEND", {})});
    case FormatCode::kGif:
      return Join({{'G', 'I', 'F', '8', '9', 'a'}, Le(n, 2), Le(n, 2), {0, 0, 0, ','},
                   Le(0, 4), Le(n, 2), Le(n, 2), {0, 2, 0, ';'}});
    case FormatCode::kJpeg:
      return Join({{0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8}, Be(n, 2), Be(n, 2),
                   {3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0},
                   {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 63, 0}, {0xFF, 0xD9}});
    default: {
      const auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        return Join({Le(tag, 2), Le(type, 2), Le(1, 4), Le(value, 4)});
      };
      return Join({{'I', 'I', 42, 0}, Le(8, 4), Le(9, 2), entry(256, 4, n), entry(257, 4, n),
                   entry(258, 3, 8), entry(259, 3, 1), entry(262, 3, 2), entry(273, 4, 8),
                   entry(277, 3, 3), entry(278, 4, n), entry(279, 4, 3 * n * n), Le(0, 4)});
    }
  }
}

// The 32-bit build refuses from the declared size what its address space cannot hold, with a
// message saying so; the 64-bit build takes such a picture (checked here with the 32-bit bound
// given as a limit, which every decoder must apply before it allocates).
TEST(Limits, PicturesTooLargeForThe32BitBuildAreRefusedFromTheirHeader) {
  const std::string too_large_for_32_bits =
      ": the image size 12000x12000 is too large for the 32-bit build, which accepts up to "
      "134217728 pixels (the 64-bit build up to 268435456)";
  const std::string above_limit =
      ": the image size 12000x12000 is larger than the 134217728 pixels this viewer accepts";
  EXPECT_EQ(test::ImageErrorOf([] { CheckImageSize(12000, 12000); }),
            k32BitBuild ? too_large_for_32_bits.substr(2) : "");
  EXPECT_EQ(test::ImageErrorOf([] { CheckImageSize(16385, 16385); }),
            "the image size 16385x16385 is larger than the 268435456 pixels this viewer accepts");
  const DecodeLimits limits = k32BitBuild ? DecodeLimits{} : DecodeLimits{kMaxPixels32};
  test::TempDir dir;
  const struct {
    FormatCode code;
    const char* name;
  } cases[] = {{FormatCode::kBmp, "huge.bmp"},
               {FormatCode::kPng, "huge.png"},
               {FormatCode::kGif, "huge.gif"},
               {FormatCode::kJpeg, "huge.jpg"},
               {FormatCode::kTiff, "huge.tif"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    test::WriteBytes(path, HugeHeader(c.code));
    EXPECT_EQ(test::ImageErrorOf([&] { DecodeFile(path, c.code, limits); }),
              path + (k32BitBuild ? too_large_for_32_bits : above_limit));
  }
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
