// A fight's evidence slice cut from a full packet ring of a 24-player raid: the
// ring's copy and the longest stall it gives a recorder, the build over every
// packet of the copy, the file's bytes and their zstd frame; beside them the live road (accumulator,
// stream processor, message decoders into a store) over the same packets.
#include "base/clock.h"
#include "capture/evidence_slice.h"
#include "capture/evidence_slice_format.h"
#include "capture/messages/message_dispatcher.h"
#include "capture/packet_ring.h"
#include "capture/stream/packet_accumulator.h"
#include "capture/stream/stream_processor.h"
#include "combat/store/core/data_storage.h"
#include "i18n/skill_names.h"
#include "share/slice_saving.h"
#include "support/hit_messages.h"
#include "support/identity_records.h"
#include "support/wire.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using ky::test::Bytes;

constexpr std::int64_t START_MS = 1'760'000'000'000;
constexpr std::int64_t TICK_MS = 100;
// The most bytes one ring packet carries. A send of 2,500 bytes goes into the ring as two packets,
// of 1,460 and 1,040 bytes.
constexpr std::size_t SEGMENT_SIZE = 1'460;
constexpr int PLAYERS = 24;
constexpr std::uint32_t FIRST_PLAYER = 1'001;
constexpr std::uint32_t BOSS = 7'001;
// A fight of the raid's last ten minutes.
constexpr std::int64_t FIGHT_MS = 600'000;

