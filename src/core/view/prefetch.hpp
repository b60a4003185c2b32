#pragma once

#include <cstddef>
#include <cstdint>

namespace corvale {

// Asks for the cache lines of [p, p + n). The renderer asks for the next source row while it
// writes this one: it lies a whole image row away (in each picture the row is made from), where
// the hardware prefetcher has no stream yet, and asking early hides most of the wait.
inline void Prefetch(const std::uint8_t* p, std::size_t n) {
#if defined(__GNUC__) || defined(__clang__)
  for (std::size_t at = 0; at < n; at += 64) __builtin_prefetch(p + at);
#else
  static_cast<void>(p);
  static_cast<void>(n);
#endif
}

}  // namespace corvale
