// The packet ring: recording chunks of a busy stream, the heap a long raid's
// chunks take in it, and the copy the sharing code takes of a full ring when a
// fight is saved.
#include "capture/packet_ring.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

namespace {

// Chunks of 1,400 bytes, a second of a busy stream every 100 of them.
void fill(ky::capture::PacketRing& ring, std::uint64_t bytes)
{
    std::vector<std::uint8_t> const chunk(1'400, 0x5A);
    std::int64_t at_ms = 1'760'000'000'000;
    for (std::uint64_t held = 0; held < bytes; held += chunk.size())
        ring.push(at_ms++ / 100, "Client:50000:7777", chunk);
}

// Chunks as a raid's connection feeds them: 60 to 400 bytes, one in eight the
// client's, so the stream key changes now and then.
std::vector<ky::capture::CapturedPacket> raid_chunks()
{
    std::vector<ky::capture::CapturedPacket> packets(4'096);
    std::uint32_t seed = 1;
    for (auto& packet : packets) {
        seed = seed * 1'664'525u + 1'013'904'223u;
        packet.payload.assign(60 + (seed >> 8) % 341, static_cast<std::uint8_t>(seed));
        bool const from_client = (seed >> 28) % 8 == 0;
        packet.src_port = from_client ? 50000 : 7777;
        packet.dst_port = from_client ? 7777 : 50000;
    }
    return packets;
}

// The bytes the allocator has handed out, over every arena and the mapped blocks.
std::uint64_t heap_in_use()
{
    struct mallinfo2 const info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void ring_snapshot_of_a_full_ring(benchmark::State& state)
{
    ky::capture::PacketRing ring;
    fill(ring, ky::capture::PacketRing::MAX_BYTES);
    for (auto _ : state) {
        auto copy = ring.snapshot();
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ring.total_bytes()));
    state.counters["entries"] = static_cast<double>(ring.snapshot().size());
}

BENCHMARK(ring_snapshot_of_a_full_ring)->Unit(benchmark::kMillisecond);

// Recording into a ring that is full, so every chunk also evicts one.
void ring_record_into_a_full_ring(benchmark::State& state)
{
    ky::capture::PacketRing ring;
    fill(ring, ky::capture::PacketRing::MAX_BYTES);
    ky::capture::CapturedPacket packet;
    packet.payload.assign(1'400, 0xA5);
    packet.src_port = 7777;
    packet.dst_port = 50000;
    std::int64_t at_ms = 1'760'010'000'000;
    for (auto _ : state)
        ring.record(packet, at_ms++);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ring_record_into_a_full_ring);

// Recording a raid's chunks 10 ms apart into a ring already full by age, so
// that each recording also evicts about one.
void ring_record_raid_chunks(benchmark::State& state)
{
    auto const packets = raid_chunks();
    ky::capture::PacketRing ring;
    std::int64_t at_ms = 1'760'000'000'000;
    std::size_t next = 0;
    while (next < 400'000)
        ring.record(packets[next++ % packets.size()], at_ms += 10);
    for (auto _ : state)
        ring.record(packets[next++ % packets.size()], at_ms += 10);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ring_record_raid_chunks);

// The heap a fresh ring takes for the chunks of a four-hour raid replayed fast:
// 271,869 chunks of 60 to 400 bytes, all young enough and few enough bytes to
// stay. "overhead_per_chunk" is what the ring spends beyond the payload.
void ring_heap_per_chunk(benchmark::State& state)
{
    constexpr std::size_t CHUNKS = 271'869;
    auto const packets = raid_chunks();
    std::uint64_t heap = 0;
    std::uint64_t payload = 0;
    for (auto _ : state) {
        std::uint64_t const before = heap_in_use();
        auto ring = std::make_unique<ky::capture::PacketRing>();
        std::int64_t const start_ms = 1'760'000'000'000;
        for (std::size_t i = 0; i < CHUNKS; ++i)
            ring->record(packets[i % packets.size()], start_ms + static_cast<std::int64_t>(i) * 10);
        heap = heap_in_use() - before;
        payload = ring->total_bytes();
        benchmark::DoNotOptimize(ring.get());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * CHUNKS));
    state.counters["heap_per_chunk"] = static_cast<double>(heap) / CHUNKS;
    state.counters["payload_per_chunk"] = static_cast<double>(payload) / CHUNKS;
    state.counters["overhead_per_chunk"] = (static_cast<double>(heap) - static_cast<double>(payload)) / CHUNKS;
}

BENCHMARK(ring_heap_per_chunk)->Unit(benchmark::kMillisecond)->Iterations(3);

}
