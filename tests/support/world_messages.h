#pragma once

#include "support/wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builders of the world, identity, login and party messages, field by field as
// the game lays them out. Each `..._message` gives a whole message: length
// prefix, opcode and body; the roster and member builders give records that may
// sit anywhere in a span.
namespace ky::test {

// A character key: the server id in the top 16 bits, `low` below it.
std::uint64_t character_key(std::uint16_t server, std::uint64_t low = 4'242);

// 1B 92: the entity, the current HP and the maximum HP, as varints.
Bytes hp_update_message(std::uint32_t entity, std::uint32_t current, std::uint32_t max);

// 06 38: the entity varint, then `trailing` unused bytes (the record needs two
// body bytes at least).
Bytes party_scope_message(std::uint32_t entity, std::size_t trailing = 2);

// 4A 36: the entity varint, then `trailing` unused bytes.
Bytes own_stats_message(std::uint32_t entity, std::size_t trailing = 2);

// 05 E0 gauge report: the entity, 03 01, the maximum and current (u32) and the status.
Bytes stagger_gauge_message(std::uint32_t entity, std::uint32_t max, std::uint32_t current, std::uint8_t status);
// 05 E0 with any tail after the entity (00 03 02 is a broken gauge).
Bytes stagger_tail_message(std::uint32_t entity, Bytes const& tail);
Bytes stagger_broken_message(std::uint32_t entity);

// 16 36: two unused bytes, the address text's length and text, then the port (u16).
Bytes server_move_message(std::string const& address, std::uint16_t port);

// The 8-byte login-started message: a one-byte length, 63 E2 and five bytes.
Bytes login_started_message();

// 53 20: the character key (u64), eight unused bytes, a zero u16, then the
// skipped blocks (a varint and that many bytes, a varint and that many 9-byte
// entries, one varint, a varint and that many bytes), the entity varint and
// `trailing` bytes.
struct LoginRecordFields {
    std::uint64_t key { character_key(1'003) };
    std::uint16_t zero { 0 };
    std::uint32_t skipped_bytes { 3 };
    std::uint32_t skipped_entries { 1 };
    // The count of 9-byte entries the record states, when not the count written.
    std::optional<std::uint32_t> stated_entries;
    std::uint32_t skipped_value { 5 };
    std::uint32_t more_bytes { 2 };
    std::uint32_t entity { 12'345 };
    std::size_t trailing { 4 };
};
Bytes login_record_message(LoginRecordFields const& fields);

// 41 36 or 42 36: the entity, an unused varint and the notice kind (7 despawn, 3 killed).
Bytes despawn_notice_message(std::uint8_t opcode_low, std::uint32_t entity, std::uint32_t kind);

// 23 36 with its first body byte (0 is a zone change) and `trailing` bytes.
Bytes zone_change_message(std::uint8_t first = 0, std::size_t trailing = 3);

// 21 36: four unused bytes, then the map (u32).
Bytes map_load_message(std::uint32_t map);

// 00 61: the dungeon (u32), the state (u8), the time it holds from and its deadline (i64).
struct DungeonStateFields {
    std::uint32_t dungeon { 301'000'000 };
    std::uint8_t state { 2 };
    std::int64_t at { 1'765'000'000'000 };
    std::int64_t deadline { 1'765'003'600'000 };
};
Bytes dungeon_state_message(DungeonStateFields const& fields);

// 01 60: the kind, the event id varint, the state and up to three times (i64).
Bytes timed_event_message(std::uint8_t kind, std::uint32_t event_id, std::uint8_t state, std::vector<std::int64_t> const& times);

// Party left: 13 92 00 00 (or 1D 97 00 00 with `opcode` 0x971D).
Bytes party_left_message(std::uint16_t opcode = 0x9213);

// A party member as the join and roster records carry it.
struct PartyMemberFields {
    std::string name { "Alda" };
    std::uint8_t slot { 1 };
    std::uint64_t key { character_key(1'003) };
    std::uint32_t class_code { 22 };
    std::uint32_t first_figure { 45 }; // the level
    std::uint32_t second_figure { 3'210 }; // the gear score
    // Bytes between the fixed figures and the server field.
    Bytes gap;
    // The u16 of the server field; none writes the key's server.
    std::optional<std::uint16_t> server_field;
    std::uint8_t marker { 1 }; // the byte four after the server field
    std::uint64_t figure { 123'456 }; // the combat power, after the marker
};

// The member body from the name on: the name, the class code, the two figures
// (u32), the gap, the server field (u16), 00 00, the marker and the figure (u64).
Bytes party_member_body(PartyMemberFields const& fields);

// 0B 97: one unused byte, the slot, the key (u64), the name length and the body.
Bytes party_join_message(PartyMemberFields const& fields);

// A roster's member record: one unused byte, the slot, the key, the name length and the body.
Bytes roster_member(PartyMemberFields const& fields);

// An empty slot of a roster: 00, the slot, nine zero bytes.
Bytes roster_empty_slot(std::uint8_t slot);

// A roster record from its 02 97 on: the party id (u32), the leader's name field,
// the size byte, the dungeon (u32), 13 unused bytes, the member count varint and
// the member records as given.
struct RosterFields {
    std::uint32_t party_id { 9'001 };
    std::string leader { "Alda" };
    std::uint8_t size { 6 };
    std::uint32_t dungeon { 301'000'000 };
    std::uint32_t count { 1 };
    Bytes members;
};
Bytes roster_record(RosterFields const& fields);
// The record as a whole 02 97 message.
Bytes roster_message(RosterFields const& fields);

}
