#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/Resample.h"

// The resampler's inner loops for wider vector units, in a translation unit
// of their own built for them. Callers check Available() first; the results
// are exactly those of the plain loops.
namespace resample::wide {

// Taps the wide loops take at most (the plain loops take the rest).
inline constexpr std::int32_t kWideTaps = 64;

// True when this build has the wide loops and the CPU can run them.
bool Available();

// HorizontalColumn for count <= min(kWideTaps, the split bound).
void SplitColumnAvx2(const Intermediate* const* columns, const std::int32_t* weights, std::int32_t count,
                     std::size_t n, std::uint8_t* out);

// One vertical pass row from its count <= kWideTaps source rows.
void VerticalRowAvx2(const std::uint8_t* const* rows, const std::int32_t* weights, std::int32_t count,
                     std::size_t values, Intermediate* out);

}  // namespace resample::wide
