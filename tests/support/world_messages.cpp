/*
 * Composes game messages for tests by joining encoded fields in wire order and handing them to
 * message, which adds the opcode and the length prefix. Opcodes are given as numbers and come out
 * low byte first, so 0x921B appears as 1B 92. Party members share one body builder, used by both
 * the join message and the roster's member records. Roster records carry their opcode themselves
 * and are therefore wrapped with frame instead of message.
 */
#include "support/world_messages.h"

#include "support/identity_records.h"

namespace ky::test {

namespace {

Bytes zeros(std::size_t count) { return Bytes(count, 0x00); }

Bytes i64_le(std::int64_t value) { return u64_le(static_cast<std::uint64_t>(value)); }

}

// The mask keeps low to 48 bits so that it cannot spill into the server id. Server 1003 (03EB)
// with low 4242 (1092) gives 03EB000000001092.
std::uint64_t character_key(std::uint16_t server, std::uint64_t low) { return (std::uint64_t { server } << 48) | (low & 0xFFFF'FFFF'FFFFull); }

Bytes hp_update_message(std::uint32_t entity, std::uint32_t current, std::uint32_t max)
{
    return message(0x921B, join({ varint(entity), varint(current), varint(max) }));
}

Bytes party_scope_message(std::uint32_t entity, std::size_t trailing) { return message(0x3806, join({ varint(entity), zeros(trailing) })); }

Bytes own_stats_message(std::uint32_t entity, std::size_t trailing) { return message(0x364A, join({ varint(entity), zeros(trailing) })); }

// The maximum goes before the current value, both in the parameters and on the wire.
Bytes stagger_gauge_message(std::uint32_t entity, std::uint32_t max, std::uint32_t current, std::uint8_t status)
{
    return stagger_tail_message(entity, join({ { 0x03, 0x01 }, u32_le(max), u32_le(current), { status } }));
}

Bytes stagger_tail_message(std::uint32_t entity, Bytes const& tail) { return message(0xE005, join({ varint(entity), tail })); }

Bytes stagger_broken_message(std::uint32_t entity) { return stagger_tail_message(entity, { 0x00, 0x03, 0x02 }); }

Bytes server_move_message(std::string const& address, std::uint16_t port)
{
    return message(0x3616, join({ { 0x01, 0x00 }, name_field(address), u16_le(port) }));
}

// Two opcode bytes and five zeros make a body of 7, so the length byte is 7 + 4 = 0B and the whole
// message has 8 bytes.
Bytes login_started_message() { return message(0xE263, zeros(5)); }

// Each filler block has its own byte value (11, 22, 33, 44), which tells the blocks apart in a
// dump. stated_entries changes only the count written: the entry bytes still follow
// skipped_entries, so the two can be made to disagree.
Bytes login_record_message(LoginRecordFields const& fields)
{
    return message(0x2053,
        join({ u64_le(fields.key), zeros(8), u16_le(fields.zero), varint(fields.skipped_bytes), Bytes(fields.skipped_bytes, 0x11),
            varint(fields.stated_entries.value_or(fields.skipped_entries)), Bytes(std::size_t { fields.skipped_entries } * 9, 0x22), varint(fields.skipped_value),
            varint(fields.more_bytes), Bytes(fields.more_bytes, 0x33), varint(fields.entity), Bytes(fields.trailing, 0x44) }));
}

Bytes despawn_notice_message(std::uint8_t opcode_low, std::uint32_t entity, std::uint32_t kind)
{
    // The low byte picks the opcode within 36xx: 0x41 gives 0x3641, sent as 41 36.
    return message(static_cast<std::uint16_t>(0x3600 | opcode_low), join({ varint(entity), varint(1), varint(kind) }));
}

Bytes zone_change_message(std::uint8_t first, std::size_t trailing) { return message(0x3623, join({ { first }, zeros(trailing) })); }

Bytes map_load_message(std::uint32_t map) { return message(0x3621, join({ u32_le(0x0102'0304), u32_le(map) })); }

Bytes dungeon_state_message(DungeonStateFields const& fields)
{
    return message(0x6100, join({ u32_le(fields.dungeon), { fields.state }, i64_le(fields.at), i64_le(fields.deadline) }));
}

Bytes timed_event_message(std::uint8_t kind, std::uint32_t event_id, std::uint8_t state, std::vector<std::int64_t> const& times)
{
    Bytes body = join({ { kind }, varint(event_id), { state } });
    // The number of times is not written, so only the length of the message tells how many follow.
    for (std::int64_t time : times)
        body = join({ body, i64_le(time) });
    return message(0x6001, body);
}

Bytes party_left_message(std::uint16_t opcode) { return message(opcode, zeros(2)); }

Bytes party_member_body(PartyMemberFields const& fields)
{
    // The server normally repeats the top 16 bits of the key; setting server_field makes the two
    // differ.
    auto const server = fields.server_field.value_or(static_cast<std::uint16_t>(fields.key >> 48));
    return join({ text(fields.name), u32_le(fields.class_code), u32_le(fields.first_figure), u32_le(fields.second_figure), fields.gap,
        u16_le(server), { 0x00, 0x00, fields.marker }, u64_le(fields.figure) });
}

Bytes party_join_message(PartyMemberFields const& fields)
{
    // The name length goes ahead of the body as one byte, so a name must not exceed 255 bytes.
    return message(0x970B,
        join({ { 0x00, fields.slot }, u64_le(fields.key), { static_cast<std::uint8_t>(fields.name.size()) }, party_member_body(fields) }));
}

Bytes roster_member(PartyMemberFields const& fields)
{
    return join({ { 0x00, fields.slot }, u64_le(fields.key), { static_cast<std::uint8_t>(fields.name.size()) }, party_member_body(fields) });
}

// The nine zeros fill the places of an 8-byte key and the name length byte.
Bytes roster_empty_slot(std::uint8_t slot) { return join({ { 0x00, slot }, zeros(9) }); }

Bytes roster_record(RosterFields const& fields)
{
    // count is written as given and not derived from members, so the caller must keep them in step
    // or set them apart on purpose.
    return join({ { 0x02, 0x97 }, u32_le(fields.party_id), name_field(fields.leader), { fields.size }, u32_le(fields.dungeon), Bytes(13, 0x55),
        varint(fields.count), fields.members });
}

Bytes roster_message(RosterFields const& fields) { return frame(roster_record(fields)); }

}
