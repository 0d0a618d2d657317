/*
 * Keeps one flight-power entry per entity and estimates from successive readings how fast the
 * power refills and drains. update finds or makes the entry, measures the new reading against the
 * previous one and derives the rate, the flying flag and the drain from the difference. view_of
 * reads the result later, filling in defaults for estimates not yet learned.
 */
#include "combat/store/character/flight_power.h"

#include "combat/store/core/store_records.h"

#include <algorithm>

namespace ky::combat {

namespace {

// The entry of `entity` in the list, or null; for either constness.
template<typename Entries>
auto* entry_of(Entries& entries, EntityId entity)
{
    auto const found = std::find_if(entries.begin(), entries.end(), [&](FlightEntry const& entry) { return entry.entity == entity; });
    return found == entries.end() ? nullptr : &*found;
}

// Ten times the upper middle of the falls.
std::uint32_t drain_of(std::vector<std::uint32_t> drops)
{
    // Sorts its own copy, so the caller's list keeps its order of arrival. The list must not be
    // empty. Falls of 3, 9, 4 and 5 sort to 3, 4, 5, 9; index 2 holds 5, which gives 50.
    std::sort(drops.begin(), drops.end());
    return drops[drops.size() / 2] * 10;
}

}

void FlightPower::update(FlightPowerReport const& report, std::int64_t now, std::optional<EntityId> local)
{
    FlightEntry* found = entry_of(m_entries, report.entity);
    if (!found) {
        if (m_entries.size() >= LIMIT)
            std::erase_if(m_entries, [&](FlightEntry const& kept) { return !local || kept.entity != *local; });
        found = &m_entries.emplace_back(FlightEntry { .entity = report.entity });
    }
    FlightEntry& entry = *found;

    if (report.max)
        entry.max = report.max;
    // A report without a current value leaves at_ms alone, so the next reading is still timed from
    // the last real one.
    if (!report.current)
        return;
    std::uint32_t const current = *report.current;
    std::optional<std::uint32_t> fall;
    if (entry.last_current) {
        std::uint32_t const before = *entry.last_current;
        std::int64_t const since = saturating_sub(now, entry.at_ms);
        // The rise is stored undivided, so only gaps within the two time bounds count. Testing
        // current > before first keeps the unsigned difference from wrapping.
        if (current > before && since >= RATE_MIN_MS && since <= RATE_MAX_MS && current - before <= RATE_MAX_RISE)
            entry.rate = current - before;
        if (current < before) {
            entry.last_drop = now;
            fall = before - current;
        }
    }
    // A fall in this very report has just set last_drop, so flying starts with it and lapses once
    // FLYING_MS passes without another.
    entry.flying = entry.last_drop && saturating_sub(now, *entry.last_drop) <= FLYING_MS;
    if (entry.flying) {
        if (fall && *fall < DRAIN_MAX_DROP) {
            entry.drops.push_back(*fall);
            if (entry.drops.size() > DROPS_KEPT)
                entry.drops.erase(entry.drops.begin(), entry.drops.end() - DROPS_KEPT);
        }
        if (!entry.drops.empty())
            entry.drain = drain_of(entry.drops);
    }
    entry.last_current = current;
    entry.at_ms = now;
}

FlightEntry const* FlightPower::find(EntityId entity) const { return entry_of(m_entries, entity); }

std::optional<FlightPowerView> FlightPower::view_of(EntityId entity) const
{
    FlightEntry const* entry = find(entity);
    if (!entry || !entry->last_current)
        return std::nullopt;
    return FlightPowerView {
        entry->max,
        entry->at_ms,
        *entry->last_current,
        entry->rate.value_or(FlightPowerView::DEFAULT_RATE_PER_S),
        entry->drain.value_or(FlightPowerView::DEFAULT_DRAIN_PER_S),
        entry->flying,
    };
}

}
