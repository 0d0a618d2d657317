// One device's capture stepped pass by pass over the scripted library, with a
// clock the test moves and a game window it opens.

#include "capture/pcap/device_capture.h"

#include "support/fake_pcap.h"
#include "support/fake_port_facts.h"
#include "support/log_recorder.h"
#include "support/pcap_writer.h"

#include <gtest/gtest.h>

namespace ky::capture {
namespace {

using namespace std::chrono_literals;
using test::FakePcap;
using PassResult = DeviceCapture::PassResult;

// Sequence numbers rise by one per frame, not by the three payload bytes, so they serve as frame
// numbers: frame i carries first_seq + i. Tests use them to tell which frames arrived and in what
// order.
std::vector<std::vector<std::uint8_t>> game_frames(std::size_t count, std::uint32_t first_seq = 1000)
{
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t i = 0; i < count; ++i) {
        test::TcpSegment segment;
        segment.seq = first_seq + static_cast<std::uint32_t>(i);
        segment.payload = { 1, 2, 3 };
        frames.push_back(test::ethernet_tcp_frame(segment));
    }
    return frames;
}

// The library's devices, the state the capture threads share, and the channel.
class Rig {
public:
    // Without with_filters the library lacks its filter functions; capacity is how many packets
    // the channel holds before it drops.
    explicit Rig(std::vector<FakePcap::Device> devices, bool with_filters = true, std::size_t capacity = PacketChannel::DEFAULT_CAPACITY)
        : fake(std::move(devices))
        , library(fake.library(with_filters))
    {
        // A read with nothing queued returns at once, so passes without frames take no real time.
        fake.set_read_timeout(0ms);
        auto channel = PacketChannel::create(capacity);
        sender = std::move(channel.first);
        receiver = std::move(channel.second);
    }

    // The window callback keeps a pointer to this rig, so the rig has to stay in place and outlive
    // its captures. The tests declare it before them, and locals are destroyed in reverse order.
    std::unique_ptr<DeviceCapture> open(FakePcap::Device const& device)
    {
        CaptureDeviceInfo info { device.name, device.description, device.has_addresses, device.loopback };
        auto opened = DeviceCapture::open({ info, library, sender, shared, [this] {
                                               // Counted so that a test can show when the desktop
                                               // was not asked at all.
                                               ++window_checks;
                                               return window;
                                           } });
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
        return opened ? std::move(*opened) : nullptr;
    }

    // Takes what is in the channel now and stops at the first empty answer, so a second call gives
    // only packets that came later.
    std::vector<CapturedPacket> received()
    {
        std::vector<CapturedPacket> packets;
        while (auto packet = receiver.try_receive())
            packets.push_back(std::move(*packet));
        return packets;
    }

