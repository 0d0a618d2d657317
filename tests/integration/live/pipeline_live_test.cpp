// The whole road, live: the synthetic fight replayed onto a veth pair in a
// network namespace of the test's own, captured, dispatched on the capture
// dispatcher's thread with a stand-in game window under Xvfb, into the store;
// then the same pcap through the replay tool must give the same figures.
// Needs root (CI runs as root); skipped otherwise.
#include "capture/capture_dispatcher.h"
#include "capture/pcap/packet_channel.h"
#include "capture/pcap/pcap_capturer.h"
#include "platform/window_detector.h"
#include "replay.h"
#include "support/live_harness.h"
#include "support/live_meter_test.h"
#include "support/log_recorder.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

namespace ky {
namespace {

using namespace std::chrono_literals;
using F = test::SyntheticFight;
using test::eventually;

class PipelineLive : public test::LiveMeterTest {
protected:
    // The namespace's loopback device is up, as on a desktop.
    static void SetUpTestSuite() { start_suite({ .loopback = true }); }
};

TEST_F(PipelineLive, a_captured_fight_fills_the_store_as_its_replay_does)
{
    ASSERT_TRUE(eventually([] { return window_detector::find_game_window_title() == "AION2 - Test Server"; }, 10s));

    test::TempDir folder;
    auto const fight = folder / "fight.pcap";
    ASSERT_TRUE(test::write_synthetic_fight(fight));

    // The same file through the replay tool first: the figures the live road must reach.
    replay::ReplayOptions replay_options;
    replay_options.dot_ids = { F::DOT_SKILL };
    auto replayed = replay::run_pcap(fight, replay_options);
    ASSERT_TRUE(replayed) << replayed.error().message();
    replay::Figures const expected = replay::figures(*replayed->store);
    EXPECT_EQ(expected.hits, 14u) << replay::summary(*replayed);

    test::LogRecorder log;
    auto store = std::make_shared<combat::DataStorage>();
    auto detector = std::make_shared<capture::CombatPortDetector>();
    auto ping = std::make_shared<combat::PingTracker>();
    auto [sender, receiver] = capture::PacketChannel::create();
    capture::CaptureOptions options;
    options.physical_start_delay = 100ms;
    auto capturer = std::make_unique<capture::PcapCapturer>(std::move(sender), detector, options);
    capturer->start_capture();
    ASSERT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture active on veth1 (link type 1)"); }, 10s)) << log.all();

    auto state = capture::new_state(store, std::make_shared<i18n::SkillNames>(), nullptr, detector, ping);
    state.dot_ids = { F::DOT_SKILL };
    std::optional<capture::DispatcherThread> dispatcher;
    dispatcher.emplace(std::move(state), std::move(receiver));

    auto replaying = test::replay(fight);
    EXPECT_TRUE(test::finished_well(replaying));

    bool const same = eventually([&] { return replay::figures(*store) == expected; }, 10s);
    replay::ReplayResult live;
    live.store = store;
    EXPECT_TRUE(same) << "live:\n"
                      << replay::summary(live) << "replay:\n"
                      << replay::summary(*replayed) << log.all();
    EXPECT_TRUE(log.contains("capture_dispatcher: AION2 window found: AION2 - Test Server")) << log.all();
    // tcpreplay's frames show on both ends of the pair; either may carry the lock.
    auto on_either_end = [&](std::string const& pattern) {
        return log.contains(fmt::format(fmt::runtime(pattern), "veth0")) || log.contains(fmt::format(fmt::runtime(pattern), "veth1"));
    };
    EXPECT_TRUE(on_either_end("combat_port_detector: Combat port locked: 7777 on {}")) << log.all();
    EXPECT_EQ(log.count_prefix("capture_dispatcher: 26 bytes from port 7777 never reached the capture"), 1u) << log.all();
    // Live, the answer pairs with its request by wire time: about the 40 ms the file holds.
    EXPECT_EQ(replayed->ping_ms, 40u);
    ASSERT_TRUE(ping->latest().has_value());
    EXPECT_NEAR(static_cast<double>(*ping->latest()), 40.0, 15.0);

    dispatcher.reset();
    capturer->stop();
}

// Once the port is locked, thousands of hits come back to back within one
// second: the meter books every one, as the replay of the same file does.
TEST_F(PipelineLive, a_burst_after_the_lock_loses_no_hit)
{
    ASSERT_TRUE(eventually([] { return window_detector::find_game_window_title() == "AION2 - Test Server"; }, 10s));

    constexpr int BURST = 3'000;
    test::TempDir folder;
    auto const burst = folder / "burst.pcap";
    ASSERT_TRUE(test::write_hit_stream(burst, 0, BURST));
    auto replayed = replay::run_pcap(burst, {});
    ASSERT_TRUE(replayed) << replayed.error().message();
    replay::Figures const expected = replay::figures(*replayed->store);
    ASSERT_EQ(expected.hits, static_cast<std::uint64_t>(BURST)) << replay::summary(*replayed);
    // Hit i deals the first amount + i.
    EXPECT_EQ(expected.target_totals.at(F::BOSS), std::int64_t { BURST } * F::HIT_STREAM_FIRST_AMOUNT + std::int64_t { BURST } * (BURST - 1) / 2);

    test::LogRecorder log;
    auto store = std::make_shared<combat::DataStorage>();
    auto detector = std::make_shared<capture::CombatPortDetector>();
    auto [sender, receiver] = capture::PacketChannel::create(capture::PacketChannel::PROGRAM_CAPACITY);
    capture::CaptureOptions options;
    options.physical_start_delay = 100ms;
    auto capturer = std::make_unique<capture::PcapCapturer>(std::move(sender), detector, options);
    capturer->start_capture();
    ASSERT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture active on veth1 (link type 1)"); }, 10s)) << log.all();
    std::optional<capture::DispatcherThread> dispatcher;
    dispatcher.emplace(capture::new_state(store, std::make_shared<i18n::SkillNames>(), nullptr, detector, std::make_shared<combat::PingTracker>()),
        std::move(receiver));

    auto replaying = test::replay(burst);
    EXPECT_TRUE(test::finished_well(replaying));
    bool const same = eventually([&] { return replay::figures(*store) == expected; }, 20s);
    replay::ReplayResult live;
    live.store = store;
    EXPECT_TRUE(same) << "live:\n"
                      << replay::summary(live) << "replay:\n"
                      << replay::summary(*replayed) << log.all();
    for (auto const& device : capturer->shared().drops->read()) {
        SCOPED_TRACE(device.device);
        EXPECT_EQ(device.library, 0u);
        EXPECT_EQ(device.channel, 0u);
    }

    // Capture stops first, then the dispatcher, each at once.
    capturer->stop();
    dispatcher.reset();
}

}
}
