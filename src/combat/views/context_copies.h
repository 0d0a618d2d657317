#pragma once

#include "combat/records/actor_summary.h"

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/core/store_records.h"
#include "combat/views/fight_figures.h"
#include "supporters/supporter_roster.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ky::combat {

class DataStorage;

// What the details context reads of one attacker on one target: its sums and,
// per skill entry, the code and damage the class vote weighs. No hit lists.
struct ContextActor {
    EntityId actor { 0 };
    std::int64_t total { 0 };
    std::int64_t heal_given { 0 };
    std::int64_t regen_total { 0 };
    std::int64_t received_total { 0 };
    std::uint32_t received_count { 0 };
    ReceivedHitCounts received;
    std::uint8_t class_index { NO_CLASS };
    std::vector<std::pair<std::uint32_t, std::int32_t>> skills; // (skill code, damage), one per skill entry
};

// One target record, narrowed to what the details context needs.
struct ContextTarget {
    EntityId target { 0 };
    std::int64_t total { 0 };
    std::int64_t first_ms { 0 };
    std::int64_t last_ms { 0 };
    std::vector<ContextActor> actors; // in the record's map order
};

// The store copies one details context is computed from. Each part is taken
// under its own short hold of the store's read lock, so parts copied a moment
// apart may disagree a little (an actor hit between two copies); the
// computation tolerates that.
struct ContextCopies {
    std::vector<ContextTarget> targets; // in the store map's order
    NicknameMap nicknames;
    OwnerMap owners;
    std::shared_ptr<supporters::SupporterRoster const> supporters; // never null
    HashMap<std::string, std::uint64_t> roster_accounts; // party roster name -> account id
    HashMap<EntityId, std::int64_t> max_hp; // of the copied targets only
    HashMap<EntityId, std::uint32_t> mob_codes; // of the copied targets only
    std::optional<EntityId> local;
    HashSet<EntityId> players;
};

// One actor's figures summed over every copied target: healing given,
// regeneration, damage and hits received, and how the hits were met (shield
// block, perfect block, parry, perfect parry, iron wall). Sums saturate.
struct ReceivedSums {
    std::int64_t party_heal { 0 };
    std::int64_t regen { 0 };
    std::int64_t damage_received { 0 };
    std::int64_t hits_received { 0 };
    std::array<std::int64_t, 5> received {};
};

void add_received(ReceivedSums& sums, ContextActor const& actor);

// Writes the sums into an actor's summary row, the counts clamped to 32 bits;
// without sums the figures stay 0 and `received` is all 0.
void write_received(DetailsActorSummary& row, ReceivedSums const* sums);

// One target record's narrow copy, under one hold of the read lock; none when
// the store no longer holds the target. Any thread.
std::optional<ContextTarget> copy_context_target(DataStorage const& store, EntityId target);

// Copies what the details context reads. The target records are copied one
// per hold of the read lock, so that a capture thread waiting to write never
// waits for more than one record's copy, however many targets the store holds.
// Any thread; takes no other lock.
ContextCopies copy_context_input(DataStorage const& store);

}
