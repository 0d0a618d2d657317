#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ky::ranks {

// One distribution of results: either the results themselves (samples) or the
// quantile breakpoints of a larger set with the number of results behind them.
// Values are sorted ascending. Plain value; any thread.
struct RankPool {
    std::vector<double> values;
    // Set for a breakpoint pool: the results behind its breakpoints.
    std::optional<std::uint32_t> breakpoint_results;

    // The number of results the pool stands for.
    std::uint32_t count() const;

    // Where `x` stands among the results, 0..100, rounded ties to even; none when
    // the pool holds fewer than `min_count` results (a sample pool also needs two)
    // or a breakpoint pool has no breakpoints or no scale (`points` 0).
    std::optional<std::int32_t> percentile(double x, std::int32_t min_count, std::uint32_t points) const;
};

// A curve of typical DPS over combat power, kept as (ln combat power, ln DPS)
// points with the first strictly increasing. Plain value; any thread.
struct CpCurve {
    std::vector<double> ln_cp;
    std::vector<double> ln_dps;

    // ln of the typical DPS at `combat_power`, reaching at most `reach` times
    // beyond the curve's ends (a factor, at least 1). None for a combat power
    // that is not positive, an empty curve or a result that is not finite.
    std::optional<double> value_at(double combat_power, double reach) const;
};

// Rounds to the nearest whole number, ties to even, saturated to the signed
// 64-bit range; not-a-number gives 0.
std::int64_t round_saturated(double value);

}

namespace ky::ranks {

// Whether a player's part of a fight is ranked at all: a share of at least 5 %,
// or in a crowd of 11 or more, half of an even share. Nothing is ranked in a
// fight without damage.
bool share_is_ranked(double damage, double total, std::uint64_t actors);

}
