/*
 * Joins pieces of text and reads decimal numbers.
 */
#include "core/base/text.hpp"

#include <charconv>
#include <cmath>

namespace corvale {

std::string Cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const std::string_view piece : pieces) out += piece;
  return out;
}

std::optional<double> ParseDecimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so without the ptr test "12x" would
  // pass as 12; it also reads "inf" and "nan", which isfinite refuses.
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace corvale
