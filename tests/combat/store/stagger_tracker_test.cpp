/*
 * Checks the stagger tracker on its own, with times passed to its calls. Gauge reports and breaks
 * open, extend and close runs; a fall in the gauge becomes a hit, named after a pending hit where
 * one fits. Closed runs are kept in one list for all entities, while an open run lives inside its
 * entity's gauge. The windows and rows calls read both, and a view cuts its copy of a run without
 * touching the stored one. Pending hits need a gauge to exist first, so the tests usually begin
 * with a full gauge report.
 */
#include "combat/store/stagger/stagger_tracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace ky::combat {
namespace {

constexpr EntityId GAUGE_BOSS = 7'001;
// A second boss shows that gauges, runs and rows are kept apart by entity.
constexpr EntityId OTHER_BOSS = 7'002;
constexpr EntityId GAUGE_ALDA = 1'001;
constexpr EntityId GAUGE_BREN = 1'002;
constexpr std::uint32_t GAUGE_SLASH = 11'020'000;
constexpr std::uint32_t GAUGE_BURN = 12'010'000;
constexpr std::uint8_t IDLE = 0;
// One active status among others: a case below uses 2, and that opens a run as well.
constexpr std::uint8_t ACTIVE = 3;

// Takes unsigned ids and casts them, because a stored hit carries its actor and skill as signed
// 32-bit numbers.
StaggerHit hit(std::int64_t t, EntityId actor, std::uint32_t skill, std::uint32_t value, bool ambiguous = false)
{
    return { t, static_cast<std::int32_t>(actor), static_cast<std::int32_t>(skill), value, ambiguous };
}

// A step with no usable pending hit keeps its time and amount, with actor and skill 0, and isn't
// marked ambiguous.
StaggerHit nobody(std::int64_t t, std::uint32_t value) { return { t, 0, 0, value, false }; }

// What a case leaves behind for the boss: its closed runs and its open run.
struct Outcome {
    std::vector<StaggerRun> closed;
    // Empty both when the boss has no gauge and when its gauge has no open run.
    std::optional<StaggerRun> open;
};

// Builds an open run of GAUGE_BOSS. The fields that closing fills in stay at their defaults, so a
// comparison also proves that they were left alone.
StaggerRun run(std::int64_t start, std::uint32_t max, bool incomplete, std::vector<StaggerSample> samples, std::vector<StaggerHit> hits)
{
    StaggerRun r;
    r.start = start;
    r.entity = GAUGE_BOSS;
    r.max = max;
    r.incomplete = incomplete;
    r.samples = std::move(samples);
    r.hits = std::move(hits);
    return r;
}

// Works on its own copy of the run and adds what closing sets: the end, the reason and the value
// still left in the gauge.
StaggerRun closed_as(StaggerRun r, std::int64_t end, StaggerEnd reason, std::uint32_t missing)
{
    r.closed = true;
    r.end = end;
    r.ended = reason;
    r.missing = missing;
    return r;
}

// `drive` gets a fresh tracker and `expected` holds the boss's full state afterwards.
struct Case {
    char const* name;
    std::function<void(StaggerTracker&)> drive;
    Outcome expected;
};

// Whole runs are compared, samples and hits included. No hits are recorded in these cases, so the
// steps name nobody.
TEST(StaggerTracker, gauge_steps_open_and_close_runs)
{
    Case const cases[] = {
        { "a full gauge opens no run; its first step does, from the full value",
            [](StaggerTracker& t) {
                // The full report opens nothing but fixes the value the step is measured from. The
                // run then starts at 2,000 with two samples, 100 and 90, and a hit of 10.
                t.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
                t.gauge(GAUGE_BOSS, 100, 90, IDLE, 2'000);
            },
            { {}, run(2'000, 100, false, { { 2'000, 100 }, { 2'000, 90 } }, { nobody(2'000, 10) }) } },
        { "a first report below the top opens an incomplete run at once",
            [](StaggerTracker& t) { t.gauge(GAUGE_BOSS, 100, 50, IDLE, 1'000); }, { {}, run(1'000, 100, true, { { 1'000, 50 } }, {}) } },
        { "an active status opens a run on a full gauge", [](StaggerTracker& t) { t.gauge(GAUGE_BOSS, 100, 100, ACTIVE, 1'000); },
            { {}, run(1'000, 100, false, { { 1'000, 100 } }, {}) } },
        { "an active status on an unchanged gauge opens a run",
            [](StaggerTracker& t) {
                // The value doesn't move, so the run gets one sample and no hit; the status alone
                // opens it.
                t.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
                t.gauge(GAUGE_BOSS, 100, 100, 2, 2'000);
            },
            { {}, run(2'000, 100, false, { { 2'000, 100 } }, {}) } },
        { "a refill of an open run closes it as a reset with the last value left",
            [](StaggerTracker& t) {
                // The falls to 90 and 70 make hits of 10 and 20. The rise to 80 is only a sample,
                // since the gauge isn't full again. The refill at 5,000 closes the run with 80
                // missing and adds no sample of its own.
                t.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
                t.gauge(GAUGE_BOSS, 100, 90, IDLE, 2'000);
                t.gauge(GAUGE_BOSS, 100, 70, IDLE, 3'000);
                t.gauge(GAUGE_BOSS, 100, 80, IDLE, 4'000);
                t.gauge(GAUGE_BOSS, 100, 100, IDLE, 5'000);
            },
            { { closed_as(run(2'000, 100, false, { { 2'000, 100 }, { 2'000, 90 }, { 3'000, 70 }, { 4'000, 80 } },
                              { nobody(2'000, 10), nobody(3'000, 20) }),
                  5'000, StaggerEnd::Reset, 80) },
                std::nullopt } },
        { "a refill after a break closes nothing",
            [](StaggerTracker& t) {
                // The break takes the last 40, adds a sample of 0 and closes the run with nothing
                // missing. The refill then finds no open run and must not add a reset.
                t.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
                t.gauge(GAUGE_BOSS, 100, 40, IDLE, 2'000);
                t.broken(GAUGE_BOSS, 3'000);
                t.gauge(GAUGE_BOSS, 100, 100, IDLE, 4'000);
            },
            { { closed_as(run(2'000, 100, false, { { 2'000, 100 }, { 2'000, 40 }, { 3'000, 0 } }, { nobody(2'000, 60), nobody(3'000, 40) }),
                  3'000, StaggerEnd::Break, 0) },
                std::nullopt } },
        { "a break without an open run closes one made for the occasion",
            [](StaggerTracker& t) {
                // With no step before it, the break makes a run that starts and ends at 2,000 and
                // takes the full 100 in one hit.
                t.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
                t.broken(GAUGE_BOSS, 2'000);
            },
            { { closed_as(run(2'000, 100, false, { { 2'000, 100 }, { 2'000, 0 } }, { nobody(2'000, 100) }), 2'000, StaggerEnd::Break, 0) },
                std::nullopt } },
        { "a break of an empty gauge has no hit",
            [](StaggerTracker& t) {
                // The first break leaves the gauge at 0. The second still closes a run, from 0 to
                // 0, but has no amount to record as a hit.
                t.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
                t.broken(GAUGE_BOSS, 2'000);
                t.broken(GAUGE_BOSS, 3'000);
            },
            { { closed_as(run(2'000, 100, false, { { 2'000, 100 }, { 2'000, 0 } }, { nobody(2'000, 100) }), 2'000, StaggerEnd::Break, 0),
                  closed_as(run(3'000, 100, false, { { 3'000, 0 }, { 3'000, 0 } }, {}), 3'000, StaggerEnd::Break, 0) },
                std::nullopt } },
        { "a new size is no step: the open run takes it with a sample",
            [](StaggerTracker& t) {
                // The change from 90 of 100 to 150 of 200 can't be read as a gain or a loss, so it
                // adds only a sample. The next fall, 150 to 140, is an ordinary step of 10 on the
                // new size.
                t.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
                t.gauge(GAUGE_BOSS, 100, 90, IDLE, 2'000);
                t.gauge(GAUGE_BOSS, 200, 150, IDLE, 3'000);
                t.gauge(GAUGE_BOSS, 200, 140, IDLE, 4'000);
            },
            { {}, run(2'000, 200, false, { { 2'000, 100 }, { 2'000, 90 }, { 3'000, 150 }, { 4'000, 140 } }, { nobody(2'000, 10), nobody(4'000, 10) }) } },
        { "spawn values count as full and leave the run alone",
            [](StaggerTracker& t) {
                // The spawn value of 60 sets the starting point without opening a run. The report
                // of 50 then opens one that isn't marked incomplete, unlike a first report below
                // the top.
                t.update(GAUGE_BOSS, 100, 60);
                t.gauge(GAUGE_BOSS, 100, 50, IDLE, 1'000);
            },
            { {}, run(1'000, 100, false, { { 1'000, 60 }, { 1'000, 50 } }, { nobody(1'000, 10) }) } },
        { "a death closes the open run with the gauge's value",
            [](StaggerTracker& t) {
                // The run ends at 2,500 with the 30 the gauge last showed. A death takes nothing
                // from the gauge, so it adds neither a sample nor a hit.
                t.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
                t.gauge(GAUGE_BOSS, 100, 30, IDLE, 2'000);
                t.end(GAUGE_BOSS, 2'500, StaggerEnd::Death);
            },
            { { closed_as(run(2'000, 100, false, { { 2'000, 100 }, { 2'000, 30 } }, { nobody(2'000, 70) }), 2'500, StaggerEnd::Death, 30) },
                std::nullopt } },
        { "an end without a gauge changes nothing", [](StaggerTracker& t) { t.end(GAUGE_BOSS, 1'000, StaggerEnd::Despawn); }, { {}, std::nullopt } },
        { "reports for another entity leave this one alone", [](StaggerTracker& t) { t.gauge(OTHER_BOSS, 100, 50, IDLE, 1'000); },
            { {}, std::nullopt } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        StaggerTracker tracker;
        c.drive(tracker);
        std::vector<StaggerRun> closed;
        // The closed list is shared by all entities, so the boss's runs are picked out before
        // comparing.
        for (StaggerRun const& r : tracker.closed()) {
            if (r.entity == GAUGE_BOSS)
                closed.push_back(r);
        }
        EXPECT_EQ(closed, c.expected.closed);
        auto gauge = tracker.gauges().find(GAUGE_BOSS);
        // A missing gauge and a gauge without a run both become nullopt, the same as in Outcome.
        std::optional<StaggerRun> open = gauge == tracker.gauges().end() ? std::nullopt : gauge->second.run;
        EXPECT_EQ(open, c.expected.open);
    }
}

// The hits of the boss's open run after the case drove the tracker.
TEST(StaggerTracker, gauge_steps_name_the_pending_hit_that_caused_them)
{
    // `hits` is the full list in order of the steps, so a step too many fails as well as a wrong
    // name.
    struct NamingCase {
        char const* name;
        std::function<void(StaggerTracker&)> drive;
        std::vector<StaggerHit> hits;
    };
    // Hits recorded before a gauge exists are dropped, so the cases call this first. They capture
    // it by reference and must run while it is in scope.
    auto full_gauge = [](StaggerTracker& t) { t.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000); };
    NamingCase const cases[] = {
        { "two players' direct hits: the newest, ambiguous",
            [&](StaggerTracker& t) {
                // Either hit could have caused the step. The newest is taken, with its own time of
                // 2,100 and not the report's 2,200, and is marked ambiguous because two players
                // were waiting.
                full_gauge(t);
                t.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 2'000, false);
                t.record_hit(GAUGE_BOSS, GAUGE_BREN, GAUGE_BURN, 2'100, false);
                t.gauge(GAUGE_BOSS, 100, 90, IDLE, 2'200);
            },
            { hit(2'100, GAUGE_BREN, GAUGE_BURN, 10, true) } },
        { "a confirmed hit: the oldest confirmed, not ambiguous",
            [&](StaggerTracker& t) {
                // The confirmation of Alda's hit outweighs Bren's newer one and removes the doubt.
                full_gauge(t);
                t.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 2'000, false);
                t.record_hit(GAUGE_BOSS, GAUGE_BREN, GAUGE_BURN, 2'100, false);
                t.confirm_entry(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH);
                t.gauge(GAUGE_BOSS, 100, 90, IDLE, 2'200);
            },
            { hit(2'000, GAUGE_ALDA, GAUGE_SLASH, 10, false) } },
        { "one player's hits are not ambiguous",
            [&](StaggerTracker& t) {
                // The newest skill wins, and since both hits are Alda's there is no doubt about
                // the player.
                full_gauge(t);
                t.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 2'000, false);
                t.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_BURN, 2'100, false);
                t.gauge(GAUGE_BOSS, 100, 90, IDLE, 2'200);
            },
            { hit(2'100, GAUGE_ALDA, GAUGE_BURN, 10, false) } },
        { "pending hits 30 s old still name; 31 s old name nobody",
            [&](StaggerTracker& t) {
                // 32,000 - 2,000 is exactly 30,000 ms and still counts. 71,000 - 40,000 is 31,000
                // ms, so that step names nobody and carries the time of the report.
                full_gauge(t);
                t.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 2'000, false);
                t.gauge(GAUGE_BOSS, 100, 90, IDLE, 32'000);
                t.record_hit(GAUGE_BOSS, GAUGE_BREN, GAUGE_BURN, 40'000, false);
                t.gauge(GAUGE_BOSS, 100, 80, IDLE, 71'000);
            },
            { hit(2'000, GAUGE_ALDA, GAUGE_SLASH, 10), nobody(71'000, 10) } },
        { "a report uses the list: the next hit starts it anew",
            [&](StaggerTracker& t) {
                // The report at 2,100 uses up Alda's hit, so the step at 2,300 belongs to Bren
                // alone and isn't ambiguous. Nothing new comes before 2,400, and the used hit
                // isn't named again.
                full_gauge(t);
                t.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 2'000, false);
                t.gauge(GAUGE_BOSS, 100, 90, IDLE, 2'100);
                t.record_hit(GAUGE_BOSS, GAUGE_BREN, GAUGE_BURN, 2'200, false);
                t.gauge(GAUGE_BOSS, 100, 80, IDLE, 2'300);
                t.gauge(GAUGE_BOSS, 100, 70, IDLE, 2'400);
            },
            { hit(2'000, GAUGE_ALDA, GAUGE_SLASH, 10), hit(2'200, GAUGE_BREN, GAUGE_BURN, 10), nobody(2'400, 10) } },
        { "a dot hit waits only in an empty list",
            [&](StaggerTracker& t) {
                // Bren's first dot hit finds Alda's direct hit waiting and is left out, so the
                // step isn't ambiguous. After the report the list is used up, and the second dot
                // hit may wait there.
                full_gauge(t);
                t.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 2'000, false);
                t.record_hit(GAUGE_BOSS, GAUGE_BREN, GAUGE_BURN, 2'100, true);
                t.gauge(GAUGE_BOSS, 100, 90, IDLE, 2'200);
                t.record_hit(GAUGE_BOSS, GAUGE_BREN, GAUGE_BURN, 2'300, true);
                t.gauge(GAUGE_BOSS, 100, 80, IDLE, 2'400);
            },
            { hit(2'000, GAUGE_ALDA, GAUGE_SLASH, 10), hit(2'300, GAUGE_BREN, GAUGE_BURN, 10) } },
        { "hits without a gauge are not kept",
            [&](StaggerTracker& t) {
                t.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 500, false);
                full_gauge(t);
                t.gauge(GAUGE_BOSS, 100, 90, IDLE, 2'000);
            },
            { nobody(2'000, 10) } },
        { "a break names the cause of the last blow",
            [&](StaggerTracker& t) {
                // The gauge stands at 60 before the break, so the break gives Bren 60. The earlier
                // step had no hit waiting and keeps its 40 without a name.
                full_gauge(t);
                t.gauge(GAUGE_BOSS, 100, 60, IDLE, 2'000);
                t.record_hit(GAUGE_BOSS, GAUGE_BREN, GAUGE_BURN, 2'500, false);
                t.broken(GAUGE_BOSS, 2'600);
            },
            { nobody(2'000, 40), hit(2'500, GAUGE_BREN, GAUGE_BURN, 60) } },
    };
    for (NamingCase const& c : cases) {
        SCOPED_TRACE(c.name);
        StaggerTracker tracker;
        c.drive(tracker);
        auto gauge = tracker.gauges().find(GAUGE_BOSS);
        ASSERT_NE(gauge, tracker.gauges().end());
        // A break leaves the gauge without an open run, so the hits are then read from the last
        // closed run.
        std::vector<StaggerHit> const& hits = gauge->second.run ? gauge->second.run->hits : tracker.closed().back().hits;
        EXPECT_EQ(hits, c.hits);
    }
}

// The skills count up from +0 to +64, which makes 65 hits for 64 places. The first is dropped, so
// +1 stands in front and +64 at the back.
TEST(StaggerTracker, the_sixty_fifth_direct_hit_pushes_out_the_oldest)
{
    StaggerTracker tracker;
    tracker.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
    for (std::uint32_t n = 0; n < 65; ++n)
        tracker.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH + n, 2'000 + n, false);
    auto const& hits = tracker.pending().at(GAUGE_BOSS).hits;
    ASSERT_EQ(hits.size(), StaggerTracker::PENDING_LIMIT);
    EXPECT_EQ(hits.front().skill, GAUGE_SLASH + 1);
    EXPECT_EQ(hits.back().skill, GAUGE_SLASH + 64);
}

// The step uses the one hit, so the 90 taken by the break stays without a name. Naming Alda twice
// for one hit would inflate her share.
TEST(StaggerTracker, every_pending_hit_used_names_nobody)
{
    StaggerTracker tracker;
    tracker.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
    tracker.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 2'000, false);
    // A break right after the step finds the one hit used already.
    tracker.gauge(GAUGE_BOSS, 100, 90, IDLE, 2'100);
    tracker.broken(GAUGE_BOSS, 2'200);
    EXPECT_EQ(tracker.closed().back().hits, (std::vector<StaggerHit> { hit(2'000, GAUGE_ALDA, GAUGE_SLASH, 10), nobody(2'200, 90) }));
}

// Both must go together: a leftover pending hit could be credited to a later gauge under the same
// entity id.
TEST(StaggerTracker, an_end_drops_the_gauge_and_the_pending_hits)
{
    StaggerTracker tracker;
    tracker.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
    tracker.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 2'000, false);
    tracker.end(GAUGE_BOSS, 3'000, StaggerEnd::Despawn);
    EXPECT_FALSE(tracker.gauges().contains(GAUGE_BOSS));
    EXPECT_FALSE(tracker.pending().contains(GAUGE_BOSS));
    EXPECT_TRUE(tracker.closed().empty()); // no run was open
    EXPECT_EQ(tracker.gauge_percent(GAUGE_BOSS), std::nullopt);
}

// The first two ends are compared with the latest one. 1,802,000 - 2,000 is exactly 1,800,000 ms,
// and that run stays.
TEST(StaggerTracker, closed_runs_stay_thirty_minutes_after_the_latest_end)
{
    StaggerTracker tracker;
    // Refill, step and break share one time, so a call adds exactly one closed run ending at `at`.
    // The refill is needed because the break before it left the gauge empty.
    auto break_at = [&](std::int64_t at) {
        tracker.gauge(GAUGE_BOSS, 100, 100, IDLE, at);
        tracker.gauge(GAUGE_BOSS, 100, 50, IDLE, at);
        tracker.broken(GAUGE_BOSS, at);
    };
    break_at(1'000);
    break_at(2'000);
    break_at(1'802'000); // the first ended 1,801,000 ms before: dropped
    ASSERT_EQ(tracker.closed().size(), 2u);
    EXPECT_EQ(tracker.closed().front().end, 2'000);
    EXPECT_EQ(tracker.closed().back().end, 1'802'000);
}

// The loop runs CLOSED_LIMIT + 1 times, and a break of an empty gauge still closes a run. One run
// is too many, so the one that ended at 2,000 goes and 2,001 becomes the oldest.
TEST(StaggerTracker, a_flood_of_breaks_keeps_the_newest_closed_runs)
{
    StaggerTracker tracker;
    tracker.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
    for (std::size_t n = 0; n <= StaggerTracker::CLOSED_LIMIT; ++n)
        tracker.broken(GAUGE_BOSS, 2'000 + static_cast<std::int64_t>(n));
    ASSERT_EQ(tracker.closed().size(), StaggerTracker::CLOSED_LIMIT);
    EXPECT_EQ(tracker.closed().front().end, 2'001);
    EXPECT_EQ(tracker.closed().back().end, 2'000 + static_cast<std::int64_t>(StaggerTracker::CLOSED_LIMIT));
}

// The share is what is gone from the gauge: (400 - 300) / 400 gives 25. A value above the size
// gives 0 and not a negative share, and a size of 0 gives no answer.
TEST(StaggerTracker, the_gauge_percent_is_the_share_taken)
{
    struct PercentCase {
        char const* name;
        std::uint32_t max;
        std::uint32_t current;
        std::optional<double> percent;
    };
    PercentCase const cases[] = {
        { "full", 100, 100, 0.0 },
        { "a quarter taken", 400, 300, 25.0 },
        { "empty", 100, 0, 100.0 },
        { "past the top", 100, 150, 0.0 },
        { "no size", 0, 0, std::nullopt },
    };
    for (PercentCase const& c : cases) {
        SCOPED_TRACE(c.name);
        StaggerTracker tracker;
        // A spawn value is enough for a percentage; no run has to be open.
        tracker.update(GAUGE_BOSS, c.max, c.current);
        EXPECT_EQ(tracker.gauge_percent(GAUGE_BOSS), c.percent);
        EXPECT_EQ(tracker.gauge_percent(OTHER_BOSS), std::nullopt);
    }
}

// Alda's hit is already part of the run and stays. Bren's was only waiting, so it is lost, and the
// step from 90 to 80 names nobody.
TEST(StaggerTracker, clearing_keeps_gauges_and_runs)
{
    StaggerTracker tracker;
    tracker.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
    tracker.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 2'000, false);
    tracker.gauge(GAUGE_BOSS, 100, 90, IDLE, 2'100);
    tracker.record_hit(GAUGE_BOSS, GAUGE_BREN, GAUGE_BURN, 2'200, false);
    tracker.clear_pending();
    EXPECT_TRUE(tracker.pending().empty());
    ASSERT_TRUE(tracker.gauges().at(GAUGE_BOSS).run.has_value());
    tracker.gauge(GAUGE_BOSS, 100, 80, IDLE, 2'300);
    EXPECT_EQ(tracker.gauges().at(GAUGE_BOSS).run->hits, (std::vector<StaggerHit> { hit(2'000, GAUGE_ALDA, GAUGE_SLASH, 10), nobody(2'300, 10) }));
}

// A run of the boss opened at 1,000 by a step to 80, stepped to 50 at 3,000 and
// to 20 at 6,000, still open.
StaggerTracker three_step_fight()
{
    StaggerTracker tracker;
    // The full report comes first so that the run isn't marked incomplete and the hits have a
    // gauge to wait on.
    tracker.gauge(GAUGE_BOSS, 100, 100, IDLE, 500);
    // A hit is recorded just before the report it explains. The steps therefore give 20 to Alda,
    // 30 to Bren and 30 to Alda.
    tracker.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 1'000, false);
    tracker.gauge(GAUGE_BOSS, 100, 80, IDLE, 1'000);
    tracker.record_hit(GAUGE_BOSS, GAUGE_BREN, GAUGE_BURN, 3'000, false);
    tracker.gauge(GAUGE_BOSS, 100, 50, IDLE, 3'000);
    tracker.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 6'000, false);
    tracker.gauge(GAUGE_BOSS, 100, 20, IDLE, 6'000);
    return tracker;
}

// The stored run goes on to 6,000, but the view ends at 5,000. The last sample by then is 50, so
// 50 is missing, and the third hit is left out.
TEST(StaggerTracker, the_view_cuts_open_runs_at_its_end)
{
    StaggerTracker const tracker = three_step_fight();
    std::vector<StaggerRun> const view = tracker.windows(1'000, 5'000);
    ASSERT_EQ(view.size(), 1u);
    StaggerRun const& cut = view.front();
    EXPECT_TRUE(cut.closed);
    EXPECT_EQ(cut.end, 5'000);
    EXPECT_EQ(cut.ended, StaggerEnd::FightEnd);
    EXPECT_EQ(cut.missing, 50u); // the value at 5,000
    EXPECT_EQ(cut.hits, (std::vector<StaggerHit> { hit(1'000, GAUGE_ALDA, GAUGE_SLASH, 20), hit(3'000, GAUGE_BREN, GAUGE_BURN, 30) }));
    // The run itself is not changed by the view.
    EXPECT_FALSE(tracker.gauges().at(GAUGE_BOSS).run->closed);
    EXPECT_EQ(tracker.gauges().at(GAUGE_BOSS).run->hits.size(), 3u);
}

TEST(StaggerTracker, the_view_takes_runs_with_a_hit_in_range)
{
    StaggerTracker tracker = three_step_fight();
    // Alda's hit of 6,000 is already used, so this last blow of 20 names nobody, but it still
    // counts as a hit for the range check.
    tracker.broken(GAUGE_BOSS, 7'000); // closed at 7,000 with a hit there
    struct ViewCase {
        char const* name;
        std::int64_t from;
        std::int64_t to;
        std::size_t runs;
        std::optional<StaggerEnd> ended;
        std::uint32_t missing;
        std::int64_t end;
    };
    // With both bounds at 1,000, the samples 100 and 80 share that time and the later one counts,
    // so 80 is missing. At 6,500 the run hadn't broken yet, so the view shows FightEnd with 20
    // missing, although the stored run ended in a break.
    ViewCase const cases[] = {
        { "all hits before the range", 7'001, 9'000, 0, std::nullopt, 0, 0 },
        { "all hits after the range", 0, 999, 0, std::nullopt, 0, 0 },
        { "both ends count: the first hit at from", 1'000, 1'000, 1, StaggerEnd::FightEnd, 80, 1'000 },
        { "ended by to: unchanged", 0, 7'000, 1, StaggerEnd::Break, 0, 7'000 },
        { "ended after to: cut", 2'000, 6'500, 1, StaggerEnd::FightEnd, 20, 6'500 },
    };
    for (ViewCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StaggerRun> const view = tracker.windows(c.from, c.to);
        ASSERT_EQ(view.size(), c.runs);
        // front() of an empty vector is undefined, so cases without a run stop here.
        if (view.empty())
            continue;
        EXPECT_EQ(view.front().ended, c.ended);
        EXPECT_EQ(view.front().missing, c.missing);
        EXPECT_EQ(view.front().end, c.end);
    }
}

// The hit keeps its own time of 900, which brings the run into a view ending at 950. No sample is
// that old, so the value before the step, 100, is used.
TEST(StaggerTracker, a_cut_before_every_sample_shows_the_first_value)
{
    StaggerTracker tracker;
    tracker.gauge(GAUGE_BOSS, 100, 100, IDLE, 1'000);
    tracker.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 900, false);
    tracker.gauge(GAUGE_BOSS, 100, 70, IDLE, 1'000);
    // The step's hit is at 900, before the run's first sample at 1,000.
    std::vector<StaggerRun> const view = tracker.windows(0, 950);
    ASSERT_EQ(view.size(), 1u);
    EXPECT_EQ(view.front().missing, 100u);
}

// OTHER_BOSS opens at 1,500 and comes first. The other two open at 2,000, where 0x80000001 is
// negative as a signed number and goes before 7'001; an unsigned comparison would swap them.
TEST(StaggerTracker, the_view_is_sorted_by_start_then_signed_entity)
{
    StaggerTracker tracker;
    EntityId const negative = 0x80000001u;
    for (EntityId entity : { OTHER_BOSS, negative, GAUGE_BOSS }) {
        tracker.gauge(entity, 100, 100, IDLE, 1'000);
        tracker.gauge(entity, 100, 90, IDLE, entity == OTHER_BOSS ? 1'500 : 2'000);
    }
    // Closing one run puts closed and open runs in the same view, so the order must hold across
    // both sources.
    tracker.broken(GAUGE_BOSS, 2'500);
    std::vector<StaggerRun> const view = tracker.windows(0, 10'000);
    ASSERT_EQ(view.size(), 3u);
    EXPECT_EQ(view[0].entity, OTHER_BOSS);
    EXPECT_EQ(view[1].entity, negative);
    EXPECT_EQ(view[2].entity, GAUGE_BOSS);
}

// Amounts are added up by actor and skill over the chosen targets, with both ends of the range
// included.
TEST(StaggerTracker, rows_sum_named_hits_of_the_targets_in_range)
{
    StaggerTracker tracker = three_step_fight();
    tracker.gauge(OTHER_BOSS, 100, 100, IDLE, 500);
    tracker.record_hit(OTHER_BOSS, GAUGE_ALDA, GAUGE_SLASH, 2'000, false);
    tracker.gauge(OTHER_BOSS, 100, 60, IDLE, 2'000);
    // Alda's hit was used by the step to 60, so this 10 has no name. It must not get a row, which
    // the size of 2 confirms.
    tracker.gauge(OTHER_BOSS, 100, 50, IDLE, 2'000); // names nobody
    tracker.record_hit(GAUGE_BOSS, GAUGE_ALDA, GAUGE_SLASH, 7'000, false);
    tracker.broken(GAUGE_BOSS, 7'000);

    auto rows = tracker.rows(1'000, 6'000, { GAUGE_BOSS, OTHER_BOSS });
    EXPECT_EQ(rows.size(), 2u);
    // 20 and 30 come from the first boss and 40 from the other. The break at 7,000 lies past the
    // range.
    EXPECT_EQ(rows[std::pair(GAUGE_ALDA, GAUGE_SLASH)], 20 + 30 + 40);
    EXPECT_EQ(rows[std::pair(GAUGE_BREN, GAUGE_BURN)], 30);

    auto boss_only = tracker.rows(0, 10'000, { GAUGE_BOSS });
    // The wider range takes in the break's 20, and without OTHER_BOSS its 40 is gone.
    EXPECT_EQ(boss_only[std::pair(GAUGE_ALDA, GAUGE_SLASH)], 20 + 30 + 20);
    EXPECT_TRUE(tracker.rows(0, 10'000, {}).empty());
}

}
}
