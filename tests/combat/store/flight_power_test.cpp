/*
 * Checks what FlightPower works out from a stream of flight power reports: how fast the value
 * refills, how fast it drains and whether the entity is flying. Most tests are tables of timed
 * reports that after() feeds through update() in order, comparing the entry left at the end. Time
 * comes only from the argument of update(), so no clock is involved. The last two tests cover the
 * bound on the number of entities and the view built from an entry.
 */
#include "combat/store/character/flight_power.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace ky::combat {
namespace {

constexpr EntityId FLIGHT_LOCAL = 6'000;
constexpr std::int64_t FLIGHT_T0 = 1'765'000'000'000;

// One report of the local entity's current value at a time.
struct Report {
    std::int64_t at;
    // Left empty for a report that carries only the maximum.
    std::optional<std::uint32_t> current;
    std::optional<std::uint32_t> max = std::nullopt;
};

FlightEntry after(std::vector<Report> const& reports)
{
    FlightPower power;
    for (Report const& report : reports)
        power.update({ report.current, report.max, FLIGHT_LOCAL }, report.at, FLIGHT_LOCAL);
    // The entry is returned by value because the tracker ends with this function. At least one
    // report is needed, or find() has no entry to point to.
    return *power.find(FLIGHT_LOCAL);
}

// The rate is the plain rise between two reports, not scaled to a second: 400 after 800 ms is
// still 400. The gap must be 700 to 1'500 ms, both ends included, and the rise may be 50'000 but
// not 60'000. A pair that does not qualify leaves an earlier rate in place, so the 400 gained over
// 1'600 ms does not replace 300. The two cases with the smallest int64 time have a gap too large
// for the type, which has to count as too long or negative instead of wrapping into the window.
TEST(FlightPower, rate_comes_from_a_rise_across_one_report_interval)
{
    struct Case {
        char const* name;
        std::vector<Report> reports;
        std::optional<std::uint32_t> rate;
    };
    Case const cases[] = {
        { "1,000 ms apart", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 1'000, 10'400 } }, 400 },
        { "800 ms apart", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 800, 10'400 } }, 400 },
        { "700 ms apart, the shortest", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 700, 10'400 } }, 400 },
        { "699 ms apart", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 699, 10'400 } }, std::nullopt },
        { "1,500 ms apart, the longest", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 1'500, 10'400 } }, 400 },
        { "1,600 ms apart keeps the old rate", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 1'000, 10'300 }, { FLIGHT_T0 + 2'600, 10'700 } }, 300 },
        { "a rise of 60,000 is no rate", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 1'000, 70'000 } }, std::nullopt },
        { "a rise of 50,000 is", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 1'000, 60'000 } }, 50'000 },
        { "a time from the far past saturates, no rate", { { std::numeric_limits<std::int64_t>::min(), 10'000 }, { FLIGHT_T0, 10'400 } }, std::nullopt },
        { "a report before the one held gives none either", { { FLIGHT_T0, 10'000 }, { std::numeric_limits<std::int64_t>::min(), 10'400 } }, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(after(c.reports).rate, c.rate);
    }
}

