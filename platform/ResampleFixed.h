#pragma once
#include <cstdint>

// The resampler's fixed point, shared by its plain and its wide loops:
// weights with kWeightBits fraction bits, and the 16-bit intermediate between
// the vertical and the horizontal pass with kIntermediateBits.
namespace resample {

inline constexpr int kWeightBits = 22;
inline constexpr int kIntermediateBits = 6;
using Intermediate = std::int16_t;

}  // namespace resample
