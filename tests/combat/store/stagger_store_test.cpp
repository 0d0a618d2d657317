/*
 * Checks the stagger calls of the store, which put its clock, mob codes and summon owners around
 * the stagger tracker. Hits are recorded first, and the next gauge report or break then gives the
 * amount taken to a waiting hit. Windows come back with times counted from the start of the asked
 * range and with summons credited to their owners, while rows keep the raw actors. Most tests
 * share the fight built by two_runs.
 */
#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/stagger/stagger_write.h"
#include "combat/store/zones/zones_write.h"
#include "support/log_capture.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

namespace ky::combat {
namespace {

constexpr EntityId STAGGER_BOSS = 7'001;
constexpr std::uint32_t BOSS_CODE = 2'400'001;
constexpr EntityId STAGGER_ALDA = 1'001;
constexpr EntityId ALDAS_SPIRIT = 5'001;
constexpr EntityId STAGGER_BREN = 1'002;
constexpr std::uint32_t SLASH = 11'020'000;
constexpr std::uint32_t SPIRIT_BITE = 11'700'000;
constexpr std::uint32_t BURN = 12'010'000;

// The store's calls, each on the capture's clock at `at`.
void gauge_at(DataStorage& store, std::int64_t at, std::uint32_t current, std::uint8_t status = 0)
{
    // The store call takes no time argument, so the replay clock must be set before it and stay
    // set until it returns.
    ScopedReplayTime now(static_cast<std::uint64_t>(at));
    // The size is fixed at 100, so `current` reads as the percentage left.
    store.stagger().stagger_gauge(STAGGER_BOSS, 100, current, status);
}

// Call this before the gauge_at that shows its effect, since a report names hits that are already
// waiting.
void hit_at(DataStorage& store, std::int64_t at, EntityId actor, std::uint32_t skill, bool dot = false)
{
    ScopedReplayTime now(static_cast<std::uint64_t>(at));
    store.stagger().record_stagger_hit(STAGGER_BOSS, actor, skill, dot);
}

// A boss gauge taken down by Alda's spirit, Bren and Alda, broken at 4,000 and
// stepped down once more at 6,000, that run still open.
void two_runs(DataStorage& store)
{
    // The owner link lets a window credit the spirit's hit to Alda.
    test::StoreSetup(store).mob(STAGGER_BOSS, BOSS_CODE).owner(ALDAS_SPIRIT, STAGGER_ALDA);
    gauge_at(store, 1'000, 100);
    hit_at(store, 2'000, ALDAS_SPIRIT, SPIRIT_BITE);
    // The fall from 100 to 70 gives 30 to the spirit's hit. The next step gives 30 to Bren in the
    // same way.
    gauge_at(store, 2'000, 70);
    hit_at(store, 3'000, STAGGER_BREN, BURN);
    gauge_at(store, 3'000, 40);
    hit_at(store, 4'000, STAGGER_ALDA, SLASH);
    store.stagger().confirm_stagger_entry(STAGGER_BOSS, STAGGER_ALDA, SLASH);
    {
        ScopedReplayTime now(4'000);
        // The break takes the remaining 40 and gives it to Alda's confirmed hit.
        store.stagger().stagger_broken(STAGGER_BOSS);
    }
    // The refill opens no run; the step to 90 does, with 10 for Bren.
    gauge_at(store, 5'000, 100);
    hit_at(store, 6'000, STAGGER_BREN, BURN);
    gauge_at(store, 6'000, 90);
}

// Times count from 1,000, so the hits of 2,000, 3,000 and 4,000 appear at 1,000, 2,000 and 3,000.
// The spirit's 30 stands under Alda with the spirit's own skill, and 30 + 30 + 40 makes up the
// full 100. The second run has its first hit at 6,000, past the range.
TEST(StaggerStore, windows_count_from_the_range_start_and_credit_owners)
{
    DataStorage store;
    two_runs(store);
    std::vector<StaggerWindow> const windows = store.stagger().stagger_windows(1'000, 5'000);
    ASSERT_EQ(windows.size(), 1u);
    StaggerWindow const& broken = windows.front();
    EXPECT_EQ(broken.entity, static_cast<std::int32_t>(STAGGER_BOSS));
    EXPECT_EQ(broken.mob_code, static_cast<std::int32_t>(BOSS_CODE));
    EXPECT_EQ(broken.max, 100u);
    EXPECT_EQ(broken.start, 1'000);
    EXPECT_EQ(broken.end, 3'000);
    EXPECT_EQ(broken.result, StaggerResult::Break);
    EXPECT_EQ(broken.ended, StaggerEnd::Break);
    EXPECT_EQ(broken.missing, 0u);
    EXPECT_FALSE(broken.incomplete);
    std::vector<StaggerHit> const hits {
        { 1'000, static_cast<std::int32_t>(STAGGER_ALDA), static_cast<std::int32_t>(SPIRIT_BITE), 30, false },
        { 2'000, static_cast<std::int32_t>(STAGGER_BREN), static_cast<std::int32_t>(BURN), 30, false },
        { 3'000, static_cast<std::int32_t>(STAGGER_ALDA), static_cast<std::int32_t>(SLASH), 40, false },
    };
    EXPECT_EQ(broken.hits, hits);
}

// The run starts at 6,000 and the range at 5,500, which gives 500; the cut at 8,000 gives 2,500.
// The gauge stood at 90, so 90 is missing, and without a known mob code the window carries 0.
TEST(StaggerStore, an_open_window_is_cut_at_the_range_end)
{
    DataStorage store;
    two_runs(store);
    test::StoreSetup(store).no_mob_codes();
    std::vector<StaggerWindow> const windows = store.stagger().stagger_windows(5'500, 8'000);
    ASSERT_EQ(windows.size(), 1u);
    StaggerWindow const& open = windows.front();
    EXPECT_EQ(open.mob_code, 0);
    EXPECT_EQ(open.start, 500);
    EXPECT_EQ(open.end, 2'500);
    EXPECT_EQ(open.ended, StaggerEnd::FightEnd);
    EXPECT_EQ(open.result, StaggerResult::Missed);
    EXPECT_EQ(open.missing, 90u);
    EXPECT_EQ(store.stagger().stagger_windows(1'000, 8'000).size(), 2u);
    // The run is still open then, but its last hit at 6,000 lies before the range, so it isn't
    // shown.
    EXPECT_TRUE(store.stagger().stagger_windows(8'001, 9'000).empty());
}

// The full gauge at 500 opens nothing. The step at 2,000 starts the run, 1,000 into the range, and
// the cut at 5,000 is 4,000 into it, with 75 left.
TEST(StaggerStore, a_run_still_open_in_a_view_from_1000_to_5000_ends_at_4000_missed)
{
    DataStorage store;
    gauge_at(store, 500, 100);
    hit_at(store, 2'000, STAGGER_BREN, BURN);
    gauge_at(store, 2'000, 75);
    std::vector<StaggerWindow> const windows = store.stagger().stagger_windows(1'000, 5'000);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front().start, 1'000);
    EXPECT_EQ(windows.front().end, 4'000);
    EXPECT_EQ(windows.front().ended, StaggerEnd::FightEnd);
    EXPECT_EQ(windows.front().result, StaggerResult::Missed);
    EXPECT_EQ(windows.front().missing, 75u);
    EXPECT_EQ(windows.front().hits.size(), 1u);
}

// The open gauge stands at 90 of 100, so 10 percent is taken. Bren has no gauge and gives nullopt,
// not 0.
TEST(StaggerStore, the_gauge_and_rows_reach_the_meter_views)
{
    DataStorage store;
    two_runs(store);
    EXPECT_EQ(store.stagger().stagger_percent(STAGGER_BOSS), 10.0);
    EXPECT_EQ(store.stagger().stagger_percent(STAGGER_BREN), std::nullopt);
    // Rows keep the raw actors: the spirit's stagger stays the spirit's here.
    auto rows = store.stagger().stagger_rows(0, 10'000, { STAGGER_BOSS });
    EXPECT_EQ(rows.size(), 3u);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((rows[{ ALDAS_SPIRIT, SPIRIT_BITE }]), 30);
    // 30 from the broken run and 10 from the open one: rows add up across runs.
    EXPECT_EQ((rows[{ STAGGER_BREN, BURN }]), 30 + 10);
    EXPECT_EQ((rows[{ STAGGER_ALDA, SLASH }]), 40);
    EXPECT_TRUE(store.stagger().stagger_rows(0, 10'000, { STAGGER_BREN }).empty());
}

// Ending the stagger removes the gauge in both cases, but the entity is noted among the ended
// summons only when it has an owner.
TEST(StaggerStore, a_despawn_ends_the_run_and_marks_an_owned_summon)
{
    struct Case {
        char const* name;
        bool owned;
    };
    Case const cases[] = { { "an owned summon", true }, { "a boss", false } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        if (c.owned)
            test::StoreSetup(store).owner(STAGGER_BOSS, STAGGER_ALDA);
        gauge_at(store, 1'000, 60);
        {
            ScopedReplayTime now(2'000);
            store.stagger().end_stagger(STAGGER_BOSS);
        }
        EXPECT_EQ(store.stagger().stagger_percent(STAGGER_BOSS), std::nullopt);
        store.read([&](StorageState const& state) { EXPECT_EQ(state.entities.ended_summons.contains(STAGGER_BOSS), c.owned); });
        // The run had no hit, so no view shows it; a new gauge starts afresh.
        EXPECT_TRUE(store.stagger().stagger_windows(0, 10'000).empty());
    }
}

// Alda's hit at 6,500 is still waiting when the fight data is cleared. The gauge at 90 and both
// runs must survive, because the next step is measured from that 90.
TEST(StaggerStore, clearing_fight_data_keeps_gauges_and_runs)
{
    DataStorage store;
    two_runs(store);
    hit_at(store, 6'500, STAGGER_ALDA, SLASH);
    store.zones().clear_fight_data();
    EXPECT_EQ(store.stagger().stagger_percent(STAGGER_BOSS), 10.0);
    EXPECT_EQ(store.stagger().stagger_windows(0, 10'000).size(), 2u);
    // Alda's pending hit went: the next step names nobody.
    gauge_at(store, 7'000, 80);
    std::vector<StaggerWindow> const windows = store.stagger().stagger_windows(0, 10'000);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows.back().hits.back().actor, 0);
}

// The status appears in the log as reported, and a break gets its own line. The full list is
// compared, so further Debug lines would fail the test.
TEST(StaggerStore, gauge_reports_and_breaks_log_at_debug)
{
    test::LogCapture log;
    DataStorage store;
    gauge_at(store, 1'000, 40, 3);
    store.stagger().stagger_broken(STAGGER_BOSS);
    std::vector<std::string> const lines = log.messages(logging::Level::Debug);
    EXPECT_EQ(lines, (std::vector<std::string> { "Stagger gauge: entity 7001 at 40/100 status 3", "Stagger gauge: entity 7001 broken" }));
}

}
}
