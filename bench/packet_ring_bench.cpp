// The packet ring: recording chunks of a busy stream, and the copy the sharing
// code takes of a full ring when a fight is saved.
#include "capture/packet_ring.h"

#include <benchmark/benchmark.h>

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

}
