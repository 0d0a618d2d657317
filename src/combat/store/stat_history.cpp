#include "combat/store/stat_history.h"

#include "combat/records/ping_death_stats.h"
#include "combat/store/store_records.h"

namespace ky::combat {

void StatHistory::apply_change(StatBaseline& baseline, StatSnapshot const& snapshot)
{
    if (snapshot.whole) {
        baseline.stats.clear();
        for (auto const& [id, value] : snapshot.stats)
            baseline.stats[id] = value;
        baseline.complete = true;
        baseline.entity.reset();
        return;
    }
    if (snapshot.has_entity && baseline.entity != snapshot.entity) {
        // Another character's figures say nothing about this one's.
        if (baseline.entity) {
            baseline.stats.clear();
            baseline.complete = false;
        }
        baseline.entity = snapshot.entity;
    }
    for (auto const& [id, value] : snapshot.stats)
        baseline.stats[id] = value;
}

namespace {

// Stat values are kept as the game sends them; the record holds them signed.
std::int32_t as_record_value(std::uint32_t value) { return static_cast<std::int32_t>(value); }

}

std::optional<FightStats> StatHistory::fight_stats(StatBaseline const& baseline, std::span<StatSnapshot const> snapshots,
    std::optional<std::uint32_t> default_entity, std::int64_t start, std::int64_t end)
{
    StatBaseline at_start = baseline;
    FightStats stats;
    for (StatSnapshot const& snapshot : snapshots) {
        if (snapshot.time < start) {
            apply_change(at_start, snapshot);
            continue;
        }
        if (snapshot.time > end)
            continue;
        StatChange change;
        change.ms = saturating_sub(snapshot.time, start);
        change.whole_sheet = snapshot.whole;
        change.values.reserve(snapshot.stats.size());
        for (auto const& [id, value] : snapshot.stats)
            change.values.emplace_back(id, as_record_value(value));
        stats.changes.push_back(std::move(change));
    }
    if (at_start.stats.empty() && stats.changes.empty())
        return std::nullopt;
    for (auto const& [id, value] : at_start.stats)
        stats.at_start.emplace(id, as_record_value(value));
    if (std::optional<std::uint32_t> entity = at_start.entity ? at_start.entity : default_entity)
        stats.entity = static_cast<std::int32_t>(*entity);
    return stats;
}

}
