// Live capture end to end: a network namespace of the test's own with a veth
// pair, an X server with a stand-in game window, a pcap replayed onto the wire
// with tcpreplay, and the packets checked against tshark's reading of the
// same file. Needs root (CI runs as root); skipped otherwise.
#include "base/clock.h"
#include "capture/combat_port_detector.h"
#include "capture/pcap/packet_channel.h"
#include "capture/pcap/pcap_capturer.h"
#include "logging/logger.h"
#include "platform/window_detector.h"
#include "support/child_process.h"
#include "support/live_harness.h"
#include "support/log_recorder.h"
#include "support/pcap_writer.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace ky {
namespace {

using test::create_veth_pair;
using test::finished_well;
using test::ip;
using test::OwnNetworkNamespace;
using test::replay;
using test::start_desktop;
using test::WindowManager;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::eventually;

// Server-to-client segments of the game's stream, with noise around it that
// the capture leaves out (a web port, a bare acknowledgement).
struct Traffic {
    std::filesystem::path file;
    std::size_t game_segments { 0 };
};

Traffic write_traffic(test::TempDir const& folder, std::string const& name, std::size_t count, std::int64_t spacing_us, std::uint32_t first_seq)
{
    Traffic traffic { folder / name, 0 };
    test::PcapWriter writer(traffic.file);
    std::int64_t time = 1'765'000'000'000'000;
    std::uint32_t seq = first_seq;
    for (std::size_t i = 0; i < count; ++i) {
        test::TcpSegment segment;
        segment.src_ip = { 10, 77, 0, 1 };
        segment.dst_ip = { 10, 77, 0, 9 };
        segment.src_port = 7777;
        segment.dst_port = 50000;
        segment.seq = seq;
        segment.ack = 0x10000 + static_cast<std::uint32_t>(i);
        for (std::size_t b = 0; b < 20 + i; ++b)
            segment.payload.push_back(static_cast<std::uint8_t>(i * 7 + b));
        seq += static_cast<std::uint32_t>(segment.payload.size());
        auto frame = test::ethernet_tcp_frame(segment);
        std::fill(frame.begin(), frame.begin() + 6, 0xFF); // broadcast: the host stack ignores it
        writer.write(frame, time);
        ++traffic.game_segments;
        time += spacing_us;

        if (i % 5 == 0) {
            auto web = segment;
            web.src_port = 443;
            auto noise = test::ethernet_tcp_frame(web);
            std::fill(noise.begin(), noise.begin() + 6, 0xFF);
            writer.write(noise, time);
            auto bare = segment;
            bare.payload.clear();
            auto ack = test::ethernet_tcp_frame(bare);
            std::fill(ack.begin(), ack.begin() + 6, 0xFF);
            writer.write(ack, time);
        }
    }
    return traffic;
}

std::string hex(std::vector<std::uint8_t> const& bytes) { return fmt::format("{:02x}", fmt::join(bytes, "")); }

std::string describe(capture::CapturedPacket const& packet)
{
    auto address = [](std::optional<capture::Ipv4Address> const& a) {
        return a ? fmt::format("{}.{}.{}.{}", (*a)[0], (*a)[1], (*a)[2], (*a)[3]) : std::string("-");
    };
    return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}", address(packet.src_ip), address(packet.dst_ip), packet.src_port, packet.dst_port, packet.seq, packet.ack, hex(packet.payload));
}

