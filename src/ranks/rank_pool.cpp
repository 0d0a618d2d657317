#include "ranks/rank_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ky::ranks {

namespace {

// The number of values before the first for which `goes_before` is false, on
// sorted values. Branch-free steps: a pool of 100,000 values is searched for
// every player of every meter update, and a mispredicted branch per step would
// cost more than the compare.
template<typename GoesBefore>
std::size_t count_before(std::vector<double> const& values, GoesBefore goes_before)
{
    if (values.empty())
        return 0;
    double const* base = values.data();
    std::size_t length = values.size();
    while (length > 1) {
        std::size_t const half = length / 2;
        base = goes_before(base[half]) ? base + half : base;
        length -= half;
    }
    return static_cast<std::size_t>(base - values.data()) + (goes_before(*base) ? 1 : 0);
}

// The number of values below `x` and the number at most `x`. An `x` that is not
// a number has neither, so it ranks at the bottom.
std::pair<std::size_t, std::size_t> bounds_of(std::vector<double> const& values, double x)
{
    std::size_t const below = count_before(values, [x](double value) { return value < x; });
    // Mostly `x` equals no value: the second search is needed only when it does.
    if (below == values.size() || !(values[below] <= x))
        return { below, below };
    return { below, count_before(values, [x](double value) { return value <= x; }) };
}

// A breakpoint scale longer than its point count could place a value past the
// top; a percentile never leaves 0..100.
std::int32_t to_percent(double value)
{
    return static_cast<std::int32_t>(std::clamp(round_saturated(value), std::int64_t { 0 }, std::int64_t { 100 }));
}

}

std::int64_t round_saturated(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a double; anything at or past it saturates.
    constexpr double LIMIT = 9'223'372'036'854'775'808.0;
    double const rounded = std::nearbyint(value);
    if (rounded >= LIMIT)
        return std::numeric_limits<std::int64_t>::max();
    if (rounded < -LIMIT)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

std::uint32_t RankPool::count() const
{
    if (breakpoint_results)
        return *breakpoint_results;
    return static_cast<std::uint32_t>(std::min<std::size_t>(values.size(), std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::int32_t> RankPool::percentile(double x, std::int32_t min_count, std::uint32_t points) const
{
    std::size_t const c = values.size();
    auto const [below, at_most] = bounds_of(values, x);
    auto const lower = static_cast<double>(below);
    auto const upper = static_cast<double>(at_most);
    if (!breakpoint_results) {
        if (c < 2 || static_cast<std::int64_t>(c) < min_count)
            return std::nullopt;
        double const rank = at_most > below ? lower + (upper - lower - 1) / 2 : lower;
        return to_percent(rank * 100 / static_cast<double>(c - 1));
    }
    if (static_cast<std::int64_t>(*breakpoint_results) < min_count || c == 0 || points == 0)
        return std::nullopt;
    double rank = 0;
    if (at_most > below) {
        rank = (lower + upper - 1) / 2;
    } else if (below == 0) {
        rank = 0;
    } else if (below < c) {
        double const from = values[below - 1];
        double const to = values[below];
        double const fraction = from == to ? 0.5 : (x - from) / (to - from);
        rank = (lower - 1) + (std::isfinite(fraction) ? fraction : 0.5);
    } else {
        rank = static_cast<double>(points);
    }
    return to_percent(rank * 100 / static_cast<double>(points));
}

std::optional<double> CpCurve::value_at(double combat_power, double reach) const
{
    if (!(combat_power > 0) || !std::isfinite(combat_power) || ln_cp.empty() || ln_cp.size() != ln_dps.size())
        return std::nullopt;
    std::size_t const size = ln_cp.size();
    if (size == 1)
        return ln_dps.front();
    double const give = std::log(std::max(reach, 1.0));
    double const x = std::clamp(std::log(combat_power), ln_cp.front() - give, ln_cp.back() + give);
    auto const at_most = static_cast<std::size_t>(std::upper_bound(ln_cp.begin(), ln_cp.end(), x) - ln_cp.begin());
    std::size_t const k = std::clamp<std::size_t>(at_most, 1, size - 1);
    double const value = ln_dps[k - 1] + (ln_dps[k] - ln_dps[k - 1]) * (x - ln_cp[k - 1]) / (ln_cp[k] - ln_cp[k - 1]);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

}

namespace ky::ranks {

bool share_is_ranked(double damage, double total, std::uint64_t actors)
{
    if (!(total > 0))
        return false;
    double const threshold = actors >= 11 ? 0.5 / static_cast<double>(actors) : 0.05;
    return damage / total >= threshold;
}

}
