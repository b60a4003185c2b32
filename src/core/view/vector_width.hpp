#pragma once

// The widest byte-vector unit the renderers use on x86-64: 32 bytes (AVX2), 16 bytes (SSSE3)
// or none (the portable loops). It is chosen once, from what the processor has;
// CORVALE_NO_SIMD in the environment selects the portable path and CORVALE_NO_AVX2 the 16-byte
// one, so that every path stays tested on machines that have wider units.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace corvale {
enum class VectorWidth { kNone, k16, k32 };
VectorWidth ChosenVectorWidth();
}  // namespace corvale
#endif
