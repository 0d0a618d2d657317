#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/core/storage_state.h"
#include "combat/views/dps_calculator.h"
#include "combat/views/row_identity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ky::combat {

class DataStorage;

// What the meter's rows read from the store beyond the snapshot's copies, for
// the chosen targets and the fight's span.
struct MeterRowsInput {
    // The rows that are player entities, and the rows' tag sets.
    HashSet<EntityId> players;
    TagSets tags;
    // The distinct skill codes of the rows that the fold rules can look at: every
    // row when a party class can fold (inside a dungeon with two or more party
    // members), else the rows with a tag set.
    HashMap<EntityId, HashSet<std::uint32_t>> skills;
    HashMap<std::string, RosterEntry> roster;
    std::optional<std::string> local_name;
    // Training with a time limit in train mode.
    bool train_limit_on { false };
    // The deaths in the span; none when the span is empty.
    std::vector<DeathRecord> deaths;
    // The chosen target is among the killed.
    bool chosen_killed { false };
    // From the store's own services, which keep their rules beside the data.
    HashMap<EntityId, std::int64_t> heals; // healer to its heals in the span
    LocalProfile profile;
    HashMap<std::pair<EntityId, std::uint32_t>, std::int64_t> stagger; // (actor, skill) to stagger in the span
};

// What the copy needs to know of the rebuild.
struct MeterRowsQuery {
    HashSet<EntityId> const& chosen; // the chosen targets
    EntityId chosen_id { 0 };
    FightSpan span;
    std::vector<EntityId> row_ids;
    // The fight's dungeon: the store's, or the chosen target's when the NPC table knows it.
    std::int32_t dungeon { 0 };
};

// Copies the input under one hold of the store's read lock, then asks the
// heal, profile and stagger services. Any thread.
MeterRowsInput copy_meter_rows_input(DataStorage const& store, MeterRowsQuery const& query);

}
