#pragma once

#include "capture/messages/kind_table.h"
#include "combat/entity_id.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ky::capture {

// A summon-ownership record (message 04 8D).
struct SummonOwner {
    combat::EntityId summon { 0 };
    combat::EntityId owner { 0 };
    bool has_name { false };
    std::size_t name_position { 0 };
    std::size_t name_length { 0 };
};

// A player record found somewhere in a message: whose name sits where.
struct PlayerRecordCandidate {
    combat::EntityId entity { 0 };
    std::size_t name_position { 0 };
    std::size_t name_length { 0 };
};

// One entry of a name list: the name and the byte range it came from.
struct NameListEntry {
    combat::EntityId entity { 0 };
    std::string name;
    std::size_t start { 0 };
    std::size_t end { 0 };
};

using PlayerListEntry = std::pair<std::string, combat::EntityId>;

// The spawn, summon and name decoders. Each finds nothing yet: their records are
// not read until their message kinds are taken on, so the rows that use them
// count what they see and apply nothing.
// TODO: the spawn, summon, actor, name, self-record and party-roster readers.
std::optional<SummonOwner> decode_summon_owner(std::span<const std::uint8_t> message);
std::vector<PlayerRecordCandidate> decode_player_records(std::span<const std::uint8_t> message);
std::vector<NameListEntry> decode_name_list(std::span<const std::uint8_t> message);
std::vector<PlayerListEntry> decode_player_list(std::span<const std::uint8_t> message);

// The name at `position` (of `length` bytes) of `bytes` for `entity`; true when
// it was applied.
bool apply_player_name(std::span<const std::uint8_t> bytes, combat::EntityId entity, std::size_t position, std::size_t length,
    combat::DataStorage& store);

// A summon-ownership record: a summon the store links already goes to the
// message's owner; a name in the record names the owner.
void apply_summon_owner(SummonOwner const& owner, std::span<const std::uint8_t> message, combat::DataStorage& store);

// The names of a name list, one per entity (the longest byte range wins; with
// equal ranges the first). An entity with a nickname keeps it. A single plain
// name of an entity not yet in the combat data waits as its pending name; every
// other name is a roster name. True when at least one roster name was given.
bool apply_name_list(std::vector<NameListEntry> entries, combat::DataStorage& store);

// Every (name, entity) of a player list is a roster name; true when there was one.
bool apply_player_list(std::vector<PlayerListEntry> entries, combat::DataStorage& store);

// The rows of the spawn family, the name stages and the records outside whole
// messages, for the kind table.
std::vector<KindRow> spawn_rows_before_kinds();
std::vector<KindRow> spawn_rows_outside_messages();

}
