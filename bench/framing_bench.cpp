// Framing plus bundle decoding against plain LZ4 block decoding of the same blocks:
// the ratio of the two throughputs is the cost of the scanners and checks around liblz4.
#include "capture/stream/framing.h"
#include "support/wire.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

namespace {

using ky::test::Bytes;

struct Stream {
    Bytes bytes; // the live stream: bundles with a few plain messages between them
    std::vector<Bytes> blocks; // the LZ4 block of each bundle
    std::vector<std::size_t> raw_sizes;
    std::size_t decoded_bytes { 0 };
};

// Game-like messages: opcodes of one family, small varying fields, repeated names.
Bytes messages(std::size_t target, std::uint32_t seed)
{
    Bytes out;
    std::uint32_t state = seed;
    while (out.size() < target) {
        state = state * 1'103'515'245u + 12'345u;
        Bytes fields(8 + (state >> 16) % 56);
        for (std::size_t i = 0; i < fields.size(); ++i)
            fields[i] = static_cast<std::uint8_t>(i < 12 ? (state >> (i % 4 * 8)) : "PlayerName"[i % 10]);
        auto frame = ky::test::message(static_cast<std::uint16_t>(0x3800 | (state >> 24)), fields);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

const Stream& stream()
{
    static const Stream built = [] {
        Stream s;
        for (std::uint32_t i = 0; i < 64; ++i) {
            Bytes inner = messages(48 * 1024, i + 1);
            Bytes block = ky::test::lz4_block(inner);
            Bytes frame = ky::test::frame(ky::test::bundle_body(static_cast<std::uint32_t>(inner.size()), block));
            s.bytes.insert(s.bytes.end(), frame.begin(), frame.end());
            Bytes plain = ky::test::message(0x3801, Bytes(24, 0x11));
            s.bytes.insert(s.bytes.end(), plain.begin(), plain.end());
            s.blocks.push_back(std::move(block));
            s.raw_sizes.push_back(inner.size());
            s.decoded_bytes += inner.size();
        }
        return s;
    }();
    return built;
}

void framing_and_bundles(benchmark::State& state)
{
    const Stream& s = stream();
    for (auto _ : state) {
        auto split = ky::framing::split_frames(s.bytes);
        std::size_t inner_frames = 0;
        for (const auto& span : split.frames) {
            ky::framing::reset_bundle_budget();
            if (!span.compressed)
                continue;
            auto body = std::span(s.bytes).subspan(span.start + span.header_len, span.end - span.start - span.header_len);
            auto decoded = ky::framing::decompress_bundle(body);
            if (decoded)
                inner_frames += ky::framing::split_inner_frames(*decoded).frames.size();
        }
        benchmark::DoNotOptimize(inner_frames);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.decoded_bytes));
}
BENCHMARK(framing_and_bundles);

// The bundle decoder alone (header checks, budget, the offset walk, liblz4).
void bundle_decoding_only(benchmark::State& state)
{
    const Stream& s = stream();
    std::vector<Bytes> bodies;
    for (std::size_t i = 0; i < s.blocks.size(); ++i)
        bodies.push_back(ky::test::bundle_body(static_cast<std::uint32_t>(s.raw_sizes[i]), s.blocks[i]));
    for (auto _ : state) {
        for (const Bytes& body : bodies) {
            ky::framing::reset_bundle_budget();
            benchmark::DoNotOptimize(ky::framing::decompress_bundle(body));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.decoded_bytes));
}
BENCHMARK(bundle_decoding_only);

void plain_lz4_blocks(benchmark::State& state)
{
    const Stream& s = stream();
    for (auto _ : state) {
        for (std::size_t i = 0; i < s.blocks.size(); ++i) {
            // A fresh output per block, as the bundle decoder allocates one.
            std::vector<char> output(s.raw_sizes[i]);
            int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(s.blocks[i].data()), output.data(),
                static_cast<int>(s.blocks[i].size()), static_cast<int>(output.size()));
            benchmark::DoNotOptimize(produced);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.decoded_bytes));
}
BENCHMARK(plain_lz4_blocks);

}
