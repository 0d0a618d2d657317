/*
 * Checks how the offset between the server's clock and this PC's is kept, announced and corrected
 * when the PC's clock is set. A ServerClock stores a value through set_offset, which logs it and
 * passes the payload to a listener if it is the first or far enough from the value last told.
 * drift_ms compares two pairs of wall and boot clock readings, and a PcClockWatch moves a known
 * offset by such a drift. The last test runs the watch on a fake runtime, so minutes pass without
 * waiting. Log lines and told payloads are compared with expected lists, which catches extra
 * announcements as well as lost ones.
 */
#include "server_clock/server_clock.h"

#include "support/fake_runtime.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ky::server_clock {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Keeps the payloads in the order they came, so a test can check both how often it was told and
// what.
struct RecordingListener final : ClockListener {
    std::vector<json> told;
    void clock_changed(json const& payload) override { told.push_back(payload); }
};

// The INFO lines of the clock, in order.
std::vector<std::string> clock_lines(test::LogCapture const& log) { return log.messages(logging::Level::Info); }

// The second expectation reads the clock shared by the whole process, so it holds as long as no
// test in this program sets an offset there; the other tests use clocks of their own.
TEST(ServerClock, an_unknown_offset_is_zero_and_tells_nobody)
{
    ServerClock clock;
    EXPECT_EQ(clock.payload(), (json { { "offset", 0 }, { "known", false } }));
    EXPECT_EQ(process_clock().payload(), (json { { "offset", 0 }, { "known", false } })) << "nothing in the program measures one";
}

TEST(ServerClock, set_offset_tells_the_first_value_and_changes_from_251_ms_on)
{
    struct Step {
        std::int64_t offset;
        char const* line; // null: neither logged nor told
    };
    // The steps run on one clock, so their order matters. The distance is taken from the value
    // last told, not the value last set: -1750 is 500 ms from the stored -1250 but 250 ms from the
    // announced -1500, and stays silent. A negative offset means the PC is fast; zero is worded as
    // slow.
    Step const steps[] = {
        { -1500, "Server clock: this PC is 1.5 s fast (a test)" },
        { -1250, nullptr }, // 250 ms from the value last told
        { -1750, nullptr }, // 250 ms the other way
        { -1249, "Server clock: this PC is 1.2 s fast (a test)" }, // 251 ms
        { 0, "Server clock: this PC is 0.0 s slow (a test)" },
        { 42'360, "Server clock: this PC is 42.4 s slow (a test)" },
    };
    ServerClock clock;
    RecordingListener listener;
    test::LogCapture log;
    std::vector<std::string> expected_lines;
    std::vector<json> expected_told;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.offset);
        clock.set_offset(listener, step.offset, "a test");
        EXPECT_EQ(clock.payload(), (json { { "offset", step.offset }, { "known", true } })) << "the value is kept either way";
        if (step.line) {
            expected_lines.emplace_back(step.line);
            expected_told.push_back(json { { "offset", step.offset }, { "known", true } });
        }
        // Both lists grow over the steps, so a silent step is checked too: one line or payload too
        // many makes them differ.
        EXPECT_EQ(clock_lines(log), expected_lines);
        EXPECT_EQ(listener.told, expected_told);
    }
}

