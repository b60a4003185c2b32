#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Small text helpers every layer uses.
namespace corvale {

// The pieces one after the other (spares GCC's false alarm on "literal" + std::string).
std::string Cat(std::initializer_list<std::string_view> pieces);

// A plain decimal number ("0", "-3", "30.5", "1e3"), read the same whatever the locale; none for
// anything else: an empty text, blanks, other characters, a value that is not finite.
std::optional<double> ParseDecimal(std::string_view text);

}  // namespace corvale
