#pragma once

#include <concepts>
#include <cstdint>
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

// The value, or the nearest end of int's range when it lies beyond.
constexpr int clamp_to_int(std::int64_t value)
{
    return static_cast<int>(value < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min() : value > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                                                                                                : value);
}

// The sum of two counts, or the largest count when it would not fit: a counter
// that reached the top stays there instead of starting again from zero.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// a - b for signed 64-bit values, or the nearest end of the range when it would
// not fit.
constexpr std::int64_t saturating_sub(std::int64_t a, std::int64_t b)
{
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

}
