// The capture dispatcher over scripted packets, each handled on the packets' own
// clock as a replay does.

#include "app/clock.h"
#include "capture/announced_port.h"
#include "capture/capture_dispatcher.h"
#include "support/frame_builder.h"
#include "support/log_capture.h"
#include "support/message_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ky::capture_dispatcher {
namespace {

using test::Bytes;

constexpr std::int64_t START_MS = 1'700'000'000'000;
constexpr std::uint16_t SERVER = 7777;
constexpr std::uint16_t CLIENT = 50'000;
constexpr capture::Ipv4Address SERVER_IP { 10, 0, 0, 1 };
constexpr capture::Ipv4Address CLIENT_IP { 10, 0, 0, 2 };

// A message whose bytes start with a game marker (0E 00 36).
Bytes marker_message(std::uint8_t tag)
{
    return test::message(0x3600, Bytes(8, tag));
}

bool contains(std::vector<std::string> const& lines, std::string const& wanted)
{
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

long count_of(std::vector<std::string> const& lines, std::string const& wanted)
{
    return std::count(lines.begin(), lines.end(), wanted);
}

// A dispatcher with a scripted game window, fed packets at chosen times.
class Session {
public:
    explicit Session(std::string device = "lo (loopback)")
        : m_device(std::move(device))
    {
        announced_port::announce_at(0, 0);
        store = std::make_shared<combat::DataStorage>();
        detector = std::make_shared<capture::CombatPortDetector>();
        ping = std::make_shared<combat::PingTracker>([] { return combat::PingTracker::ClockReading { 0, 0 }; });
        auto state = new_state(store, std::make_shared<i18n::SkillNames>(), nullptr, detector, ping);
        state.find_window_title = [this]() -> std::optional<std::string> {
            ++window_checks;
            return window_title;
        };
        dispatcher.emplace(std::move(state));
    }

    // A server-to-client packet `at` ms after the start.
    void from_server(std::int64_t at, Bytes const& payload, std::uint16_t port = SERVER, capture::Ipv4Address ip = SERVER_IP,
        std::uint16_t client = CLIENT)
    {
        send(at, payload, port, client, ip, CLIENT_IP, m_server_seq[port ^ (client << 16)]);
    }

    void from_client(std::int64_t at, Bytes const& payload)
    {
        send(at, payload, CLIENT, SERVER, CLIENT_IP, SERVER_IP, m_client_seq);
    }

    // Skips bytes of the server's stream, as a lost segment does.
    void lose(std::uint32_t bytes) { m_server_seq[SERVER ^ (CLIENT << 16)] += bytes; }

    // Twelve marker packets within 3 s of each other: the stream search locks.
    void lock(std::int64_t at = 0)
    {
        for (int i = 0; i < 12; ++i)
            from_server(at + i * 250, marker_message(static_cast<std::uint8_t>(i)));
    }

    std::shared_ptr<combat::DataStorage> store;
    std::shared_ptr<capture::CombatPortDetector> detector;
    std::shared_ptr<combat::PingTracker> ping;
    std::optional<std::string> window_title { "AION2 - Test" };
    int window_checks { 0 };
    std::optional<Dispatcher> dispatcher;

private:
    void send(std::int64_t at, Bytes const& payload, std::uint16_t src, std::uint16_t dst, capture::Ipv4Address src_ip,
        capture::Ipv4Address dst_ip, std::uint32_t& seq)
    {
        capture::CapturedPacket packet;
        packet.payload = payload;
        packet.device = m_device;
        packet.time_ms = START_MS + at;
        packet.seq = seq == 0 ? 1000 : seq;
        seq = packet.seq + static_cast<std::uint32_t>(payload.size());
        packet.src_port = src;
        packet.dst_port = dst;
        packet.src_ip = src_ip;
        packet.dst_ip = dst_ip;
        app::ScopedReplayTime time(static_cast<std::uint64_t>(packet.time_ms));
        dispatcher->handle(std::move(packet));
    }

    std::string m_device;
    std::map<std::uint32_t, std::uint32_t> m_server_seq;
    std::uint32_t m_client_seq { 0 };
};

TEST(CaptureDispatcher, without_a_game_window_packets_are_ignored_and_the_line_is_logged_once)
{
    test::LogCapture log;
    test::MessageRecorder recorder;
    Session session;
    session.window_title.reset();
    session.lock(0);
    session.lock(20'000);
    EXPECT_EQ(recorder.count(), 0u);
    EXPECT_EQ(session.window_checks, 2); // at 0 and 20 s: at most every 10 s
    auto const lines = log.messages(logger::Level::Info);
    EXPECT_EQ(count_of(lines,
                  "No AION2 window found (looking for a title starting with \"AION2\", or a window owned by AION2.exe); packets are "
                  "ignored until there is one"),
        1);

    session.window_title = "AION2 - Test";
    session.lock(40'000);
    EXPECT_TRUE(contains(log.messages(logger::Level::Info), "AION2 window found: AION2 - Test"));
    EXPECT_EQ(session.detector->locked_port(), SERVER);
    EXPECT_EQ(recorder.count(), 12u);
}

TEST(CaptureDispatcher, locks_after_twelve_marker_packets_and_decodes_the_server_stream_only)
{
    test::LogCapture log;
    test::MessageRecorder recorder;
    Session session;
    session.lock();
    EXPECT_EQ(session.detector->locked_port(), SERVER);
    EXPECT_TRUE(contains(log.messages(logger::Level::Info), "Combat port locked: 7777 on lo (loopback)"));
    EXPECT_EQ(recorder.count(), 12u);

    // Client-to-server packets serve the ping tracker only.
    session.from_client(3'000, test::message(0x3610, Bytes(4, 1)));
    EXPECT_EQ(recorder.count(), 12u);
    // Locked: packets without markers are decoded too.
    session.from_server(3'100, test::message(0x3611, Bytes(4, 1)));
    EXPECT_EQ(recorder.count(), 13u);
    EXPECT_EQ(session.store->read([](combat::StorageState const& s) { return s.server_address; }), SERVER_IP);
}

TEST(CaptureDispatcher, a_missing_segment_is_logged_and_decoding_resumes_after_it)
{
    test::LogCapture log;
    test::MessageRecorder recorder;
    Session session;
    session.lock();
    Bytes const lost = test::join({ test::message(0x3612, Bytes(20, 2)), test::message(0x3612, Bytes(20, 3)) });
    session.lose(static_cast<std::uint32_t>(lost.size()));
    // The hole is given up once the held segment is older than 250 ms.
    session.from_server(3'000, test::join({ test::message(0x3613, Bytes(4, 4)), test::message(0x3613, Bytes(4, 5)), test::message(0x3613, Bytes(4, 6)) }));
    session.from_server(3'400, test::message(0x3614, Bytes(4, 7)));

    std::string const warning = fmt::format(
        "{} bytes from port 7777 never reached the capture (on lo (loopback)): reading on from the next whole packet", lost.size());
    EXPECT_EQ(count_of(log.messages(logger::Level::Warn), warning), 1);
    auto const messages = recorder.messages();
    ASSERT_EQ(messages.size(), 16u);
    EXPECT_EQ(messages.back(), test::message(0x3614, Bytes(4, 7)));
    EXPECT_EQ(session.dispatcher->counts().gaps, 1u);
}

TEST(CaptureDispatcher, a_connection_that_opens_with_tls_is_never_decoded)
{
    test::LogCapture log;
    test::MessageRecorder recorder;
    Session session;
    session.lock();
    Bytes tls { 0x17, 0x03, 0x03, 0x00, 0x20 };
    Bytes const marker = marker_message(1);
    tls.insert(tls.end(), marker.begin(), marker.end());
    session.from_server(3'000, tls, SERVER, SERVER_IP, 50'001);
    session.from_server(3'100, marker, SERVER, SERVER_IP, 50'001);
    EXPECT_EQ(recorder.count(), 12u);
    EXPECT_TRUE(contains(log.messages(logger::Level::Info), "Connection 7777 -> 50001 carries TLS: not the game, left out"));
}

TEST(CaptureDispatcher, a_server_move_is_followed_only_from_the_announced_address)
{
    struct Case {
        const char* name;
        capture::Ipv4Address from;
        std::int64_t announced_ago;
        bool followed;
    };
    Case const cases[] = {
        { "announced server", { 10, 0, 0, 9 }, 60'000, true },
        { "another address", { 10, 0, 0, 8 }, 1'000, false },
        { "too old", { 10, 0, 0, 9 }, 60'001, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        Session session;
        session.lock();
        std::int64_t const at = 70'000;
        session.from_server(at - 100, test::message(0x3611, Bytes(4, 1)));
        announced_port::announce_from(8888, { 10, 0, 0, 9 }, static_cast<std::uint64_t>(START_MS + at - c.announced_ago));
        session.from_server(at, marker_message(1), 8888, c.from);
        EXPECT_EQ(session.detector->locked_port(), c.followed ? 8888 : SERVER);
        EXPECT_EQ(contains(log.messages(logger::Level::Info), "Following the game to the server it announced: port 8888"), c.followed);
    }
}

TEST(CaptureDispatcher, a_lock_without_parsed_traffic_for_more_than_120_s_is_reset)
{
    struct Case {
        std::int64_t quiet_ms;
        bool kept;
    };
    for (Case const c : { Case { 120'000, true }, Case { 120'001, false } }) {
        SCOPED_TRACE(c.quiet_ms);
        Session session;
        session.lock();
        // The last parsed packet was the twelfth marker at 2,750 ms.
        session.from_client(2'750 + c.quiet_ms, Bytes { 0x01 });
        EXPECT_EQ(session.detector->locked_port().has_value(), c.kept);
    }
}

TEST(CaptureDispatcher, a_physical_device_locks_only_after_the_first_candidate_is_2_5_s_old)
{
    Session session("veth1");
    for (int i = 0; i < 12; ++i)
        session.from_server(i * 200, marker_message(static_cast<std::uint8_t>(i)));
    EXPECT_FALSE(session.detector->locked_port().has_value());
    session.from_server(2'500, marker_message(12));
    EXPECT_EQ(session.detector->locked_port(), SERVER);
}

}
}
