/*
 * Lays out identity records byte by byte by joining fixed bytes, varints and little-endian
 * integers. Optional fields decide which blocks are written, and a block left out leaves no gap,
 * so later blocks move up. Some builders return bare records that start with their two kind bytes,
 * others pass a body to `message` with the opcode.
 */
#include "support/identity_records.h"

namespace ky::test {

Bytes text(std::string const& value) { return Bytes(value.begin(), value.end()); }

// The length counts bytes, not characters, and has one byte to fit in, so a name must stay within
// 255 bytes. "Alda" gives 04 41 6C 64 61.
Bytes name_field(std::string const& name) { return join({ { static_cast<std::uint8_t>(name.size()) }, text(name) }); }

Bytes self_record(SelfRecordFields const& fields)
{
    Bytes out = join({ { 0x33, 0x36 }, varint(fields.entity), { 0x00, 0x00, 0x00, 0x00, fields.check }, name_field(fields.name),
        u16_le(fields.server), u32_le(fields.class_code), { 0x00 }, u32_le(fields.level), u32_le(fields.gear_score),
        u32_le(fields.gear_score_again) });
    if (fields.combat_power) {
        Bytes const marker { 0x05, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x05, 0x00, 0x00 };
        // The one given power fills both power fields; without it the record ends at the second
        // gear score.
        out = join({ out, u64_le(*fields.combat_power), u64_le(*fields.combat_power), marker });
    }
    return out;
}

Bytes player_record(std::uint32_t entity, std::string const& name, std::uint8_t kind)
{
    return join({ { kind, 0x36 }, varint(entity), { 0x00, 0x00, 0x00, 0x00, 0x01 }, name_field(name) });
}

// The blocks keep a fixed order after the class code. The legion is written only together with a
// server, and the gear score only together with a level.
Bytes profile_tail(ProfileTailFields const& fields)
{
    Bytes out = u32_le(fields.class_code);
    if (fields.server)
        out = join({ out, { 0x07, 0x00 }, u32_le(0), u16_le(*fields.server), name_field(fields.legion) });
    // The cast wraps -3000 to 0xFFFFF448, which goes out as 48 F4 FF FF.
    if (fields.level)
        out = join({ out, u32_le(static_cast<std::uint32_t>(-3000)), u32_le(*fields.level), u32_le(0), u32_le(fields.gear_score), { 0x00 } });
    // Either value alone brings in the whole block; a missing grade is then written as 1 and a
    // missing power as 0.
    if (fields.abyss_grade || fields.combat_power) {
        // The marker, four bytes, the grade (u32, whose low byte is the 1..64 byte), then the power ending one byte early.
        out = join({ out, { 0xF4, 0xCB, 0x1F, 0x00, 0x00, 0x00, 0x00 }, u32_le(fields.abyss_grade.value_or(1)), u64_le(fields.combat_power.value_or(0)),
            { 0x00 } });
    }
    return out;
}

Bytes player_spawn_message(std::uint32_t entity, std::string const& name, Bytes const& tail)
{
    return message(0x3644, join({ varint(entity), { 0x00, 0x00, 0x00, 0x00, 0x01 }, name_field(name), tail }));
}

Bytes summon_spawn_body(SummonSpawnFields const& fields)
{
    Bytes out = join({ varint(fields.entity), { fields.kind, 0x10, 0x10, 0x10 } });
    // An unnamed spawn has two 10 bytes in place of the 01 and the name field.
    out = join({ out, fields.name ? join({ { 0x01 }, name_field(*fields.name) }) : Bytes { 0x10, 0x10 } });
    if (fields.npc_code) {
        std::uint32_t const code = *fields.npc_code;
        // The code's low 24 bits, lowest byte first: 2000001 (0x1E8481) gives 81 84 1E.
        out = join({ out, { static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code >> 16) },
            { 0x00, 0x00, 0x02 } });
        // The HP block belongs to the NPC code, so a maximum given without a code is not written.
        // Current and maximum are the same, a spawn at full health.
        if (fields.max_hp)
            out = join({ out, { 0x01 }, varint64(*fields.max_hp), varint64(*fields.max_hp) });
    }
    if (fields.parent_owner)
        out = join({ out, { 0x06 }, u32_le(*fields.parent_owner), { 0x10, 0x10, 0x10, 0x10, 0x00, 0x00 }, u16_le(7), name_field("Pet") });
    return join({ out, { 0x10, 0x10, 0x10 } });
}

Bytes summon_spawn_message(SummonSpawnFields const& fields, std::uint16_t opcode) { return message(opcode, summon_spawn_body(fields)); }

Bytes summon_owner_message(std::uint32_t summon, std::uint32_t owner, std::optional<std::string> const& name)
{
    Bytes body = join({ varint(summon), { 0x00, 0x00, 0x00, 0x00 }, varint(owner), varint(1) });
    if (name)
        body = join({ body, name_field(*name) });
    return message(0x8D04, body);
}

Bytes spawn_list_record(std::uint32_t entity, std::uint32_t second_id, std::uint16_t server, std::string const& name)
{
    return join({ { 0x04, 0x8D }, varint(entity), { 0x00, 0x00, 0x00, 0x00 }, varint(second_id), u16_le(server), name_field(name) });
}

Bytes loose_spawn_list_record(std::uint32_t entity, std::uint32_t second_id, std::uint16_t server, std::string const& name)
{
    // Seven zero bytes stand here where `spawn_list_record` has four, which moves the second id
    // three bytes on.
    return join({ { 0x04, 0x8D }, varint(entity), { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 }, varint(second_id), u16_le(server), name_field(name) });
}

}
