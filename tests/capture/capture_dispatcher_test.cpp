// The capture dispatcher over scripted packets, each handled on the packets' own
// clock as a replay does.

#include "base/clock.h"
#include "capture/announced_port.h"
#include "capture/capture_dispatcher.h"
#include "capture/stream_sniff.h"
#include "support/log_capture.h"
#include "support/message_recorder.h"
#include "support/wire.h"
#include "support/world_messages.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ky::capture {
namespace {

using test::Bytes;

// Scripted times are this base plus an offset in milliseconds. The value lies within the range of
// capture times the dispatcher accepts, whereas 999'999'999'999 in a later test does not.
constexpr std::int64_t START_MS = 1'700'000'000'000;
constexpr std::uint16_t SERVER = 7777;
// Tests that need a second connection pick another client port, such as 50'001 or 50'002, so that
// its stream stays apart from this one.
constexpr std::uint16_t CLIENT = 50'000;
constexpr capture::Ipv4Address SERVER_IP { 10, 0, 0, 1 };
constexpr capture::Ipv4Address CLIENT_IP { 10, 0, 0, 2 };

// A message whose bytes start with a game marker (0E 00 36).
Bytes marker_message(std::uint8_t tag)
{
    // The tag fills all eight body bytes, so messages with different tags compare unequal while
    // the opcode stays the same. The opcode 0x3600 stands low byte first, which gives the marker's
    // 00 36.
    return test::message(0x3600, Bytes(8, tag));
}

// Compares whole lines, not parts of them, so an expected text has to match the logged one down to
// the port and device name.
bool contains(std::vector<std::string> const& lines, std::string const& wanted)
{
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Lets a test prove that a line was written exactly once, where contains would also accept
// repeats.
long count_of(std::vector<std::string> const& lines, std::string const& wanted)
{
    return std::count(lines.begin(), lines.end(), wanted);
}

// The two vectors run in parallel: index i in both belongs to the same write. A test that clears
// one has to clear the other.
struct RecordingLog : PacketLogHook {
    void write_packet(capture::CapturedPacket const& packet) override
    {
        payloads.push_back(packet.payload);
        times.push_back(packet.time_ms);
    }
    std::vector<Bytes> payloads;
    std::vector<std::int64_t> times;
};

// Stores the time handed in beside the packet, not the packet's own time_ms, because the two can
// differ: the time may be shifted to this machine's clock, or be absent.
struct RecordingRing : PacketRingHook {
    void record(capture::CapturedPacket const& packet, std::optional<std::int64_t> time_ms) override { entries.emplace_back(packet.payload, time_ms); }
    std::vector<std::pair<Bytes, std::optional<std::int64_t>>> entries;
};

// The report text carries the count at the moment it is built. A report that says counted=3
// followed by a counter of 0 therefore shows that clear ran after report, not before it.
struct RecordingDiagnostics : DiagnosticsHook {
    void count_stream(capture::CapturedPacket const&) override { ++counted; }
    std::optional<std::string> report(bool window_found, std::uint64_t ignored) override
    {
        return fmt::format("report: window={} ignored={} counted={}", window_found, ignored, counted);
    }
    void clear() override { counted = 0; }
    std::uint64_t counted { 0 };
};

// Holds every packet it is offered and hands them back as the game's on the third.
struct ScriptedSniffer : StreamSniffer {
    // Ignores which stream a packet belongs to and how the lock stands; three offers are enough
    // for a find.
    std::optional<Found> sniff_stream(capture::CapturedPacket packet, std::uint64_t) override
    {
        held.push_back(std::move(packet));
        if (held.size() < 3)
            return std::nullopt;
        // The port is read before the vector is moved, because a braced list is evaluated from
        // left to right. The clear afterwards gives the moved-from vector a definite empty state
        // for the next round.
        Found found { held.front().src_port, std::move(held) };
        held.clear();
        return found;
    }
    std::vector<capture::CapturedPacket> held;
};

// A dispatcher with a scripted game window, fed packets at chosen times.
class Session {
public:
    // `sniffer_in_use`: a real sniffer in place of the scripted one.
    explicit Session(std::string device = "lo (loopback)", std::shared_ptr<StreamSniffer> sniffer_in_use = nullptr)
        : m_device(std::move(device))
    {
        // The announcement is shared by the whole process, so one left by an earlier test could
        // otherwise make this session follow a port. Tests that announce a server must do so after
        // constructing their Session.
        announced_port::announce_at(0, 0);
        store = std::make_shared<combat::DataStorage>();
        detector = std::make_shared<capture::CombatPortDetector>();
        // A clock reading fixed at zero keeps the ping tracker independent of real time.
        ping = std::make_shared<combat::PingTracker>([] { return combat::PingTracker::ClockReading { 0, 0 }; });
        auto state = new_state(store, std::make_shared<i18n::SkillNames>(), nullptr, detector, ping);
        // The title is read anew at each check, so a test can open or close the window between
        // packets. The lambda holds this, as does after_packet below, so a Session must stay at
        // the address where it was built.
        state.find_window_title = [this]() -> std::optional<std::string> {
            ++window_checks;
            return window_title;
        };
        // The hooks are members with initialisers, so they already exist when the constructor's
        // body runs. The dispatcher and the test then share the same objects.
        state.packet_log = packet_log;
        state.packet_ring = packet_ring;
        state.diagnostics = diagnostics;
        state.sniffer = sniffer_in_use ? std::move(sniffer_in_use) : sniffer;
        state.after_packet = [this] { ++after_packets; };
        // The task starts at the capture's first moment.
        ky::ScopedReplayTime time(static_cast<std::uint64_t>(START_MS));
        // Built while the replay time above is in force, because the 30 s report interval counts
        // from this moment. The member is optional so that it can be filled here rather than
        // before the body.
        dispatcher.emplace(std::move(state));
    }

    // The server's opening handshake of a connection: the next byte it sends is its stream's first.
    void server_handshake(std::int64_t at, std::uint16_t client = CLIENT)
    {
        // The key holds the server port in the low 16 bits and the client port in the high 16, so
        // each pair has its own counter. The server address is not part of it. A new entry is 0,
        // which means the stream has not started.
        std::uint32_t& seq = m_server_seq[SERVER ^ (client << 16)];
        if (seq == 0)
            seq = 1000;
        capture::CapturedPacket packet;
        packet.device = m_device;
        packet.time_ms = START_MS + at;
        // A SYN takes up one sequence number itself. With the counter at 1000 it is sent as 999,
        // and the first data byte is then 1000, just where send continues.
        packet.seq = seq - 1;
        packet.syn = true;
        packet.src_port = SERVER;
        packet.dst_port = client;
        packet.src_ip = SERVER_IP;
        packet.dst_ip = CLIENT_IP;
        // The clock stands at the packet's capture time for as long as handle runs, so intervals
        // are measured between scripted times and not by how fast the test runs.
        ky::ScopedReplayTime time(static_cast<std::uint64_t>(packet.time_ms));
        dispatcher->handle(std::move(packet), backlog);
    }

    // A server-to-client packet `at` ms after the start.
    void from_server(std::int64_t at, Bytes const& payload, std::uint16_t port = SERVER, capture::Ipv4Address ip = SERVER_IP,
        std::uint16_t client = CLIENT)
    {
        // The counter is passed by reference, so send both reads the stream's position and moves
        // it on for the next packet.
        send(at, payload, port, client, ip, CLIENT_IP, m_server_seq[port ^ (client << 16)]);
    }

    // A packet that bypasses the reorder buffer (sequence number 0) with any capture time.
    void unsequenced(std::int64_t time_ms, Bytes const& payload)
    {
        capture::CapturedPacket packet;
        packet.payload = payload;
        packet.device = m_device;
        packet.time_ms = time_ms;
        packet.src_port = SERVER;
        packet.dst_port = CLIENT;
        // Unlike send, this sets no replay time and leaves the sequence number and addresses at
        // their defaults.
        dispatcher->handle(std::move(packet));
    }

    void from_client(std::int64_t at, Bytes const& payload)
    {
        // Each direction of a connection numbers its bytes separately, so the client has a counter
        // of its own.
        send(at, payload, CLIENT, SERVER, CLIENT_IP, SERVER_IP, m_client_seq);
    }

    // Moves the server's stream back, to send bytes that were skipped.
    void rewind(std::uint32_t bytes) { m_server_seq[SERVER ^ (CLIENT << 16)] -= bytes; }

    // Skips bytes of the server's stream, as a lost segment does.
    void lose(std::uint32_t bytes) { m_server_seq[SERVER ^ (CLIENT << 16)] += bytes; }

    // Twelve marker packets within 3 s of each other: the stream search locks.
    void lock(std::int64_t at = 0)
    {
        // The last of the twelve comes at 11 * 250 = 2,750 ms after the start given. Tests about a
        // quiet lock count from that moment, so a change of spacing changes their limits too.
        for (int i = 0; i < 12; ++i)
            from_server(at + i * 250, marker_message(static_cast<std::uint8_t>(i)));
    }

    std::shared_ptr<combat::DataStorage> store;
    std::shared_ptr<capture::CombatPortDetector> detector;
    std::shared_ptr<combat::PingTracker> ping;
    // Reset it to play a machine where the game is not running; the next window check sees the
    // change.
    std::optional<std::string> window_title { "AION2 - Test" };
    int window_checks { 0 };
    int after_packets { 0 };
    std::optional<Dispatcher> dispatcher;
    std::shared_ptr<RecordingLog> packet_log = std::make_shared<RecordingLog>();
    std::shared_ptr<RecordingRing> packet_ring = std::make_shared<RecordingRing>();
    std::shared_ptr<RecordingDiagnostics> diagnostics = std::make_shared<RecordingDiagnostics>();
    std::shared_ptr<ScriptedSniffer> sniffer = std::make_shared<ScriptedSniffer>();
    // Whether more packets wait in the channel behind each one sent.
    bool backlog { false };

private:
    void send(std::int64_t at, Bytes const& payload, std::uint16_t src, std::uint16_t dst, capture::Ipv4Address src_ip,
        capture::Ipv4Address dst_ip, std::uint32_t& seq)
    {
        capture::CapturedPacket packet;
        packet.payload = payload;
        packet.device = m_device;
        packet.time_ms = START_MS + at;
        // Zero marks a stream not yet started and would also bypass the reorder buffer, so the
        // first packet gets 1000. Adding the payload's size then makes the next packet adjoin:
        // after 5 bytes at 1000 comes 1005.
        packet.seq = seq == 0 ? 1000 : seq;
        seq = packet.seq + static_cast<std::uint32_t>(payload.size());
        packet.src_port = src;
        packet.dst_port = dst;
        packet.src_ip = src_ip;
        packet.dst_ip = dst_ip;
        ky::ScopedReplayTime time(static_cast<std::uint64_t>(packet.time_ms));
        dispatcher->handle(std::move(packet), backlog);
    }

    std::string m_device;
    // Next sequence number of each server stream, by the combined port key. Tests open gaps or
    // resend bytes by changing the entry between packets.
    std::map<std::uint32_t, std::uint32_t> m_server_seq;
    std::uint32_t m_client_seq { 0 };
};

// The three rounds start 20 s apart, so the first packet of each is due a new window check and the
// later ones, within 2,750 ms of it, are not.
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
    auto const lines = log.messages(logging::Level::Info);
    EXPECT_EQ(count_of(lines,
                  "No AION2 window found (looking for a title starting with \"AION2\", or a window owned by AION2.exe); packets are "
                  "ignored until there is one"),
        1);

    session.window_title = "AION2 - Test";
    session.lock(40'000);
    EXPECT_TRUE(contains(log.messages(logging::Level::Info), "AION2 window found: AION2 - Test"));
    EXPECT_EQ(session.detector->locked_port(), SERVER);
    // Exactly twelve: the 24 packets of the first two rounds were dropped for good, while the
    // third round's packets are decoded although the lock comes only with the last of them.
    EXPECT_EQ(recorder.count(), 12u);
}

TEST(CaptureDispatcher, locks_after_twelve_marker_packets_and_decodes_the_server_stream_only)
{
    test::LogCapture log;
    test::MessageRecorder recorder;
    Session session;
    session.lock();
    EXPECT_EQ(session.detector->locked_port(), SERVER);
    EXPECT_TRUE(contains(log.messages(logging::Level::Info), "Combat port locked: 7777 on lo (loopback)"));
    // Packets are decoded while the search still runs, so the eleven before the lock count as
    // well.
    EXPECT_EQ(recorder.count(), 12u);

    // Client-to-server packets serve the ping tracker only.
    session.from_client(3'000, test::message(0x3610, Bytes(4, 1)));
    EXPECT_EQ(recorder.count(), 12u);
    // Locked: packets without markers are decoded too.
    session.from_server(3'100, test::message(0x3611, Bytes(4, 1)));
    EXPECT_EQ(recorder.count(), 13u);
    // The value is copied out inside the callback, so the test keeps no reference into the store's
    // state.
    EXPECT_EQ(session.store->read([](combat::StorageState const& s) { return s.zones.server_address; }), SERVER_IP);
}

// The meter's update loop rests while nothing comes in; every packet handled,
// whatever became of it, tells it once.
TEST(CaptureDispatcher, every_packet_handled_is_told_once_after_it)
{
    Session session;
    session.window_title.reset();
    session.from_server(0, marker_message(1)); // ignored: no game window
    EXPECT_EQ(session.after_packets, 1);
    session.window_title = "AION2 - Test";
    session.lock(20'000);
    // One ignored packet plus the twelve of the lock.
    EXPECT_EQ(session.after_packets, 13);
    session.from_client(24'000, test::message(0x3610, Bytes(4, 1)));
    session.server_handshake(24'100, CLIENT + 1);
    // A client packet and a handshake without payload both count, though neither yields a message:
    // 13 + 2 = 15.
    EXPECT_EQ(session.after_packets, 15);
}

TEST(CaptureDispatcher, a_missing_segment_is_logged_and_decoding_resumes_after_it)
{
    test::LogCapture log;
    test::MessageRecorder recorder;
    Session session;
    session.lock();
    Bytes const lost = test::join({ test::message(0x3612, Bytes(20, 2)), test::message(0x3612, Bytes(20, 3)) });
    // Only the counter moves and nothing is sent, so the next segment starts lost.size() bytes
    // beyond what the dispatcher expects and has to wait.
    session.lose(static_cast<std::uint32_t>(lost.size()));
    // The hole is given up once the held segment is older than 250 ms.
    session.from_server(3'000, test::join({ test::message(0x3613, Bytes(4, 4)), test::message(0x3613, Bytes(4, 5)), test::message(0x3613, Bytes(4, 6)) }));
    // This packet comes 400 ms after the held one, past the 250 ms limit. Its arrival is what
    // makes the dispatcher give up the hole and release the held segment.
    session.from_server(3'400, test::message(0x3614, Bytes(4, 7)));

    std::string const warning = fmt::format(
        "{} bytes from port 7777 never reached the capture (on lo (loopback)): reading on from the next whole packet", lost.size());
    EXPECT_EQ(count_of(log.messages(logging::Level::Warn), warning), 1);
    auto const messages = recorder.messages();
    // Twelve from the lock, three from the held segment and one after it. The two lost messages
    // are missing, and nothing decoded after the hole is dropped or doubled.
    ASSERT_EQ(messages.size(), 16u);
    EXPECT_EQ(messages.back(), test::message(0x3614, Bytes(4, 7)));
    // The hole counts once, however many messages or bytes were in it.
    EXPECT_EQ(session.dispatcher->counts().gaps, 1u);
}

TEST(CaptureDispatcher, a_connection_that_opens_with_tls_is_never_decoded)
{
    test::LogCapture log;
    test::MessageRecorder recorder;
    Session session;
    session.lock();
    // A TLS record header with a valid marker message behind it. The decoder would have something
    // to find here, so the silence must come from the way the connection opens.
    Bytes tls { 0x17, 0x03, 0x03, 0x00, 0x20 };
    Bytes const marker = marker_message(1);
    tls.insert(tls.end(), marker.begin(), marker.end());
    session.from_server(3'000, tls, SERVER, SERVER_IP, 50'001);
    // The second packet has no TLS header of its own, yet it stays out: the verdict holds for the
    // connection, not for one packet.
    session.from_server(3'100, marker, SERVER, SERVER_IP, 50'001);
    // Still the twelve of the lock. The server port is the locked one, so the port alone does not
    // get a connection decoded.
    EXPECT_EQ(recorder.count(), 12u);
    EXPECT_TRUE(contains(log.messages(logging::Level::Info), "Connection 7777 -> 50001 carries TLS: not the game, left out"));
}

TEST(CaptureDispatcher, connections_to_ever_new_client_ports_stay_bounded_while_locked)
{
    test::MessageRecorder recorder;
    Session session;
    session.lock();
    Bytes const whole = test::message(0x3620, Bytes(6, 9));
    // Cutting the message in two means its first half has to stay buffered until the second
    // arrives. If the game's connection were dropped to make room in between, that half would be
    // lost and the count at the end would fall short.
    std::size_t const half = whole.size() / 2;
    for (int i = 0; i < 40; ++i) {
        std::int64_t const at = 3'000 + i * 10;
        // The game's own connection goes on, each message split over two packets,
        // between packets to client ports never seen before.
        session.from_server(at, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(half)));
        session.from_server(at + 1, marker_message(static_cast<std::uint8_t>(i)), SERVER, SERVER_IP, static_cast<std::uint16_t>(60'000 + i));
        session.from_server(at + 2, Bytes(whole.begin() + static_cast<std::ptrdiff_t>(half), whole.end()));
        // Checked in every round, so the limit has to hold while the newcomers arrive and not just
        // once they have stopped.
        EXPECT_LE(session.dispatcher->connection_count(), Dispatcher::MAX_LOCKED_CONNECTIONS);
    }
    auto const messages = recorder.messages();
    // Counts the split message only, because marker messages from the other client ports may be
    // among the recorded ones too.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), whole), 40);
}

// The rejected cases each fail on one condition: the right age with the wrong address, and the
// right address one millisecond past the 60,000 ms limit, which itself still counts.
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
        // Keeps the lock fresh. Without it the lock would have been quiet for 67,250 ms by the
        // next packet, and another stream's packet would go to the search for a new stream instead
        // of testing the announcement alone.
        session.from_server(at - 100, test::message(0x3611, Bytes(4, 1)));
        announced_port::announce_from(8888, { 10, 0, 0, 9 }, static_cast<std::uint64_t>(START_MS + at - c.announced_ago));
        session.from_server(at, marker_message(1), 8888, c.from);
        EXPECT_EQ(session.detector->locked_port(), c.followed ? 8888 : SERVER);
        // The line has to be absent when the move is refused, so equality with the flag checks
        // both outcomes.
        EXPECT_EQ(contains(log.messages(logging::Level::Info), "Following the game to the server it announced: port 8888"), c.followed);
    }
}

TEST(CaptureDispatcher, the_games_server_move_is_announced_on_the_packets_clock_and_followed)
{
    Session session;
    session.lock();
    // The message travels inside the locked stream, so the announcement here comes from decoding
    // it and not from a call by the test.
    session.from_server(10'000, test::server_move_message("10.0.0.9", 8888));
    announced_port::Announcement const announcement = announced_port::current();
    EXPECT_EQ(announcement.port, 8888);
    EXPECT_EQ(announcement.address, (capture::Ipv4Address { 10, 0, 0, 9 }));
    EXPECT_EQ(announcement.at_ms, static_cast<std::uint64_t>(START_MS + 10'000));
    // Ten seconds after the announcement and so inside its 60 s. One packet is enough, whereas the
    // scripted sniffer needs three, so the move must come from the announcement.
    session.from_server(20'000, marker_message(1), 8888, { 10, 0, 0, 9 });
    EXPECT_EQ(session.detector->locked_port(), 8888);
}

TEST(CaptureDispatcher, a_lock_without_parsed_traffic_for_more_than_120_s_is_reset)
{
    struct Case {
        std::int64_t quiet_ms;
        bool kept;
    };
    // The limit is inclusive: a client packet at 122,750 ms leaves the lock in place, and one at
    // 122,751 ms finds it reset. The client's single byte moves the clock on without counting as
    // parsed server traffic.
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
    // The name says nothing of loopback, so the waiting time applies that the default device of a
    // Session is spared.
    Session session("veth1");
    for (int i = 0; i < 12; ++i)
        session.from_server(i * 200, marker_message(static_cast<std::uint8_t>(i)));
    // Twelve markers have arrived, the last at 11 * 200 = 2,200 ms, so only the age of the first
    // candidate holds the lock back. The next packet comes at exactly 2,500 ms, which is enough.
    EXPECT_FALSE(session.detector->locked_port().has_value());
    session.from_server(2'500, marker_message(12));
    EXPECT_EQ(session.detector->locked_port(), SERVER);
}

TEST(CaptureDispatcher, every_in_order_chunk_goes_to_the_packet_log_and_the_ring_with_its_time)
{
    Session session;
    session.lock();
    Bytes const late = test::message(0x3615, Bytes(4, 2));
    Bytes const early = test::message(0x3615, Bytes(4, 1));
    // The second segment arrives first: it waits, then both go out in stream order.
    session.lose(static_cast<std::uint32_t>(early.size()));
    // The bytes of early are still missing, so this segment is held back and reaches neither the
    // log nor the ring yet.
    session.from_server(3'000, late);
    // Drops what the lock and the steps before it recorded, so that the indexes below start at the
    // two segments under test.
    session.packet_log->payloads.clear();
    session.packet_log->times.clear();
    session.packet_ring->entries.clear();
    session.rewind(static_cast<std::uint32_t>(early.size() + late.size()));
    // Only 10 ms after the held segment, well under the 250 ms after which the hole would be given
    // up.
    session.from_server(3'010, early);
    ASSERT_EQ(session.packet_log->payloads.size(), 2u);
    EXPECT_EQ(session.packet_log->payloads[0], early);
    EXPECT_EQ(session.packet_log->payloads[1], late);
    // Both lines carry the time of the packet that completed them.
    EXPECT_EQ(session.packet_log->times, (std::vector<std::int64_t> { START_MS + 3'010, START_MS + 3'010 }));
    ASSERT_EQ(session.packet_ring->entries.size(), 2u);
    EXPECT_EQ(session.packet_ring->entries[0].second, START_MS + 3'010);

    // Bytes sent again after they went out write no second line.
    session.rewind(static_cast<std::uint32_t>(early.size() + late.size()));
    session.from_server(3'020, early);
    session.from_server(3'030, late);
    // Still the two writes from before: the resent bytes were recognised by their sequence
    // numbers, not by their content.
    EXPECT_EQ(session.packet_log->payloads.size(), 2u);

    // Outside the plausible range of capture times a packet has no packet time.
    session.unsequenced(999'999'999'999, test::message(0x3616, Bytes(4, 3)));
    // The packet itself is still recorded; only its time is left empty, so a reader of the ring
    // has to expect entries without one.
    EXPECT_EQ(session.packet_ring->entries.back().second, std::nullopt);
}

// Both cases expect the report at the same moment. If the interval ran from the first packet
// instead, the second case would not report until 50 s.
TEST(CaptureDispatcher, the_not_locked_report_is_logged_every_30_s_from_the_task_start)
{
    struct Case {
        char const* name;
        std::int64_t first_packet;
    } const cases[] = {
        { "first packet as the task starts", 0 },
        { "first packet 20 s after the task started", 20'000 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        Session session;
        session.window_title.reset();
        session.from_server(c.first_packet, marker_message(1));
        // One millisecond early, so no report may appear. The window is checked again here, more
        // than 10 s after the last check, without a second no-window line.
        session.from_server(29'999, marker_message(2));
        EXPECT_TRUE(log.messages(logging::Level::Info).size() == 1u); // the no-window line only
        session.from_server(30'000, marker_message(3));
        EXPECT_TRUE(contains(log.messages(logging::Level::Info), "report: window=false ignored=3 counted=3"));
        // The counter starts afresh after each report, so the next one covers its own interval
        // only.
        EXPECT_EQ(session.diagnostics->counted, 0u);
    }
}

TEST(CaptureDispatcher, a_stream_found_while_the_lock_is_quiet_takes_over)
{
    test::MessageRecorder recorder;
    Session session;
    session.lock();
    // The locked stream falls silent; another connection's packets are held, then replayed.
    for (int i = 0; i < 3; ++i)
        session.from_server(10'000 + i * 100, marker_message(static_cast<std::uint8_t>(20 + i)), 9000, SERVER_IP, 50'002);
    // The first of these packets comes 7,250 ms after the lock's last one, quiet enough for other
    // streams to be offered to the sniffer. Its third packet completes the find.
    EXPECT_EQ(session.detector->locked_port(), 9000);
    EXPECT_TRUE(session.sniffer->held.empty());
    // The three held packets are decoded after the lock moves, so waiting in the sniffer costs no
    // messages.
    EXPECT_EQ(recorder.count(), 12u + 3u);
}
TEST(CaptureDispatcher, a_quiet_lock_moves_to_the_stream_with_twelve_markers_decoded_from_its_first_packet)
{
    test::MessageRecorder recorder;
    Session session("lo (loopback)", std::make_shared<HeldStreams>());
    session.lock(); // the locked server's last packet comes at 2,750 ms
    // Not a marker message, so it does not help the stream to win the lock. It shows that decoding
    // starts at the first held packet and not at the first marker.
    Bytes const opening = test::message(0x3615, Bytes(4, 9));
    // Not yet quiet for 5 s: another stream's packet is dropped, not held.
    session.from_server(7'000, opening, 9000, SERVER_IP, 50'002);
    // Now the lock has been quiet for 5,250 ms, so this copy is held. The one at 7,000 ms came
    // after 4,250 ms, which is why expected starts with a single opening.
    session.from_server(8'000, opening, 9000, SERVER_IP, 50'002);
    std::vector<Bytes> expected { opening };
    for (int i = 0; i < 12; ++i) {
        // Checked before each marker is sent, so the lock may not move on the eleventh or earlier.
        EXPECT_EQ(session.detector->locked_port(), SERVER);
        expected.push_back(marker_message(static_cast<std::uint8_t>(30 + i)));
        session.from_server(8'100 + i * 100, expected.back(), 9000, SERVER_IP, 50'002);
    }
    EXPECT_EQ(session.detector->locked_port(), 9000);
    auto const messages = recorder.messages();
    ASSERT_EQ(messages.size(), 12u + expected.size());
    // Skips the twelve messages of the first lock and compares the rest in order, which would also
    // reveal a message that was doubled or misplaced.
    EXPECT_EQ(std::vector<Bytes>(messages.begin() + 12, messages.end()), expected);
    // The new lock's stream goes on from where the held packets ended.
    session.from_server(9'500, marker_message(50), 9000, SERVER_IP, 50'002);
    EXPECT_EQ(recorder.messages().back(), marker_message(50));
}

// The third packet releases all three while the clock stands at 10,200 ms. Without a backlog the
// offset is measured anew for each: the first, captured at 10,000 ms, is 200 ms behind and is
// moved to 10,200 ms.
TEST(CaptureDispatcher, packets_put_back_for_handling_measure_the_capture_offset_like_any_other)
{
    struct Case {
        char const* name;
        bool backlog;
        std::vector<std::optional<std::int64_t>> times;
    } const cases[] = {
        // Handled at 10.2 s, the held packets are put on this machine's clock then.
        { "nothing waits in the channel", false, { START_MS + 10'200, START_MS + 10'200, START_MS + 10'200 } },
        // Behind a backlog they keep the offset measured before it.
        { "a backlog waits in the channel", true, { START_MS + 10'000, START_MS + 10'100, START_MS + 10'200 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        session.lock();
        session.packet_ring->entries.clear();
        // Set only after the lock, whose packets were handled at their own capture times. The
        // offset kept from them is zero, so behind a backlog the held packets keep the times they
        // were captured at.
        session.backlog = c.backlog;
        for (int i = 0; i < 3; ++i)
            session.from_server(10'000 + i * 100, marker_message(static_cast<std::uint8_t>(20 + i)), 9000, SERVER_IP, 50'002);
        // Stops here if the lock did not move, since the recorded times would then say nothing
        // about released packets.
        ASSERT_EQ(session.detector->locked_port(), 9000);
        std::vector<std::optional<std::int64_t>> times;
        for (auto const& entry : session.packet_ring->entries)
            times.push_back(entry.second);
        EXPECT_EQ(times, c.times);
    }
}

TEST(CaptureDispatcher, a_connection_seen_from_its_handshake_starts_in_step)
{
    // A record whose opcode no resynchronisation would take for a frame start, as a login record at a connection's start.
    Bytes const login = test::message(0x0144, Bytes(6, 0x11));
    // All three messages travel in one packet, so whether login appears depends on where decoding
    // starts and not on later packets.
    Bytes const first = test::join({ login, marker_message(1), marker_message(2) });
    struct Case {
        char const* name;
        bool locked_first;
        bool handshake;
        std::uint32_t missed_bytes;
        // Only messages recorded after the case's own lock, if it has one. In the searching cases
        // two markers are too few to lock, yet the messages are decoded.
        std::vector<Bytes> decoded;
    } const cases[] = {
        { "searching, from the handshake", false, true, 0, { login, marker_message(1), marker_message(2) } },
        { "searching, first seen mid-stream", false, false, 0, { marker_message(1), marker_message(2) } },
        { "searching, the first bytes after the handshake missed", false, true, 5, { marker_message(1), marker_message(2) } },
        { "locked, a new connection from its handshake", true, true, 0, { login, marker_message(1), marker_message(2) } },
        { "locked, a new connection first seen mid-stream", true, false, 0, { marker_message(1), marker_message(2) } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::MessageRecorder recorder;
        Session session;
        // The lock has already used CLIENT, so a case that locks first needs another client port
        // to get a connection not seen before.
        std::uint16_t const client = c.locked_first ? 50'001 : CLIENT;
        if (c.locked_first)
            session.lock();
        std::size_t const before = recorder.count();
        if (c.handshake)
            session.server_handshake(5'000, client);
        // Moves the stream of CLIENT only, which is the one used by the case that misses bytes.
        // After the handshake the packet then starts at 1005 where 1000 was due, so its beginning
        // cannot be taken for the start of a message.
        if (c.missed_bytes != 0)
            session.lose(c.missed_bytes);
        session.from_server(5'010, first, SERVER, SERVER_IP, client);
        auto const messages = recorder.messages();
        EXPECT_EQ(std::vector<Bytes>(messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end()), c.decoded);
    }
}

}
}
