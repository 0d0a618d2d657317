// ky_raid_generator: writes a long raid as the game's traffic into a pcap file, for
// timing the replay against the plain reading of the same file.
//
//   ky_raid_generator --minutes 240 --out raid.pcap
//
// 24 players fight a boss; every 30 s a wave of four adds spawns and a third of the
// party turns to them for 15 s; four healers heal over time; every tenth send is an
// LZ4 bundle; movement messages fill the sends to the sizes the game shows; the
// client pings every 5 s and acknowledges every second server segment. Sends larger
// than one segment are cut at 1,460 bytes, and now and then two segments arrive
// swapped. About 5,000 hits a minute. The output depends only on the minutes: the
// random numbers come from a fixed seed.

#include "support/hit_messages.h"
#include "support/identity_records.h"
#include "support/pcap_writer.h"
#include "support/wire.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

using ky::test::Bytes;

constexpr std::uint16_t SERVER_PORT = 7777;
constexpr std::uint16_t CLIENT_PORT = 50'000;
constexpr std::int64_t START_MS = 1'760'000'000'000;
constexpr std::uint32_t BOSS = 7001;
constexpr std::uint32_t FIRST_ADD = 20'001;
constexpr std::uint32_t FIRST_PLAYER = 1001;
constexpr int PLAYERS = 24;
constexpr int HEALERS = 4; // the last four players
constexpr std::int64_t TICK_MS = 100;
constexpr std::size_t SEGMENT_SIZE = 1'460;
constexpr std::uint32_t SEED = 20'261'214;

