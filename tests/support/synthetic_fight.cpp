#include "support/synthetic_fight.h"

#include "support/buff_messages.h"
#include "support/character_messages.h"
#include "support/hit_messages.h"
#include "support/identity_records.h"
#include "support/pcap_writer.h"
#include "support/wire.h"
#include "support/world_messages.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// An NPC's spawn that carries its NPC code (no name, no HP block, no owner).
Bytes npc_spawn(std::uint32_t entity, std::uint32_t code) { return summon_spawn_message({ .entity = entity, .kind = 0x00, .npc_code = code }); }

// The local character's self record: server, class code (6, a gladiator),
// level, gear score and the combat power block.
Bytes self_record_message()
{
    return frame(self_record({ .entity = F::GLADIATOR,
        .name = F::GLADIATOR_NAME,
        .server = F::GLADIATOR_SERVER,
        .class_code = 6,
        .level = static_cast<std::uint32_t>(F::GLADIATOR_LEVEL),
        .gear_score = static_cast<std::uint32_t>(F::GLADIATOR_GEAR_SCORE),
        .gear_score_again = static_cast<std::uint32_t>(F::GLADIATOR_GEAR_SCORE),
        .combat_power = static_cast<std::uint64_t>(F::GLADIATOR_COMBAT_POWER) }));
}

// A player's spawn (44 36, or 45 36 for `kind` 0x45): the player's record
// followed by its profile.
Bytes player_spawn(std::uint8_t kind, std::uint32_t entity, std::string const& name, ProfileTailFields const& profile)
{
    return frame(join({ player_record(entity, name, kind), profile_tail(profile) }));
}

