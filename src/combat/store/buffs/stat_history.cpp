/*
 * Rebuilds the stats of a moment by replaying logged snapshots over a baseline. apply_change is
 * one step of that replay, stats_at repeats it on a copy up to a given time, and changed_since
 * sets two such replays side by side. Nothing is kept between calls, and the snapshots have to
 * come in time order, because the replay stops at the first one that is too late.
 */
#include "combat/store/buffs/stat_history.h"

#include <algorithm>
#include <limits>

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
        // A baseline without an entity, as a whole sheet leaves it, keeps its stats and its
        // completeness here and only takes on the entity.
        baseline.entity = snapshot.entity;
    }
    for (auto const& [id, value] : snapshot.stats)
        baseline.stats[id] = value;
}

StatBaseline StatHistory::stats_at(StatBaseline const& baseline, std::span<StatSnapshot const> snapshots, std::int64_t t)
{
    StatBaseline state = baseline;
    for (StatSnapshot const& snapshot : snapshots) {
        if (snapshot.time > t)
            break;
        apply_change(state, snapshot);
    }
    return state;
}

std::vector<StatDelta> StatHistory::changed_since(StatBaseline const& baseline, std::span<StatSnapshot const> snapshots, std::int64_t t)
{
    std::vector<std::uint16_t> ids;
    for (StatSnapshot const& snapshot : snapshots) {
        if (snapshot.time < t)
            continue;
        // Ids are gathered without comparing values, so a stat sent again unchanged still yields a
        // delta, with before equal to now.
        for (auto const& [id, value] : snapshot.stats)
            ids.push_back(id);
    }
    if (ids.empty())
        return {};
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // Just before t; nothing lies before the earliest moment.
    StatBaseline const before = t == std::numeric_limits<std::int64_t>::min() ? baseline : stats_at(baseline, snapshots, t - 1);
    // With a baseline of 100 and a snapshot of 120 at t = 10, the replay to 9 gives 100 and this
    // one 120.
    StatBaseline const now = stats_at(baseline, snapshots, std::numeric_limits<std::int64_t>::max());
    auto value_in = [](StatBaseline const& state, std::uint16_t id) -> std::optional<std::uint32_t> {
        auto found = state.stats.find(id);
        if (found == state.stats.end())
            return std::nullopt;
        return found->second;
    };
    std::vector<StatDelta> deltas;
    deltas.reserve(ids.size());
    for (std::uint16_t id : ids)
        deltas.push_back({ id, value_in(before, id), value_in(now, id) });
    return deltas;
}

}
