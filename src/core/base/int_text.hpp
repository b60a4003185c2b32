#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Integers as texts, as the read-outs show them and the macroblock box is read. Texts are UTF-8.
namespace corvale {

// The integer a text holds: an optional sign followed by decimal digits, or by hexadecimal
// digits after "$", "0x" or "0X" ("$1F", "0x1F", "-$10"). Hexadecimal values up to FFFFFFFF
// are taken as the 32-bit pattern they spell ("$FFFFFFFF" is -1). Anything else (an empty text,
// blanks, any other character, a value outside 32 bits) throws ConvertError with the message
// "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// Plain decimal: no padding, no separators, a leading '-' for negative values.
std::string IntToStr(std::int64_t value);

// Upper-case hexadecimal with at least `digits` digits, zero-padded ("0A" for 10, 2).
std::string IntToHex(std::int64_t value, int digits);

}  // namespace corvale
