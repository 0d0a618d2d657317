#pragma once

#include "capture/stream/player_ids.h"
#include "combat/entity_id.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ky::combat {
class DataStorage;
}
namespace ky::i18n {
class SkillNames;
}

// What the records found outside whole messages mean to the store: the second pass
// of the stream finds them, these apply them. Each writes through the store's own
// locks; called on the thread that owns the stream.
namespace ky::capture {

// A record after 04 8D found in `span`: the local player killed by the named
// character (its death recap, with the killer's legion when the record carries one,
// its skills named from `skill_names` when given), or another kill, which also
// names the second entity, remembers the name's server, relinks a confirmed
// summon and may bind the local player from a loot record.
void apply_spawn_list_entry(combat::DataStorage& store, i18n::SkillNames const* skill_names, std::span<const std::uint8_t> span,
    SpawnListEntry const& entry, std::int64_t time_ms);

// An HP record: the entity's HP, when it is at most 100,000,000 or the entity's
// spawn maximum, and the death it may mean for another player.
void apply_hp_record(combat::DataStorage& store, std::uint32_t entity, std::uint32_t hp);

// Whether a spawn mention tells the store something: the entity filed under `key`
// has no NPC code, or the mention carries another one.
bool is_new_spawn(combat::DataStorage const& store, combat::EntityId key, std::optional<std::uint32_t> npc_code);

// A list of the account's characters in `span`: each an id (u32) and a name field.
// The first one named as the local player (as the store knows its name) is its
// entity, unless that entry ends at or before `fresh_from`. Party roster records
// in the span are left out: their header (02 97, party id, name) has the same
// shape, and a party named after the local player must not bind the party id.
void apply_character_list(combat::DataStorage& store, std::span<const std::uint8_t> span, std::size_t fresh_from);

}
