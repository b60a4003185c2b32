/*
 * Checks the conversions between text and 32-bit integers, and the splitting of a path into file
 * name and extension. The inputs mostly sit in tables walked by a loop, where SCOPED_TRACE names
 * the row that failed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base/error.hpp"
#include "core/base/int_text.hpp"
#include "core/base/path_names.hpp"

namespace corvale {
namespace {

// Hexadecimal text covers all 32 bits and wraps, so $FFFFFFFF is -1, while decimal text must fit
// the signed range: 2147483648 is refused below.
TEST(StrToInt, AcceptsDecimalAndHexadecimal) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"8", 8},
      {"-8", -8},
      {"+16", 16},
      {"0", 0},
      {"007", 7},
      {"$1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"-$10", -16},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"$FFFFFFFF", -1},
      {"0x80000000", INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToInt(c.text), c.value);
  }
}

TEST(StrToInt, RefusesAnythingElseWithTheTextInTheMessage) {
  for (const char* text :
       {"", "abc", " 8", "8 ", "8a", "1.5", "-", "+", "$", "0x", "$G", "2147483648", "-2147483649",
        "$100000000", "99999999999999999999", "--1", "0x-1", "８"}) {
    SCOPED_TRACE(text);
    try {
      StrToInt(text);
      // Reached only when StrToInt returned; the failure is recorded and the remaining texts still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

TEST(IntToText, DecimalAndTwoDigitHex) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-15), "-15");
  EXPECT_EQ(IntToStr(1234567), "1234567");
  EXPECT_EQ(IntToHex(10, 2), "0A");
  EXPECT_EQ(IntToHex(255, 2), "FF");
  EXPECT_EQ(IntToHex(0, 2), "00");
  // The 2 is a minimum width: shorter numbers are padded with zeros, longer ones keep all their
  // digits.
  EXPECT_EQ(IntToHex(0x1ABC, 2), "1ABC");
}

// A dot in a directory does not count, so /home/u.d/photo has no extension, while a name that
// starts with its only dot is all extension.
TEST(FileNames, ExtensionIsFromTheLastDotOfTheName) {
  const struct {
    const char* path;
    const char* ext;
    const char* name;
  } cases[] = {
      {"/home/u/photo.png", ".png", "photo.png"},
      {"/home/u/photo.png.jpg", ".jpg", "photo.png.jpg"},
      {"/home/u.d/photo", "", "photo"},
      {"photo.", ".", "photo."},
      {"a.PNG", ".PNG", "a.PNG"},
      {"/x/.hidden", ".hidden", ".hidden"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
  }
}

}  // namespace
}  // namespace corvale
