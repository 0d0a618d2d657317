// The device watcher's rounds over the scripted library.

#include "capture/pcap/device_watcher.h"

#include "support/fake_pcap.h"
#include "support/fake_port_facts.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <limits>

namespace ky::capture {
namespace {

using namespace std::chrono_literals;
using test::FakePcap;

bool any_name(char const*) { return true; }

std::vector<std::string> names(std::vector<CaptureDeviceInfo> const& devices)
{
    std::vector<std::string> out;
    for (auto const& device : devices)
        out.push_back(device.name);
    return out;
}

struct Watched {
    explicit Watched(std::vector<FakePcap::Device> devices)
        : fake(std::move(devices))
    {
    }

    FakePcap fake;
    std::shared_ptr<CaptureShared> shared = std::make_shared<CaptureShared>(std::make_shared<test::FakePortFacts>());
    DeviceWatcher watcher { fake.library(), shared, any_name, 15s };
    test::LogRecorder log;
};

TEST(DeviceWatcher, reports_the_packets_lost_since_the_round_before)
{
    Watched watched({ { "eth0" } });
    std::string const six = "pcap_capturer: 6 packets lost in the last 15 s: the parser fell behind the capture";
    std::string const two = "pcap_capturer: 2 packets lost in the last 15 s: the parser fell behind the capture";
    (void)watched.watcher.pass();
    watched.shared->lost_packets += 6;
    (void)watched.watcher.pass();
    EXPECT_EQ(watched.log.count(six), 1u);
    (void)watched.watcher.pass(); // nothing lost since
    EXPECT_EQ(watched.log.count(six), 1u);
    watched.shared->lost_packets += 2;
    (void)watched.watcher.pass();
    EXPECT_EQ(watched.log.count(two), 1u);
}

TEST(DeviceWatcher, reports_each_device_s_drops_once_a_minute_while_they_rise)
{
    FakePcap fake({ { "eth0" } });
    auto shared = std::make_shared<CaptureShared>(std::make_shared<test::FakePortFacts>());
    DeviceWatcher watcher { fake.library(), shared, any_name, 20s };
    test::LogRecorder log;
    auto veth = shared->drops->device("veth1");
    auto loopback = shared->drops->device("lo (loopback)");
    veth->library.add(40);
    veth->channel.add(2);

    (void)watcher.pass();
    (void)watcher.pass();
    EXPECT_EQ(log.count_prefix("pcap_capturer: Packets dropped"), 0u) << "a minute has not passed";
    (void)watcher.pass();
    EXPECT_TRUE(log.contains("pcap_capturer: Packets dropped on veth1 in the last 60 s: 40 by the capture library, 2 by the packet channel (40 and 2 since the start)")) << log.all();
    EXPECT_EQ(log.count_prefix("pcap_capturer: Packets dropped"), 1u) << "a device without drops has no line";

    loopback->channel.add(std::numeric_limits<std::uint64_t>::max());
    for (int round = 0; round < 3; ++round)
        (void)watcher.pass();
    EXPECT_EQ(log.count_prefix("pcap_capturer: Packets dropped on veth1"), 1u) << "no rise, no line";
    EXPECT_TRUE(log.contains("pcap_capturer: Packets dropped on lo (loopback) in the last 60 s: 0 by the capture library, 18446744073709551615 by the packet channel (0 and 18446744073709551615 since the start)"));
}

TEST(DeviceWatcher, starts_devices_without_a_thread_but_never_a_failed_one)
{
    struct Case {
        char const* name;
        bool mirrored;
        std::vector<std::string> started;
    } const cases[] = {
        { "devices with an address", false, { "wg0" } },
        { "mirrored capture takes devices without one too", true, { "wg0", "dummy0" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        set_mirrored_capture(c.mirrored);
        Watched watched({ { "eth0" }, { "bad0" }, { "wg0", "WireGuard" }, { "dummy0", "", false } });
        watched.shared->known_devices.with_lock([](auto& set) { set.insert("eth0"); });
        watched.shared->failed_devices.with_lock([](auto& set) { set.insert("bad0"); });
        EXPECT_EQ(names(watched.watcher.pass()), c.started);
        EXPECT_TRUE(watched.log.contains("pcap_capturer: New capture device: WireGuard (loopback=false)"));
        EXPECT_EQ(watched.log.count_prefix("pcap_capturer: New capture device: bad0"), 0u);
        EXPECT_TRUE(watched.shared->known_devices.with_lock([](auto& set) { return set.contains("wg0"); }));
        // Known now: the next round starts nothing again.
        EXPECT_TRUE(watched.watcher.pass().empty());
        // A device whose capture ended is no longer known: the next round starts it again.
        watched.shared->known_devices.with_lock([](auto& set) { set.erase("eth0"); });
        EXPECT_EQ(names(watched.watcher.pass()), std::vector<std::string> { "eth0" });
        EXPECT_EQ(watched.fake.open_count("bad0"), 0);
    }
    set_mirrored_capture(false);
}

TEST(DeviceWatcher, a_device_still_coming_up_is_taken_once_it_is_up)
{
    FakePcap::Device coming { "veth1" };
    coming.up = false;
    Watched watched({ { "eth0" }, coming });
    EXPECT_EQ(names(watched.watcher.pass()), std::vector<std::string> { "eth0" });
    EXPECT_EQ(watched.fake.open_count("veth1"), 0);
    EXPECT_FALSE(watched.shared->failed_devices.with_lock([](auto& set) { return set.contains("veth1"); })) << "never given up";

    coming.up = true;
    watched.fake.set_devices({ { "eth0" }, coming });
    EXPECT_EQ(names(watched.watcher.pass()), std::vector<std::string> { "veth1" });
}

}
}
