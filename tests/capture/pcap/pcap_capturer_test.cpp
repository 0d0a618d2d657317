#include "capture/pcap/pcap_capturer.h"

#include "support/fake_pcap.h"
#include "support/fake_port_facts.h"
#include "support/log_recorder.h"
#include "support/pcap_writer.h"

#include <gtest/gtest.h>

namespace ky::capture {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::FakePcap;

bool every_name(char const*) { return true; }

std::vector<std::vector<std::uint8_t>> capturer_frames(std::size_t count)
{
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t i = 0; i < count; ++i) {
        test::TcpSegment segment;
        segment.seq = static_cast<std::uint32_t>(1000 + i);
        segment.payload = { 1, 2, 3 };
        frames.push_back(test::ethernet_tcp_frame(segment));
    }
    return frames;
}

// Capture threads over the fake library: the start, the device watcher and the
// end of a device's thread. What one device's capture does pass by pass is
// tested on DeviceCapture.
class CapturerTest : public ::testing::Test {
protected:
    CapturerTest()
    {
        options.clock = [this] { return now.load(); };
        options.game_window_present = [this] {
            window_checks.fetch_add(1);
            return window.load();
        };
        options.is_network_interface = every_name;
        options.physical_start_delay = 50ms;
        options.watcher_period = 50ms;
    }

    std::unique_ptr<PcapCapturer> start(FakePcap& fake, bool with_filters = true, std::size_t channel_capacity = PacketChannel::DEFAULT_CAPACITY)
    {
        auto channel = PacketChannel::create(channel_capacity);
        receiver = std::move(channel.second);
        auto capturer = std::make_unique<PcapCapturer>(std::move(channel.first), facts, options);
        capturer->start_capture_with(fake.library(with_filters));
        return capturer;
    }

    std::atomic<std::uint64_t> now { 1'000'000 };
    std::atomic<bool> window { false };
    std::atomic<int> window_checks { 0 };
    std::shared_ptr<test::FakePortFacts> facts = std::make_shared<test::FakePortFacts>(1'000'000);
    CaptureOptions options;
    PacketReceiver receiver;
    test::LogRecorder log;
};

TEST_F(CapturerTest, start_logs_devices_and_starts_virtual_ones_first)
{
    FakePcap fake({ { "eth0", "", true, false }, { "lo", "", true, true }, { "eth1", "", false, false } });
    auto capturer = start(fake);
    ASSERT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture active on eth0 (link type 1)"); }, 5s)) << log.all();
    auto lines = log.lines();
    std::vector<std::string> expected_start = {
        "pcap_capturer: Found 2 capture devices",
        "pcap_capturer:   [0] eth0 (loopback=false, addresses=true)",
        "pcap_capturer:   [1] lo (loopback) (loopback=true, addresses=true)",
    };
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected_start);
    auto position = [&](std::string const& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    lines = log.lines();
    EXPECT_LT(position("pcap_capturer: Capture active on lo (loopback) (link type 1)"), position("pcap_capturer: Starting capture on physical device: eth0"));
    EXPECT_EQ(fake.open_count("eth1"), 0); // no address, no capture
}

TEST_F(CapturerTest, without_a_clock_of_its_own_capture_runs_on_the_port_facts_clock)
{
    options.clock = nullptr;
    window = true;
    FakePcap fake({ { "eth0", "", true, false } });
    auto capturer = start(fake);
    // The first pass found the window open: the minute without a stream starts then.
    ASSERT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture filter on eth0: IPv4 TCP, not ports 80/443"); }, 5s)) << log.all();
    facts->advance(60'000);
    EXPECT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture filter on eth0: none"); }, 5s)) << log.all();
}

TEST_F(CapturerTest, start_fails_without_usable_devices)
{
    FakePcap fake({ { "eth1", "", false, false } });
    auto capturer = start(fake);
    EXPECT_TRUE(log.contains("pcap_capturer: No capture devices found with addresses"));
    EXPECT_FALSE(capturer->running());
}

TEST_F(CapturerTest, full_channel_drops_and_counts_and_the_watcher_reports)
{
    FakePcap fake({ { "eth0", "", true, false } });
    fake.queue_frames("eth0", capturer_frames(10));
    auto capturer = start(fake, true, 4);
    ASSERT_TRUE(eventually([&] { return capturer->shared().lost_packets.load() == 6; }, 5s));
    EXPECT_TRUE(eventually([&] { return log.contains("pcap_capturer: 6 packets lost in the last 0 s: the parser fell behind the capture"); }, 5s)) << log.all();
}

TEST_F(CapturerTest, a_device_whose_capture_ends_leaves_the_known_devices)
{
    FakePcap fake({ { "eth0", "", true, false }, { "eth1", "", true, false } });
    options.watcher_period = 10s;
    fake.queue_frames("eth0", {}, FakePcap::AfterFrames::End);
    fake.queue_frames("eth1", {}, FakePcap::AfterFrames::Error);
    auto capturer = start(fake);
    ASSERT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture stopped on eth0") && log.contains("pcap_capturer: Capture stopped on eth1"); }, 5s)) << log.all();
    EXPECT_FALSE(capturer->shared().known_devices.with_lock([](auto& set) { return set.contains("eth0") || set.contains("eth1"); }));
}

TEST_F(CapturerTest, watcher_restarts_a_lost_device_and_picks_up_new_ones_but_not_failed_ones)
{
    FakePcap fake({ { "eth0", "", true, false }, { "bad0", "", true, false, "bad0: permission denied" } });
    fake.queue_frames("eth0", {}, FakePcap::AfterFrames::Error);
    auto capturer = start(fake);
    ASSERT_TRUE(eventually([&] { return log.contains("pcap_capturer: Failed to open capture on bad0: pcap_open_live failed: bad0: permission denied"); }, 5s));
    ASSERT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture error on eth0 (ret=-1)"); }, 5s));
    fake.queue_frames("eth0", {}, FakePcap::AfterFrames::Wait); // the device works again
    fake.set_devices({ { "eth0", "", true, false }, { "bad0", "", true, false }, { "wg0", "WireGuard", true, false } });
    EXPECT_TRUE(eventually([&] { return log.contains("pcap_capturer: New capture device: eth0 (loopback=false)"); }, 5s)) << log.all();
    EXPECT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture active on WireGuard (link type 1)"); }, 5s)) << log.all();
    // The pass that found wg0 listed bad0 too.
    EXPECT_EQ(fake.open_count("bad0"), 0);
    EXPECT_EQ(log.count("pcap_capturer: New capture device: bad0 (loopback=false)"), 0u);
    EXPECT_EQ(log.count("pcap_capturer: New capture device: WireGuard (loopback=false)"), 1u);
}

}
}
