/*
 * These tests pin the arithmetic that sizes and moves a window to fit its content, and the JSON
 * text that carries damage hits to the page. A shift is first checked for being a real, small
 * move, then scaled to whole pixels and added to a base place. That base is the last remembered
 * fit while it is recent, otherwise the place the window reports. The caller has to store each new
 * place with remember for the next call to build on it.
 */
#include "damage_numbers/fit.h"
#include "damage_numbers/hits_payload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace ky::damage_numbers {
namespace {

using namespace std::chrono_literals;
using shell::Point;
using shell::Size;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();

// Width is held to 160..1600 and height to 120..1400. Halves go up, so 452.5 becomes 453, while
// 300.49 stays 300. NaN falls to the lower bound on both sides, and infinities go to the bound on
// their own side.
TEST(FitSize, clamps_each_side_and_rounds_halves_away_from_zero)
{
    struct Case {
        char const* name;
        double width;
        double height;
        Size size;
    } const cases[] = {
        { "too narrow and too tall", 50, 5000, { 160, 1400 } },
        { "too wide and too low", 9000, -30, { 1600, 120 } },
        { "inside, with halves", 452.5, 447.5, { 453, 448 } },
        { "just below a half", 300.49, 300.0, { 300, 300 } },
        { "not numbers", NaN, NaN, { 160, 120 } },
        { "infinities", INF, -INF, { 1600, 120 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(fit_size(c.width, c.height), c.size) << c.name;
}

// Each axis must be finite and strictly below 2000 in size, and one axis out of range rejects the
// whole shift: 5, -2000 doesn't move. Negative zero counts as zero.
TEST(FitShift, moves_only_for_small_shifts_that_are_not_both_zero)
{
    struct Case {
        double x;
        double y;
        bool moves;
    } const cases[] = {
        { 0, 0, false },
        { -0.0, 0, false },
        { 10, 0, true },
        { 0, -3, true },
        { 1999.9, -1999.9, true },
        { 2000, 0, false },
        { 2500, 5, false },
        { 5, -2000, false },
        { NaN, 5, false },
        { 5, INF, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(shift_moves(c.x, c.y), c.moves) << c.x << "," << c.y;
}

// The product is rounded with halves away from zero, so -2.5 gives -3, not -2. NaN becomes 0, and
// values past the 32-bit range stop at its ends, since converting them directly to an integer
// would be undefined.
TEST(FitShift, scales_to_whole_physical_pixels)
{
    struct Case {
        double shift;
        double scale;
        std::int32_t pixels;
    } const cases[] = {
        { 10, 1.5, 15 },
        { 0.5, 1, 1 },
        { -0.5, 1, -1 },
        { 2.5, 1, 3 },
        { -2.5, 1, -3 },
        { 1.49, 1, 1 },
        { NaN, 1, 0 },
        { 1e12, 1, I32_MAX },
        { -1e12, 1, I32_MIN },
    };
    for (auto const& c : cases)
        EXPECT_EQ(scaled_shift(c.shift, c.scale), c.pixels) << c.shift << " at " << c.scale;

    // A scale that is missing, zero, negative or not finite is replaced by 1, so it can't cancel,
    // mirror or blow up a shift.
    struct ScaleCase {
        std::optional<double> read;
        double scale;
    } const scales[] = { { std::nullopt, 1 }, { 0.0, 1 }, { -2.0, 1 }, { NaN, 1 }, { INF, 1 }, { 1.5, 1.5 }, { 2.0, 2 } };
    for (auto const& c : scales)
        EXPECT_EQ(fit_scale(c.read), c.scale);
}

TEST(FitPlace, fits_within_two_seconds_move_on_from_the_last_one_whatever_the_window_reports)
{
    SteadyTime const start { 1h };
    LastFit last;
    Point const reported { 100, 200 };

    auto first = shifted_place(last, start, reported, 1.5, 10, 0);
    // ASSERT rather than EXPECT, because the optional is dereferenced right after.
    ASSERT_EQ(first, (Point { 115, 200 }));
    last.remember(*first, start);

    // The window manager has not reported the first move yet.
    auto second = shifted_place(last, start + 100ms, reported, 1.5, 10, 0);
    // The base is the remembered 115, not the reported 100: 115 + 10 * 1.5 = 130. Using the report
    // would lose the first move.
    ASSERT_EQ(second, (Point { 130, 200 }));
    last.remember(*second, start + 100ms);

    // The two seconds run from the second fit, at start + 100ms. At 1999ms the remembered 130, 200
    // still serves, even with nothing reported; at exactly 2s it no longer does.
    EXPECT_EQ(shifted_place(last, start + 100ms + 1999ms, std::nullopt, 1.0, 0, -4), (Point { 130, 196 })) << "still young";
    EXPECT_EQ(shifted_place(last, start + 100ms + 2s, Point { 500, 500 }, 1.0, 0, -4), (Point { 500, 496 })) << "old: the reported place";
    EXPECT_EQ(shifted_place(last, start + 3s, Point { 131, 201 }, 1.5, 10, 0), (Point { 146, 201 })) << "a fit 3 s later adds to the report";
    EXPECT_EQ(shifted_place(last, start + 3s, std::nullopt, 1.0, 10, 0), std::nullopt) << "no base, no move";
    EXPECT_EQ(shifted_place(LastFit {}, start, std::nullopt, 1.0, 10, 0), std::nullopt) << "nothing remembered, nothing reported";
}

TEST(FitPlace, shifts_that_do_not_move_give_no_place_and_sums_stay_in_32_bits)
{
    LastFit last;
    SteadyTime const now { 1h };
    for (auto [x, y] : { std::pair { 0.0, 0.0 }, std::pair { 2500.0, 0.0 }, std::pair { NaN, 1.0 } })
        EXPECT_EQ(shifted_place(last, now, Point { 10, 10 }, 1.0, x, y), std::nullopt) << x << "," << y;
    // The sums would pass both ends of the 32-bit range by 5, so each coordinate stops at the
    // limit instead of wrapping.
    EXPECT_EQ(shifted_place(last, now, Point { I32_MAX - 5, I32_MIN + 5 }, 1.0, 10, -10), (Point { I32_MAX, I32_MIN }));
}

// The key order differs from the struct: skill comes before damage, and target after dot. The
// member double_hit is written as "double". The time and the damage are too large for signed 32
// bits and must come out whole.
TEST(HitsPayload, names_every_field_as_the_page_reads_it)
{
    combat::DamageHit const hit { .at = 1'700'000'000'123,
        .damage = 4'000'000'000,
        .skill = 17'010'000,
        .hits = 3,
        .target = 4242,
        .crit = true,
        .back = false,
        .front = true,
        .perfect = false,
        .double_hit = true,
        .dot = false,
        .heal = false,
        .incoming = true,
        .item = false };
    // Members left out here take their defaults and are still written, as with "target":0 below.
    combat::DamageHit const heal { .at = 5, .damage = 1, .skill = 9, .hits = 1, .heal = true, .item = true };
    combat::DamageHit const hits[] = { hit, heal };
    // The text itself: the keys keep their declared order.
    EXPECT_EQ(hits_payload(hits).dump(),
        R"([{"at":1700000000123,"skill":17010000,"damage":4000000000,"hits":3,"crit":true,"back":false,"front":true,"perfect":false,)"
        R"("double":true,"dot":false,"target":4242,"heal":false,"incoming":true,"item":false},)"
        R"({"at":5,"skill":9,"damage":1,"hits":1,"crit":false,"back":false,"front":false,"perfect":false,)"
        R"("double":false,"dot":false,"target":0,"heal":true,"incoming":false,"item":true}])");
    EXPECT_EQ(hits_payload({}).dump(), "[]");
}

}
}
