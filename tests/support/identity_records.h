#pragma once

#include "support/wire.h"

#include <cstdint>
#include <optional>
#include <string>

// Builders of the records that say who is who: self and player records, player
// and summon spawns, summon-ownership and spawn-list records, and the profile
// tail of a player spawn, field by field as the game lays them out. Each gives
// the record's bytes from its kind byte on (or a whole message where it says so).
namespace ky::test {

// Text as bytes.
Bytes text(std::string const& value);

// A name field: the length byte, then the name.
Bytes name_field(std::string const& name);

// 33 36 (the local character), then the entity, four unused bytes, an odd check
// byte, the name field, the server id (u16), the class code (u32), one unused
// byte, the level (u32), the gear score twice (u32) and, when given, the combat
// power block: two powers (u64) and the marker 05 01 .. 02 .. 03 .. 04 .. 05.
struct SelfRecordFields {
    std::uint32_t entity { 12'345 };
    std::string name { "Alda" };
    std::uint16_t server { 1'003 };
    std::uint32_t class_code { 22 };
    std::uint32_t level { 45 };
    std::uint32_t gear_score { 3'210 };
    std::uint32_t gear_score_again { 3'210 };
    std::optional<std::uint64_t> combat_power;
    std::uint8_t check { 0x01 };
};
Bytes self_record(SelfRecordFields const& fields);

// 44 36 (or 45 36), the entity, four unused bytes, an odd check byte and the name field.
Bytes player_record(std::uint32_t entity, std::string const& name, std::uint8_t kind = 0x44);

// The tail of a player spawn as its profile reader recognises it: the class
// code, a server and legion block, the level block (-3000, level, 0, gear score)
// and the marker F4 CB 1F with the Abyss grade and the combat power at its end.
struct ProfileTailFields {
    std::uint32_t class_code { 22 };
    std::optional<std::uint16_t> server;
    std::string legion { "Dawn" };
    std::optional<std::uint32_t> level;
    std::uint32_t gear_score { 2'500 };
    std::optional<std::uint32_t> abyss_grade;
    std::optional<std::uint64_t> combat_power;
};
Bytes profile_tail(ProfileTailFields const& fields);

// A whole player-spawn message (44 36): the entity, four bytes, an odd check
// byte, the name field and the tail.
Bytes player_spawn_message(std::uint32_t entity, std::string const& name, Bytes const& tail = {});

// The body of an NPC or summon spawn (40 36, 41 36) after the opcode: the entity,
// the spawn kind byte, three bytes, an odd check byte and the name field (when
// named), the NPC code (24 bits) with 00 00 02 and the HP block 01, current,
// maximum (64-bit varints), then, when given, a parent record: 06, the owner
// (u32), four bytes, 00 00, a u16 tag and a text field.
struct SummonSpawnFields {
    std::uint32_t entity { 70'001 };
    std::uint8_t kind { 0x5F };
    std::optional<std::string> name;
    std::optional<std::uint32_t> npc_code;
    std::optional<std::uint64_t> max_hp;
    std::optional<std::uint32_t> parent_owner;
};
Bytes summon_spawn_body(SummonSpawnFields const& fields);
Bytes summon_spawn_message(SummonSpawnFields const& fields, std::uint16_t opcode = 0x3640);

// A whole summon-ownership message (04 8D): the summon, four bytes, the owner,
// one unused varint and, when given, the owner's name field.
Bytes summon_owner_message(std::uint32_t summon, std::uint32_t owner, std::optional<std::string> const& name = std::nullopt);

// A spawn-list record from its 04 8D on: the entity, four bytes, the second id,
// the server id (u16) and the name field.
Bytes spawn_list_record(std::uint32_t entity, std::uint32_t second_id, std::uint16_t server, std::string const& name);
// The looser layout: more bytes between the entity and the second id, which
// is found by its place right before the server.
Bytes loose_spawn_list_record(std::uint32_t entity, std::uint32_t second_id, std::uint16_t server, std::string const& name);

}
