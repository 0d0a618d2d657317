#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/core/storage_state.h"
#include "combat/store/core/store_records.h"
#include "combat/views/fight_figures.h"
#include "combat/views/row_identity.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ky::combat {

class DataStorage;

// Whether the details carry the hit times, heals, deaths and HP maximum.
enum class DetailsForm : std::uint8_t {
    Full,
    SummaryOnly,
};

// Everything the skill details of one target read from the store, copied under
// one hold of its read lock so that the computation runs on one moment of it.
struct DetailsInput {
    // The target's record; in the summary form every skill's hit list is empty.
    TargetRecord record;
    NicknameMap nicknames;
    OwnerMap owners;
    std::optional<EntityId> local;
    HashSet<EntityId> players;
    TagSets tags;
    std::int32_t dungeon { 0 };
    std::optional<std::uint32_t> mob_code;
    // The class index of every party roster entry.
    std::vector<std::uint8_t> roster_classes;

    // Full form only.
    // Training on a dummy in train mode with a time limit: only the local
    // player's heals count.
    bool local_heals_only { false };
    // Every heal skill with the events inside [first hit, last hit], by healer.
    HashMap<EntityId, HealRecord> heals;
    // The deaths in [first hit, last hit + 5 s].
    std::vector<DeathRecord> deaths;
    std::optional<std::int64_t> max_hp;
};

// The input of the skill details of `target`; none when the store has no record
// of it. Takes the store's read lock once. Any thread.
std::optional<DetailsInput> copy_details_input(DataStorage const& store, EntityId target, DetailsForm form);

}
