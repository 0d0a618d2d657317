// The local character's day and week figures in the store: the turnovers the
// view applies, the Abyss Points that settle, the Daily Duty board through a new
// day, the lists that replace or add, the owner of the figures and the log lines.

#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/progress/progress_write.h"
#include "support/log_capture.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace ky::combat {
namespace {

using logging::Level;

// Tuesday 16 December 2025 06:59 and 07:00 UTC; Wednesday 17 December 06:59:59
// and 07:00 UTC.
constexpr std::int64_t TUESDAY_0659 = 1'765'868'340'000;
// One minute after TUESDAY_0659, and the first instant of the new day, because a turnover belongs
// to the day it starts.
constexpr std::int64_t TUESDAY_0700 = 1'765'868'400'000;
constexpr std::int64_t WEDNESDAY_065959 = 1'765'954'799'000;
// Exactly one DAY after TUESDAY_0700. Both a day and a week begin here, so tests use it to check
// the two kinds of turnover together.
constexpr std::int64_t WEDNESDAY_0700 = 1'765'954'800'000;
constexpr std::int64_t DAY = 86'400'000;

// Turnovers are applied when the view is built, from the clock at that moment. Pinning the clock
// for one call lets a test read the same const store just before and just after a turnover.
ProgressView view_at(DataStorage const& store, std::int64_t now)
{
    ScopedReplayTime time(static_cast<std::uint64_t>(now));
    return store.progress().progress_view();
}

// A store without a board and one with an empty board both give an empty list here. A test that
// has to tell them apart checks has_value itself.
std::vector<DailyDutyOffer> board_of(DataStorage const& store)
{
    return store.read([](StorageState const& state) { return state.progress.duty_board.value_or(std::vector<DailyDutyOffer> {}); });
}

// A start is the last turnover at or before the given time. Days are offset by 25'200'000 ms,
// which is 7 hours, and weeks by 543'600'000 ms, which is 6 days and 7 hours, the first Wednesday
// turnover of 1970. For time 0 the day start is 25'200'000 - 86'400'000 = -61'200'000; dividing
// toward zero would give 25'200'000, a start that lies after the time itself.
TEST(ProgressTurnover, days_start_at_seven_and_weeks_on_wednesday_by_floor_division)
{
    struct Case {
        char const* name;
        std::int64_t now;
        std::int64_t day;
        std::int64_t week;
    };
    // In the last row the true start would lie below the smallest 64-bit value, so both functions
    // return the smallest value instead of overflowing.
    Case const cases[] = {
        { "a minute before seven belongs to the day before", TUESDAY_0659, TUESDAY_0700 - DAY, WEDNESDAY_0700 - 7 * DAY },
        { "seven starts the day", TUESDAY_0700, TUESDAY_0700, WEDNESDAY_0700 - 7 * DAY },
        { "a second before Wednesday seven", WEDNESDAY_065959, WEDNESDAY_0700 - DAY, WEDNESDAY_0700 - 7 * DAY },
        { "Wednesday seven starts the week", WEDNESDAY_0700, WEDNESDAY_0700, WEDNESDAY_0700 },
        { "1970 starts before its first turnover", 0, 25'200'000 - DAY, 543'600'000 - 7 * DAY },
        { "before 1970 rounds down, not toward zero", -1, 25'200'000 - DAY, 543'600'000 - 7 * DAY },
        { "the lowest time does not overflow", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(),
            std::numeric_limits<std::int64_t>::min() },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(day_start(c.now), c.day);
        EXPECT_EQ(week_start(c.now), c.week);
    }
}

// Kinah lapses with the day and Abyss Points with the week. After the turnover the amount reads 0,
// while the points' limit stays as reported because it does not belong to one week.
TEST(ProgressTurnover, kinah_of_yesterday_reads_zero_and_abyss_points_of_last_week_keep_their_limit)
{
    DataStorage store;
    store.progress().set_kinah_today(5'000, TUESDAY_0659, KinahMoment::Later);
    // The same stored 5'000 is read one millisecond before seven and at seven, so the 0 comes from
    // the view and not from a new report.
    EXPECT_EQ(view_at(store, TUESDAY_0700 - 1).kinah_today, 5'000u);
    EXPECT_EQ(view_at(store, TUESDAY_0700).kinah_today, 0u);
    // A figure that was not reported is an empty optional, which callers can tell from the 0 of a
    // day that has passed.
    EXPECT_FALSE(view_at(DataStorage {}, WEDNESDAY_0700).kinah_today);

    // A report shows once it is three seconds old.
    struct Case {
        char const* name;
        std::int64_t reported;
        std::int64_t now;
        AbyssPointsView shown;
    };
    // The third row is read exactly three seconds after its report, so the points have settled,
    // yet they belong to the week that has just ended and show as 0. The last row was reported at
    // the turnover itself and belongs to the new week.
    Case const cases[] = {
        { "reported 06:59:49, read at 06:59:59", WEDNESDAY_065959 - 10'000, WEDNESDAY_065959, { 1'200, 30'000 } },
        { "reported 06:59:49, read at 07:00", WEDNESDAY_065959 - 10'000, WEDNESDAY_0700, { 0, 30'000 } },
        { "reported 06:59:59, read at 07:00:02", WEDNESDAY_065959, WEDNESDAY_0700 + 2'000, { 0, 30'000 } },
        { "reported 07:00, read at 07:00:03", WEDNESDAY_0700, WEDNESDAY_0700 + 3'000, { 1'200, 30'000 } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage points;
        points.progress().set_abyss_points(1'200, 30'000, c.reported);
        EXPECT_EQ(view_at(points, c.now).abyss_points, c.shown);
    }
}

// A figure sent at login arrives before the store knows whose it is, so it is held back. The self
// record releases it.
TEST(ProgressTurnover, kinah_at_login_waits_for_the_self_record)
{
    DataStorage store;
    store.progress().set_kinah_today(700, TUESDAY_0700, KinahMoment::AtLogin);
    // The stored amount is hidden although its day has not passed, so the missing value comes from
    // the missing self record.
    EXPECT_FALSE(view_at(store, TUESDAY_0700 + 1).kinah_today);
    (void)store.identity().apply_self_record(5'000, "Alda");
    // No second kinah report was sent, so this is the amount from login, kept while it waited.
    EXPECT_EQ(view_at(store, TUESDAY_0700 + 1).kinah_today, 700u);
}

// A stands for just 2'000 ms before B replaces it, so it does not reach the three seconds needed
// to show. While B settles, the view falls back to the last settled report, which is Z or nothing,
// and skips A's 200 points.
TEST(ProgressAbyssPoints, a_report_replaced_within_three_seconds_never_becomes_the_one_before)
{
    constexpr std::int64_t Z = TUESDAY_0700;
    // Z is 10 seconds older than A, so it has settled by the time the newer reports come in.
    constexpr std::int64_t A = Z + 10'000;
    constexpr std::int64_t B = A + 2'000;
    struct Case {
        char const* name;
        bool with_z;
        std::int64_t now;
        std::optional<AbyssPointsView> shown;
    };
    Case const cases[] = {
        { "right after B, Z stands", true, B, AbyssPointsView { 100, 9'000 } },
        { "2,999 ms after B, Z stands", true, B + 2'999, AbyssPointsView { 100, 9'000 } },
        { "3,000 ms after B, B shows", true, B + 3'000, AbyssPointsView { 300, 9'000 } },
        { "without Z nothing shows at first", false, B + 2'999, std::nullopt },
        { "without Z, B shows once settled", false, B + 3'000, AbyssPointsView { 300, 9'000 } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        if (c.with_z)
            store.progress().set_abyss_points(100, 9'000, Z);
        store.progress().set_abyss_points(200, 9'000, A);
        store.progress().set_abyss_points(300, 9'000, B);
        EXPECT_EQ(view_at(store, c.now).abyss_points, c.shown);
    }
}

// Starts a test with a board of three offers: 11 open, 12 taken with number 3, and 13 in state 4,
// which the log counts as taken too. In each offer the values are the offer id, quest id, number
// and state, where 1 is open and 2 is taken.
struct DutyStore {
    DataStorage store;
    // As a member, the capture exists before the constructor body runs, so it also holds the line
    // logged for the first board.
    test::LogCapture log;

    explicit DutyStore(std::int64_t until = TUESDAY_0700)
    {
        store.progress().daily_duty_board({ { 11, 5'001, 0, 1 }, { 12, 5'002, 3, 2 }, { 13, 7'001, 4, 4 } }, until);
    }
};

// The end time is exclusive: one millisecond earlier the count is in the view, at the time itself
// its entry is absent and not shown as zero.
TEST(ProgressDailyDuty, the_board_counts_taken_offers_until_its_time)
{
    DutyStore duty;
    EXPECT_TRUE(duty.log.contains(Level::Info, "Daily Duty: 2 of 3 offers taken (12=2 13=4)"));
    EXPECT_EQ(view_at(duty.store, TUESDAY_0700 - 1).content_counts.at(DAILY_DUTY_CONTENT_ID), (ContentCount { 2, 1 }));
    EXPECT_FALSE(view_at(duty.store, TUESDAY_0700).content_counts.contains(DAILY_DUTY_CONTENT_ID));
}

// Taking an offer at or after the board's time means that a new day has begun before its board
// arrived. All offers are opened, the end time moves on, and then the offer is taken. A quest
// outside the board's group is no such evidence and leaves everything as it was.
TEST(ProgressDailyDuty, an_offer_taken_on_an_old_board_starts_the_new_day_only_for_the_boards_group)
{
    struct Case {
        char const* name;
        std::uint32_t quest;
        std::int64_t at;
        std::vector<DailyDutyOffer> board;
        std::int64_t until;
    };
    // In the first row the offer is taken 5 ms after the board's time plus one day. One step would
    // leave the end before that moment, so it moves by two days, to TUESDAY_0700 + 2 * DAY.
    Case const cases[] = {
        { "a quest of the board's group opens every offer and moves the time by whole days", 5'001, TUESDAY_0700 + DAY + 5,
            { { 11, 5'001, 9, 2 }, { 12, 5'002, 0, 1 }, { 13, 7'001, 0, 1 } }, TUESDAY_0700 + 2 * DAY },
        { "exactly at the board's time it is old", 5'001, TUESDAY_0700, { { 11, 5'001, 9, 2 }, { 12, 5'002, 0, 1 }, { 13, 7'001, 0, 1 } },
            TUESDAY_0700 + DAY },
        { "a quest of another group changes nothing", 9'001, TUESDAY_0700 + DAY + 5, { { 11, 5'001, 0, 1 }, { 12, 5'002, 3, 2 }, { 13, 7'001, 4, 4 } },
            TUESDAY_0700 },
        { "before the board's time the offer is taken in place", 5'001, TUESDAY_0700 - 1, { { 11, 5'001, 9, 2 }, { 12, 5'002, 3, 2 }, { 13, 7'001, 4, 4 } },
            TUESDAY_0700 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DutyStore duty;
        // The number 9 shows up in the offer when it is taken, while the opened offers have number
        // 0.
        duty.store.progress().daily_duty_taken(11, c.quest, 9, c.at);
        EXPECT_EQ(board_of(duty.store), c.board);
        EXPECT_EQ(duty.store.read([](StorageState const& state) { return state.progress.duty_board_until; }), c.until);
    }
}

// The three calls depend on their order. The first moves the board into the new day, after which
// an offer it does not list may be added if its quest is like the board's.
TEST(ProgressDailyDuty, an_offer_carried_into_a_new_day_counts_as_the_boards_until_the_new_board)
{
    DutyStore duty;
    duty.store.progress().daily_duty_taken(11, 5'001, 1, TUESDAY_0700 + 60'000);
    // Offer 21 is not on the board, but quest 5'042 counts as like the board's, so it is appended
    // as taken.
    duty.store.progress().daily_duty_taken(21, 5'042, 2, TUESDAY_0700 + 120'000);
    // Quest 9'042 is not like the board's, so offer 22 is neither stored nor logged.
    duty.store.progress().daily_duty_taken(22, 9'042, 3, TUESDAY_0700 + 180'000);
    // Offers 12 and 13 are open with number 0, because the first call opened the whole board
    // before it took offer 11.
    std::vector<DailyDutyOffer> const expected { { 11, 5'001, 1, 2 }, { 12, 5'002, 0, 1 }, { 13, 7'001, 0, 1 }, { 21, 5'042, 2, 2 } };
    EXPECT_EQ(board_of(duty.store), expected);
    EXPECT_TRUE(duty.log.contains(Level::Info, "Daily Duty: quest 5042 counted as like the board's, before the new board"));
    EXPECT_TRUE(duty.log.contains(Level::Info, "Daily Duty: offer 21 taken (quest 5042, number 2)"));
    EXPECT_FALSE(duty.log.contains(Level::Info, "offer 22"));
}

// While the board's time has not passed, its list of offers is taken as complete, so an offer it
// does not name is dropped.
TEST(ProgressDailyDuty, an_unknown_offer_on_a_board_of_its_own_day_is_not_added)
{
    DutyStore duty;
    duty.store.progress().daily_duty_taken(21, 5'042, 2, TUESDAY_0700 - 10);
    EXPECT_EQ(board_of(duty.store).size(), 3u);
    DataStorage without_board;
    // With no board there is nothing to compare the quest with, and the call does not create one.
    without_board.progress().daily_duty_taken(21, 5'042, 2, TUESDAY_0700);
    EXPECT_FALSE(without_board.read([](StorageState const& state) { return state.progress.duty_board.has_value(); }));
}

// The message carries a number, not an offer id, so the taken offer with that number is looked up.
// Number 3 leads to offer 12, which goes back to number 0 and state 1; the repeated call then
// finds no match.
TEST(ProgressDailyDuty, giving_up_opens_the_offer_of_that_number_once)
{
    DutyStore duty;
    duty.store.progress().daily_duty_given_up(3);
    duty.store.progress().daily_duty_given_up(3);
    // Open offers have number 0 themselves, so a lookup that ignored the state would match offer
    // 11 and log it as given up.
    duty.store.progress().daily_duty_given_up(0); // offer 11 is open already
    std::vector<DailyDutyOffer> const expected { { 11, 5'001, 0, 1 }, { 12, 5'002, 0, 1 }, { 13, 7'001, 4, 4 } };
    EXPECT_EQ(board_of(duty.store), expected);
    EXPECT_EQ(duty.log.count_containing("given up"), 1u);
    EXPECT_TRUE(duty.log.contains(Level::Info, "Daily Duty: offer 12 given up"));
}

// The second call differs in its time alone. Offer, quest and number are already stored, so a
// repeated message does not fill the log.
TEST(ProgressDailyDuty, taking_the_same_offer_again_changes_and_logs_nothing)
{
    DutyStore duty;
    duty.store.progress().daily_duty_taken(11, 5'001, 9, TUESDAY_0700 - 10);
    duty.store.progress().daily_duty_taken(11, 5'001, 9, TUESDAY_0700 - 5);
    EXPECT_EQ(duty.log.count_containing("Daily Duty: offer 11 taken (quest 5001, number 9)"), 1u);
}

// A part list merges its entries by id, while a whole list also removes the ids it leaves out.
// Shop limit 1 and craft 40 vanish that way, while entries 2 and 41 stay.
TEST(ProgressLists, shop_limits_and_craft_counts_add_entries_or_replace_the_whole_list)
{
    DataStorage store;
    test::LogCapture log;
    ShopLimitEntry const first[] = { { 1, 2, TUESDAY_0700 }, { 2, 5, WEDNESDAY_0700 } };
    store.progress().set_shop_limit(first, ListScope::Some);
    ShopLimitEntry const whole[] = { { 2, 5, WEDNESDAY_0700 }, { 3, 1, WEDNESDAY_0700 } };
    store.progress().set_shop_limit(whole, ListScope::Whole);
    // The flag says whether the limit's time is still ahead. Once it is reached, the entry stays
    // in the view with 0 bought and the flag false.
    std::vector<ShopLimitView> const expected { { 2, 5, true, WEDNESDAY_0700 }, { 3, 1, true, WEDNESDAY_0700 } };
    EXPECT_EQ(view_at(store, TUESDAY_0700).shop_limits, expected);
    std::vector<ShopLimitView> const passed { { 2, 0, false, WEDNESDAY_0700 }, { 3, 0, false, WEDNESDAY_0700 } };
    EXPECT_EQ(view_at(store, WEDNESDAY_0700).shop_limits, passed);
    // Both lists carry limit 2 with the same figures and it is logged once, unlike craft counts,
    // where a whole list logs its repeated entries again.
    EXPECT_EQ(log.count_containing("Shop limit 2: 5 bought"), 1u);

    CraftCountEntry const crafts[] = { { 40, 2 }, { 41, 7 } };
    store.progress().set_craft_count(crafts, ListScope::Some);
    CraftCountEntry const whole_crafts[] = { { 41, 7 }, { 42, 1 } };
    store.progress().set_craft_count(whole_crafts, ListScope::Whole);
    EXPECT_EQ(view_at(store, TUESDAY_0700).craft_counts, (std::map<std::int32_t, std::uint32_t> { { 41, 7 }, { 42, 1 } }));
    // A whole list logs every entry, also one it repeats unchanged; a part list
    // logs only what changed.
    EXPECT_EQ(log.count_containing("Craft count 41: 7"), 2u);
    EXPECT_EQ(log.count_containing("Craft count 42: 1"), 1u);
    CraftCountEntry const again[] = { { 41, 7 } };
    store.progress().set_craft_count(again, ListScope::Some);
    EXPECT_EQ(log.count_containing("Craft count 41: 7"), 2u);
    store.progress().set_craft_count(whole_crafts, ListScope::Whole);
    EXPECT_EQ(log.count_containing("Craft count 41: 7"), 3u);
    EXPECT_EQ(log.count_containing("Craft count 42: 1"), 2u);
}

// A content id has either a count or a time, so a report of one kind removes the other. Added
// times are kept separately and may come in the same report.
TEST(ProgressContent, counts_and_times_of_one_content_replace_each_other)
{
    DataStorage store;
    test::LogCapture log;
    store.progress().record_content({ { { 500, 2, 1 } }, {}, {} }, std::nullopt, ContentScope::Entries, TUESDAY_0700);
    // Drops the count of 500 from the first call. The moment of this report is stored with the
    // time, which is why the view below expects TUESDAY_0700 + 1 beside it.
    store.progress().record_content({ {}, { { 500, 1'765'900'000'000 } }, { { 500, 0 } } }, std::nullopt, ContentScope::Entries, TUESDAY_0700 + 1);
    ProgressView view = view_at(store, TUESDAY_0700 + 2);
    EXPECT_FALSE(view.content_counts.contains(500));
    EXPECT_EQ(view.content_times.at(500), (ContentTime { 1'765'900'000'000, TUESDAY_0700 + 1 }));
    // The change in the other direction: the new count removes the time of 500, while 501 gets an
    // added time and no count.
    store.progress().record_content({ { { 500, 3, 0 } }, {}, { { 501, 1'765'900'000'001 } } }, std::nullopt, ContentScope::Entries, TUESDAY_0700 + 3);
    // Sends the added time of 501 again unchanged; the log count at the end shows that the repeat
    // is silent.
    store.progress().record_content({ {}, {}, { { 501, 1'765'900'000'001 } } }, std::nullopt, ContentScope::Entries, TUESDAY_0700 + 4);
    view = view_at(store, TUESDAY_0700 + 5);
    EXPECT_FALSE(view.content_times.contains(500));
    EXPECT_EQ(view.content_counts.at(500), (ContentCount { 3, 0 }));
    EXPECT_EQ(view.content_added.at(501), 1'765'900'000'001);
    EXPECT_TRUE(log.contains(Level::Debug, "Content count 500: 2 (+1)"));
    EXPECT_TRUE(log.contains(Level::Info, "Content time 500: 1765900000000"));
    EXPECT_EQ(log.count_containing("Content time 501: 1765900000001 added"), 1u);
}

// A whole board means that a full set of figures follows, so kinah, crafts and inventory are
// emptied and read as not reported. Abyss Points are the exception and survive.
TEST(ProgressContent, a_whole_board_starts_the_day_afresh_but_keeps_the_newest_abyss_points)
{
    DataStorage store;
    test::LogCapture log;
    store.progress().set_kinah_today(9, TUESDAY_0700, KinahMoment::Later);
    store.progress().set_abyss_points(10, 100, TUESDAY_0700);
    // This report is settled when the board arrives and replaces the 10 points from before, so 20
    // shows which one was kept.
    store.progress().set_abyss_points(20, 100, TUESDAY_0700 + 10'000);
    CraftCountEntry const craft { 40, 2 };
    store.progress().set_craft_count(std::span(&craft, 1), ListScope::Some);
    // Gives the store an inventory, so that its absence after the board proves the clearing.
    store.progress().set_inventory({ { 1, { 1, 100'000'001, 1, 1, std::nullopt } } });
    ContentEntries const board { { { 60'000'001, 50, 7 }, { 600, 1, 0 } }, {}, {} };
    // The board is sent twice to tell two logging rules apart: the unchanged Odyle energy is
    // logged once, the list of content counts each time.
    for (int i = 0; i < 2; ++i)
        store.progress().record_content(board, OdyleEnergy { 50, 7 }, ContentScope::WholeBoard, TUESDAY_0700 + 20'000);
    ProgressView const view = view_at(store, TUESDAY_0700 + 30'000);
    EXPECT_FALSE(view.kinah_today);
    EXPECT_TRUE(view.craft_counts.empty());
    EXPECT_FALSE(view.inventory);
    EXPECT_EQ(view.abyss_points, (AbyssPointsView { 20, 100 }));
    EXPECT_EQ(view.odyle_energy, (OdyleEnergy { 50, 7 }));
    EXPECT_EQ(view.content_counts, (std::map<std::uint32_t, ContentCount> { { 600, { 1, 0 } }, { 60'000'001, { 50, 7 } } }));
    EXPECT_EQ(log.count_containing("Odyle energy: 50 basic, 7 charged"), 1u);
    EXPECT_EQ(log.count_containing("Content counts: 60000001=50+7 600=1+0"), 2u);
    // A whole board without an energy value removes the stored one, so an old value does not live
    // on into the new set.
    store.progress().record_content({}, std::nullopt, ContentScope::WholeBoard, TUESDAY_0700 + 40'000);
    EXPECT_FALSE(view_at(store, TUESDAY_0700 + 40'000).odyle_energy);
}

// The first 0 is logged although it means no membership, so a store without a report is different
// from one that was told 0. The second 0 brings nothing new.
TEST(ProgressMembership, a_repeated_end_changes_and_logs_nothing)
{
    DataStorage store;
    test::LogCapture log;
    store.progress().set_membership_end(0);
    store.progress().set_membership_end(0);
    store.progress().set_membership_end(1'770'000'000'000);
    EXPECT_EQ(store.progress().membership_end(), 1'770'000'000'000);
    EXPECT_EQ(log.count_containing("Membership ends: 0 (unix ms; 0 none)"), 1u);
    EXPECT_EQ(log.count_containing("Membership ends: 1770000000000 (unix ms; 0 none)"), 1u);
}

// Stacks with a count of 0 are not kept. An inventory of such stacks is still present but empty,
// which differs from the missing inventory of a store that was sent none.
TEST(ProgressInventory, a_whole_inventory_replaces_the_stacks_and_changes_add_or_remove_slots)
{
    DataStorage store;
    test::LogCapture log;
    EXPECT_FALSE(view_at(store, TUESDAY_0700).inventory);
    store.progress().set_inventory({ { 1, { 1, 100'000'001, 0, 1, std::nullopt } }, { 2, { 2, 100'000'002, 0, 2, std::nullopt } } });
    EXPECT_EQ(view_at(store, TUESDAY_0700).inventory, (std::map<std::uint32_t, ItemStack> {}));
    EXPECT_TRUE(log.contains(Level::Info, "Items: 0 stacks in the bag and warehouse, 0 in the Server Storage"));

    // The fourth value of a stack is its place. Stacks in places 1 and 2 make up the first logged
    // number, and the one in place 15 is counted as Server Storage.
    store.progress().set_inventory({ { 1, { 1, 100'000'001, 4, 1, std::nullopt } }, { 2, { 2, 100'000'002, 1, 2, std::nullopt } },
        { 3, { 3, 100'000'003, 2, 15, 1'770'000'000'000 } } });
    EXPECT_TRUE(log.contains(Level::Info, "Items: 2 stacks in the bag and warehouse, 1 in the Server Storage"));
    // Slot 1 goes although its count rises to 9, because its place changes from 1 to 3. Slot 4 is
    // added and slot 3 goes with count 0. Slot 8 was not there, so its count of 0 has no effect,
    // and slot 2 is not named and stays.
    ItemStack const changes[] = { { 1, 100'000'001, 9, 3, std::nullopt }, { 4, 100'000'004, 1, 1, std::nullopt }, { 3, 100'000'003, 0, 15, std::nullopt },
        { 8, 100'000'008, 0, 1, std::nullopt } };
    store.progress().change_inventory(changes);
    std::map<std::uint32_t, ItemStack> const expected { { 2, { 2, 100'000'002, 1, 2, std::nullopt } }, { 4, { 4, 100'000'004, 1, 1, std::nullopt } } };
    EXPECT_EQ(view_at(store, TUESDAY_0700).inventory, expected);
    // The two lines come from the calls that set the whole inventory; changes to single slots log
    // no summary.
    EXPECT_EQ(log.count_containing("Items:"), 2u);
}

// The owner is named once a record of the local character has bound it; knowing the local id and
// name is not enough. A whole board makes the owner uncertain again, since the new figures may
// belong to another character.
TEST(ProgressOwner, figures_name_the_local_character_once_its_own_records_bound_it)
{
    struct Case {
        char const* name;
        bool bound_by_record;
        bool stale;
        std::optional<std::string> owner;
    };
    Case const cases[] = {
        { "bound by its record", true, false, "Alda" },
        { "not bound by a record", false, false, std::nullopt },
        { "after a whole board, until the self record", true, true, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        test::StoreSetup(store).local(5'000).local_name("Alda").bound_by_record(c.bound_by_record);
        if (c.stale)
            store.progress().record_content({}, std::nullopt, ContentScope::WholeBoard, TUESDAY_0700);
        // Comes after the board on purpose: a new figure alone does not bring the owner back, that
        // takes the self record.
        store.progress().set_kinah_today(3, TUESDAY_0700, KinahMoment::Later);
        EXPECT_EQ(view_at(store, TUESDAY_0700).progress_owner, c.owner);
    }
}

}
}
