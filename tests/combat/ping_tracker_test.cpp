/*
 * Feeds hand-made packets to a PingTracker and checks the round trips it derives from them.
 * Requests go out from the client port and are remembered; answers come back with a stamp, which
 * the tracker times against a remembered request, a learned clock offset, the performance counter
 * or calendar time. The fixture supplies a settable clock and a fixed current time, so results
 * depend on nothing outside the test. The tracker keeps requests, offset and samples from packet
 * to packet, so the order of calls matters and table-driven tests reset it before each row. The
 * request recogniser is also tested alone, on raw payloads.
 */
#include "combat/ping_tracker.h"

#include "base/clock.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace ky::combat {
namespace {

using logging::Level;
using test::LogCapture;

constexpr std::uint16_t SERVER_PORT = 7777;
constexpr std::uint16_t CLIENT_PORT = 50123;
// Added to a capture time to make a calendar stamp: an answer captured at 5'000 with the stamp
// 5'000 + this - 30 has a round trip of 30 ms.
constexpr std::int64_t CALENDAR_EPOCH_MS = 62'135'596'800'000;
// Added to a counter reading in milliseconds to make a counter stamp.
constexpr std::uint64_t COUNTER_STAMP_BASE = 16'777'216'000;

using Bytes = std::vector<std::uint8_t>;

// Builds an answer of 12 bytes: four fixed leading bytes, then the stamp with its lowest byte
// first. A stamp of 500 ends in F4 01 and six zero bytes.
Bytes answer_bytes(std::uint64_t stamp)
{
    Bytes bytes { 0x03, 0x36, 0x00, 0x00 };
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<std::uint8_t>(stamp >> (8 * i)));
    return bytes;
}

Bytes const REQUEST { 0x05, 0x23, 0x0C, 0x0F };

// A clock whose counter never matches the game's stamps unless a test sets it.
struct FakeClock {
    // Together with wall_ms this is one reading: the counter's value at that wall time, from which
    // its value at an earlier capture can be worked out.
    std::int64_t counter_ms { 0 };
    std::int64_t wall_ms { 0 };
};

class PingTrackerTest : public ::testing::Test {
protected:
    // The callback reads m_clock whenever the tracker asks, so a test can change the clock between
    // packets.
    PingTrackerTest()
        : m_tracker([this] { return PingTracker::ClockReading { m_clock.counter_ms, m_clock.wall_ms }; })
    {
    }

    void request(std::int64_t time_ms, Bytes const& payload = REQUEST)
    {
        m_tracker.observe({ payload, CLIENT_PORT, SERVER_PORT, time_ms }, SERVER_PORT);
    }
    void answer(std::int64_t time_ms, Bytes const& payload) { m_tracker.observe({ payload, SERVER_PORT, CLIENT_PORT, time_ms }, SERVER_PORT); }
    // A plain number picks this overload, because a vector's size constructor is explicit and
    // cannot turn the number into a payload.
    void answer(std::int64_t time_ms, std::uint64_t stamp) { answer(time_ms, answer_bytes(stamp)); }

    std::vector<std::uint32_t> pings() const
    {
        std::vector<std::uint32_t> result;
        for (auto const& point : m_tracker.samples())
            result.push_back(static_cast<std::uint32_t>(point.ping_ms));
        return result;
    }

    // Declared before the tracker so that it is built first and destroyed last, as the tracker's
    // callback refers to it.
    FakeClock m_clock;
    PingTracker m_tracker;
    // Samples are dated with this time and not with the capture time: the first test captures its
    // answer at 1'050 yet expects this value in ts_ms.
    ky::ScopedReplayTime m_now { 1'700'000'000'000 };
};

