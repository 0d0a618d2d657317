// The day and week messages and the inventory through the standard kind
// table: each kind reaches its store operation with the packet's time, a
// refused message stores nothing, and 1B 56 is offered to both of its rows.

#include "base/clock.h"
#include "capture/messages/message_dispatcher.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/kda/kda_write.h"
#include "combat/store/progress/progress_write.h"
#include "support/log_capture.h"
#include "support/progress_messages.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace ky::capture {
namespace {

using combat::ProgressView;
using test::Bytes;

// Tuesday 16 December 2025 07:00 UTC.
constexpr std::int64_t PROGRESS_TIME = 1'765'868'400'000;
// Lies 131,600,000 ms, about 36 and a half hours, after the packets, so a shop limit that resets
// then is still running in a view taken 10 seconds after them.
constexpr std::int64_t PROGRESS_RESET = 1'766'000'000'000;
// The event clock while the messages are handled: a week and a day before the
// packets, so a stage that took it instead of the packet's time would store
// figures of an old week.
constexpr std::int64_t EVENT_CLOCK = PROGRESS_TIME - 8 * 86'400'000;

// The store has to be declared before the dispatcher, which is built from it. Both hold the same
// store, so what a message writes can be read back directly.
struct Progress {
    std::shared_ptr<combat::DataStorage> store = std::make_shared<combat::DataStorage>();
    MessageDispatcher dispatcher { store, std::make_shared<i18n::SkillNames>() };

