/*
 * Reads integer texts into 32-bit values and writes integers as decimal or hexadecimal text.
 * StrToInt takes sign, prefix and digits in that order, and its rejections go through
 * ThrowNotInteger with the whole text, so the message quotes the text as it was given.
 */
#include "core/base/int_text.hpp"

#include <cstddef>

#include "core/base/error.hpp"

namespace corvale {

namespace {

[[noreturn]] void ThrowNotInteger(std::string_view text) {
  throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Catches a lone sign or prefix ("-", "0x") as well as the empty text.
  if (i == text.size()) ThrowNotInteger(text);

  // Accumulate in 64 bits and stop as soon as the value cannot fit any more.
  const std::int64_t limit = hex ? 0xFFFFFFFFLL : 2147483648LL;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) ThrowNotInteger(text);
    value = value * (hex ? 16 : 10) + digit;
    // Tested after every digit, so value is at most limit before the next multiplication and
    // cannot overflow 64 bits.
    if (value > limit) ThrowNotInteger(text);
  }
  if (hex) {
    // The digits spell a 32-bit pattern; the sign then negates it.
    auto pattern =
        static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
    if (negative) {
      // INT32_MIN has no positive counterpart in 32 bits, so "-$80000000" stays INT32_MIN.
      if (pattern == INT32_MIN) return INT32_MIN;
      pattern = -pattern;
    }
    return static_cast<std::int32_t>(pattern);
  }
  if (negative) value = -value;
  // The limit lets 2147483648 through for the sake of "-2147483648"; without the sign it is
  // refused here.
  if (value > INT32_MAX) ThrowNotInteger(text);
  return static_cast<std::int32_t>(value);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string IntToHex(std::int64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // A negative value is written as its 64-bit pattern, so -1 gives sixteen F digits.
  auto bits = static_cast<std::uint64_t>(value);
  std::string out;
  do {
    out.insert(out.begin(), kDigits[bits & 0xF]);
    bits >>= 4;
  } while (bits != 0);
  if (static_cast<int>(out.size()) < digits) {
    out.insert(0, static_cast<std::size_t>(digits) - out.size(), '0');
  }
  return out;
}

}  // namespace corvale
