// The per-packet stages in front of the decoders, each alone over a packet of hit
// messages as a raid sends them: putting segments in order, looking for tunnel
// records in a bare stream, and cutting frames.
#include "capture/stream/framing.h"
#include "capture/stream/tcp_order.h"
#include "capture/stream/tunnel.h"
#include "support/hit_messages.h"
#include "support/wire.h"

#include <benchmark/benchmark.h>

namespace {

using ky::test::Bytes;

// About 1,400 bytes of single-hit messages: full of 01 bytes (varints, separators),
// each a possible tunnel record start.
Bytes const& packet_of_hits()
{
    static Bytes const built = [] {
        Bytes out;
        for (std::uint32_t n = 0; out.size() < 1'400; ++n) {
            ky::test::HitRecord record;
            record.attacker = 1001 + n % 24;
            record.target = 7001;
            record.amount = 800 + n * 37 % 24'000;
            Bytes const message = ky::test::hit_message({ record });
            std::size_t prefix = 0;
            while (message[prefix] & 0x80)
                ++prefix;
            Bytes const frame = ky::test::frame(std::span(message).subspan(prefix + 1));
            out.insert(out.end(), frame.begin(), frame.end());
        }
        return out;
    }();
    return built;
}

void reorder_of_in_order_segments(benchmark::State& state)
{
    ky::capture::TcpReorderBuffer buffer;
    Bytes const& payload = packet_of_hits();
    std::uint32_t seq = 1'000;
    std::int64_t time_ms = 1'760'000'000'000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer.push(seq, payload, time_ms++));
        seq += static_cast<std::uint32_t>(payload.size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(reorder_of_in_order_segments);

// A bare stream is offered to the tunnel reader whole on every packet.
void tunnel_search_of_a_bare_packet(benchmark::State& state)
{
    ky::capture::TunnelReader reader;
    Bytes const& payload = packet_of_hits();
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.unwrap(payload));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(tunnel_search_of_a_bare_packet);

void frames_of_a_packet(benchmark::State& state)
{
    Bytes const& payload = packet_of_hits();
    for (auto _ : state) {
        auto split = ky::framing::split_frames(payload);
        benchmark::DoNotOptimize(ky::framing::unframed_spans(split.frames, payload.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(frames_of_a_packet);

}
