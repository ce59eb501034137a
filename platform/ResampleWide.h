#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/ResampleFixed.h"

// The resampler's inner loops for wider vector units, in a translation unit
// of their own built for them. Callers check Available() first; the results
// are exactly those of the plain loops.
namespace resample::wide {

// Taps the wide loops take at most (the plain loops take the rest).
inline constexpr std::int32_t kWideTaps = 64;

// A weight w is split into high * 2^kSplitBits + low, low in 0 ..
// 2^kSplitBits - 1, so that sums of products stay within 32 bits (the
// plain horizontal loop) and each part fits in 16 bits (the wide loops).
inline constexpr int kSplitBits = 11;

// True when this build has the wide loops and the CPU can run them.
bool Available();

// Both loops do whole blocks of 16 values and return how many values they
// did; the plain loops do the rest.

// HorizontalColumn for count <= min(kWideTaps, the split bound).
std::size_t SplitColumnAvx2(const Intermediate* const* columns, const std::int32_t* weights, std::int32_t count,
                            std::size_t n, std::uint8_t* out);

// One vertical pass row from its count <= kWideTaps source rows.
std::size_t VerticalRowAvx2(const std::uint8_t* const* rows, const std::int32_t* weights, std::int32_t count,
                            std::size_t values, Intermediate* out);

}  // namespace resample::wide
