/*
 * Checks the frame rate worked out from two lists of frame stamps, the JSON payload made of a
 * reading, and the answers of poll and watch on a fake desktop. The rate cases pass NOW in, so
 * their results do not depend on a clock. The watcher test is one sequence: interest is kept by
 * name between the calls, so each step builds on the ones before it, and it ends with nobody
 * watching.
 */
#include "platform/fps.h"

#include "support/fake_desktop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace ky::fps {
namespace {

// Stamps in one millisecond. A stamp is 100 ns, so this is 10'000.
constexpr std::int64_t MS = STAMPS_PER_SECOND / 1000;
// Any moment will do; the stamps count from 1601.
constexpr std::int64_t NOW = 134'000'000'000'000'000;

// `count` frames evenly spread over `span_ms`, the newest `age_ms` before NOW.
std::vector<std::int64_t> frames(int count, std::int64_t span_ms, std::int64_t age_ms = 0)
{
    std::vector<std::int64_t> stamps;
    std::int64_t const newest = NOW - age_ms * MS;
    // Stamps come out oldest first. frames(6, 2000) lies 2000, 1600, 1200, 800, 400 and 0 ms
    // before the newest. A single frame skips the division, which would be by zero, and a count of
    // 0 gives an empty list.
    for (int i = 0; i < count; ++i)
        stamps.push_back(newest - (count == 1 ? 0 : span_ms * MS * (count - 1 - i) / (count - 1)));
    return stamps;
}

TEST(FrameRate, the_rate_of_the_last_two_seconds)
{
    // These 50 frames lie 3500 to 2500 ms before NOW, outside the two seconds that end at the
    // newest frame. Appending the recent ones keeps the list in ascending order, and only their 60
    // gaps over 1 s should count.
    std::vector<std::int64_t> with_old_frames = frames(50, 1000, 2500);
    auto recent = frames(61, 1000);
    with_old_frames.insert(with_old_frames.end(), recent.begin(), recent.end());
    // Paired with the smallest value in the last case, where the distance between the two stamps
    // does not fit in a signed 64-bit number.
    std::int64_t const top = std::numeric_limits<std::int64_t>::max();
    // 499 frames in 100 ns: far above what 32 bits hold.
    std::vector<std::int64_t> crowded(499, NOW - 1);
    // 500 stamps make 499 gaps over a span of one stamp: 499 × 10'000'000 = 4'990'000'000 a
    // second, above the 32-bit top.
    crowded.push_back(NOW);
    // The rate counts gaps, not frames: 145 frames over 2 s have 144 gaps, so 72. Rounding is to
    // the nearest: 5 gaps in 2 s are 2.5 and give 3, 3 gaps in 1.25 s are 2.4 and give 2. A
    // present stamp that is too old leaves the choice to the second list, as in the case that
    // expects 30.
    struct Case {
        char const* name;
        std::vector<std::int64_t> presents;
        std::vector<std::int64_t> seconds;
        std::uint32_t rate;
    } const cases[] = {
        { "145 frames over 2 s", frames(145, 2000), {}, 72 },
        { "only the second kind of frame", {}, frames(145, 2000), 72 },
        { "the presents win over the second kind", frames(61, 1000), frames(145, 2000), 60 },
        { "no present frame counts as none", frames(1, 0, 3500), frames(31, 1000), 30 },
        { "the newest frame 3.1 s old", frames(145, 2000, 3100), {}, 0 },
        { "the newest frame exactly 3 s old still counts", frames(145, 2000, 3000), {}, 72 },
        { "frames older than 2 s before the newest are left out", with_old_frames, {}, 60 },
        { "one frame", frames(1, 0), {}, 0 },
        { "no frames", {}, {}, 0 },
        { "all stamps equal", { NOW, NOW, NOW }, {}, 0 },
        { "2.5 frames a second rounds up", frames(6, 2000), {}, 3 },
        { "2.4 frames a second rounds down", frames(4, 1250), {}, 2 },
        { "a span of one stamp clamps to the top", crowded, {}, 4'294'967'295u },
        { "stamps at the ends of the range", { std::numeric_limits<std::int64_t>::min(), top }, {}, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_rate(c.presents, c.seconds, NOW), c.rate);
    }
}

using test::FakeDesktop;

window_detector::WindowFacts const GAME { "AION2", "C:\\AION2\\Bin64\\aion2.exe", true, 4242 };

TEST(FrameRate, status_payloads)
{
    // Only Ok carries a number, and its 0 stays a 0 instead of becoming null. The NoGame row holds
    // 60 to show that a leftover rate is not passed on.
    struct Case {
        Reading reading;
        char const* payload;
    } const cases[] = {
        { { Status::Ok, 144 }, R"({"fps":144,"state":"ok"})" },
        { { Status::Ok, 0 }, R"({"fps":0,"state":"ok"})" },
        { { Status::NoGame, 60 }, R"({"fps":null,"state":"noGame"})" },
        { { Status::NeedsAdmin, 0 }, R"({"fps":null,"state":"needsAdmin"})" },
        { { Status::Unsupported, 0 }, R"({"fps":null,"state":"unsupported"})" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(status_payload(c.reading), nlohmann::json::parse(c.payload)) << c.payload;
}

TEST(FrameRate, without_a_trace_the_game_is_missing_or_unsupported_even_elevated)
{
    FakeDesktop desktop;
    // Both rounds share one desktop, so the windows are cleared first each time. Without elevation
    // the answer is still not NeedsAdmin.
    for (bool elevated : { false, true }) {
        desktop.elevated = elevated;
        desktop.windows = {};
        EXPECT_EQ(poll(desktop), (Reading { Status::NoGame, 0 }));
        desktop.windows = { GAME };
        EXPECT_EQ(poll(desktop), (Reading { Status::Unsupported, 0 }));
    }
}

TEST(FrameRate, watchers_come_and_go)
{
    FakeDesktop desktop;
    desktop.windows = { GAME };
    EXPECT_EQ(watch("clock", true, desktop), status_payload({ Status::Unsupported, 0 }));
    EXPECT_EQ(watch("graph", true, desktop), status_payload({ Status::Unsupported, 0 })) << "a second watcher";
    EXPECT_EQ(watch("clock", false, desktop), status_payload({ Status::Unsupported, 0 })) << "graph still watches";
    EXPECT_TRUE(watching("graph"));
    EXPECT_FALSE(watching("clock"));
    unwatch("graph");
    EXPECT_FALSE(anyone_watching()) << "unwatch only drops the interest";
    // Registers graph again, so that the next call is the one that removes the last watcher.
    EXPECT_EQ(watch("graph", true, desktop), status_payload({ Status::Unsupported, 0 }));
    EXPECT_EQ(watch("graph", false, desktop), status_payload({ Status::NoGame, 0 })) << "the last one off answers noGame with the game running";
    EXPECT_FALSE(anyone_watching());
}

}
}
