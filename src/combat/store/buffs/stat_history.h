#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace ky::combat {

struct FightStats; // combat/records/ping_death_stats.h

// One own-stats message as the buff tracker logs it.
struct StatSnapshot {
    std::vector<std::pair<std::uint16_t, std::uint32_t>> stats; // (id, value) in message order
    bool has_entity { false };
    std::uint32_t entity { 0 }; // set for a change of the own stats
    std::int64_t time { 0 };
    bool whole { false }; // the whole sheet

    bool operator==(StatSnapshot const&) const = default;
};

// What the snapshots dropped by pruning added up to.
struct StatBaseline {
    std::optional<std::uint32_t> entity;
    std::map<std::uint16_t, std::uint32_t> stats;
    bool complete { false };

    bool operator==(StatBaseline const&) const = default;
};

// One stat that changed since a moment: its value then and now (none where
// the stat had no value).
struct StatDelta {
    std::uint16_t id { 0 };
    std::optional<std::uint32_t> before;
    std::optional<std::uint32_t> now;

    bool operator==(StatDelta const&) const = default;
};

// The local player's stat history: a baseline and the snapshots after it,
// both kept by the buff tracker.
class StatHistory {
public:
    StatHistory() = delete;

    // Folds one snapshot into the baseline: a whole sheet replaces the stats
    // and marks the baseline complete without entity; a change that names
    // another entity than the baseline's takes it (a baseline of a different
    // entity is emptied and marked incomplete first); then the change's pairs
    // are set, later pairs winning. Pure; the caller holds what guards both.
    static void apply_change(StatBaseline& baseline, StatSnapshot const& snapshot);

    // The stats in force at `t`: the baseline with every snapshot up to and
    // including `t` applied, in order (the walk stops at the first later one).
    // INT64_MAX gives the current stats. Pure; the caller holds the buff
    // tracker's mutex around the copies.
    static StatBaseline stats_at(StatBaseline const& baseline, std::span<StatSnapshot const> snapshots, std::int64_t t);

    // The stats that snapshots at or after `t` name, ascending and each once,
    // with their value just before `t` and their value now. Empty when none
    // changed. Pure, as stats_at.
    static std::vector<StatDelta> changed_since(StatBaseline const& baseline, std::span<StatSnapshot const> snapshots, std::int64_t t);

    // The stats of a fight over [start, end]: the baseline with every snapshot
    // before `start` applied, and the snapshots inside the window (both ends
    // included, in the history's order) with their times counted from `start`.
    // The entity is the one in force at the start, else `default_entity`. None
    // when nothing was in force at the start and nothing changed during the
    // fight. Pure; the caller holds the buff tracker's mutex around the copies.
    // Defined in combat/views/fight_stats.cpp, beside the record it makes.
    static std::optional<FightStats> fight_stats(StatBaseline const& baseline, std::span<StatSnapshot const> snapshots,
        std::optional<std::uint32_t> default_entity, std::int64_t start, std::int64_t end);
};

}
