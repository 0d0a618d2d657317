/*
 * Works out a window's size from measured sides, and its next place from a shift in page pixels.
 * shifted_place drops shifts that do not count, asks LastFit for a base, then scales and adds on
 * each axis. It only reads LastFit, so a caller has to hand the place to remember() before the
 * next shift can build on it.
 */
#include "damage_numbers/fit.h"

#include "base/saturate.h"

#include <algorithm>
#include <cmath>

namespace ky::damage_numbers {

namespace {

int fit_side(double wanted, int least, int most)
{
    if (std::isnan(wanted))
        return least;
    // Saturating before the clamp keeps an infinite or huge side within int range.
    return std::clamp(saturating_cast<int>(std::round(wanted)), least, most);
}

int moved(int from, std::int32_t by)
{
    // The sum of two 32-bit values is exact in a double, so it cannot overflow: 2,147,483,647 plus
    // 10 stays 2,147,483,647.
    return saturating_cast<std::int32_t>(static_cast<double>(from) + static_cast<double>(by));
}

}

shell::Size fit_size(double width, double height)
{
    return { fit_side(width, MIN_FIT_SIZE.width, MAX_FIT_SIZE.width), fit_side(height, MIN_FIT_SIZE.height, MAX_FIT_SIZE.height) };
}

bool shift_moves(double shift_x, double shift_y)
{
    // Written so that not-a-number fails the size test.
    bool const small = std::fabs(shift_x) < MAX_SHIFT && std::fabs(shift_y) < MAX_SHIFT;
    return small && (shift_x != 0.0 || shift_y != 0.0);
}

double fit_scale(std::optional<double> scale)
{
    if (!scale || !std::isfinite(*scale) || *scale <= 0.0)
        return 1.0;
    return *scale;
}

std::int32_t scaled_shift(double shift, double scale)
{
    // std::round takes halves away from zero; NaN stays NaN and saturates to 0.
    return saturating_cast<std::int32_t>(std::round(shift * scale));
}

std::optional<shell::Point> LastFit::base(SteadyTime now, std::optional<shell::Point> reported) const
{
    if (m_place && now - m_at < FIT_MEMO_LIFE)
        return m_place;
    return reported;
}

void LastFit::remember(shell::Point place, SteadyTime at)
{
    m_place = place;
    m_at = at;
}

std::optional<shell::Point> shifted_place(LastFit const& last, SteadyTime now, std::optional<shell::Point> reported, std::optional<double> scale,
    double shift_x, double shift_y)
{
    if (!shift_moves(shift_x, shift_y))
        return std::nullopt;
    auto const base = last.base(now, reported);
    if (!base)
        return std::nullopt;
    double const factor = fit_scale(scale);
    // With base x 100, shift -15 and factor 1.5, -22.5 rounds to -23 and x becomes 77.
    return shell::Point { moved(base->x, scaled_shift(shift_x, factor)), moved(base->y, scaled_shift(shift_y, factor)) };
}

}
