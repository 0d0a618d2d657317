#pragma once

#include <concepts>
#include <limits>

namespace ky {

// Converts a float to an integer type the way the figures of this program expect:
// the fraction is cut towards zero, NaN gives 0 and a value beyond the type's range
// gives the nearest end of the range. A plain cast would be undefined for the last
// two cases.
template<std::integral Integer>
constexpr Integer saturating_cast(double value)
{
    if (value != value) // NaN
        return 0;
    // Both bounds are powers of two (or zero), so they are exact as doubles.
    constexpr double lowest = static_cast<double>(std::numeric_limits<Integer>::min());
    constexpr double past_highest = static_cast<double>(std::numeric_limits<Integer>::max() / 2 + 1) * 2.0;
    if (value <= lowest)
        return std::numeric_limits<Integer>::min();
    if (value >= past_highest)
        return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(value);
}

}
