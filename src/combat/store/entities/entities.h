#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::combat {

// What the store knows of each entity: its class, names, owner, NPC code and
// the sets that sort it (player, summon, boss, dummy). Part of StorageState,
// reached only under DataStorage's main lock.
struct EntitiesState {
    HashMap<EntityId, std::uint8_t> classes;
    HashMap<EntityId, std::string> nicknames;
    // A name that waits for the entity's first recorded hit.
    HashMap<EntityId, std::string> pending_names;
    HashMap<EntityId, std::string> hand_names;
    // Summon to owner.
    HashMap<EntityId, EntityId> owners;
    HashSet<EntityId> linked_summons;
    // Announced by an NPC or summon spawn; never counted as players.
    HashSet<EntityId> summon_entities;
    HashMap<EntityId, std::uint32_t> mob_codes;
    HashSet<EntityId> player_entities;
    HashSet<EntityId> registered_players;
    // Ids 1 to 99 that a spawn announced: the only small ids hits and heals accept.
    HashSet<EntityId> spawned_small_ids;
    // Owned summons whose end was announced; their ticks are dropped.
    HashSet<EntityId> ended_summons;
    HashSet<EntityId> bosses;
    HashSet<EntityId> dummies;
    HashMap<EntityId, std::vector<std::int32_t>> entity_tags;

    static constexpr std::size_t TAG_LIMIT = 16;

    // The end of the entity's chain of owner links (see root_owner).
    EntityId root(EntityId entity) const;
    std::optional<std::string> nickname_of(EntityId entity) const;
    // The first entity (in the map's order) whose nickname is exactly these bytes.
    std::optional<EntityId> entity_of_name(std::string_view name) const;
    // An entity with an NPC code, no owner, not a player and without a nickname.
    bool is_plain_npc(EntityId entity) const;
    // Keeps a small positive value for the entity, at most TAG_LIMIT of them,
    // each once; anything else is ignored.
    void add_tag(EntityId entity, std::int32_t value);
    // A name becomes the entity's nickname unless it has one; true when it did.
    bool name_once(EntityId entity, std::string name);
};

struct TargetsState;
struct HpState;

// A spawn showed the entity is an ordinary NPC of this code: the code is
// stored, the entity leaves the dummies and the HP watch, and when it was taken
// for a player its actor entries go and the targets' totals drop by them.
// True when a target record lost an entry. Under DataStorage's write lock.
bool reclassify_as_mob(EntitiesState& entities, TargetsState& targets, HpState& hp, EntityId entity, std::uint32_t code);

// The end of an entity's chain of summon-to-owner links, at most 16 steps; a
// cycle stops at the first id seen twice. Ids compare as signed 32-bit numbers:
// 0 or less has no owner. The caller holds the store's lock (read or write)
// when `owners` is the store's own map.
EntityId root_owner(EntityId entity, HashMap<EntityId, EntityId> const& owners);

}
