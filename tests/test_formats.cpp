/*
 * Runs one table of paths through the open and the save lookup of format codes, then pins two of
 * the codes' numbers.
 */
#include <gtest/gtest.h>

#include "core/codec/formats.hpp"

namespace corvale {
namespace {

TEST(FormatCodes, OpenIgnoresLetterCaseSaveDoesNot) {
  // Only the last extension of the last path component counts: "photo.png.jpg" gives kJpeg from
  // both lookups, "/dir.png/photo" gives kNone.
  const struct {
    const char* path;
    FormatCode open;
    // Differs from open only in rows with capitals: "a.Jpg" opens as kJpeg but saves as kNone.
    FormatCode save;
  } cases[] = {
      {"a.bmp", FormatCode::kBmp, FormatCode::kBmp},
      {"a.jpg", FormatCode::kJpeg, FormatCode::kJpeg},
      {"a.tif", FormatCode::kTiff, FormatCode::kTiff},
      {"a.gif", FormatCode::kGif, FormatCode::kGif},
      {"a.png", FormatCode::kPng, FormatCode::kPng},
      {"a.BMP", FormatCode::kBmp, FormatCode::kNone},
      {"a.Jpg", FormatCode::kJpeg, FormatCode::kNone},
      {"a.TIF", FormatCode::kTiff, FormatCode::kNone},
      {"a.Gif", FormatCode::kGif, FormatCode::kNone},
      {"a.PNG", FormatCode::kPng, FormatCode::kNone},
      {"a.jpeg", FormatCode::kNone, FormatCode::kNone},
      {"a.tiff", FormatCode::kNone, FormatCode::kNone},
      {"a.jpe", FormatCode::kNone, FormatCode::kNone},
      {"photo", FormatCode::kNone, FormatCode::kNone},
      {"/dir.png/photo", FormatCode::kNone, FormatCode::kNone},
      {"photo.png.jpg", FormatCode::kJpeg, FormatCode::kJpeg},
      {"photo.png.bmp", FormatCode::kBmp, FormatCode::kBmp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OpenFormatCode(c.path), c.open);
    EXPECT_EQ(SaveFormatCode(c.path), c.save);
  }
  // The rows above compare enumerators by name and would still pass if these were renumbered.
  EXPECT_EQ(static_cast<int>(FormatCode::kBmp), 2);
  EXPECT_EQ(static_cast<int>(FormatCode::kPng), 6);
}

}  // namespace
}  // namespace corvale
