#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::combat {

class DataStorage;

using NicknameMap = HashMap<EntityId, std::string>;
using OwnerMap = HashMap<EntityId, EntityId>;

// One root owner seen on a target, offered to party_class_anchors.
struct ClassCandidate {
    std::string class_name; // Korean class name, possibly empty
    std::uint64_t distinct_skills { 0 };
    EntityId actor { 0 };
    std::uint64_t damage { 0 };
};

// What the boss acceptance test needs of the party and the local player.
struct PartyContext {
    HashSet<std::string> roster_names;
    NicknameMap nicknames;
    OwnerMap owners;
    std::optional<HashSet<EntityId>> local_set;
};

// The Korean class name of a class index 0..8; empty for any other index.
std::string_view korean_class_name(std::uint32_t class_index);

}

// Who an actor is, shared by every fight view. Pure functions over copies of the
// store's maps, except where a function says it reads the store. Any thread.
namespace ky::combat {

using combat::EntityId;

// The actor's nickname, else its root owner's, else its id in decimal (signed).
std::string display_name(EntityId actor, combat::NicknameMap const& nicknames, combat::OwnerMap const& owners);

// Display name to the actor id that represents it.
ky::HashMap<std::string, EntityId> name_representatives(ky::HashMap<EntityId, std::int64_t> const& amounts,
    combat::OwnerMap const& owners, combat::NicknameMap const& nicknames, bool prefer_local, EntityId local);

// The local entity with every summon whose root owner it is; none when there is
// no local entity.
std::optional<ky::HashSet<EntityId>> local_and_summons(std::optional<EntityId> local, combat::OwnerMap const& owners);

// Korean class name to the actor that the other actors of that class fold into,
// given the class index of every party roster entry. None outside dungeons.
std::optional<ky::HashMap<std::string, EntityId>> party_class_anchors(
    std::int32_t dungeon, std::vector<std::uint8_t> const& roster_classes, std::vector<combat::ClassCandidate> const& candidates);

// The party names, maps and local set of the boss acceptance test, under one read lock.
combat::PartyContext acceptance_context(combat::DataStorage const& store);

}
