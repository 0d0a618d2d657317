#pragma once

#include "capture/messages/kind_table.h"
#include "capture/messages/name_scanners.h"
#include "capture/stream/character_names.h"
#include "combat/entity_id.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ky::i18n {
class NpcTable;
}

namespace ky::capture {

// A summon-ownership record (message 04 8D): the summon, its owner and where
// the owner's name lies, when the record carries one.
struct SummonOwner {
    combat::EntityId summon { 0 };
    combat::EntityId owner { 0 };
    bool has_name { false };
    std::size_t name_position { 0 };
    std::size_t name_length { 0 };

    bool operator==(SummonOwner const&) const = default;
};

// What the body of an NPC or summon spawn tells about the NPC: its code (24 bits
// before the first 00 00|40 02 within 60 bytes, not right at the body's start) and
// the HP maximum that may follow it.
struct SpawnNpc {
    std::uint32_t code { 0 };
    std::optional<std::int64_t> max_hp;

    bool operator==(SpawnNpc const&) const = default;
};

// The facts of an NPC or summon spawn (40 36, 41 36) that need no store: every
// way the spawn may name its owner, in the order they are tried.
struct SummonSpawn {
    // The entity as the store keys it: ids above 1,000,000 fold into 16,384 + (id mod 16,384).
    combat::EntityId id { 0 };
    // The spawn kind byte; none when the body ends too soon for anything past the id.
    std::optional<std::uint8_t> kind;
    std::optional<NameAt> name;
    std::optional<SpawnNpc> npc;
    // A parent record (kind 5F): 06, the owner (u32), four bytes, 00 00, a u16 of
    // 1..9,999, then a UTF-8 text of at most 40 bytes.
    std::optional<combat::EntityId> parent_owner;
    // The owner after the marker 80 75 D5 2A BB 03 00 00 (kinds 1D, 1F, 5D, 5F).
    std::optional<combat::EntityId> marker_owner;
    // The owner (u32, 100..9,999,999) three bytes after the first 07 02 01|06 (kinds 1F, 5F).
    std::optional<combat::EntityId> pattern_owner;
};

// A player spawn (44 36, 45 36): the entity, its name and where the name lies.
struct PlayerSpawn {
    combat::EntityId entity { 0 };
    std::string name;
    std::size_t start { 0 };
    std::size_t end { 0 };

    bool operator==(PlayerSpawn const&) const = default;
};

// The spawn's own name at `q` (just past the entity): a name field at q+5 after
// an odd check byte at q+4, else one at q+3 after an odd check byte at q+2; its
// length 1..48 and its bytes a valid player name. Pure.
std::optional<NameAt> read_spawn_name(std::span<const std::uint8_t> message, std::size_t q);

// The NPC facts of a spawn body from `q`. Pure.
std::optional<SpawnNpc> read_spawn_npc(std::span<const std::uint8_t> message, std::size_t q);

// The spawn whose entity varint starts at `p`; none when the varint is malformed. Pure.
std::optional<SummonSpawn> decode_summon_spawn(std::span<const std::uint8_t> message, std::size_t p);

// The player spawn whose entity varint starts at `p`: an entity of 1..9,999,999,
// four bytes, an odd check byte, a length of 1..48 and a valid player name. Pure.
std::optional<PlayerSpawn> parse_player_spawn(std::span<const std::uint8_t> message, std::size_t p);

// The summon-ownership record of an 04 8D message: a positive summon id, four
// bytes, an owner id (positive, not the summon), a varint and perhaps a name
// length of 1..36 whose name fits the message. Pure.
std::optional<SummonOwner> parse_summon_owner(std::span<const std::uint8_t> message);

// The store operations of the spawns and names, on the capture dispatcher's thread;
// each store operation takes its own lock.
//
// An NPC or summon spawn: the entity loses any owner link, its NPC facts are
// stored, and unless it is a monster it is linked to the owner the spawn names.
// True when it linked a summon to an owner.
bool summon_spawn(combat::DataStorage& store, i18n::NpcTable const& npc_table, std::span<const std::uint8_t> message, std::size_t p);

// A player spawn: the profile its tail describes, the id made a player's (a
// former summon's figures move to its old owner) and its name.
void player_spawn(combat::DataStorage& store, std::span<const std::uint8_t> message, std::size_t p);

// The name of `length` bytes at `position` for `entity`, unless the entity has a
// nickname or is a summon, or the name does not clean; true when it was given.
bool apply_player_name(combat::DataStorage& store, std::span<const std::uint8_t> message, combat::EntityId entity, std::size_t position,
    std::size_t length);

// A summon's spawn named its owner and the name it carries: the name becomes
// the owner's roster name, unless it is empty or the owner has a nickname or an
// NPC code already. Any thread; the store takes its own locks.
void summon_spawn_owner(combat::DataStorage& store, combat::EntityId owner, std::string_view name);

// A summon-ownership record: a summon the store links already goes to the
// message's owner; a name in the record names the owner.
void apply_summon_owner(SummonOwner const& owner, std::span<const std::uint8_t> message, combat::DataStorage& store);

// The names of a name list, one per entity (the longest byte range wins; with
// equal ranges the first). An entity with a nickname keeps it. A single plain
// name of an entity not yet in the combat data waits as its pending name; every
// other name is a roster name. True when at least one roster name was given.
bool apply_name_list(std::vector<NameListEntry> entries, combat::DataStorage& store);

// Every entry of a player list is a roster name; true when there was one.
bool apply_player_list(std::vector<NameListEntry> entries, combat::DataStorage& store);

// The rows of the spawn family, the name stages and the records outside whole
// messages, for the kind table.
std::vector<KindRow> spawn_rows_before_kinds();
std::vector<KindRow> spawn_rows_outside_messages();

}
