#include "support/synthetic_fight.h"

#include "support/hit_messages.h"
#include "support/pcap_writer.h"
#include "support/wire.h"

#include <algorithm>
#include <string_view>

namespace ky::test {

namespace {

using F = SyntheticFight;

// The hit builders write a message's whole length in its prefix; on the wire the
// length counts the body plus four.
Bytes on_the_wire(Bytes const& message)
{
    std::size_t prefix = 0;
    while (prefix < message.size() && (message[prefix] & 0x80) != 0)
        ++prefix;
    return frame(std::span(message).subspan(prefix + 1));
}

Bytes hit(std::uint32_t attacker, std::uint32_t target, std::uint32_t raw_skill, std::uint32_t amount)
{
    HitRecord record;
    record.attacker = attacker;
    record.target = target;
    record.raw_skill = raw_skill;
    record.amount = amount;
    return on_the_wire(hit_message({ record }));
}

Bytes dot(DotTick const& tick)
{
    return on_the_wire(dot_message(tick));
}

// A message that starts with a game marker (length 0E, opcode 00 36).
Bytes marker(std::uint8_t tag)
{
    return message(0x3600, Bytes(8, tag));
}

// A spawn announcement (40 36 and the entity); its decoder is not part of this fight's figures.
Bytes spawn(std::uint32_t entity)
{
    Bytes fields = varint(entity);
    fields.insert(fields.end(), { 0x00, 0x00, 0x02, 0x10, 0x20, 0x30 });
    return message(0x3640, fields);
}

Bytes little_endian(std::uint64_t value, int bytes)
{
    Bytes out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes u16_le(std::uint16_t value) { return little_endian(value, 2); }
Bytes i32_le(std::int32_t value) { return little_endian(static_cast<std::uint32_t>(value), 4); }
Bytes u64_le(std::uint64_t value) { return little_endian(value, 8); }

// A name field: its length byte, then its UTF-8 bytes.
Bytes name_field(std::string_view name)
{
    Bytes out { static_cast<std::uint8_t>(name.size()) };
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

// The part every character record shares after its entity: four bytes not
// read, an odd check byte and the name field.
Bytes named(std::uint32_t entity, std::string_view name)
{
    return join({ varint(entity), Bytes { 0x00, 0x00, 0x00, 0x00, 0x01 }, name_field(name) });
}

// The local character's own record (33 36): entity and name, then server id,
// class code, an unread byte, level and the gear score twice; then the combat
// power and a second figure, each a u64, before the combat-power marker
// 05 01 _ _ 02 _ _ 03 _ _ 04 _ _ 05 _ _.
Bytes self_record(std::uint32_t entity, std::string_view name)
{
    constexpr std::uint32_t GLADIATOR_CLASS_CODE = 6;
    Bytes const marker { 0x05, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x05, 0x00, 0x00 };
    return message(0x3633,
        join({ named(entity, name), u16_le(F::GLADIATOR_SERVER), u32_le(GLADIATOR_CLASS_CODE), Bytes { 0x00 },
            i32_le(F::GLADIATOR_LEVEL), i32_le(F::GLADIATOR_GEAR_SCORE), i32_le(F::GLADIATOR_GEAR_SCORE),
            u64_le(static_cast<std::uint64_t>(F::GLADIATOR_COMBAT_POWER)), u64_le(1), marker }));
}

// What a player spawn's tail tells of the player.
struct Profile {
    std::uint32_t class_code { 0 };
    std::uint16_t server { 0 };
    std::string_view legion;
    std::int32_t level { 0 };
    std::int32_t gear_score { 0 };
    std::uint32_t abyss_grade { 0 };
    std::uint64_t combat_power { 0 };
};

// The tail: the class code; a nonzero u16 and a zero u32 before the server id
// and the legion's name field; the level block (-3000, level, 0, gear score);
// and last the marker F4 CB 1F, four bytes, the Abyss grade as a u32 and the
// combat power as a u64, one byte before the end.
Bytes profile_tail(Profile const& profile)
{
    return join({ u32_le(profile.class_code), Bytes { 0x02, 0x01 }, u32_le(0), u16_le(profile.server), name_field(profile.legion),
        i32_le(-3'000), i32_le(profile.level), i32_le(0), i32_le(profile.gear_score), Bytes { 0xF4, 0xCB, 0x1F, 0x00, 0x00, 0x00, 0x00 },
        u32_le(profile.abyss_grade), u64_le(profile.combat_power), Bytes { 0x00 } });
}

// A player's spawn (44 36, or 45 36 for `opcode` 0x3645): the player's record
// followed by its profile.
Bytes player_spawn(std::uint16_t opcode, std::uint32_t entity, std::string_view name, Profile const& profile)
{
    return message(opcode, join({ named(entity, name), profile_tail(profile) }));
}

// A summon's spawn (40 36) of spawn kind 5F without a name: after the kind four
// bytes (even where a check byte would stand), then the parent record: 06, the
// owner as a u32, four bytes, two zero bytes, a u16 of 1..9,999 and an empty
// text field.
Bytes summon_spawn(std::uint32_t summon, std::uint32_t owner)
{
    return message(0x3640,
        join({ varint(summon), Bytes { 0x5F, 0x00, 0x00, 0x00, 0x00, 0x06 }, u32_le(owner), Bytes { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 },
            u16_le(1), Bytes { 0x00 } }));
}

// A name list entry (here of kind 10 62): the entity's varint, a byte of F0 or
// more with A3, then the name field.
Bytes name_list(std::uint32_t entity, std::string_view name)
{
    return message(0x6210, join({ varint(entity), Bytes { 0xF0, 0xA3 }, name_field(name) }));
}

// A 04 8D record of the spawn list: the first entity, four bytes, the entity it
// names, that character's server id and name.
Bytes spawn_list_record(std::uint32_t subject, std::uint32_t named_entity, std::uint16_t server, std::string_view name)
{
    return message(0x8D04, join({ varint(subject), u32_le(0), varint(named_entity), u16_le(server), name_field(name) }));
}

// The server's answer to a ping: 03 36 00 00 and the client's timestamp, here a
// calendar time in ms since 0001-01-01 that is 40 ms before the answer's capture.
Bytes ping_answer(std::int64_t capture_ms)
{
    Bytes answer { 0x03, 0x36, 0x00, 0x00 };
    auto const stamp = static_cast<std::uint64_t>(capture_ms + 62'135'596'800'000 - 40);
    for (int i = 0; i < 8; ++i)
        answer.push_back(static_cast<std::uint8_t>(stamp >> (8 * i)));
    return frame(answer);
}

class Wire {
public:
    explicit Wire(PcapWriter& writer)
        : m_writer(writer)
    {
    }

    void server(std::int64_t at, Bytes const& payload)
    {
        TcpSegment segment;
        segment.src_port = F::SERVER_PORT;
        segment.dst_port = F::CLIENT_PORT;
        segment.seq = m_server_seq;
        segment.payload = payload;
        m_server_seq += static_cast<std::uint32_t>(payload.size());
        write(segment, at);
    }

    void client(std::int64_t at, Bytes const& payload)
    {
        TcpSegment segment;
        segment.src_ip = { 10, 0, 0, 2 };
        segment.dst_ip = { 10, 0, 0, 1 };
        segment.src_port = F::CLIENT_PORT;
        segment.dst_port = F::SERVER_PORT;
        segment.seq = m_client_seq;
        segment.payload = payload;
        m_client_seq += static_cast<std::uint32_t>(payload.size());
        write(segment, at);
    }

    // Bytes the capture never saw.
    void lose(Bytes const& payload) { m_server_seq += static_cast<std::uint32_t>(payload.size()); }

private:
    // Sent to the broadcast address, so that a host replaying the file onto a
    // device of its own captures the frames and its stack ignores them.
    void write(TcpSegment const& segment, std::int64_t at)
    {
        Bytes frame = ethernet_tcp_frame(segment);
        std::fill(frame.begin(), frame.begin() + 6, 0xFF);
        m_writer.write(frame, (F::START_MS + at) * 1000);
    }

    PcapWriter& m_writer;
    std::uint32_t m_server_seq { 100'000 };
    std::uint32_t m_client_seq { 200'000 };
};

}

bool write_synthetic_fight(std::filesystem::path const& path, std::string* error, FightStart start)
{
    PcapWriter writer(path);
    if (!writer.is_open()) {
        if (error)
            *error = writer.error();
        return false;
    }
    Wire wire(writer);

    // 0. A capture that starts late sees the end of a message first.
    if (start == FightStart::MidMessage) {
        Bytes const earlier = hit(F::GLADIATOR, F::BOSS, 11'020'000, 5'555);
        wire.server(-100, join({ Bytes(earlier.begin() + 6, earlier.end()), marker(0xEE) }));
    }

    // 1. Marker run: 14 packets, 250 ms apart; the stream locks after 2.5 s.
    for (int i = 0; i < 14; ++i)
        wire.server(i * 250, marker(static_cast<std::uint8_t>(i)));

    // 2. Who is who: the local player's self record; the spawns of two players
    // with their profiles; a name list naming a player that has not hit yet.
    wire.server(3'300, self_record(F::GLADIATOR, F::GLADIATOR_NAME));
    wire.server(3'500,
        join({ player_spawn(0x3644, F::ASSASSIN, F::ASSASSIN_NAME,
                   { .class_code = 18, .server = F::ASSASSIN_SERVER, .legion = "Night Watch", .level = 44, .gear_score = 2'700, .abyss_grade = 3, .combat_power = 184'250 }),
            player_spawn(0x3645, F::ELEMENTALIST, F::ELEMENTALIST_NAME,
                { .class_code = 22, .server = F::ELEMENTALIST_SERVER, .legion = "Dawn", .level = 43, .gear_score = 2'640, .abyss_grade = 5, .combat_power = 152'700 }) }));
    wire.server(3'550, name_list(F::TEMPLAR, F::TEMPLAR_NAME));

    // 3. Spawns of the boss, the adds and the assassin's summon.
    wire.server(3'600, join({ spawn(F::BOSS), spawn(F::ADD_A), spawn(F::ADD_B), summon_spawn(F::SUMMON, F::ASSASSIN) }));

    // 4. Hits on the boss; two messages in one packet, one message cut across two.
    wire.server(4'000, join({ hit(F::GLADIATOR, F::BOSS, 11'020'000, 1'000), hit(F::ASSASSIN, F::BOSS, 13'010'000, 700) }));
    Bytes const cut = hit(F::ELEMENTALIST, F::BOSS, 16'010'000, 300);
    wire.server(4'200, Bytes(cut.begin(), cut.begin() + 5));
    wire.server(4'210, Bytes(cut.begin() + 5, cut.end()));

    // 5. Ping: a request of the client, the server's answer.
    wire.client(4'300, Bytes { 0x05, 0x23, 0x0C, 0x0F, 0x00 });
    wire.server(4'340, ping_answer(4'340));

    // 6. Damage over time and a heal over time.
    wire.server(4'500, dot({ .target = F::BOSS, .kind = 2, .source = F::GLADIATOR, .raw_skill = F::DOT_SKILL * 100u, .amount = 50 }));
    wire.server(4'600, dot({ .target = F::GLADIATOR, .kind = 1, .source = F::ELEMENTALIST, .raw_skill = 16'020'000 * 100u, .amount = 120 }));

    // 7. An LZ4 bundle of hits on the adds; then the templar's first hit.
    wire.server(5'000,
        bundle(join({ hit(F::GLADIATOR, F::ADD_A, 11'020'000, 400), hit(F::ASSASSIN, F::ADD_A, 13'010'000, 250), hit(F::ELEMENTALIST, F::ADD_B, 16'010'000, 90) })));
    wire.server(5'100, hit(F::TEMPLAR, F::ADD_A, 12'010'000, 180));

    // 8. The summon's hit on the boss.
    wire.server(5'200, hit(F::SUMMON, F::BOSS, 13'010'000, 60));

    // 9. A lost segment: its hit never counts; the next packets come after the hole's wait.
    wire.lose(hit(F::GLADIATOR, F::BOSS, 11'020'000, 9'999));
    wire.server(5'600, hit(F::ASSASSIN, F::BOSS, 13'010'000, 800));
    wire.server(6'000, hit(F::GLADIATOR, F::BOSS, 11'020'000, 1'200));

    // 10. The spawn list's record of the first add and the templar, with the
    // templar's server.
    wire.server(6'200, spawn_list_record(F::ADD_A, F::TEMPLAR, F::TEMPLAR_SERVER, F::TEMPLAR_NAME));

    // 11. A tunnelled stretch: two records in one packet, then one more.
    auto record = [](Bytes const& frames) { return tunnel_record(tunnel_short_item(0x23, frames)); };
    wire.server(6'500, join({ record(hit(F::GLADIATOR, F::ADD_B, 11'020'000, 500)), record(hit(F::ASSASSIN, F::ADD_B, 13'010'000, 150)) }));
    wire.server(6'700, record(hit(F::ELEMENTALIST, F::BOSS, 16'010'000, 210)));

    writer.close();
    return true;
}

bool write_hit_stream(std::filesystem::path const& path, std::int64_t interval_ms, int count, std::string* error)
{
    PcapWriter writer(path);
    if (!writer.is_open()) {
        if (error)
            *error = writer.error();
        return false;
    }
    Wire wire(writer);
    for (int i = 0; i < 14; ++i)
        wire.server(i * 250, marker(static_cast<std::uint8_t>(i)));
    for (int i = 0; i < count; ++i)
        wire.server(F::HIT_STREAM_FIRST_HIT_MS + i * interval_ms, hit(F::GLADIATOR, F::BOSS, 11'020'000, F::HIT_STREAM_FIRST_AMOUNT + static_cast<std::uint32_t>(i)));
    writer.close();
    return true;
}

}