    // Entity 5,000 is the local player before the first message arrives, so the combat power and
    // gear score cases have a local identity to land on.
    Progress() { test::StoreSetup(*store).local(5'000).local_name("Alda"); }

    // Two times are in play: the clock is set back to EVENT_CLOCK while the message is handled,
    // and the packet's own time travels as the argument.
    void send(Bytes const& message, std::int64_t at = PROGRESS_TIME)
    {
        ScopedReplayTime now(static_cast<std::uint64_t>(EVENT_CLOCK));
        dispatcher.message(message, MessagePlace::Stream, at);
    }

    // progress_view takes no time, so its moment is set through the clock. The default of 10
    // seconds after the packets leaves new Abyss Points time to show: further down, a figure is
    // still held back 2,000 ms after the last message and visible after 3,001 ms.
    ProgressView view(std::int64_t now = PROGRESS_TIME + 10'000) const
    {
        ScopedReplayTime time(static_cast<std::uint64_t>(now));
        return store->progress().progress_view();
    }

    // The name must be one the table knows, because the index is dereferenced without a check.
    KindRow const& row(std::string_view name) { return dispatcher.kinds().rows()[*dispatcher.kinds().index_of(name)]; }
};

TEST(ProgressMessages, each_kind_reaches_the_store_through_the_standard_table)
{
    struct Case {
        char const* row;
        // Sent in order. The last message is the one the named row must decode; one before it only
        // prepares the store, as a duty must be on the board before it can be taken or given up.
        std::vector<Bytes> messages;
        std::function<bool(Progress&)> stored;
    };
    Bytes const odyle = test::content_count(60'000'001, 30, 4);
    // The three daily duty cases meet at key 0 of the content counts. A board with an open offer
    // gives { 0, 0 }, taking that offer as number 6 gives { 1, 0 }, and giving up number 6 on a
    // board that already shows it as taken leaves { 0, 0 }. The craft count case adds its two
    // figures: 2 + 3 = 5.
    Case const cases[] = {
        { "content counts", { test::content_counts_message(1, { test::content_count(500, 2, 1) }) },
            [](Progress& p) { return p.view().content_counts.at(500) == combat::ContentCount { 2, 1 }; } },
        { "content board", { test::content_board_message({ 0x07 }, 1, { odyle }) },
            [](Progress& p) { return p.view().odyle_energy == combat::OdyleEnergy { 30, 4 }; } },
        { "membership", { test::membership_message({ { 1, 1'770'000'000'000 } }) },
            [](Progress& p) { return p.store->progress().membership_end() == 1'770'000'000'000; } },
        { "daily duty board", { test::duty_board_message({ .offers = { { 11, 5'001, 0, 1 } }, .time = PROGRESS_TIME + 3'600'000 }) },
            [](Progress& p) { return p.view().content_counts.at(0) == combat::ContentCount { 0, 0 }; } },
        { "daily duty taken",
            { test::duty_board_message({ .offers = { { 11, 5'001, 0, 1 } }, .time = PROGRESS_TIME + 3'600'000 }), test::duty_taken_message(11, 5'001, 6) },
            [](Progress& p) { return p.view().content_counts.at(0) == combat::ContentCount { 1, 0 }; } },
        { "daily duty given up",
            { test::duty_board_message({ .offers = { { 11, 5'001, 6, 2 } }, .time = PROGRESS_TIME + 3'600'000 }), test::duty_given_up_message(6) },
            [](Progress& p) { return p.view().content_counts.at(0) == combat::ContentCount { 0, 0 }; } },
        { "craft count", { test::craft_count_message(40, 2, 3) }, [](Progress& p) { return p.view().craft_counts.at(40) == 5; } },
        { "craft counts", { test::craft_counts_message({ { { 41, 1 } } }) }, [](Progress& p) { return p.view().craft_counts.at(41) == 1; } },
        { "shop limit", { test::shop_limit_message({ 7, 2, PROGRESS_RESET }) }, [](Progress& p) { return p.view().shop_limits.at(0).bought == 2; } },
        { "shop limits", { test::shop_limits_message({ { 7, 3, PROGRESS_RESET }, { 8, 1, PROGRESS_RESET } }) },
            [](Progress& p) { return p.view().shop_limits.size() == 2; } },
        { "Kinah", { test::kinah_message(false, 900, PROGRESS_TIME) }, [](Progress& p) { return p.view().kinah_today == 900u; } },
        { "Kinah at login", { test::kinah_message(true, 800, PROGRESS_TIME) },
            [](Progress& p) { return p.store->read([](auto const& state) { return state.progress.kinah_login->kinah == 800; }); } },
        { "Abyss Points", { test::abyss_points_message(false, 40, 900) },
            [](Progress& p) { return p.view().abyss_points == combat::AbyssPointsView { 40, 900 }; } },
        { "Abyss Points with kill counts", { test::abyss_points_message(true, 41, 900) },
            [](Progress& p) {
                auto const kills = p.store->kda().kda_since(0);
                // The message feeds two stores, so both are asked. The time of the newest kill
                // entry shows that it was stamped with the packet's time; the event clock would
                // have put it eight days earlier.
                return p.view().abyss_points == combat::AbyssPointsView { 41, 900 } && kills.entries && kills.entries->back().at == PROGRESS_TIME;
            } },
        { "combat power", { test::combat_power_message(4'500, 5'000) },
            [](Progress& p) { return p.store->identity().local_identity().combat_power == 4'500; } },
        { "gear score", { test::gear_score_message(2'850, 3'000) }, [](Progress& p) { return p.store->identity().local_identity().gear_score == 2'850; } },
        { "inventory bag", { test::bag_message({ test::item_stack({ .slot = 9 }) }) },
            [](Progress& p) { return p.view().inventory && p.view().inventory->contains(9); } },
        { "inventory changes", { test::changes_message({ test::stack_change(0, { .slot = 9 }) }) },
            [](Progress& p) { return p.store->read([](auto const& state) { return state.progress.inventory.contains(9); }); } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.row);
        // A new store and dispatcher for each case, so the counters start at zero and a figure
        // left by an earlier case cannot satisfy this one.
        Progress progress;
        for (Bytes const& message : c.messages)
            progress.send(message);
        // Stays at 1 in the cases with two messages as well, since the preparing board is counted
        // on its own row.
        EXPECT_EQ(progress.row(c.row).counters.decoded, 1u);
        EXPECT_TRUE(c.stored(progress));
    }
}

// The three messages are handled at the same clock time, so only the packet times can separate
// them. At 14,000 ms the newest is 2,000 ms old and the view still shows 10; at 15,001 ms it is
// 3,001 ms old and the view goes straight to 30.
TEST(ProgressMessages, abyss_points_are_stamped_with_the_packet_time)
{
    Progress progress;
    progress.send(test::abyss_points_message(false, 10, 900), PROGRESS_TIME);
    progress.send(test::abyss_points_message(false, 20, 900), PROGRESS_TIME + 10'000);
    progress.send(test::abyss_points_message(false, 30, 900), PROGRESS_TIME + 12'000);
    EXPECT_EQ(progress.view(PROGRESS_TIME + 14'000).abyss_points, (combat::AbyssPointsView { 10, 900 }));
    EXPECT_EQ(progress.view(PROGRESS_TIME + 15'001).abyss_points, (combat::AbyssPointsView { 30, 900 }));
}

// The limit lies between 400 and 600 ms after the Abyss Points. The clock stands still across both
// messages, so a gap measured by it would be 0 in both cases and the second would be held too.
TEST(ProgressMessages, a_combat_power_right_after_abyss_points_is_held_by_the_packets_times)
{
    struct Case {
        char const* name;
        std::int64_t power_at;
        bool held;
    };
    Case const cases[] = {
        { "400 ms after the Abyss Points", PROGRESS_TIME + 400, true },
        { "600 ms after", PROGRESS_TIME + 600, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Progress progress;
        // Created after the fixture and before the messages, so it is in place when the line is
        // written.
        test::LogCapture log;
        progress.send(test::abyss_points_message(false, 40, 900), PROGRESS_TIME);
        progress.send(test::combat_power_message(4'500, 5'000), c.power_at);
        EXPECT_EQ(log.contains(logging::Level::Info, "Combat power 4500 at login, held for the self record"), c.held);
    }
}

// The figures must be stored first, or there would be nothing for the board to clear. The board's
// body yields no count, yet it is counted as decoded, empties the Kinah and craft figures and
// marks the owner of the progress as stale.
TEST(ProgressMessages, a_content_board_without_a_run_still_starts_the_day_afresh)
{
    Progress progress;
    progress.send(test::kinah_message(false, 900, PROGRESS_TIME));
    progress.send(test::craft_count_message(40, 2, 3));
    progress.send(test::message(0x610B, Bytes { 0x01, 0x02, 0x03 }));
    EXPECT_EQ(progress.row("content board").counters.decoded, 1u);
    ProgressView const view = progress.view();
    EXPECT_FALSE(view.kinah_today);
    EXPECT_TRUE(view.craft_counts.empty());
    EXPECT_TRUE(progress.store->read([](auto const& state) { return state.progress.progress_owner_stale; }));
}

// Where a message holds several entries, a good one stands before the bad one. Content 500 is
// valid and content 0 is not, and neither may be stored: a decoder that wrote entries as it read
// them would leave the first behind.
TEST(ProgressMessages, a_refused_message_stores_nothing_and_counts_its_rejection)
{
    struct Case {
        char const* row;
        Bytes message;
        char const* rejection;
    };
    Case const cases[] = {
        { "content counts", test::content_counts_message(2, { test::content_count(500, 2), test::content_count(0, 1) }), "bad_entry" },
        { "craft counts", test::craft_counts_message({ { { 40, 1 } }, {} }), "empty_group" },
        { "shop limits", test::shop_limits_message({ { 7, 2, PROGRESS_RESET }, { 8, 0, 5 } }), "reset_out_of_range" },
        { "Abyss Points", test::abyss_points_message(false, 901, 900), "points_out_of_range" },
        { "inventory bag", test::message(0x5611, Bytes(7, 0)), "truncated" },
        { "inventory changes", test::changes_message({ test::stack_change(2, { .count = 4 }) }), "no_stacks" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.row);
        Progress progress;
        test::LogCapture log;
        progress.send(c.message);
        KindRow const& row = progress.row(c.row);
        EXPECT_EQ(row.counters.decoded, 0u);
        // Stops the case here if the list is empty, since the next line reads its first element.
        ASSERT_EQ(row.counters.rejected.size(), 1u);
        EXPECT_EQ(row.counters.rejected[0].first, c.rejection);
        // Asks for the Abyss Points by themselves next to holds_any, so the case of 901 points
        // against a limit of 900 is covered whatever holds_any looks at.
        EXPECT_FALSE(progress.store->read([](auto const& state) { return state.progress.holds_any() || state.progress.abyss_points.has_value(); }));
        // A refusal shows in the row's counters and leaves no line at Info level.
        EXPECT_TRUE(log.messages(logging::Level::Info).empty());
    }
}

TEST(ProgressMessages, only_an_unreadable_daily_duty_board_is_logged)
{
    Progress progress;
    test::LogCapture log;
    Bytes const board = test::duty_board_message({ .offers = { { 11, 5'001, 0, 1 } }, .tail = 18 });
    progress.send(board);
    // Skips three bytes, a length of one byte and the opcode of two, because the log line
    // describes the body alone. This holds only while the message is short enough for a one-byte
    // length.
    Bytes const body(board.begin() + 3, board.end());
    std::string hex;
    // The dump stops at 64 bytes, or 128 hex digits, while the size in the log line is that of the
    // whole body.
    for (std::size_t i = 0; i < std::min<std::size_t>(body.size(), 64); ++i)
        hex += fmt::format("{:02x}", body[i]);
    EXPECT_EQ(log.messages(logging::Level::Info), (std::vector<std::string> { fmt::format("Daily Duty: unreadable board ({} bytes): {}", body.size(), hex) }));
    EXPECT_FALSE(progress.store->read([](auto const& state) { return state.progress.duty_board.has_value(); }));
}

// The seen counter rises when a row is offered a message, the decoded counter when it reads it.
// The item totals need only have been offered the change, and the bag row must not have been, as
// its messages carry another opcode.
TEST(ProgressMessages, an_inventory_change_is_also_offered_to_the_item_totals)
{
    Progress progress;
    progress.send(test::changes_message({ test::stack_change(0, { .slot = 9 }) }));
    EXPECT_EQ(progress.row("inventory changes").counters.decoded, 1u);
    EXPECT_EQ(progress.row("item totals").counters.seen, 1u);
    EXPECT_EQ(progress.row("inventory bag").counters.seen, 0u);
}

}
}