// The drain is ten times the median of the last three falls. Falls of 50, 50 and 40 have the
// median 50 and give 500; two falls of 40 and 60 take the upper one and give 600. After falls of
// 10, 20, 30 and 40 the first is dropped, so the median is 30 and the drain 300.
TEST(FlightPower, falls_mark_flying_and_give_the_drain)
{
    struct Case {
        char const* name;
        std::vector<Report> reports;
        bool flying;
        std::vector<std::uint32_t> drops;
        std::optional<std::uint32_t> drain;
    };
    // A fall of 3'000 still marks flying but is kept out of the drops, so one large loss cannot
    // distort the median. In the 1'200 and 1'201 ms cases an unchanged value is reported to bring
    // the time forward. Flying then ends, while the drops and the drain stay.
    Case const cases[] = {
        { "three falls: drain ten times the median", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 100, 9'950 }, { FLIGHT_T0 + 200, 9'900 }, { FLIGHT_T0 + 300, 9'860 } }, true, { 50, 50, 40 },
            500 },
        { "the upper middle of two", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 100, 9'960 }, { FLIGHT_T0 + 200, 9'900 } }, true, { 40, 60 }, 600 },
        { "only the last three falls", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 100, 9'990 }, { FLIGHT_T0 + 200, 9'970 }, { FLIGHT_T0 + 300, 9'940 }, { FLIGHT_T0 + 400, 9'900 } }, true,
            { 20, 30, 40 }, 300 },
        { "a fall of 3,000 marks flying but is no drain", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 100, 7'000 } }, true, {}, std::nullopt },
        { "1,200 ms after the fall it still flies", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 100, 9'950 }, { FLIGHT_T0 + 1'300, 9'950 } }, true, { 50 }, 500 },
        { "1,201 ms after the fall it no longer flies", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 100, 9'950 }, { FLIGHT_T0 + 1'301, 9'950 } }, false, { 50 }, 500 },
        { "no fall, no flying", { { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 1'000, 10'400 } }, false, {}, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FlightEntry const entry = after(c.reports);
        EXPECT_EQ(entry.flying, c.flying);
        EXPECT_EQ(entry.drops, c.drops);
        EXPECT_EQ(entry.drain, c.drain);
    }
}

TEST(FlightPower, a_report_of_only_the_maximum_leaves_the_rest)
{
    FlightEntry const entry = after({ { FLIGHT_T0, 10'000 }, { FLIGHT_T0 + 500, std::nullopt, 20'000 } });
    EXPECT_EQ(entry.max, 20'000u);
    EXPECT_EQ(entry.last_current, 10'000u);
    // The time belongs to the last current value, so a report of the maximum alone must not move
    // it; otherwise the next rise would be measured over too short a gap.
    EXPECT_EQ(entry.at_ms, FLIGHT_T0);
}

TEST(FlightPower, the_eighteenth_entity_empties_the_map_but_the_local_entry_stays)
{
    struct Case {
        char const* name;
        std::optional<EntityId> local;
        std::size_t after_eighteenth;
        bool local_kept;
    };
    Case const cases[] = {
        { "the local entry among the 17 is kept", FLIGHT_LOCAL, 2, true },
        { "without a local entity all go", std::nullopt, 1, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FlightPower power;
        // The entry for FLIGHT_LOCAL is made in both cases. Only the local id passed to update()
        // differs, and that decides whether the entry is spared.
        power.update({ 5'000, std::nullopt, FLIGHT_LOCAL }, FLIGHT_T0, c.local);
        // Ids 1 to LIMIT - 1 plus the local entry fill the map to exactly LIMIT.
        for (EntityId other = 1; other < FlightPower::LIMIT; ++other)
            power.update({ 5'000, std::nullopt, other }, FLIGHT_T0, c.local);
        ASSERT_EQ(power.size(), 17u);
        // An entity already held needs no room, so a full map is not emptied for it.
        power.update({ 6'000, std::nullopt, 1 }, FLIGHT_T0 + 1, c.local); // one of the 17 again
        EXPECT_EQ(power.size(), 17u);
        // A new entity finds the map full: it is emptied first and the newcomer then added, which
        // leaves 2 entries with the local one kept and 1 without.
        power.update({ 5'000, std::nullopt, 9'999 }, FLIGHT_T0 + 2, c.local);
        EXPECT_EQ(power.size(), c.after_eighteenth);
        EXPECT_NE(power.find(9'999), nullptr);
        EXPECT_EQ(power.find(FLIGHT_LOCAL) != nullptr, c.local_kept);
    }
}

TEST(FlightPower, the_view_needs_a_current_value_and_fills_in_the_defaults)
{
    FlightPower power;
    power.update({ std::nullopt, 20'000, FLIGHT_LOCAL }, FLIGHT_T0, FLIGHT_LOCAL);
    EXPECT_EQ(power.view_of(FLIGHT_LOCAL), std::nullopt);
    power.update({ 10'000, std::nullopt, FLIGHT_LOCAL }, FLIGHT_T0 + 100, FLIGHT_LOCAL);
    // No rise or fall has been seen yet, so 4'000 and 10'000 stand in for the rate and the drain.
    EXPECT_EQ(power.view_of(FLIGHT_LOCAL), (FlightPowerView { 20'000, FLIGHT_T0 + 100, 10'000, 4'000, 10'000, false }));
    power.update({ 10'400, std::nullopt, FLIGHT_LOCAL }, FLIGHT_T0 + 1'100, FLIGHT_LOCAL);
    power.update({ 10'350, std::nullopt, FLIGHT_LOCAL }, FLIGHT_T0 + 1'200, FLIGHT_LOCAL);
    // The rise of 400 over 1'000 ms has replaced the default rate, and the fall of 50 gives a
    // drain of 500 and marks flying.
    EXPECT_EQ(power.view_of(FLIGHT_LOCAL), (FlightPowerView { 20'000, FLIGHT_T0 + 1'200, 10'350, 400, 500, true }));
    EXPECT_EQ(power.view_of(FLIGHT_LOCAL + 1), std::nullopt);
}

}
}