TEST(ServerClock, drift_is_the_wall_interval_beyond_the_time_that_passed)
{
    struct Case {
        char const* name;
        ClockReadings before;
        ClockReadings now;
        std::int64_t drift;
    };
    // Readings are wall milliseconds, then boot nanoseconds. Set forward a minute: the wall ran
    // 65,000 ms and the boot clock 5,000 ms, which leaves 60,000. Set back: -2,000 - 5,000 =
    // -7,000. Truncation: 4,999,999,999 ns count as 4,999 ms, so 5,001 leaves 2. In the last case
    // the wall interval does not fit in 64 bits, and the result stops at the largest value.
    Case const cases[] = {
        { "steady", { 1'000'000, 5'000'000'000 }, { 1'005'000, 10'000'000'000 }, 0 },
        { "set forward a minute", { 1'000'000, 5'000'000'000 }, { 1'065'000, 10'000'000'000 }, 60'000 },
        { "set back", { 1'000'000, 5'000'000'000 }, { 998'000, 10'000'000'000 }, -7'000 },
        { "a suspended PC: both clocks ran on", { 1'000'000, 5'000'000'000 }, { 4'605'000, 3'610'000'000'000 }, 0 },
        { "elapsed milliseconds are truncated", { 0, 0 }, { 5'001, 4'999'999'999 }, 2 },
        { "no overflow", { std::numeric_limits<std::int64_t>::min(), 0 }, { std::numeric_limits<std::int64_t>::max(), 0 },
            std::numeric_limits<std::int64_t>::max() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drift_ms(c.before, c.now), c.drift);
    }
}

TEST(ServerClock, a_check_logs_a_jump_beyond_a_second_and_moves_a_known_offset)
{
    struct Case {
        char const* name;
        std::optional<std::int64_t> known_offset;
        std::int64_t wall_ms; // the wall interval; the boot clock ran 5 s
        char const* line; // null: nothing logged
        std::int64_t offset_after;
    };
    // The drift is wall_ms less 5,000, and it must exceed 1,000 either way to count. A known
    // offset moves against the drift: 2,000 - 60,000 = -58,000 when the PC is set forward, and 0 +
    // 90,250 when it is set back. The value 90.25 is exact in binary and lies halfway, so one
    // decimal prints it as 90.2.
    Case const cases[] = {
        { "a drift of exactly 1,000 ms", 2'000, 6'000, nullptr, 2'000 },
        { "a drift of exactly -1,000 ms", 2'000, 4'000, nullptr, 2'000 },
        { "1,001 ms", std::nullopt, 6'001, "Server clock: the PC's clock moved +1.0 s", 0 },
        { "set forward 60 s, offset unknown", std::nullopt, 65'000, "Server clock: the PC's clock moved +60.0 s", 0 },
        { "set forward 60 s, offset known", 2'000, 65'000, "Server clock: the PC's clock moved +60.0 s", -58'000 },
        { "set back 90.25 s, offset known", 0, -85'250, "Server clock: the PC's clock moved -90.2 s", 90'250 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ServerClock clock;
        RecordingListener listener;
        if (c.known_offset)
            clock.set_offset(listener, *c.known_offset, "a measurement");
        // Capturing starts after set_offset, so the line about the first measurement is not among
        // those compared. The listener has been told of it, though, and the count at the end
        // includes it.
        test::LogCapture log;
        PcClockWatch watch(clock, listener, { 1'000'000, 7'000'000'000 });
        watch.check({ 1'000'000 + c.wall_ms, 12'000'000'000 });
        std::vector<std::string> expected;
        if (c.line)
            expected.emplace_back(c.line);
        // The second line appears when a jump meets a known offset; an unknown one has nothing to
        // move.
        if (c.line && c.known_offset)
            expected.push_back(fmt::format("Server clock: this PC is {:.1f} s {} (the PC's clock changed)", std::abs(c.offset_after) / 1000.0,
                c.offset_after >= 0 ? "slow" : "fast"));
        EXPECT_EQ(clock_lines(log), expected);
        EXPECT_EQ(clock.offset(), c.offset_after);
        EXPECT_EQ(clock.known(), c.known_offset.has_value()) << "a jump never makes the offset known";
        // One payload for the first measurement, if there was one, and one more if a jump then
        // moved it.
        EXPECT_EQ(listener.told.size(), (c.known_offset ? 1u : 0u) + (c.line && c.known_offset ? 1u : 0u));
    }
}

TEST(ServerClock, the_watch_checks_five_seconds_after_each_check_on_the_runtime)
{
    test::FakeRuntime runtime;
    ServerClock clock;
    auto listener = std::make_shared<RecordingListener>();
    clock.set_offset(*listener, 500, "a measurement");
    // Each reading: the boot clock at the runtime's time, the wall clock 90 s
    // ahead from the third reading on (the user set the clock).
    std::vector<ClockReadings> readings;
    auto const start = runtime.now();
    // The size is read before the new reading is added, so two earlier readings mean this is the
    // third, at 10 s. The boot clock follows the runtime while the wall clock gains 90,000 ms,
    // which turns the offset of 500 into -89,500.
    auto read = [&] {
        auto boot = std::chrono::duration_cast<std::chrono::nanoseconds>(runtime.now() - start).count();
        auto wall = 1'700'000'000'000 + boot / 1'000'000 + (readings.size() >= 2 ? 90'000 : 0);
        readings.push_back({ wall, boot });
        return readings.back();
    };
    test::LogCapture log;
    watch_pc_clock(runtime, listener, read, clock);
    EXPECT_EQ(readings.size(), 1u) << "the first readings at once";
    runtime.advance_to(start + 4999ms);
    EXPECT_EQ(readings.size(), 1u);
    runtime.advance_to(start + 5s);
    EXPECT_EQ(readings.size(), 2u);
    runtime.advance_to(start + 10s);
    EXPECT_EQ(readings.size(), 3u);
    EXPECT_EQ(clock_lines(log), (std::vector<std::string> { "Server clock: the PC's clock moved +90.0 s", "Server clock: this PC is 89.5 s fast (the PC's clock changed)" }));
    EXPECT_EQ(clock.offset(), -89'500);
    ASSERT_EQ(listener->told.size(), 2u);
    EXPECT_EQ(listener->told.back(), (json { { "offset", -89'500 }, { "known", true } }));
    // Readings at 0, 5, 10 and so on up to 60 s make 13. The 90 s stay in the later wall readings,
    // so a watch that kept comparing with its first reading would report the same jump again.
    runtime.advance_to(start + 60s);
    EXPECT_EQ(readings.size(), 13u) << "it goes on for ever";
    EXPECT_EQ(clock_lines(log).size(), 2u) << "a steady clock after the jump";
}

}
}