// tshark's reading of the segments that the capture keeps, one line per segment in the same form.
std::vector<std::string> tshark_reading(std::filesystem::path const& file)
{
    auto result = test::run_command({ "tshark", "-r", file.string(), "-Y", "tcp.len > 0 && !(tcp.port == 80 || tcp.port == 443)", "-T", "fields",
        "-e", "ip.src", "-e", "ip.dst", "-e", "tcp.srcport", "-e", "tcp.dstport", "-e", "tcp.seq_raw", "-e", "tcp.ack_raw", "-e", "tcp.payload" });
    std::vector<std::string> lines;
    std::istringstream stream(result.output);
    for (std::string line; std::getline(stream, line);) {
        std::erase(line, ':');
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

TEST(CaptureLive, packets_reach_the_channel_and_the_game_port_locks)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace of its own";
    for (auto tool : { "ip", "Xvfb", "openbox", "tcpreplay", "tshark" })
        ASSERT_TRUE(test::program_exists(tool)) << tool << " is missing: run scripts/install-deps.sh";

    OwnNetworkNamespace namespace_guard;
    ASSERT_TRUE(namespace_guard.entered());
    ASSERT_TRUE(ip("link set lo up"));
    ASSERT_TRUE(create_veth_pair());

    auto desktop = start_desktop();
    ASSERT_TRUE(desktop) << "Xvfb did not start";

    test::TempDir folder;
    auto before_window = write_traffic(folder, "before.pcap", 5, 1000, 1000);
    auto game = write_traffic(folder, "game.pcap", 32, 100'000, 5000);
    auto after_return = write_traffic(folder, "after.pcap", 3, 1000, 90000);

    // The device list the settings page offers: network devices only, loopback labelled.
    auto labels = capture::get_available_devices();
    ASSERT_TRUE(labels) << labels.error().message();
    EXPECT_NE(std::find(labels->begin(), labels->end(), "veth1"), labels->end());
    EXPECT_NE(std::find(labels->begin(), labels->end(), "lo (loopback)"), labels->end());
    EXPECT_EQ(std::find(labels->begin(), labels->end(), "any"), labels->end());

    test::LogRecorder log;
    auto detector = std::make_shared<capture::CombatPortDetector>();
    auto channel = capture::PacketChannel::create();
    auto& receiver = channel.second;
    capture::CaptureOptions options;
    options.physical_start_delay = 100ms;
    options.watcher_period = 300ms;
    auto capturer = std::make_unique<capture::PcapCapturer>(std::move(channel.first), detector, options);
    capturer->start_capture();
    ASSERT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture active on veth1 (link type 1)"); }, 10s)) << log.all();
    ASSERT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture filter on veth1: IPv4 TCP, not ports 80/443"); }, 2s)) << log.all();

    // Takes packets out as the capture dispatcher does; packets handed on teach the detector.
    // Traffic sent before the game's window opens is only counted, so that the port locks on
    // the game's own traffic.
    enum class HandOn { No,
        Yes };
    std::vector<capture::CapturedPacket> handed_on;
    std::set<std::uint32_t> received_seqs;
    std::size_t received = 0;
    auto drain = [&](HandOn hand_on, std::size_t until_received, std::chrono::milliseconds timeout) {
        auto deadline = Clock::now() + timeout;
        while (received_seqs.size() < until_received && Clock::now() < deadline) {
            auto packet = receiver.receive_for(50ms);
            if (!packet || packet->device != "veth1")
                continue;
            ++received;
            received_seqs.insert(packet->seq);
            if (hand_on == HandOn::No)
                continue;
            detector->record_candidate(packet->src_port, packet->device);
            detector->observe(packet->src_port, packet->dst_port, packet->device);
            handed_on.push_back(std::move(*packet));
        }
    };

    // No game window yet: packets are captured all the same.
    {
        auto replaying = replay(before_window.file);
        drain(HandOn::No, before_window.game_segments, 5s);
        EXPECT_TRUE(finished_well(replaying));
        EXPECT_EQ(received, before_window.game_segments);
        EXPECT_FALSE(detector->locked_port());
    }

    // The game's window appears, under the program name Wine shows.
    auto window = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "AION2 - Test Server" }, std::string("C:\\Program Files\\AION2\\Bin64\\aion2.exe"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(eventually([] { return window_detector::find_game_window_title() == "AION2 - Test Server"; }, 10s));
    // The window manager may still be taking the new window in when its title is first seen:
    // a look in that moment reads no process.
    auto const game_pid = static_cast<std::uint32_t>(window->pid());
    EXPECT_TRUE(eventually([&] { return window_detector::game_process_id() == game_pid; }, 10s)) << window_detector::game_process_id().value_or(0);
    EXPECT_TRUE(eventually([] { return window_detector::is_game_in_front(); }, 10s));

    received = 0;
    received_seqs.clear();
    auto replay_started_ms = static_cast<std::int64_t>(ky::unix_time_ms());
    {
        auto replaying = replay(game.file);
        drain(HandOn::Yes, game.game_segments, 10s);
        EXPECT_TRUE(finished_well(replaying));
    }
    auto replay_ended_ms = static_cast<std::int64_t>(ky::unix_time_ms());
    // While a filter hand-over runs both handles deliver, so a frame may come
    // twice and out of order (the reorder buffer downstream sorts that out);
    // none may be missing or altered.
    auto expected = tshark_reading(game.file);
    ASSERT_EQ(expected.size(), game.game_segments);
    std::map<std::uint32_t, std::string> seen;
    for (auto const& packet : handed_on) {
        SCOPED_TRACE(packet.seq);
        seen[packet.seq] = describe(packet);
        // tcpreplay sends now: the capture time is the moment the frame crossed the wire.
        EXPECT_GE(packet.time_ms, replay_started_ms);
        EXPECT_LE(packet.time_ms, replay_ended_ms);
        EXPECT_EQ(packet.device, "veth1");
    }
    std::vector<std::string> distinct;
    for (auto const& [seq, line] : seen)
        distinct.push_back(line);
    EXPECT_EQ(distinct, expected) << log.all();
    EXPECT_TRUE(log.contains("combat_port_detector: Combat port locked: 7777 on veth1")) << log.all();
    EXPECT_EQ(detector->locked_port(), 7777);
    EXPECT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture filter on veth1: game port 7777 only"); }, 3s)) << log.all();

    // The device vanishes: its thread ends; the watcher finds it again.
    ASSERT_TRUE(ip("link del veth0"));
    EXPECT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture stopped on veth1"); }, 3s)) << log.all();
    ASSERT_TRUE(create_veth_pair());
    EXPECT_TRUE(eventually([&] { return log.contains("pcap_capturer: New capture device: veth1 (loopback=false)"); }, 3s)) << log.all();
    EXPECT_TRUE(eventually([&] { return log.contains("pcap_capturer: Capture filter on veth1: game port 7777 only"); }, 3s)) << log.all();

    received = 0;
    received_seqs.clear();
    handed_on.clear();
    {
        // The new thread must be reading before the replay starts.
        ASSERT_TRUE(eventually([&] { return capturer->shared().known_devices.with_lock([](auto& set) { return set.contains("veth1"); }); }, 5s)) << log.all();
        std::this_thread::sleep_for(300ms);
        auto replaying = replay(after_return.file);
        drain(HandOn::Yes, after_return.game_segments, 5s);
        EXPECT_TRUE(finished_well(replaying));
    }
    EXPECT_EQ(received_seqs.size(), after_return.game_segments) << log.all();

    capturer.reset();
    EXPECT_EQ(window->stop(), 0);
}

// Without a window manager the windows are the root's children; the rules
// are the same: a launcher of the game's program is found by the second pass,
// and a long title is cut as the game's window system would cut it.
TEST(GameWindowLive, rules_on_a_bare_x_server)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "runs with the capture test's tools";
    ASSERT_TRUE(test::program_exists("Xvfb"));
    auto desktop = start_desktop(WindowManager::None);
    ASSERT_TRUE(desktop) << "Xvfb did not start";

    auto launcher = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "Launcher" }, std::string("/opt/games/AION2.EXE"));
    ASSERT_TRUE(eventually([] { return window_detector::find_game_window_title() == "Launcher"; }, 5s));
    EXPECT_EQ(window_detector::game_process_id(), static_cast<std::uint32_t>(launcher->pid()));
    EXPECT_FALSE(window_detector::is_game_in_front()); // nothing has the focus

    std::string long_title = "AION2 " + std::string(294, 'x');
    auto game = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { long_title }, std::string("aion2.exe"));
    ASSERT_TRUE(eventually([&] { return window_detector::find_game_window_title() == long_title.substr(0, 255); }, 5s));
    auto lines = window_detector::describe_game_candidates();
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "title=\"Launcher\" exe=\"AION2.EXE\" visible=true"), lines.end());
    EXPECT_EQ(window_detector::game_elevation(), window_detector::GameElevation::Fine); // the meter runs as root

    game->stop();
    launcher->stop();
    EXPECT_TRUE(eventually([] { return !window_detector::find_game_window_title(); }, 5s));
}

}
}
