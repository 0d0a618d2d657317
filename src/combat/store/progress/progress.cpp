#include "combat/store/progress/progress.h"

#include <limits>

namespace ky::combat {

namespace {

constexpr std::int64_t WEEK_MS = 7 * DAY_MS;
// 07:00 UTC; the first Wednesday 07:00 UTC is 6 days and 7 hours after the
// Thursday 1 January 1970.
constexpr std::int64_t DAY_TURNOVER_MS = 25'200'000;
constexpr std::int64_t WEEK_TURNOVER_MS = 543'600'000;

// The latest `offset + k * period` not after `now`. The times come from the
// network, so the arithmetic stays inside i64 whatever they hold.
std::int64_t period_start(std::int64_t now, std::int64_t period, std::int64_t offset)
{
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    // Times this far back have no turnover before them that fits an i64.
    if (now < lowest + offset + period)
        return lowest;
    std::int64_t const since = now - offset;
    std::int64_t quotient = since / period;
    if (since % period < 0)
        quotient -= 1;
    return quotient * period + offset;
}

bool older_than(std::int64_t at, std::int64_t now, std::int64_t age)
{
    // at + age < now, without overflow for any at
    return at<now&& static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(at)> static_cast<std::uint64_t>(age);
}

}

std::int64_t day_start(std::int64_t now) { return period_start(now, DAY_MS, DAY_TURNOVER_MS); }

std::int64_t week_start(std::int64_t now) { return period_start(now, WEEK_MS, WEEK_TURNOVER_MS); }

bool ProgressState::holds_any() const
{
    return odyle_energy || duty_board || kinah_today || abyss_points_before || inventory_loaded || !content_counts.empty()
        || !content_times.empty() || !shop_limits.empty() || !craft_counts.empty();
}

ProgressView ProgressState::view(std::int64_t now) const
{
    ProgressView view;
    view.progress_owner = progress_owner;
    if (kinah_today)
        view.kinah_today = kinah_today->reported_at >= day_start(now) ? kinah_today->kinah : 0;

    std::optional<AbyssPointsReport> shown;
    if (abyss_points && older_than(abyss_points->at, now, ABYSS_POINTS_SETTLE_MS))
        shown = abyss_points;
    else if (abyss_points_before)
        shown = abyss_points_before;
    if (shown)
        view.abyss_points = AbyssPointsView { shown->at >= week_start(now) ? shown->points : 0, shown->limit };

    view.odyle_energy = odyle_energy;
    view.content_counts = content_counts;
    if (duty_board && now < duty_board_until) {
        ContentCount duty;
        for (DailyDutyOffer const& offer : *duty_board) {
            duty.count += offer.state != 1 ? 1 : 0;
            duty.extra += offer.state > 3 ? 1 : 0;
        }
        view.content_counts[DAILY_DUTY_CONTENT_ID] = duty;
    }
    view.shop_limits.reserve(shop_limits.size());
    for (auto const& [entry, limit] : shop_limits) {
        bool const active = now < limit.resets_at;
        view.shop_limits.push_back({ entry, active ? limit.bought : 0, active, limit.resets_at });
    }
    view.craft_counts = craft_counts;
    view.content_times = content_times;
    view.content_added = content_added;
    if (inventory_loaded)
        view.inventory = inventory;
    return view;
}

}
