// The capture dispatcher on its own thread, fed by several sender threads
// through the packet channel while a reader copies the store; then a clean stop.

#include "capture/capture_dispatcher.h"
#include "support/hit_messages.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ky {
namespace {

test::Bytes wire_hit(std::uint32_t amount)
{
    test::HitRecord record;
    record.attacker = 1001;
    record.target = 7001;
    record.amount = amount;
    test::Bytes message = test::hit_message({ record });
    std::size_t prefix = 0;
    while (message[prefix] & 0x80)
        ++prefix;
    return test::frame(std::span(message).subspan(prefix + 1));
}

TEST(CaptureDispatcherThread, decodes_what_senders_queue_and_stops_cleanly)
{
    auto store = std::make_shared<combat::DataStorage>();
    auto state = capture::new_state(store, std::make_shared<i18n::SkillNames>(), nullptr,
        std::make_shared<capture::CombatPortDetector>(), std::make_shared<combat::PingTracker>());
    state.find_window_title = [] { return std::optional<std::string>("AION2 - Test"); };
    auto [sender, receiver] = capture::PacketChannel::create(8192);
    std::optional<capture::DispatcherThread> dispatcher;
    dispatcher.emplace(std::move(state), std::move(receiver));

    // One connection per sender, on loopback so that the twelfth marker packet locks at once.
    constexpr int SENDERS = 3;
    constexpr int PACKETS = 300;
    std::vector<std::jthread> senders;
    for (int s = 0; s < SENDERS; ++s) {
        senders.emplace_back([s, channel = sender]() mutable {
            std::uint32_t seq = 1000;
            for (int i = 0; i < PACKETS; ++i) {
                capture::CapturedPacket packet;
                packet.payload = i < 12 ? test::message(0x3600, test::Bytes(8, 1)) : wire_hit(10);
                packet.device = "lo (loopback)";
                packet.src_port = static_cast<std::uint16_t>(7777 + s);
                packet.dst_port = 50000;
                packet.seq = seq;
                seq += static_cast<std::uint32_t>(packet.payload.size());
                while (channel.try_send(packet) == capture::PacketChannel::SendError::Full)
                    std::this_thread::yield();
            }
        });
    }
    sender = {};

    std::atomic<bool> reading { true };
    std::jthread reader([&] {
        while (reading.load())
            (void)store->read([](combat::StorageState const& s) { return s.targets.records.size(); });
    });
    senders.clear();

    // Everything queued is handled; the lock keeps only the winning connection's hits.
    for (int tries = 0; tries < 2'000; ++tries) {
        if (store->read([](combat::StorageState const& s) { return s.targets.records.contains(7001) ? s.targets.records.at(7001).total : 0; }) > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    dispatcher.reset();
    reading = false;
    reader.join();
    auto const total = store->read([](combat::StorageState const& s) { return s.targets.records.contains(7001) ? s.targets.records.at(7001).total : 0; });
    EXPECT_GT(total, 0);
    EXPECT_LE(total, static_cast<std::int64_t>(SENDERS) * (PACKETS - 12) * 10);
}

TEST(CaptureDispatcherThread, a_stop_still_hands_on_what_was_queued)
{
    auto store = std::make_shared<combat::DataStorage>();
    auto state = capture::new_state(store, std::make_shared<i18n::SkillNames>(), nullptr,
        std::make_shared<capture::CombatPortDetector>(), std::make_shared<combat::PingTracker>());
    state.find_window_title = [] { return std::optional<std::string>("AION2 - Test"); };
    auto [sender, receiver] = capture::PacketChannel::create(8192);
    constexpr int HITS = 40; // handled well within the stop's 150 ms, even in a sanitised build
    std::uint32_t seq = 1000;
    for (int i = 0; i < 12 + HITS; ++i) {
        capture::CapturedPacket packet;
        packet.payload = i < 12 ? test::message(0x3600, test::Bytes(8, 1)) : wire_hit(10);
        packet.device = "lo (loopback)";
        packet.src_port = 7777;
        packet.dst_port = 50000;
        packet.seq = seq;
        seq += static_cast<std::uint32_t>(packet.payload.size());
        ASSERT_EQ(sender.try_send(packet), std::nullopt);
    }
    // The sender stays: the channel is open, so only the stop ends the thread.
    capture::DispatcherThread dispatcher(std::move(state), std::move(receiver));
    dispatcher.stop();
    auto const total = store->read([](combat::StorageState const& s) { return s.targets.records.contains(7001) ? s.targets.records.at(7001).total : 0; });
    EXPECT_EQ(total, static_cast<std::int64_t>(HITS) * 10);

    // With nothing queued the stop ends the wait at once (a hang fails the test).
    auto [idle_sender, idle_receiver] = capture::PacketChannel::create(8);
    auto idle_state = capture::new_state(std::make_shared<combat::DataStorage>(), std::make_shared<i18n::SkillNames>(), nullptr,
        std::make_shared<capture::CombatPortDetector>(), std::make_shared<combat::PingTracker>());
    capture::DispatcherThread idle(std::move(idle_state), std::move(idle_receiver));
    idle.stop();
}

}
}
