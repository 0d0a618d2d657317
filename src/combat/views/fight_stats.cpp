#include "combat/records/ping_death_stats.h"
#include "combat/store/buffs/stat_history.h"
#include "combat/store/core/store_records.h"

// StatHistory::fight_stats makes a record, so it is built here, above the
// store, which knows the record type by name only.

namespace ky::combat {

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
