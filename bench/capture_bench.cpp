/*
 * Times a captured frame's way from raw bytes to the receiving end of the packet channel. One
 * benchmark only parses; another parses and then sends and receives on the same thread, so at
 * 1,400 payload bytes the gap between the two is roughly the channel's own cost. The contended
 * benchmark leaves parsing out: its sender threads offer copies of a prepared packet, and the
 * benchmark's thread takes them out until the channel closes.
 */
#include "capture/pcap/packet_channel.h"
#include "capture/pcap/packet_parser.h"

#include "support/pcap_writer.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

std::vector<std::uint8_t> sample_frame(std::size_t payload_size)
{
    ky::test::TcpSegment segment;
    segment.payload.assign(payload_size, 0x5A);
    return ky::test::ethernet_tcp_frame(segment);
}

// What one capture thread does per frame, and what the dispatcher does to take it out.
void parse_and_hand_over(benchmark::State& state)
{
    auto frame = sample_frame(static_cast<std::size_t>(state.range(0)));
    auto [sender, receiver] = ky::capture::PacketChannel::create();
    for (auto _ : state) {
        auto packet = ky::capture::parse_packet(frame, ky::capture::LINK_ETHERNET, "eth0");
        (void)sender.try_send(*packet); // the receiver below keeps it from filling
        benchmark::DoNotOptimize(receiver.try_receive());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(parse_and_hand_over)->Arg(64)->Arg(1400);

void parse_only(benchmark::State& state)
{
    auto frame = sample_frame(1400);
    for (auto _ : state)
        benchmark::DoNotOptimize(ky::capture::parse_packet(frame, ky::capture::LINK_ETHERNET, "eth0"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_only);

// Several capture threads sending while one receiver takes packets out.
void channel_many_senders(benchmark::State& state)
{
    auto senders = static_cast<int>(state.range(0));
    constexpr int PER_SENDER = 50000;
    for (auto _ : state) {
        auto [sender, receiver] = ky::capture::PacketChannel::create();
        std::vector<std::jthread> threads;
        for (int t = 0; t < senders; ++t) {
            threads.emplace_back([copy = sender]() mutable {
                ky::capture::CapturedPacket packet;
                packet.payload.assign(200, 1);
                for (int i = 0; i < PER_SENDER; ++i) {
                    // A true result from try_send means the packet was not taken, so the thread
                    // yields and offers it again. A full channel slows a sender down here instead
                    // of losing its packet.
                    auto sent = packet;
                    while (copy.try_send(sent))
                        std::this_thread::yield();
                }
            });
        }
        // Gives up the original sender, leaving just the threads' copies. The loop below ends when
        // the channel reports closed, which it could not do while this one was still held.
        sender = {};
        std::int64_t received = 0;
        while (!receiver.closed()) {
            if (receiver.receive_for(std::chrono::milliseconds(10)))
                ++received;
        }
        threads.clear();
        // Adds to the earlier iterations' count, because SetItemsProcessed replaces the value.
        // Four senders offer 200,000 packets an iteration.
        state.SetItemsProcessed(state.items_processed() + received);
    }
}
BENCHMARK(channel_many_senders)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}
