// The local player's stats over a fight window: what was in force when it
// began, the changes inside it, and the entity they belong to.

#include "combat/store/buffs/stat_history.h"

#include "combat/records/ping_death_stats.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace ky::combat {
namespace {

constexpr std::uint32_t STAT_ME = 1001;
constexpr std::uint32_t STAT_OTHER = 1002;
constexpr std::int64_t START = 10'000;
constexpr std::int64_t END = 20'000;

// A partial change: the stats it lists are laid over those in force and the others stay. The
// entity is stored as a flag plus an id, so a missing entity becomes false with id 0, and the flag
// tells that none was given.
StatSnapshot change(std::int64_t at, std::vector<std::pair<std::uint16_t, std::uint32_t>> stats, std::optional<std::uint32_t> entity = std::nullopt)
{
    return { std::move(stats), entity.has_value(), entity.value_or(0), at, false };
}

// The last field marks a whole sheet, which replaces every value in force. It names no entity, so
// the entity in force is dropped as well.
StatSnapshot sheet(std::int64_t at, std::vector<std::pair<std::uint16_t, std::uint32_t>> stats) { return { std::move(stats), false, 0, at, true }; }

// Changes before START are folded into the baseline, those from START to END are listed with their
// time since START, and later ones are left out. In the third row the change at START - 1 makes {
// 1, 5 }, { 2, 7 } the stats in force, while the changes at START and END come out at 0 and
// 10'000.
TEST(StatHistory, fight_stats_split_the_history_at_the_fight_window)
{
    struct Case {
        char const* name;
        StatBaseline baseline;
        std::vector<StatSnapshot> history;
        // Fills in only when the baseline and the earlier changes leave no entity in force. It
        // makes no result by itself: the first row passes STAT_ME and still expects nothing.
        std::optional<std::uint32_t> default_entity;
        std::optional<FightStats> expected;
    };
    Case const cases[] = {
        { "nothing in force and nothing changed", {}, { change(END + 1, { { 1, 5 } }) }, STAT_ME, std::nullopt },
        { "the baseline alone", { STAT_ME, { { 1, 5 } }, true }, {}, std::nullopt, FightStats { 1001, { { 1, 5 } }, {} } },
        { "a change at the start is inside the fight, one at the end too, a later one is not",
            { STAT_ME, { { 1, 5 } }, true },
            { change(START - 1, { { 2, 7 } }), change(START, { { 1, 6 } }), change(END, { { 3, 9 } }), change(END + 1, { { 4, 1 } }) }, std::nullopt,
            FightStats { 1001, { { 1, 5 }, { 2, 7 } }, { { 0, false, { { 1, 6 } } }, { END - START, false, { { 3, 9 } } } } } },
        { "a whole sheet inside the fight is marked", {}, { sheet(START + 5, { { 1, 4 } }) }, std::nullopt,
            FightStats { std::nullopt, {}, { { 5, true, { { 1, 4 } } } } } },
        { "another entity before the start empties what was in force", { STAT_ME, { { 1, 5 } }, true },
            { change(START - 10, { { 2, 8 } }, STAT_OTHER) }, STAT_ME, FightStats { 1002, { { 2, 8 } }, {} } },
        { "a sheet before the start leaves no entity in force: the history's own", { STAT_OTHER, { { 1, 5 } }, true },
            { sheet(START - 10, { { 1, 3 } }) }, STAT_ME, FightStats { 1001, { { 1, 3 } }, {} } },
        { "values past the signed range are kept bit for bit", {}, { change(START, { { 1, 4'294'967'295u } }) }, std::nullopt,
            FightStats { std::nullopt, {}, { { 0, false, { { 1, -1 } } } } } },
    };
    for (Case const& c : cases) {
        // All rows share one expectation, so the trace is what names the failing row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatHistory::fight_stats(c.baseline, c.history, c.default_entity, START, END), c.expected);
    }
}

TEST(StatHistory, stats_at_applies_the_changes_up_to_and_including_the_moment)
{
    StatBaseline const base { STAT_ME, { { 1, 5 } }, false };
    // The order of the entries decides between equal times: at START + 20 the sheet comes first
    // and leaves { 3, 9 }, then the change adds { 4, 1 }. The other way round, the sheet would
    // wipe out stat 4.
    std::vector<StatSnapshot> const history {
        change(START, { { 2, 7 } }, STAT_ME),
        change(START + 10, { { 1, 6 } }, STAT_OTHER),
        sheet(START + 20, { { 3, 9 } }),
        change(START + 20, { { 4, 1 } }, STAT_ME),
        change(START + 30, { { 3, 8 } }),
    };
    struct Case {
        char const* name;
        std::int64_t t;
        // The flag starts false in the base and is true once a sheet has been applied; the later
        // partial change leaves it set.
        StatBaseline expected;
    } const cases[] = {
        { "before any change: the baseline", START - 1, base },
        { "a change exactly at t counts", START, { STAT_ME, { { 1, 5 }, { 2, 7 } }, false } },
        { "another entity empties the values first", START + 10, { STAT_OTHER, { { 1, 6 } }, false } },
        { "a whole sheet clears the entity; a change at the same time follows it", START + 20, { STAT_ME, { { 3, 9 }, { 4, 1 } }, true } },
        { "a change without an entity keeps the values", START + 30, { STAT_ME, { { 3, 8 }, { 4, 1 } }, true } },
        { "the largest time applies everything", std::numeric_limits<std::int64_t>::max(), { STAT_ME, { { 3, 8 }, { 4, 1 } }, true } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatHistory::stats_at(base, history, c.t), c.expected);
    }
}

// The old value is the one in force just before t, the new one the last in the history. For START
// + 10, stat 2 stood at 8 and ends at 10; its step to 9 is not listed. Stat 1 never changes and so
// never appears.
TEST(StatHistory, changed_since_names_each_changed_stat_with_its_values_then_and_now)
{
    StatBaseline const base { STAT_ME, { { 1, 5 }, { 2, 7 } }, false };
    std::vector<StatSnapshot> const history {
        change(START, { { 2, 8 } }, STAT_ME),
        change(START + 10, { { 3, 1 }, { 2, 9 } }, STAT_ME),
        change(START + 20, { { 2, 10 } }, STAT_ME),
    };
    using Deltas = std::vector<StatDelta>;
    struct Case {
        char const* name;
        // The smallest time has no earlier moment, so a lookup at t - 1 would overflow on it.
        std::int64_t t;
        Deltas expected;
    } const cases[] = {
        { "after the last change: nothing", START + 21, {} },
        { "a change exactly at t is since t", START + 20, { { 2, 9, 10 } } },
        { "ids ascending and once; a stat new since t had no value", START + 10, { { 2, 8, 10 }, { 3, std::nullopt, 1 } } },
        { "from the start of time", std::numeric_limits<std::int64_t>::min(), { { 2, 7, 10 }, { 3, std::nullopt, 1 } } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatHistory::changed_since(base, history, c.t), c.expected);
    }
}

}
}
