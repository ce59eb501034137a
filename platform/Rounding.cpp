/*
 * Rounds a double to a 32-bit integer, dealing with NaN and out-of-range values before the cast,
 * which would be undefined for them.
 */
#include "platform/Rounding.h"

#include <cmath>
#include <limits>

std::int32_t RoundHalfUp(double x)
{
    if (std::isnan(x))
        return 0;
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    if (x >= kMax)
        return std::numeric_limits<std::int32_t>::max();
    if (x <= kMin)
        return std::numeric_limits<std::int32_t>::min();
    const auto t = static_cast<std::int32_t>(x);  // toward zero
    // 2.5 leaves 0.5 and gives 3; -1.7 leaves -0.7 and stays -1.
    if (x - static_cast<double>(t) >= 0.5)
        return t + 1;
    return t;
}
