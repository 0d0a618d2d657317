#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/records/meter_snapshot.h"
#include "combat/store/names/names.h"
#include "combat/views/dps_calculator.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The rows of the meter: one row per player with everything their summons did,
// the folds of unnamed actors and party classes, heals, deaths, profile figures
// and the "Others" row of open-world bosses. Pure functions; any thread.

namespace ky::combat {

// Adds one row's sums into another; job, nickname and members stay.
void merge_row(MeterRow& into, MeterRow const& from);

// Which rows are the local player's and the party's.
struct PartyRows {
    std::optional<HashSet<EntityId>> local_set;
    std::string local_name; // trimmed; empty when unknown
    HashSet<std::string> roster_names; // trimmed

    // The row of the local entity or a summon of it, or the row named as the local player.
    bool is_local(EntityId id, MeterRow const& row) const;
    bool is_party(EntityId id, MeterRow const& row) const;
};

bool is_world_boss(std::uint32_t mob_code);

// An open-world boss as one rebuild sees it.
struct WorldBossFight {
    TargetTotalsMap const& targets; // the snapshot's copy, to forget bosses that are gone
    EntityId target { 0 };
    std::int64_t hp { -1 }; // current HP; 0 when killed, below 0 when unknown
    double total { 0 }; // the damage the rows counted
};

// Keeps only the party's rows and adds the "Others" row: the HP the boss lost
// since the meter first saw it, less the party's part. Sets every row's rates
// against the shown total, which it returns. Updates `baselines`, the memory of
// each boss's first sight (at most MAX_WORLD_BOSSES entries).
double keep_party_and_others(HashMap<EntityId, MeterRow>& rows, HashMap<EntityId, WorldBossBaseline>& baselines,
    WorldBossFight const& fight, PartyRows const& party, double denominator);

}