void append(Bytes& out, Bytes const& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

Bytes spawn(std::uint32_t entity)
{
    Bytes fields = ky::test::varint(entity);
    fields.insert(fields.end(), { 0x00, 0x00, 0x02, 0x10, 0x20, 0x30 });
    return ky::test::message(0x3640, fields);
}

// The server's answer to a ping, stamped 40 ms before its capture (ms since 0001-01-01).
Bytes ping_answer(std::int64_t capture_ms)
{
    Bytes answer { 0x03, 0x36, 0x00, 0x00 };
    auto const stamp = static_cast<std::uint64_t>(capture_ms + 62'135'596'800'000 - 40);
    for (int i = 0; i < 8; ++i)
        answer.push_back(static_cast<std::uint8_t>(stamp >> (8 * i)));
    return ky::test::frame(answer);
}

class Raid {
public:
    explicit Raid(ky::test::PcapWriter& writer)
        : m_writer(writer)
    {
    }

    void run(int minutes)
    {
        // A marker run that locks the stream, then the boss. Its spawn carries its NPC
        // code (the same number), which the benches' game data names a boss: the raid
        // is a boss fight, saved to the history as a player's would be.
        for (int i = 0; i < 14; ++i)
            server(i * 250, ky::test::message(0x3600, Bytes(8, static_cast<std::uint8_t>(i))));
        server(3'600, ky::test::summon_spawn_message({ .entity = BOSS, .kind = 0x00, .npc_code = BOSS }));

        std::int64_t const end_ms = 4'000 + static_cast<std::int64_t>(minutes) * 60'000;
        std::int64_t tick = 0;
        for (std::int64_t at = 4'000; at < end_ms; at += TICK_MS, ++tick)
            step(at, tick);
    }

    std::uint64_t hits() const { return m_hits; }

private:
    std::uint32_t random(std::uint32_t below) { return static_cast<std::uint32_t>(m_random() % below); }

    void step(std::int64_t at, std::int64_t tick)
    {
        std::int64_t const wave_tick = tick % 300;
        if (wave_tick == 0) {
            Bytes spawns;
            for (std::uint32_t k = 0; k < 4; ++k)
                append(spawns, spawn(add(k)));
            server(at, spawns);
            ++m_wave;
        }
        bool const adds_up = m_wave > 0 && wave_tick < 150;

        Bytes hits;
        for (int p = 0; p < PLAYERS; ++p) {
            if (random(1'000) >= 278)
                continue;
            std::uint32_t const target = adds_up && p % 3 == 0 ? add(random(4)) : BOSS;
            append(hits, hit_message(p, target));
        }
        Bytes send;
        if (tick % 10 == 9 && !hits.empty())
            send = ky::test::bundle(hits);
        else
            send = std::move(hits);
        if (tick % 10 == 0)
            append(send, heals());
        for (std::uint32_t n = 0, count = 2 + random(8); n < count; ++n)
            append(send, movement());
        server(at, send);

        if (tick % 50 == 0) {
            client(at + 10, Bytes { 0x05, 0x23, 0x0C, 0x0F, 0x00 });
            server(at + 50, ping_answer(at + 50));
        }
        if (tick % 3 == 1)
            client(at + 20, action());
    }

    std::uint32_t add(std::uint32_t k) const { return FIRST_ADD + static_cast<std::uint32_t>(m_wave % 1'000) * 4 + k; }

    // One skill use: usually one hit, sometimes a multi-hit of two or three.
    Bytes hit_message(int player, std::uint32_t target)
    {
        std::uint32_t const roll = random(100);
        std::size_t const records = roll < 80 ? 1 : roll < 95 ? 2
                                                              : 3;
        std::uint32_t const skill = (11 + static_cast<std::uint32_t>(player % 8)) * 1'000'000 + (1 + random(12)) * 10'000;
        std::vector<ky::test::HitRecord> out;
        for (std::size_t r = 0; r < records; ++r) {
            ky::test::HitRecord record;
            record.attacker = FIRST_PLAYER + static_cast<std::uint32_t>(player);
            record.target = target;
            record.raw_skill = skill;
            record.amount = 800 + random(24'000);
            out.push_back(record);
        }
        m_hits += records;
        return ky::test::on_the_wire(ky::test::hit_message(out));
    }

    // Each healer's heal over time on a random player.
    Bytes heals()
    {
        Bytes out;
        for (int h = 0; h < HEALERS; ++h) {
            ky::test::DotTick tick;
            tick.target = FIRST_PLAYER + random(PLAYERS);
            tick.kind = 1;
            tick.source = FIRST_PLAYER + static_cast<std::uint32_t>(PLAYERS - HEALERS + h);
            tick.raw_skill = 16'020'000u * 100u;
            tick.amount = 300 + random(3'000);
            append(out, ky::test::on_the_wire(ky::test::dot_message(tick)));
        }
        return out;
    }

    // A position update of a player or the boss: the entity and twelve bytes of place and heading.
    Bytes movement()
    {
        Bytes fields = ky::test::varint(random(5) == 0 ? BOSS : FIRST_PLAYER + random(PLAYERS));
        for (int i = 0; i < 3; ++i)
            append(fields, ky::test::u32_le(0x4500'0000u + random(0x0100'0000u)));
        return ky::test::message(0x3621, fields);
    }

    // What the client sends while playing: a skill request of 20 to 60 bytes.
    Bytes action()
    {
        Bytes fields(18 + random(40));
        for (auto& byte : fields)
            byte = static_cast<std::uint8_t>(0x10 + random(0x60));
        return ky::test::message(0x3710, fields);
    }

    void server(std::int64_t at, Bytes const& payload)
    {
        for (std::size_t offset = 0; offset < payload.size(); offset += SEGMENT_SIZE) {
            std::size_t const size = std::min(SEGMENT_SIZE, payload.size() - offset);
            ky::test::TcpSegment segment;
            segment.src_ip = { 10, 0, 0, 1 };
            segment.dst_ip = { 10, 0, 0, 2 };
            segment.src_port = SERVER_PORT;
            segment.dst_port = CLIENT_PORT;
            segment.seq = m_server_seq;
            segment.ack = m_client_seq;
            segment.payload.assign(payload.begin() + static_cast<std::ptrdiff_t>(offset), payload.begin() + static_cast<std::ptrdiff_t>(offset + size));
            m_server_seq += static_cast<std::uint32_t>(size);
            send_server_segment(std::move(segment), at);
        }
    }

    // Every 997th segment waits for the one after it, so the two arrive swapped.
    void send_server_segment(ky::test::TcpSegment segment, std::int64_t at)
    {
        ++m_server_segments;
        if (m_held) {
            write(segment, at);
            write(*m_held, at);
            m_held.reset();
        } else if (m_server_segments % 997 == 0) {
            m_held = std::move(segment);
            return;
        } else {
            write(segment, at);
        }
        if (m_server_segments % 2 == 0)
            client(at + 1, {});
    }

    void client(std::int64_t at, Bytes const& payload)
    {
        ky::test::TcpSegment segment;
        segment.src_ip = { 10, 0, 0, 2 };
        segment.dst_ip = { 10, 0, 0, 1 };
        segment.src_port = CLIENT_PORT;
        segment.dst_port = SERVER_PORT;
        segment.seq = m_client_seq;
        segment.ack = m_server_seq;
        segment.flags = payload.empty() ? ky::test::TCP_ACK : std::uint8_t { 0x18 };
        segment.payload = payload;
        m_client_seq += static_cast<std::uint32_t>(payload.size());
        write(segment, at);
    }

    void write(ky::test::TcpSegment const& segment, std::int64_t at) { m_writer.write_tcp(segment, (START_MS + at) * 1000); }

    ky::test::PcapWriter& m_writer;
    std::mt19937 m_random { SEED };
    std::uint32_t m_server_seq { 100'000 };
    std::uint32_t m_client_seq { 200'000 };
    std::uint64_t m_server_segments { 0 };
    std::optional<ky::test::TcpSegment> m_held;
    std::uint64_t m_wave { 0 };
    std::uint64_t m_hits { 0 };
};

int usage()
{
    std::fputs("usage: ky_raid_generator --minutes N --out FILE.pcap\n", stderr);
    return 2;
}

}

int main(int argc, char** argv)
{
    std::optional<int> minutes;
    std::optional<std::string> out;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view const name = argv[i];
        std::string_view const value = argv[i + 1];
        if (name == "--minutes") {
            int parsed = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
            if (error != std::errc {} || end != value.data() + value.size() || parsed < 1)
                return usage();
            minutes = parsed;
        } else if (name == "--out") {
            out = std::string(value);
        } else {
            return usage();
        }
    }
    if (!minutes || !out || argc % 2 == 0)
        return usage();

    ky::test::PcapWriter writer(*out);
    if (!writer.is_open()) {
        std::fprintf(stderr, "Cannot write %s: %s\n", out->c_str(), writer.error().c_str());
        return 1;
    }
    Raid raid(writer);
    raid.run(*minutes);
    writer.close();
    std::fprintf(stderr, "%s: %d minutes, %llu hits\n", out->c_str(), *minutes, static_cast<unsigned long long>(raid.hits()));
    return 0;
}
