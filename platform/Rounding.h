#pragma once
#include <cstdint>

// The system's rule for taking a real value to a whole number: truncate toward
// zero, then add one when the dropped part is at least one half. Halves of
// positive values go up; negative values are truncated (-0.7 -> 0, -1.5 -> -1).
// Values outside the 32-bit range saturate instead of invoking undefined
// behaviour.
std::int32_t RoundHalfUp(double x);