void append(Bytes& out, Bytes const& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Counting from 10 gives all 24 names the same length, Raider10 to Raider33.
std::string player_name(int player) { return "Raider" + std::to_string(10 + player); }

struct Raid {
    ky::capture::PacketRing ring;
    // The number that goes with each player name, 90,000 for the first player; the slice build
    // takes this map along with the packets.
    std::map<std::string, std::uint64_t> names;
    // Time of the last tick pushed. The fight's window ends here and starts FIGHT_MS earlier.
    std::int64_t last_ms { 0 };
};

// 67 minutes of a raid, about 2.5 KB a tick: every player's spawn with its name
// each minute, a wave of adds every 30 s, hits of the 24 players (every tenth
// send a bundle), heals over time, and world messages the slice does not keep.
Raid const& raid()
{
    // Built on the first call and shared by the benchmarks after that. The object is never
    // deleted, so references into it hold until the process ends, also for the recorder thread
    // that reads last_ms.
    static Raid const* built = [] {
        auto* out = new Raid;
        // A fixed seed gives the same traffic on each run, so figures can be compared. The draws
        // come from one sequence: a random() call added or removed below changes everything
        // generated after it.
        std::mt19937 random { 20'261'216 };
        for (int p = 0; p < PLAYERS; ++p)
            out->names[player_name(p)] = 90'000 + static_cast<std::uint64_t>(p);
        // 40,200 ticks. Each sends at least 2,450 bytes, so more than 98 MB goes through the ring
        // in all.
        std::int64_t const ticks = 67 * 60'000 / TICK_MS;
        for (std::int64_t tick = 0; tick < ticks; ++tick) {
            Bytes send;
            if (tick % 600 == 0) {
                for (int p = 0; p < PLAYERS; ++p)
                    append(send, ky::test::player_spawn_message(FIRST_PLAYER + static_cast<std::uint32_t>(p), player_name(p)));
            }
            if (tick % 300 == 0) {
                // Waves are 300 ticks apart and use four ids each, so no id comes twice: the first
                // wave has 20,001 to 20,004, the second 20,301 to 20,304.
                for (std::uint32_t k = 0; k < 4; ++k)
                    append(send, ky::test::message(0x3640, ky::test::join({ ky::test::varint(20'001 + static_cast<std::uint32_t>(tick) + k), Bytes { 0x00, 0x02, 0x10 } })));
            }
            Bytes hits;
            for (int p = 0; p < PLAYERS; ++p) {
                // Each player hits in about 278 of 1,000 ticks, which is near 2.8 hits a second
                // for one player and 6 to 7 hits a tick for the raid.
                if (random() % 1'000 >= 278)
                    continue;
                ky::test::HitRecord record;
                record.attacker = FIRST_PLAYER + static_cast<std::uint32_t>(p);
                record.target = BOSS;
                // Spreads the players over eight leading numbers, 11 to 18: player 0 uses
                // 11,010,000, player 9 uses 12,010,000.
                record.raw_skill = (11 + static_cast<std::uint32_t>(p % 8)) * 1'000'000 + 10'000;
                record.amount = 800 + random() % 24'000;
                append(hits, ky::test::on_the_wire(ky::test::hit_message({ record })));
            }
            // Ticks 9, 19, 29 and so on wrap their hits in one bundle. A tick without hits is left
            // out of this, so no empty bundle is sent.
            append(send, tick % 10 == 9 && !hits.empty() ? ky::test::bundle(hits) : hits);
            if (tick % 10 == 0) {
                ky::test::DotTick heal;
                // One heal a second, on a random player, with the last player (1,024) as its
                // source.
                heal.target = FIRST_PLAYER + random() % PLAYERS;
                heal.kind = 1;
                heal.source = FIRST_PLAYER + PLAYERS - 1;
                heal.amount = 300 + random() % 3'000;
                append(send, ky::test::on_the_wire(ky::test::dot_message(heal)));
            }
            // Tops the tick up to the target size. The last message may overshoot it, and a tick
            // that is already large enough gets no filler. Each message carries 112 bytes of words
            // after its id, so the loop ends after a few dozen turns at most.
            while (send.size() < 2'450) {
                Bytes fields = ky::test::varint(FIRST_PLAYER + random() % PLAYERS);
                for (int i = 0; i < 28; ++i)
                    append(fields, ky::test::u32_le(0x4500'0000u + random() % 0x0100'0000u));
                append(send, ky::test::message(0x3715, fields));
            }
            std::int64_t const at = START_MS + tick * TICK_MS;
            // Cuts by size alone, so a message may start in one packet and end in the next, and a
            // reader has to join the packets in order. All the pieces of one tick carry the same
            // time.
            for (std::size_t offset = 0; offset < send.size(); offset += SEGMENT_SIZE) {
                std::size_t const size = std::min(SEGMENT_SIZE, send.size() - offset);
                out->ring.push(at, "Client:50000:7777", std::span(send).subspan(offset, size));
            }
            out->last_ms = at;
        }
        return out;
    }();
    return *built;
}

// One copy of the raid's ring, taken on the first call and kept, so the benchmarks walk the same
// packets without going back to the ring.
std::vector<ky::capture::RingPacket> const& snapshot()
{
    static std::vector<ky::capture::RingPacket> const copy = raid().ring.snapshot();
    return copy;
}

// A constant salt, so that repeated builds get identical input.
ky::capture::SliceSalt salt()
{
    ky::capture::SliceSalt salt {};
    salt.fill(0x42);
    return salt;
}

// The slice of the raid's last ten minutes, built once and shared by the serialize and compress
// benchmarks.
ky::capture::EvidenceSlice const& slice()
{
    static ky::capture::EvidenceSlice const built
        = *ky::capture::evidence_slice::build(snapshot(), raid().last_ms - FIGHT_MS, raid().last_ms, raid().names, salt());
    return built;
}

void set_ring_counters(benchmark::State& state)
{
    state.counters["ring_MiB"] = static_cast<double>(raid().ring.total_bytes()) / (1024.0 * 1024.0);
    state.counters["packets"] = static_cast<double>(snapshot().size());
}

// The copy the sharing code takes, while a recorder goes on pushing chunks as the
// dispatcher does: the longest push is the stall the capture sees from a copy.
// The ring here is a full one of its own, so the raid's ring stays as built.
void slice_ring_copy(benchmark::State& state)
{
    // Filled before the timed loop starts. What the recorder pushes stays in this ring from one
    // iteration to the next.
    static ky::capture::PacketRing* const ring = [] {
        auto* out = new ky::capture::PacketRing;
        for (ky::capture::RingPacket const& packet : snapshot())
            out->push(packet.at_ms, packet.key, packet.bytes);
        return out;
    }();
    Bytes const chunk(SEGMENT_SIZE, 0x5a);
    double longest_copy_ms = 0;
    double longest_push_ms = 0;
    for (auto _ : state) {
        // Declared before the thread that reads it, and the thread is joined before this scope
        // ends, so the flag outlives its reader.
        std::atomic<bool> copying { true };
        std::thread recorder([&] {
            // Counts on from the raid's last packet, so the pushed times follow those already in
            // the ring. Each iteration starts again from that same time.
            std::int64_t at = raid().last_ms;
            while (copying.load()) {
                auto const begin = std::chrono::steady_clock::now();
                ring->push(++at, "Client:50000:7777", chunk);
                // Only the recorder writes this while it runs, and the benchmark reads it after
                // the join, so it needs no atomic.
                longest_push_ms = std::max(longest_push_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
            }
        });
        auto const begin = std::chrono::steady_clock::now();
        auto copy = ring->snapshot();
        // Times the snapshot call alone. The iteration time reported by the benchmark also
        // includes starting and joining the recorder thread.
        longest_copy_ms = std::max(longest_copy_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        copying = false;
        // Must come before the end of the iteration: destroying a thread that is still joinable
        // terminates the program.
        recorder.join();
        benchmark::DoNotOptimize(copy.data());
    }
    set_ring_counters(state);
    state.counters["longest_copy_ms"] = longest_copy_ms;
    state.counters["longest_push_while_copying_ms"] = longest_push_ms;
}

BENCHMARK(slice_ring_copy)->Unit(benchmark::kMillisecond)->Iterations(5);

void slice_build_from_a_full_ring(benchmark::State& state)
{
    // Fetched ahead of the loop, so that generating the raid and copying its ring are not timed.
    auto const& packets = snapshot();
    ky::capture::SliceStats stats;
    std::size_t messages = 0;
    for (auto _ : state) {
        auto const built = ky::capture::evidence_slice::build(packets, raid().last_ms - FIGHT_MS, raid().last_ms, raid().names, salt());
        if (!built) {
            // Marks the run as failed instead of reporting figures for a slice that was not built;
            // the return leaves the timed loop, as SkipWithError does not do so itself.
            state.SkipWithError(built.error().to_error().message().c_str());
            return;
        }
        stats = built->stats;
        messages = built->messages.size();
    }
    set_ring_counters(state);
    // Counts the whole ring and not just the ten-minute window, since the build is handed every
    // packet.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raid().ring.total_bytes()));
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["kept_MiB"] = static_cast<double>(stats.bytes_kept) / (1024.0 * 1024.0);
    state.counters["names_blinded"] = static_cast<double>(stats.names_blinded);
}

BENCHMARK(slice_build_from_a_full_ring)->Unit(benchmark::kMillisecond)->Iterations(3);

void slice_serialize(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state) {
        auto const bytes = ky::capture::evidence_slice::serialize(slice());
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["file_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

BENCHMARK(slice_serialize)->Unit(benchmark::kMillisecond)->Iterations(5);

// The file's bytes into the one zstd frame that is kept on disk.
void slice_compress(benchmark::State& state)
{
    // Serialized once outside the loop, so the time is that of the compression alone.
    auto const bytes = ky::capture::evidence_slice::serialize(slice());
    std::size_t size = 0;
    for (auto _ : state) {
        auto const frame = ky::share::compress_slice(bytes);
        if (!frame) {
            state.SkipWithError(frame.error().message().c_str());
            return;
        }
        size = frame->size();
        benchmark::DoNotOptimize(frame->data());
    }
    state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    state.counters["frame_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

BENCHMARK(slice_compress)->Unit(benchmark::kMillisecond)->Iterations(3);

// The live road over the same packets, into a fresh store each round.
void slice_live_road_over_the_same_packets(benchmark::State& state)
{
    auto const& packets = snapshot();
    auto const skills = std::make_shared<ky::i18n::SkillNames>();
    for (auto _ : state) {
        // Store, processor and accumulator are new each round, because they carry state from
        // packet to packet; kept over, a round would start with the data of the one before. The
        // skill names are shared by all rounds.
        auto store = std::make_shared<ky::combat::DataStorage>();
        ky::capture::StreamProcessor processor(std::make_unique<ky::capture::MessageDispatcher>(store, skills));
        ky::capture::PacketAccumulator accumulator;
        for (ky::capture::RingPacket const& packet : packets) {
            // A named object, so it lasts through the feed below and is gone before the next
            // packet sets its own time.
            ky::ScopedReplayTime replay(static_cast<std::uint64_t>(packet.at_ms));
            // One accumulator is enough for the whole ring, as the raid pushes all its packets
            // under a single key.
            accumulator.feed(packet.bytes, processor, packet.at_ms);
        }
        benchmark::DoNotOptimize(store.get());
    }
    set_ring_counters(state);
    // The same byte count as in the slice build, so the two rates can be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raid().ring.total_bytes()));
}

BENCHMARK(slice_live_road_over_the_same_packets)->Unit(benchmark::kMillisecond)->Iterations(3);

}
