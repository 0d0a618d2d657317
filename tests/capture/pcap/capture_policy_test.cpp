/*
 * Checks the decisions behind a capture: which filter the port facts call for, whether a filter
 * has to change, which capture time to use, when a missing stream has lasted too long and when the
 * desktop is asked again. Times are passed in as numbers, so limits can be tested one millisecond
 * apart without waiting. NoStreamTimer and SharedWindowAnswer keep state between calls, so their
 * calls form sequences whose order matters; the other cases stand alone.
 */
#include "capture/pcap/capture_policy.h"

#include <gtest/gtest.h>

namespace ky::capture {
namespace {

using capture::DefaultFilter;
using capture::FilterKind;
using capture::PortFilter;

TEST(CapturePolicy, wanted_filter_follows_the_port_facts)
{
    // Larger than the longest age below, so the unsigned subtractions stay above zero.
    constexpr std::uint64_t NOW = 10'000'000;
    // A stamp of 0 means never and does not count as old, though NOW - 0 would exceed every limit.
    // The limits differ at their edge: 120,000 ms of stream silence still passes, exactly 5,000 ms
    // of server silence does not. A stamp after NOW counts as fresh, where an unsigned NOW - stamp
    // would wrap to a huge age.
    struct Case {
        char const* name;
        // In order: the locked port, the last stream and server stamps, the announced port and its
        // stamp. The port is cut to 16 bits, so 0x10000 + 7777 = 73313 gives 7777 again.
        PortFacts facts;
        FilterKind wanted;
    } const cases[] = {
        { "no port", { 0, 0, 0, 0, 0 }, DefaultFilter {} },
        { "locked and heard", { 7777, NOW - 100, NOW - 100, 0, 0 }, PortFilter { 7777 } },
        { "only the low 16 bits count", { 0x10000 + 7777, 0, 0, 0, 0 }, PortFilter { 7777 } },
        { "never stamped", { 7777, 0, 0, 0, 0 }, PortFilter { 7777 } },
        { "stream silent 120,000 ms", { 7777, NOW - 120000, NOW, 0, 0 }, PortFilter { 7777 } },
        { "stream silent 120,001 ms", { 7777, NOW - 120001, NOW, 0, 0 }, DefaultFilter {} },
        { "server silent 4,999 ms", { 7777, NOW, NOW - 4999, 0, 0 }, PortFilter { 7777 } },
        { "server silent 5,000 ms", { 7777, NOW, NOW - 5000, 0, 0 }, DefaultFilter {} },
        { "announced another port 10 s ago", { 7777, NOW, NOW, 7800, NOW - 10000 }, DefaultFilter {} },
        { "announced the locked port", { 7777, NOW, NOW, 7777, NOW - 10000 }, PortFilter { 7777 } },
        { "announcement 60,000 ms old still counts", { 7777, NOW, NOW, 7800, NOW - 60000 }, DefaultFilter {} },
        { "announcement older than 60 s", { 7777, NOW, NOW, 7800, NOW - 60001 }, PortFilter { 7777 } },
        { "stamp a moment in the future", { 7777, NOW + 5, NOW + 5, 0, 0 }, PortFilter { 7777 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wanted_filter(c.facts, NOW), c.wanted);
    }
}

TEST(CapturePolicy, change_is_needed_for_any_difference)
{
    // No filter set so far differs from every kind, so even the default one has to be set.
    EXPECT_TRUE(filter_change_needed(std::nullopt, DefaultFilter {}));
    EXPECT_FALSE(filter_change_needed(FilterKind { DefaultFilter {} }, DefaultFilter {}));
    EXPECT_TRUE(filter_change_needed(FilterKind { DefaultFilter {} }, PortFilter { 7777 }));
    EXPECT_TRUE(filter_change_needed(FilterKind { PortFilter { 7777 } }, PortFilter { 7800 }));
    EXPECT_FALSE(filter_change_needed(FilterKind { PortFilter { 7777 } }, PortFilter { 7777 }));
}

// A header time counts only strictly between 1,000,000,000,000 and 2,000,000,000,000 ms; outside
// that the wall time is used.
TEST(CapturePolicy, header_time_only_when_plausible)
{
    constexpr std::int64_t WALL = 1'765'000'000'000;
    struct Case {
        char const* name;
        // The far-future case is 2^62 s, which times 1,000 does not fit into 64 bits.
        std::int64_t seconds;
        // Cut to whole milliseconds, not rounded: 456,789 gives 456.
        std::int64_t microseconds;
        std::int64_t expected;
    } const cases[] = {
        { "present day", 1'765'000'123, 456'789, 1'765'000'123'456 },
        { "1970", 5, 0, WALL },
        { "exactly 1,000,000,000,000 ms", 1'000'000'000, 0, WALL },
        { "one ms later", 1'000'000'000, 1'000, 1'000'000'000'001 },
        { "year 2033 edge", 1'999'999'999, 999'000, 1'999'999'999'999 },
        { "2,000,000,000,000 ms", 2'000'000'000, 0, WALL },
        { "negative", -1, 0, WALL },
        { "garbage far future", std::int64_t(1) << 62, 0, WALL },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(capture_time_ms(c.seconds, c.microseconds, WALL), c.expected);
    }
}

TEST(CapturePolicy, no_stream_timer_runs_while_the_window_is_open_without_a_port)
{
    NoStreamTimer timer;
    EXPECT_FALSE(timer.update(true, 0, 1000)); // starts
    EXPECT_FALSE(timer.update(true, 0, 60999));
    // Exactly 60,000 ms after the start at 1000; the call before was 1 ms short.
    EXPECT_TRUE(timer.update(true, 0, 61000));

    NoStreamTimer interrupted;
    EXPECT_FALSE(interrupted.update(true, 0, 1000));
    EXPECT_FALSE(interrupted.update(false, 0, 30000)); // window gone: timer stops
    EXPECT_FALSE(interrupted.update(true, 0, 40000)); // starts again
    // Counted from the restart at 40000 this is 59,999 ms. Had the first start been kept, it would
    // be 98,999 and fire.
    EXPECT_FALSE(interrupted.update(true, 0, 99999));
    EXPECT_FALSE(interrupted.update(true, 7777, 100000)); // a port: stops
    // Starts a third time, so the next call is 60,000 ms later.
    EXPECT_FALSE(interrupted.update(true, 0, 100001));
    EXPECT_TRUE(interrupted.update(true, 0, 160001));
}

// One thread asks the desktop for every capture thread; the others take its
// answer until it is 5 s old.
TEST(CapturePolicy, shared_window_answer_is_asked_again_only_after_5_s)
{
    SharedWindowAnswer shared;
    int asked = 0;
    bool window = false;
    auto ask = [&] {
        ++asked;
        return window;
    };
    // The answer is stamped when asked, at 10,000, 15,000 and 20,000. Taking the kept answer does
    // not renew the stamp, or the question at 14,999 would put off the one at 15,000.
    struct Step {
        char const* name;
        std::uint64_t now;
        // What the desktop would say now; it differs from the expected answer while an older one
        // is kept.
        bool window;
        bool answer;
        int asked;
    } const steps[] = {
        { "the first question asks", 10'000, false, false, 1 },
        { "another thread a moment later takes the answer", 10'001, true, false, 1 },
        { "4,999 ms later still the kept answer", 14'999, true, false, 1 },
        { "a clock read before the stamp counts as fresh", 9'000, true, false, 1 },
        { "5,000 ms later asks again", 15'000, true, true, 2 },
        { "and keeps the new answer", 19'999, false, true, 2 },
        { "5 s on asks once more", 20'000, false, false, 3 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        // Set before the call, because ask reads it only if it is run.
        window = step.window;
        EXPECT_EQ(shared.answer(step.now, ask), step.answer);
        EXPECT_EQ(asked, step.asked);
    }
}

}
}