// A name list entry (here of kind 10 62): the entity's varint, a byte of F0 or
// more with A3, then the name field.
Bytes name_list(std::uint32_t entity, std::string const& name)
{
    return message(0x6210, join({ varint(entity), Bytes { 0xF0, 0xA3 }, name_field(name) }));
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

// A timed buff as the server states it: its end on the server's clock,
// counted from the capture offset `at` of the message.
BuffFields timed_buff(std::uint32_t entity, std::uint32_t instance, std::uint32_t abnormal, std::uint32_t caster, std::int64_t duration_ms,
    std::int64_t at, std::optional<std::uint32_t> stacks = std::nullopt)
{
    return { .entity = entity,
        .instance = instance,
        .abnormal = abnormal,
        .duration = duration_ms,
        .end = F::START_MS + at - F::SERVER_CLOCK_BEHIND_MS + duration_ms,
        .caster = caster,
        .stacks = stacks };
}

Bytes buff_removed(std::uint32_t entity, std::uint32_t instance, std::uint8_t how, std::optional<std::uint32_t> skill = std::nullopt)
{
    return buff_removed_message(entity, { { .instance = instance, .how = how, .skill = skill } });
}

// An entity's HP as the bytes outside messages carry it: 8D, the entity, 02 01
// 00, the HP (u32) and four zero bytes; framed here like a message of its own.
Bytes hp_record(std::uint32_t entity, std::uint32_t hp)
{
    return frame(join({ { 0x8D }, varint(entity), { 0x02, 0x01, 0x00 }, u32_le(hp), u32_le(0) }));
}

// A kill record (04 8D): the victim, the killer with its server and name, and,
// when given, the killer's legion as a length-prefixed text after the name.
Bytes kill_record(std::uint32_t victim, std::uint32_t killer, std::uint16_t server, std::string const& name,
    std::optional<std::string> const& legion = std::nullopt)
{
    Bytes record = spawn_list_record(victim, killer, server, name);
    if (legion) {
        Bytes const legion_text = text(*legion);
        record = join({ record, { static_cast<std::uint8_t>(legion_text.size()) }, legion_text });
    }
    return frame(record);
}

// A party member as the roster and the join carry it; the character key's low
// bits are the slot.
PartyMemberFields party_member(std::string name, std::uint8_t slot, std::uint16_t server, std::uint32_t class_code, std::uint32_t level,
    std::int32_t gear_score, std::int64_t combat_power)
{
    return { .name = std::move(name),
        .slot = slot,
        .key = character_key(server, slot),
        .class_code = class_code,
        .first_figure = level,
        .second_figure = static_cast<std::uint32_t>(gear_score),
        .figure = static_cast<std::uint64_t>(combat_power) };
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

// 14 marker packets, 250 ms apart from MARKERS_MS on: the stream locks after 2.5 s.
void write_marker_run(Wire& wire)
{
    for (int i = 0; i < 14; ++i)
        wire.server(F::MARKERS_MS + i * 250, marker(static_cast<std::uint8_t>(i)));
}

// The party's roster record: the gladiator in slot 1, the assassin in 2 and
// the elementalist in 3, in the dungeon of the map load.
Bytes party_roster()
{
    return roster_message({ .party_id = F::PARTY_ID,
        .leader = "Ember Vault",
        .size = 4,
        .dungeon = F::DUNGEON_MAP,
        .count = 3,
        .members = join({ roster_member(party_member(F::GLADIATOR_NAME, 1, F::GLADIATOR_SERVER, 6, static_cast<std::uint32_t>(F::GLADIATOR_LEVEL),
                              F::GLADIATOR_GEAR_SCORE, F::GLADIATOR_COMBAT_POWER)),
            roster_member(party_member(F::ASSASSIN_NAME, 2, F::ASSASSIN_SERVER, 18, 44, F::ASSASSIN_GEAR_SCORE, F::ASSASSIN_COMBAT_POWER)),
            roster_member(
                party_member(F::ELEMENTALIST_NAME, 3, F::ELEMENTALIST_SERVER, 22, 43, F::ELEMENTALIST_GEAR_SCORE, F::ELEMENTALIST_COMBAT_POWER)) }) });
}

// The gladiator's hits that keep the boss fight going before its kill notice.
struct BossStream {
    std::int64_t interval_ms { 0 };
    int count { 0 };
};

bool write_fight(std::filesystem::path const& path, std::string* error, FightStart start, BossSpawn boss, std::optional<BossStream> stream,
    bool flight_power = false)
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
        wire.server(F::MARKERS_MS - 100, join({ Bytes(earlier.begin() + 6, earlier.end()), marker(0xEE) }));
    }

    // 1. Marker run: 14 packets, 250 ms apart; the stream locks after 2.5 s.
    write_marker_run(wire);

    // The open world: a map load and a skirmish with a field mob; 2 s after its
    // last hit the zone changes, which hands the skirmish over and clears it.
    wire.server(-6'500, map_load_message(F::FIELD_MAP));
    wire.server(-6'400, spawn(F::FIELD_MOB));
    wire.server(-6'300, hit(F::GLADIATOR, F::FIELD_MOB, 11'020'000, 600));
    wire.server(-6'000, hit(F::GLADIATOR, F::FIELD_MOB, 11'020'000, 650));
    wire.server(F::ZONE_CHANGE_MS, zone_change_message());
    // The dungeon: its map load and its run state.
    wire.server(F::DUNGEON_MAP_MS, map_load_message(F::DUNGEON_MAP));
    wire.server(F::DUNGEON_STATE_MS,
        dungeon_state_message({ .dungeon = F::DUNGEON_MAP,
            .state = 2,
            .at = F::START_MS + F::DUNGEON_STATE_MS,
            .deadline = F::START_MS + F::DUNGEON_STATE_MS + F::DUNGEON_DEADLINE_MS }));

    // 2. Who is who: the local player's self record; the spawns of two players
    // with their profiles; a name list naming a player that has not hit yet.
    wire.server(3'300, self_record_message());
    if (flight_power)
        wire.server(3'400, flight_power_message(F::GLADIATOR, 1, { { 6, F::FLIGHT_POWER_NOW }, { 13, F::FLIGHT_POWER_MAX } }));
    wire.server(3'500,
        join({ player_spawn(0x44, F::ASSASSIN, F::ASSASSIN_NAME,
                   { .class_code = 18, .server = F::ASSASSIN_SERVER, .legion = "Night Watch", .level = 44, .gear_score = 2'700, .abyss_grade = 3, .combat_power = 184'250 }),
            player_spawn(0x45, F::ELEMENTALIST, F::ELEMENTALIST_NAME,
                { .class_code = 22, .server = F::ELEMENTALIST_SERVER, .legion = "Dawn", .level = 43, .gear_score = 2'640, .abyss_grade = 5, .combat_power = 152'700 }) }));
    wire.server(3'520,
        join({ player_spawn(0x45, F::RANGER, F::RANGER_NAME,
                   { .class_code = 14, .server = F::RANGER_SERVER, .legion = F::RANGER_LEGION, .level = 44, .gear_score = 2'760, .abyss_grade = 4, .combat_power = 190'300 }),
            player_spawn(0x45, F::SORCERER, F::SORCERER_NAME,
                { .class_code = 26, .server = F::SORCERER_SERVER, .legion = "Ashen", .level = 42, .gear_score = 2'590, .abyss_grade = 2, .combat_power = 141'800 }) }));
    wire.server(3'550, name_list(F::TEMPLAR, F::TEMPLAR_NAME));

    // The party: a complete roster that names the local player and announces
    // the dungeon, then the templar's join.
    wire.server(3'560,
        party_roster());
    wire.server(3'570, party_join_message(party_member(F::TEMPLAR_NAME, 4, F::TEMPLAR_SERVER, 10, 44, F::TEMPLAR_GEAR_SCORE, F::TEMPLAR_COMBAT_POWER)));

    // 3. Spawns of the boss, the adds and the assassin's summon.
    wire.server(3'600, join({ boss == BossSpawn::WithCode ? npc_spawn(F::BOSS, F::BOSS_CODE) : spawn(F::BOSS), spawn(F::ADD_A), spawn(F::ADD_B), summon_spawn_message({ .entity = F::SUMMON, .kind = 0x5F, .parent_owner = F::ASSASSIN }) }));
    // The boss's HP and its full stagger gauge.
    wire.server(3'610, hp_update_message(F::BOSS, F::BOSS_MAX_HP, F::BOSS_MAX_HP));
    wire.server(3'620, stagger_gauge_message(F::BOSS, F::BOSS_GAUGE, F::BOSS_GAUGE, 0));

    // The ranger and the sorcerer strike the gladiator before the boss fight
    // (hits between players count as heals, not as damage on a target).
    wire.server(3'650, hp_record(F::GLADIATOR, 15'000));
    wire.server(3'700, hit(F::RANGER, F::GLADIATOR, 14'010'000, 3'000));
    wire.server(3'800, hit(F::SORCERER, F::GLADIATOR, 15'010'000, 1'500));
    wire.server(3'850, hit(F::RANGER, F::GLADIATOR, 14'020'000, 4'000));
    wire.server(3'900, hit(F::RANGER, F::GLADIATOR, 14'010'000, 3'500));

    // 4. Hits on the boss; two messages in one packet, one message cut across two.
    wire.server(4'000, join({ hit(F::GLADIATOR, F::BOSS, 11'020'000, 1'000), hit(F::ASSASSIN, F::BOSS, 13'010'000, 700) }));
    Bytes const cut = hit(F::ELEMENTALIST, F::BOSS, 16'010'000, 300);
    wire.server(4'200, Bytes(cut.begin(), cut.begin() + 5));
    wire.server(4'210, Bytes(cut.begin() + 5, cut.end()));
    // The first step of the gauge: three players' hits were pending, the
    // newest of them (the elementalist's) is named, with a doubt.
    wire.server(4'250, stagger_gauge_message(F::BOSS, F::BOSS_GAUGE, 600, 2));

    // Buffs: the gladiator's own; its debuff on the boss; the elementalist's
    // buff on the assassin.
    wire.server(4'050, buff_added_message(timed_buff(F::GLADIATOR, 3, F::SELF_BUFF, F::GLADIATOR, 1'800'000, 4'050)));
    wire.server(4'100, buff_added_message(timed_buff(F::BOSS, 1, F::BOSS_DEBUFF, F::GLADIATOR, 20'000, 4'100)));
    wire.server(4'150,
        buff_added_message(timed_buff(F::ASSASSIN, 7, F::PLAYER_BUFF, F::ELEMENTALIST, 30'000, 4'150)));

    // 5. Ping: a request of the client, the server's answer.
    wire.client(4'300, Bytes { 0x05, 0x23, 0x0C, 0x0F, 0x00 });
    wire.server(4'340, ping_answer(4'340));

    // 6. Damage over time and a heal over time.
    wire.server(4'500, dot({ .target = F::BOSS, .kind = 2, .source = F::GLADIATOR, .raw_skill = F::DOT_SKILL * 100u, .amount = 50 }));
    wire.server(4'600, dot({ .target = F::GLADIATOR, .kind = 1, .source = F::ELEMENTALIST, .raw_skill = 16'020'000 * 100u, .amount = 120 }));

    // The gladiator's debuff on the boss is refreshed with two stacks and a
    // second instance joins it.
    wire.server(4'800,
        buff_changed_message(timed_buff(F::BOSS, 1, F::BOSS_DEBUFF, F::GLADIATOR, 20'000, 4'800, 2)));
    wire.server(5'050, buff_added_message(timed_buff(F::BOSS, 2, F::BOSS_DEBUFF, F::GLADIATOR, 450, 5'050)));

    // The gladiator falls: its HP is 0 and the kill record names the ranger.
    wire.server(F::GLADIATOR_DIES_MS,
        join({ hp_record(F::GLADIATOR, 0), kill_record(F::GLADIATOR, F::RANGER, F::RANGER_SERVER, F::RANGER_NAME, F::RANGER_LEGION) }));

    // The gladiator casts the assassin's buff again over the same instance; the
    // second instance of the boss's debuff runs out.
    wire.server(5'300,
        buff_changed_message(timed_buff(F::ASSASSIN, 7, F::PLAYER_BUFF, F::GLADIATOR, 30'000, 5'300)));
    wire.server(5'500, buff_removed(F::BOSS, 2, 1));
    wire.server(F::GLADIATOR_REVIVES_MS, hp_record(F::GLADIATOR, 9'000));

    // 7. An LZ4 bundle of hits on the adds; then the templar's first hit.
    wire.server(5'000,
        bundle(join({ hit(F::GLADIATOR, F::ADD_A, 11'020'000, 400), hit(F::ASSASSIN, F::ADD_A, 13'010'000, 250), hit(F::ELEMENTALIST, F::ADD_B, 16'010'000, 90) })));
    wire.server(5'100, hit(F::TEMPLAR, F::ADD_A, 12'010'000, 180));

    // 8. The summon's hit on the boss.
    wire.server(5'200, hit(F::SUMMON, F::BOSS, 13'010'000, 60));
    // The second step, after the summon's hit alone.
    wire.server(5'300, stagger_gauge_message(F::BOSS, F::BOSS_GAUGE, 450, 2));

    // 9. A lost segment: its hit never counts; the next packets come after the hole's wait.
    wire.lose(hit(F::GLADIATOR, F::BOSS, 11'020'000, 9'999));
    wire.server(5'600, hit(F::ASSASSIN, F::BOSS, 13'010'000, 800));
    // The gladiator's hit breaks the gauge: the break follows it in the same
    // packet, with the assassin's hit still pending beside it.
    wire.server(F::BOSS_BROKEN_MS, join({ hit(F::GLADIATOR, F::BOSS, 11'020'000, 1'200), stagger_broken_message(F::BOSS) }));
    wire.server(6'050, hp_update_message(F::BOSS, 46'000, F::BOSS_MAX_HP));

    wire.server(6'100, buff_removed(F::ASSASSIN, 7, 3));

    // 10. The spawn list's record of the first add and the templar, with the
    // templar's server.
    wire.server(6'200, frame(spawn_list_record(F::ADD_A, F::TEMPLAR, F::TEMPLAR_SERVER, F::TEMPLAR_NAME)));

    // 11. A tunnelled stretch: two records in one packet, then one more.
    auto record = [](Bytes const& frames) { return tunnel_record(tunnel_short_item(0x23, frames)); };
    wire.server(6'400, buff_removed(F::BOSS, 1, 0, F::TAKE_OFF_SKILL));

    // The gladiator, risen again, kills the ranger.
    wire.server(F::RANGER_KILLED_MS, kill_record(F::RANGER, F::GLADIATOR, F::GLADIATOR_SERVER, F::GLADIATOR_NAME));
    wire.server(6'500, join({ record(hit(F::GLADIATOR, F::ADD_B, 11'020'000, 500)), record(hit(F::ASSASSIN, F::ADD_B, 13'010'000, 150)) }));
    wire.server(6'700, record(hit(F::ELEMENTALIST, F::BOSS, 16'010'000, 210)));

    // A longer fight: the gladiator keeps striking the boss, which falls 100 ms
    // after the last hit. The stream stays tunnelled, as the stretch before it is.
    std::int64_t killed_ms = F::BOSS_KILLED_MS;
    if (stream) {
        for (int i = 0; i < stream->count; ++i)
            wire.server(F::BOSS_STREAM_START_MS + i * stream->interval_ms,
                record(hit(F::GLADIATOR, F::BOSS, 11'020'000, F::HIT_STREAM_FIRST_AMOUNT + static_cast<std::uint32_t>(i))));
        killed_ms = F::BOSS_STREAM_START_MS + (stream->count - 1) * stream->interval_ms + 100;
    }

    // The boss dies: the kill notice comes tunnelled as well.
    wire.server(killed_ms, record(despawn_notice_message(0x42, F::BOSS, 3)));

    writer.close();
    return true;
}

}

bool write_synthetic_fight(std::filesystem::path const& path, std::string* error, FightStart start, BossSpawn boss)
{
    return write_fight(path, error, start, boss, std::nullopt);
}

bool write_synthetic_fight_with_flight_power(std::filesystem::path const& path, std::string* error)
{
    return write_fight(path, error, FightStart::Clean, BossSpawn::Plain, std::nullopt, true);
}

bool write_long_boss_fight(std::filesystem::path const& path, std::int64_t interval_ms, int count, std::string* error)
{
    return write_fight(path, error, FightStart::Clean, BossSpawn::WithCode, BossStream { interval_ms, count });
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
    wire.server(3'600, npc_spawn(F::BOSS, F::BOSS_CODE));
    for (int i = 0; i < count; ++i)
        wire.server(F::HIT_STREAM_FIRST_HIT_MS + i * interval_ms, hit(F::GLADIATOR, F::BOSS, 11'020'000, F::HIT_STREAM_FIRST_AMOUNT + static_cast<std::uint32_t>(i)));
    writer.close();
    return true;
}

}

namespace ky::test {

bool write_local_player_only(std::filesystem::path const& path, std::string* error)
{
    PcapWriter writer(path);
    if (!writer.is_open()) {
        if (error)
            *error = writer.error();
        return false;
    }
    Wire wire(writer);
    write_marker_run(wire);
    wire.server(3'300, self_record_message());
    writer.close();
    return true;
}

bool write_solo_boss_fight(std::filesystem::path const& path, std::vector<std::pair<std::int64_t, Bytes>> const& extra, std::string* error)
{
    PcapWriter writer(path);
    if (!writer.is_open()) {
        if (error)
            *error = writer.error();
        return false;
    }
    std::vector<std::pair<std::int64_t, Bytes>> messages { { 3'300, self_record_message() }, { 3'600, npc_spawn(F::BOSS, F::BOSS_CODE) } };
    std::int64_t last_hit_ms = 0;
    for (int i = 0; i < F::SOLO_BOSS_HITS; ++i) {
        last_hit_ms = F::HIT_STREAM_FIRST_HIT_MS + i * 1'000;
        messages.emplace_back(last_hit_ms, hit(F::GLADIATOR, F::BOSS, 11'020'000, F::HIT_STREAM_FIRST_AMOUNT));
    }
    messages.emplace_back(last_hit_ms + 100, despawn_notice_message(0x42, F::BOSS, 3));
    messages.insert(messages.end(), extra.begin(), extra.end());
    std::stable_sort(messages.begin(), messages.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    Wire wire(writer);
    write_marker_run(wire);
    for (auto const& [at, message] : messages)
        wire.server(at, message);
    writer.close();
    return true;
}

bool write_training_session(std::filesystem::path const& path, std::string* error)
{
    PcapWriter writer(path);
    if (!writer.is_open()) {
        if (error)
            *error = writer.error();
        return false;
    }
    Wire wire(writer);
    write_marker_run(wire);
    wire.server(3'300, self_record_message());
    wire.server(3'500,
        player_spawn(0x45, F::ELEMENTALIST, F::ELEMENTALIST_NAME,
            { .class_code = 22, .server = F::ELEMENTALIST_SERVER, .legion = "Dawn", .level = 43, .gear_score = 2'640, .abyss_grade = 5, .combat_power = 152'700 }));
    wire.server(3'600, npc_spawn(F::TRAINING_DUMMY, F::TRAINING_DUMMY_CODE));
    // HP 1, then a rise: the dummy restored itself.
    wire.server(3'700, hp_record(F::TRAINING_DUMMY, 1));
    wire.server(3'800, hp_record(F::TRAINING_DUMMY, 100'000));
    // The gladiator's hits, with the elementalist's one in its place among them.
    bool other_written = false;
    for (std::size_t i = 0; i < std::size(F::TRAINING_HIT_MS); ++i) {
        if (!other_written && F::TRAINING_HIT_MS[i] > F::TRAINING_OTHER_HIT_MS) {
            wire.server(F::TRAINING_OTHER_HIT_MS, hit(F::ELEMENTALIST, F::TRAINING_DUMMY, 16'010'000, F::TRAINING_OTHER_HIT_AMOUNT));
            other_written = true;
        }
        wire.server(F::TRAINING_HIT_MS[i], hit(F::GLADIATOR, F::TRAINING_DUMMY, 11'020'000, F::TRAINING_HIT_AMOUNTS[i]));
    }
    writer.close();
    return true;
}

}
