#include "capture/pcap/packet_channel.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

namespace ky::capture {
namespace {

CapturedPacket packet_with_seq(std::uint32_t seq)
{
    CapturedPacket packet;
    packet.seq = seq;
    packet.payload = { 1, 2, 3 };
    return packet;
}

TEST(PacketChannel, holds_4096_packets_and_hands_back_the_next_one)
{
    auto [sender, receiver] = PacketChannel::create();
    EXPECT_EQ(receiver.capacity(), 4096u);
    for (std::uint32_t i = 0; i < 4096; ++i) {
        auto packet = packet_with_seq(i);
        ASSERT_EQ(sender.try_send(packet), std::nullopt);
    }
    auto extra = packet_with_seq(9999);
    EXPECT_EQ(sender.try_send(extra), PacketChannel::SendError::Full);
    EXPECT_EQ(extra.seq, 9999u); // handed back whole
    EXPECT_EQ(extra.payload.size(), 3u);

    for (std::uint32_t i = 0; i < 4096; ++i) {
        auto packet = receiver.try_receive();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->seq, i);
    }
    EXPECT_FALSE(receiver.try_receive());
    EXPECT_EQ(sender.try_send(extra), std::nullopt);
}

TEST(PacketChannel, closes_for_the_receiver_when_the_last_sender_goes)
{
    auto [sender, receiver] = PacketChannel::create(8);
    {
        auto second = sender;
        auto packet = packet_with_seq(1);
        EXPECT_EQ(second.try_send(packet), std::nullopt);
    }
    EXPECT_FALSE(receiver.closed());
    sender = PacketChannel::Sender();
    EXPECT_FALSE(receiver.closed()); // one packet still queued
    EXPECT_EQ(receiver.receive_for(std::chrono::milliseconds(0))->seq, 1u);
    EXPECT_TRUE(receiver.closed());
    EXPECT_FALSE(receiver.receive_for(std::chrono::hours(1))); // returns at once
}

TEST(PacketChannel, a_waiting_receiver_wakes_for_a_packet_a_stop_or_the_last_sender)
{
    enum class Then { Send,
        Stop,
        DropSender };
    struct Case {
        char const* name;
        Then then;
        bool packet;
    } const cases[] = {
        { "a packet arrives", Then::Send, true },
        { "a stop is requested", Then::Stop, false },
        { "the last sender goes", Then::DropSender, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto [sender, receiver] = PacketChannel::create(8);
        std::stop_source stop;
        std::optional<CapturedPacket> got;
        // The receiver has no time-out: only the event below ends its wait.
        std::jthread waiting([&got, &stop, &receiving = receiver] { got = receiving.receive(stop.get_token()); });
        if (c.then == Then::Send) {
            auto packet = packet_with_seq(5);
            EXPECT_EQ(sender.try_send(packet), std::nullopt);
        } else if (c.then == Then::Stop) {
            stop.request_stop();
        } else {
            sender = PacketChannel::Sender();
        }
        waiting.join();
        EXPECT_EQ(got.has_value(), c.packet);
        if (got)
            EXPECT_EQ(got->seq, 5u);
    }
}

TEST(PacketChannel, a_gone_receiver_refuses_packets)
{
    auto [sender, receiver] = PacketChannel::create(8);
    receiver = PacketChannel::Receiver();
    auto packet = packet_with_seq(1);
    EXPECT_EQ(sender.try_send(packet), PacketChannel::SendError::Closed);
}

TEST(PacketChannel, many_senders_lose_nothing_that_was_accepted)
{
    auto [sender, receiver] = PacketChannel::create(64);
    constexpr std::uint32_t PER_THREAD = 20000;
    std::atomic<std::uint64_t> accepted { 0 };
    std::vector<std::jthread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&accepted, t, copy = sender]() mutable {
            for (std::uint32_t i = 0; i < PER_THREAD; ++i) {
                auto packet = packet_with_seq(t * PER_THREAD + i);
                if (!copy.try_send(packet))
                    accepted.fetch_add(1);
            }
        });
    }
    sender = PacketChannel::Sender();
    std::uint64_t received = 0;
    std::vector<std::uint32_t> last(4, 0);
    bool in_order = true;
    while (!receiver.closed()) {
        if (auto packet = receiver.receive_for(std::chrono::milliseconds(50))) {
            ++received;
            auto thread = packet->seq / PER_THREAD;
            auto index = packet->seq % PER_THREAD + 1;
            in_order = in_order && index > last[thread];
            last[thread] = index;
        }
    }
    threads.clear();
    EXPECT_EQ(received, accepted.load());
    EXPECT_TRUE(in_order); // each sender's packets arrive in the order sent
}

}
}