    // Members are initialised in this order: library is made from fake, and shared from facts, so
    // neither pair may be swapped.
    FakePcap fake;
    std::shared_ptr<PcapLibrary const> library;
    std::shared_ptr<test::FakePortFacts> facts = std::make_shared<test::FakePortFacts>();
    std::shared_ptr<CaptureShared> shared = std::make_shared<CaptureShared>(facts);
    PacketSender sender;
    PacketReceiver receiver;
    // The desktop's answer; a change is noticed only when a capture next asks.
    bool window { false };
    int window_checks { 0 };
    // Milliseconds. It moves only when a test moves it.
    std::uint64_t now { 1'000'000 };
    test::LogRecorder log;
};

TEST(DeviceCapture, frames_reach_the_channel_with_the_device_label_and_their_capture_time)
{
    Rig rig({ { "eth0", "Wired", true, false } });
    rig.fake.queue_frames("eth0", game_frames(3));
    auto capture = rig.open({ "eth0", "Wired" });
    // Link type 1 is DLT_EN10MB, Ethernet.
    EXPECT_TRUE(rig.log.contains("pcap_capturer: Capture active on Wired (link type 1)"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(capture->pass(rig.now), PassResult::KeepReading);
    // Each pass reads one frame, and the first also sets the filter, so three passes empty the
    // queue.
    auto const packets = rig.received();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].device, "Wired");
    EXPECT_EQ(packets[2].seq, 1002u);
    // The header's time (1,765,000,000 s and 3 ms) is plausible and kept.
    EXPECT_EQ(packets[2].time_ms, 1'765'000'000'003);
    // One entry after three passes: a filter that is still the wanted one is not set again.
    EXPECT_EQ(rig.fake.filters_set("eth0"), std::vector<std::string> { filter_text(DefaultFilter {}).wrapped });
    EXPECT_TRUE(rig.log.contains("pcap_capturer: Capture filter on Wired: IPv4 TCP, not ports 80/443"));
}

// Repeats limits of wanted_filter through a whole pass, to show that the shared facts and the time
// given to pass() really reach the decision and that its result reaches the library.
TEST(DeviceCapture, the_first_filter_follows_every_port_fact_at_the_pass_time)
{
    constexpr std::uint64_t NOW = 1'000'000;
    struct Case {
        char const* name;
        PortFacts facts;
        FilterKind wanted;
    } const cases[] = {
        { "nothing locked", {}, DefaultFilter {} },
        { "locked and heard", { 7777, NOW - 100, NOW - 100, 0, 0 }, PortFilter { 7777 } },
        { "stream silent 120,001 ms", { 7777, NOW - 120001, NOW, 0, 0 }, DefaultFilter {} },
        { "server silent 5,000 ms", { 7777, NOW, NOW - 5000, 0, 0 }, DefaultFilter {} },
        { "another port announced 10 s ago", { 7777, NOW, NOW, 7800, NOW - 10000 }, DefaultFilter {} },
        { "another port announced over 60 s ago", { 7777, NOW, NOW, 7800, NOW - 60001 }, PortFilter { 7777 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig makes this pass the device's first, so the filter is set on the first handle
        // and no hand-over is involved.
        Rig rig({ { "eth0" } });
        rig.facts->set(c.facts);
        auto capture = rig.open({ "eth0" });
        (void)capture->pass(NOW);
        // Comparing the whole list also shows that no other filter was set before the wanted one.
        EXPECT_EQ(rig.fake.filters_set("eth0"), std::vector<std::string> { filter_text(c.wanted).wrapped });
        EXPECT_TRUE(rig.log.contains("pcap_capturer: Capture filter on eth0: " + filter_description(c.wanted))) << rig.log.all();
    }
}

TEST(DeviceCapture, a_full_channel_drops_and_counts_without_waiting)
{
    // Room for 4 packets and nobody receiving while 10 frames are read: 4 stay and 6 count as
    // lost. The receiver is on this same thread, so a send that waited for room would hang the
    // test.
    Rig rig({ { "eth0" } }, true, 4);
    rig.fake.queue_frames("eth0", game_frames(10));
    auto capture = rig.open({ "eth0" });
    for (int i = 0; i < 10; ++i)
        (void)capture->pass(rig.now); // every pass reads one frame
    EXPECT_EQ(rig.shared->lost_packets.load(), 6u);
    EXPECT_EQ(rig.received().size(), 4u);
}

TEST(DeviceCapture, a_library_without_filters_reads_unfiltered_and_warns_once)
{
    Rig rig({ { "eth0" } }, false);
    auto capture = rig.open({ "eth0" });
    (void)capture->pass(rig.now);
    EXPECT_TRUE(rig.log.contains("pcap_capturer: Could not clear the capture filter on eth0: no pcap_setfilter")) << rig.log.all();
    // Queued after the failed attempt to clear the filter, so these frames show that reading goes
    // on regardless.
    rig.fake.queue_frames("eth0", game_frames(2));
    rig.facts->set_published_port(7777); // a lock changes nothing now
    // Past the 5 s between window checks, so the zero checks expected below are not just a matter
    // of timing.
    rig.now += 10'000;
    for (int i = 0; i < 3; ++i)
        (void)capture->pass(rig.now);
    EXPECT_EQ(rig.received().size(), 2u);
    EXPECT_EQ(rig.log.count("pcap_capturer: No capture filter on eth0: no pcap_setfilter"), 1u);
    // Still the first handle: a second one could not take the port's filter either.
    EXPECT_EQ(rig.fake.open_count("eth0"), 1);
    EXPECT_EQ(rig.window_checks, 0); // without filters there is nothing to give up
}

// Both endings return Ended and log the stop once; only the read error adds a line of its own.
TEST(DeviceCapture, the_end_of_capture_ends_quietly_and_a_read_error_is_logged)
{
    struct Case {
        char const* name;
        FakePcap::AfterFrames after;
        std::size_t errors;
    } const cases[] = {
        { "end of capture", FakePcap::AfterFrames::End, 0 },
        { "read error", FakePcap::AfterFrames::Error, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({ { "eth0" } });
        // What follows the frames is met on the read after the last one: the first pass delivers
        // the frame, the second ends.
        rig.fake.queue_frames("eth0", game_frames(1), c.after);
        auto capture = rig.open({ "eth0" });
        EXPECT_EQ(capture->pass(rig.now), PassResult::KeepReading);
        EXPECT_EQ(capture->pass(rig.now), PassResult::Ended);
        capture->close();
        EXPECT_EQ(rig.log.count("pcap_capturer: Capture error on eth0 (ret=-1)"), c.errors);
        EXPECT_EQ(rig.log.count("pcap_capturer: Capture stopped on eth0"), 1u);
        EXPECT_EQ(rig.received().size(), 1u);
        EXPECT_EQ(capture->pass(rig.now), PassResult::Ended); // closed: nothing is read any more
        // A second close is allowed and adds no second stop line.
        capture->close();
        EXPECT_EQ(rig.log.count("pcap_capturer: Capture stopped on eth0"), 1u);
    }
}

// Each device runs its own timer, but the decision to give up filters is shared: both devices drop
// theirs, while the message for the session is logged once.
TEST(DeviceCapture, game_window_without_a_stream_for_60_s_drops_the_filter_once)
{
    Rig rig({ { "eth0" }, { "eth1" } });
    std::unique_ptr<DeviceCapture> captures[] = { rig.open({ "eth0" }), rig.open({ "eth1" }) };
    auto pass_all = [&] {
        for (auto& capture : captures)
            (void)capture->pass(rig.now);
    };
    pass_all();
    EXPECT_EQ(rig.window_checks, 2); // one look per device at its first pass
    rig.window = true;
    // The window opens just after a check, so it stays unseen until 5,000 ms have passed since
    // that check.
    rig.now += 4'999;
    pass_all();
    EXPECT_EQ(rig.window_checks, 2); // at most every 5 s
    rig.now += 1;
    pass_all(); // the window is seen: each device's timer starts
    EXPECT_EQ(rig.window_checks, 4);
    // The 60 s count from the check that saw the window, at 1,005,000, not from its opening at
    // 1,000,000. So 1,064,999 is still too early and 1,065,000 is the moment.
    rig.now += 59'999;
    pass_all();
    EXPECT_FALSE(rig.shared->unfiltered_mode.load());
    rig.now += 1;
    pass_all();
    EXPECT_TRUE(rig.log.contains("pcap_capturer: Capture filter on eth0: none") && rig.log.contains("pcap_capturer: Capture filter on eth1: none")) << rig.log.all();
    EXPECT_EQ(rig.log.count("pcap_capturer: AION2 has been open 60 s and no game stream was found: capturing without a filter for this session"), 1u);

    // Giving up holds for the session: a port published afterwards brings no filter back. Two
    // rounds follow, so a change that needed more than one pass would show as well.
    rig.facts->set_published_port(7777);
    pass_all();
    pass_all();
    EXPECT_EQ(rig.fake.filters_set("eth0").back(), "");
    EXPECT_EQ(rig.fake.open_count("eth0"), 1); // no hand-over either
    EXPECT_EQ(rig.log.count("pcap_capturer: Capture filter on eth0: none"), 1u);
}

// Opening a display connection every 5 s per device cost an idle meter most of
// its capture threads' wake-ups; with a port published the answer changes nothing.
TEST(DeviceCapture, a_published_port_asks_the_desktop_for_no_window)
{
    Rig rig({ { "eth0" } });
    // Open from the start, so the published port alone keeps the desktop from being asked.
    rig.window = true;
    rig.facts->set_published_port(7777);
    auto capture = rig.open({ "eth0" });
    // The last pass comes 120 s after the first, twice the 60 s limit and many 5 s check
    // intervals, so either would have shown by then.
    for (int second = 0; second <= 120; ++second) {
        (void)capture->pass(rig.now);
        rig.now += 1'000;
    }
    EXPECT_EQ(rig.window_checks, 0);
    EXPECT_FALSE(rig.shared->unfiltered_mode.load());

    rig.facts->set_published_port(0);
    (void)capture->pass(rig.now);
    EXPECT_EQ(rig.window_checks, 1) << "without a port the window counts again at once";
}

TEST(DeviceCapture, a_locked_port_is_filtered_through_a_second_handle_that_takes_over_in_time)
{
    std::string const TAKES_OVER = "pcap_capturer: Capture handover on eth0: the new handle takes over";
    Rig rig({ { "eth0" } });
    // Frames 1000 to 1002 are waiting for the first handle, which reads one per pass and so still
    // has a backlog when the port changes.
    rig.fake.queue_frames("eth0", game_frames(3));
    auto capture = rig.open({ "eth0" });
    (void)capture->pass(rig.now); // the default filter, the first frame
    ASSERT_TRUE(rig.log.contains("pcap_capturer: Capture filter on eth0: IPv4 TCP, not ports 80/443"));

    // The running handle keeps its filter and reads on while a second one is opened with the new
    // filter, so no frame falls between the two.
    rig.facts->set_published_port(7777);
    (void)capture->pass(rig.now); // the old handle reads its second frame; the new one has none yet
    EXPECT_TRUE(rig.log.contains("pcap_capturer: Capture filter on eth0: game port 7777 only")) << rig.log.all();
    EXPECT_EQ(rig.fake.open_count("eth0"), 2);
    EXPECT_EQ(rig.fake.filters_set("eth0").back(), filter_text(PortFilter { 7777 }).wrapped);

    // The new handle's first frame is the fourth: the old one reads on until it caught up with it.
    rig.fake.queue_frames("eth0", game_frames(1, 1003));
    (void)capture->pass(rig.now);
    // In this pass the new handle delivers 1003 but the old one only 1002, so the old one has not
    // caught up and both stay open.
    EXPECT_FALSE(rig.log.contains(TAKES_OVER));
    (void)capture->pass(rig.now);
    // Now the old handle has read 1003 as well, which is the new handle's first frame.
    EXPECT_TRUE(rig.log.contains(TAKES_OVER));
    std::vector<std::uint32_t> seqs;
    for (auto const& packet : rig.received())
        seqs.push_back(packet.seq);
    // 1003 arrives once from each handle, and the first copy overtakes 1002. A hand-over can
    // repeat and reorder frames, but here it leaves none out.
    EXPECT_EQ(seqs, (std::vector<std::uint32_t> { 1000, 1001, 1003, 1002, 1003 }));

    // Another port, and a new handle that delivers nothing: after 3 s it takes over all the same.
    rig.facts->set_published_port(7800);
    (void)capture->pass(rig.now);
    EXPECT_TRUE(rig.log.contains("pcap_capturer: Capture filter on eth0: game port 7800 only"));
    // Counted from the pass that opened the new handle: at 2,999 ms the old one still reads, at
    // 3,000 it is replaced.
    rig.now += 2'999;
    (void)capture->pass(rig.now);
    EXPECT_EQ(rig.log.count(TAKES_OVER), 1u);
    rig.now += 1;
    (void)capture->pass(rig.now);
    EXPECT_EQ(rig.log.count(TAKES_OVER), 2u);
    // One open at the start and one for each of the two port changes.
    EXPECT_EQ(rig.fake.open_count("eth0"), 3);
}
// When the old handle fails while its successor is overdue, the capture moves on to the successor
// instead of ending, so a failure of the old handle alone does not stop the device.
TEST(DeviceCapture, a_read_error_while_an_overdue_handle_waits_hands_over_before_it_ends)
{
    Rig rig({ { "eth0" } });
    auto capture = rig.open({ "eth0" });
    (void)capture->pass(rig.now);
    rig.facts->set_published_port(7777);
    (void)capture->pass(rig.now);
    // The full 3 s make the waiting handle overdue in the very pass that meets the error.
    rig.now += 3'000;
    // No frames, only the error. Both handles on the device meet it, the old one in this pass and
    // the new one in the next.
    rig.fake.queue_frames("eth0", {}, FakePcap::AfterFrames::Error);
    EXPECT_EQ(capture->pass(rig.now), PassResult::KeepReading);
    EXPECT_TRUE(rig.log.contains("pcap_capturer: Capture handover on eth0: the new handle takes over"));
    // The old handle's error is not logged, because the capture goes on.
    EXPECT_EQ(rig.log.count_prefix("pcap_capturer: Capture error on eth0"), 0u);
    // The handle that took over fails as well: now the capture ends.
    EXPECT_EQ(capture->pass(rig.now), PassResult::Ended);
    EXPECT_TRUE(rig.log.contains("pcap_capturer: Capture error on eth0 (ret=-1)"));
}

}
}