TEST_F(PingTrackerTest, an_answer_pairs_with_its_request)
{
    request(1'000);
    answer(1'050, 500); // offset 1000 - 500 = 500; round trip 1050 - (500 + 500)
    EXPECT_EQ(pings(), (std::vector<std::uint32_t> { 50 }));
    EXPECT_EQ(m_tracker.latest(), 50u);
    EXPECT_EQ(m_tracker.samples().front().ts_ms, 1'700'000'000'000);
}

TEST_F(PingTrackerTest, consecutive_matching_answers_learn_the_offset)
{
    LogCapture log;
    // Requests 11 s apart, so each answer has exactly one candidate.
    request(1'000);
    answer(1'040, 500);
    request(12'000);
    answer(12'045, 11'495); // candidate 12000 - 11495 = 505, within 15 ms of 500
    EXPECT_EQ(log.messages(Level::Info), std::vector<std::string> { "Ping clock offset learned: 505ms" });
    // 1040 - (500 + 500) = 40, then 12045 - (11495 + 505) = 45: the second answer is timed with
    // its own candidate.
    EXPECT_EQ(pings(), (std::vector<std::uint32_t> { 40, 45 }));

    // With the offset known, an answer that finds no request is still timed.
    answer(23'060, 22'500); // 23060 - (22500 + 505)
    // The last request, at 12'000, is 11'060 ms old by now and past the age limit, so nothing but
    // the learned offset can time this answer.
    EXPECT_EQ(pings().back(), 55u);
}

// The first two rounds both give the candidate 500, which sets the offset; without that agreement
// there would be nothing to forget.
TEST_F(PingTrackerTest, a_candidate_far_from_the_offset_forgets_it)
{
    LogCapture log;
    request(1'000);
    answer(1'040, 500);
    request(12'000);
    answer(12'040, 11'500);
    request(23'000);
    answer(23'040, 22'000); // candidate 1000: far from 500 and from the previous candidates
    EXPECT_TRUE(log.contains(Level::Info, "Ping clock offset no longer matches its requests; relearning"));
}

// No request is sent, so the stamp alone has to give the time. In the counter row the clock read
// 100'000 at wall time 2'000, hence 99'990 at the capture at 1'990; the stamp holds 99'960, which
// leaves 30 ms.
TEST_F(PingTrackerTest, each_reading_in_turn)
{
    struct Case {
        char const* name;
        FakeClock clock;
        std::int64_t capture;
        std::uint64_t stamp;
        std::optional<std::uint32_t> expected;
    } const cases[] = {
        { "calendar time", {}, 5'000, static_cast<std::uint64_t>(5'000 + CALENDAR_EPOCH_MS - 30), 30u },
        { "performance counter", { 100'000, 2'000 }, 1'990, COUNTER_STAMP_BASE + 100'000 - 40, 30u },
        { "counter stamp in the future", { 100'000, 2'000 }, 1'990, COUNTER_STAMP_BASE + 100'001, std::nullopt },
        { "nothing plausible", {}, 5'000, 123'456'789, std::nullopt },
        { "calendar round trip of 10 s is too long", {}, 5'000, static_cast<std::uint64_t>(5'000 + CALENDAR_EPOCH_MS - 10'000), std::nullopt },
        { "largest stamp", {}, 5'000, UINT64_MAX, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a row that expects no sample would still see the 30 ms of an earlier row.
        m_tracker.reset();
        m_clock = c.clock;
        answer(c.capture, c.stamp);
        EXPECT_EQ(m_tracker.latest(), c.expected);
    }
}

TEST_F(PingTrackerTest, answer_scan_edges)
{
    // One byte short of a whole stamp, so the scan must not read past the end to complete it.
    auto eleven = answer_bytes(static_cast<std::uint64_t>(5'000 + CALENDAR_EPOCH_MS - 20));
    eleven.pop_back();
    answer(5'000, eleven);
    EXPECT_TRUE(pings().empty());

    answer(5'000, answer_bytes(static_cast<std::uint64_t>(5'000 + CALENDAR_EPOCH_MS - 20)));
    EXPECT_EQ(pings(), (std::vector<std::uint32_t> { 20 }));

    // Two answers, behind a stray byte, in payload order.
    Bytes two { 0xAA };
    // The two round trips differ so that the stamps do too; equal stamps would count once.
    for (auto rtt : { 70, 60 }) {
        auto one = answer_bytes(static_cast<std::uint64_t>(6'000 + CALENDAR_EPOCH_MS - rtt));
        two.insert(two.end(), one.begin(), one.end());
    }
    answer(6'000, two);
    EXPECT_EQ(pings(), (std::vector<std::uint32_t> { 20, 70, 60 }));
}

// If the second answer counted, it would add a sample of 21 ms.
TEST_F(PingTrackerTest, a_repeated_stamp_counts_once)
{
    auto stamp = static_cast<std::uint64_t>(5'000 + CALENDAR_EPOCH_MS - 20);
    answer(5'000, stamp);
    answer(5'001, stamp);
    EXPECT_EQ(pings().size(), 1u);
}

// The answer is captured at 20'000. A request at 10'001 is 9'999 ms old and pairs; its stamp of
// 1'001 gives the offset 9'000 and so a round trip of 20000 - (1001 + 9000) = 9999.
TEST_F(PingTrackerTest, request_age_limits)
{
    struct Case {
        char const* name;
        std::int64_t request_at;
        bool pairs;
    } const cases[] = {
        { "captured after its answer", 20'001, false },
        { "10000 ms before", 10'000, false },
        { "9999 ms before", 10'001, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_tracker.reset();
        request(c.request_at);
        // Paired with the request, the round trip is the request's age (at most 9,999 ms);
        // the stamp is no plausible counter or calendar time, so nothing else can time it.
        answer(20'000, static_cast<std::uint64_t>(c.request_at - 9'000));
        EXPECT_EQ(m_tracker.latest().has_value(), c.pairs);
    }
}

TEST_F(PingTrackerTest, requests_under_a_standing_clock_stay_bounded)
{
    // A recording whose capture times stand still never ages a request out.
    for (int i = 0; i < 5'000; ++i)
        request(1'000);
    // This holds while MAX_REQUESTS is at most 5'000; a higher limit needs more requests in the
    // loop.
    EXPECT_EQ(m_tracker.request_count(), PingTracker::MAX_REQUESTS);
    // The stored requests are now exactly 10'000 ms old, the first age that is dropped, so just
    // the new one remains.
    request(11'000);
    EXPECT_EQ(m_tracker.request_count(), 1u);
}

// Counter and wall time advance together, so every round repeats the same gap of 100 against 40
// ms. Three rounds must still give a single warning.
TEST_F(PingTrackerTest, counter_that_disagrees_twice_is_switched_off)
{
    LogCapture log;
    // The counter says 100 ms; request timing says 40 ms.
    for (int round = 0; round < 3; ++round) {
        std::int64_t at = 10'000 + round * 1'000;
        m_clock = { 1'000'000 + round * 1'000, at };
        request(at - 40);
        std::uint64_t stamp = COUNTER_STAMP_BASE + 1'000'000 + round * 1'000 - 100;
        answer(at, stamp);
    }
    EXPECT_EQ(log.messages(Level::Warn).size(), 1u);
    EXPECT_TRUE(log.contains(Level::Warn, "Ping: the performance counter disagrees with request timing (100 ms vs"));
}

TEST_F(PingTrackerTest, jitter_of_the_last_samples)
{
    EXPECT_FALSE(m_tracker.jitter());
    answer(9'000, static_cast<std::uint64_t>(9'000 + CALENDAR_EPOCH_MS - 100));
    answer(10'000, static_cast<std::uint64_t>(10'000 + CALENDAR_EPOCH_MS - 110));
    EXPECT_FALSE(m_tracker.jitter());
    answer(11'000, static_cast<std::uint64_t>(11'000 + CALENDAR_EPOCH_MS - 90));
    ASSERT_TRUE(m_tracker.jitter());
    // The mean step between neighbouring samples: 100 to 110 is 10, 110 to 90 is 20, and (10 + 20)
    // / 2 = 15. Two samples were not enough.
    EXPECT_DOUBLE_EQ(*m_tracker.jitter(), 15.0);
}

TEST_F(PingTrackerTest, keeps_at_most_ten_thousand_samples)
{
    for (std::int64_t i = 0; i < 10'001; ++i) {
        std::int64_t at = 100'000 + i * 100;
        // Round trips cycle from 1 to 50 ms, so the second sample is 2 ms. Captures 100 ms apart
        // keep every stamp different, or the repeat rule would drop some.
        answer(at, static_cast<std::uint64_t>(at + CALENDAR_EPOCH_MS - 1 - (i % 50)));
    }
    auto samples = m_tracker.samples();
    ASSERT_EQ(samples.size(), PingTracker::MAX_SAMPLES);
    EXPECT_EQ(samples.front().ping_ms, 2); // the first sample (1 ms) was dropped
}

TEST_F(PingTrackerTest, reset_forgets_everything)
{
    request(1'000);
    answer(1'050, 500);
    m_tracker.reset();
    EXPECT_FALSE(m_tracker.latest());
    EXPECT_TRUE(m_tracker.samples().empty());
    answer(1'060, 500); // the request is forgotten too
    EXPECT_FALSE(m_tracker.latest());
}

// A payload is a request if it holds one of two byte patterns anywhere, or if it splits exactly
// into frames of which one is a ping frame. A length carries seven bits per byte, lowest first, in
// at most five bytes, and a frame takes length - 4 + its length bytes: 15 - 4 + 1 = 12 for 0x0F,
// 15 - 4 + 2 = 13 for 0x8F 0x00. A length of 3 would take 0 bytes and the walk would never
// advance.
TEST(PingRequest, recognised_by_pattern_or_frame_walk)
{
    struct Case {
        char const* name;
        Bytes payload;
        bool request;
    } const cases[] = {
        { "empty", {}, false },
        { "first pattern inside data", { 0x01, 0x05, 0x23, 0x0C, 0x0F, 0x02 }, true },
        { "second pattern", { 0x05, 0x23, 0x0D, 0x10 }, true },
        // A frame of length 15: one length byte and 11 more bytes.
        { "one ping frame", Bytes { 0x0F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, true },
        { "ping frame after another frame", Bytes { 0x06, 0xAA, 0xBB, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, true },
        { "walk without a ping frame", Bytes { 0x06, 0xAA, 0xBB }, false },
        { "frame runs past the end", Bytes { 0x0F, 1, 2 }, false },
        { "bytes left over", Bytes { 0x0F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x00 }, false },
        { "length below four", Bytes { 0x03 }, false },
        { "length cut off", Bytes { 0x80 }, false },
        { "fifth length byte continues", Bytes { 0x8F, 0x80, 0x80, 0x80, 0x80, 0x00 }, false },
        // A two-byte length of 15 (0x8F 0x00): the frame spans both length bytes and 11 more.
        { "long-form length advances by its full size", Bytes { 0x8F, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, true },
        { "negative as 32 bits", Bytes { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_ping_request(c.payload), c.request);
    }
}

// The payload is a well-formed frame but no ping frame, so it is not remembered and the answer has
// nothing to pair with.
TEST_F(PingTrackerTest, client_packets_without_a_request_are_ignored)
{
    request(1'000, Bytes { 0x06, 0xAA, 0xBB });
    answer(1'050, 500);
    EXPECT_FALSE(m_tracker.latest());
}

}
}
