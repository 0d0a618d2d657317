// The loot, loot-roll and black-market kinds through the standard kind table:
// each reaches its log, stamped with the packet's time, and a refused message
// is counted by its name and stores nothing.

#include "capture/messages/message_dispatcher.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_write.h"
#include "support/loot_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

// Far from the wall clock, so a stamp taken from it would show.
constexpr std::int64_t PACKET_TIME = 1'600'000'000'000;

// Names the three event logs, so that a case can say where its message belongs and the tests can
// go through the others to see that they stayed empty.
enum class Log {
    Loot,
    Rolls,
    Market,
};

// A dispatcher with a store of its own. Tests create a new one per case, since counters and logs
// add up over the messages sent and the checks expect exact numbers.
struct Loot {
    // Must stay declared before the dispatcher: members are initialised in this order, and the
    // dispatcher is built from this pointer.
    std::shared_ptr<combat::DataStorage> store = std::make_shared<combat::DataStorage>();
    MessageDispatcher dispatcher { store, std::make_shared<i18n::SkillNames>() };

    void send(Bytes const& message, std::int64_t at = PACKET_TIME) { dispatcher.message(message, MessagePlace::Stream, at); }

    // The counters of the rows of this name, added up.
    RowCounters counters(std::string_view name)
    {
        RowCounters total;
        // Several rows may share a name, so the loop does not stop at the first match. Gathering
        // messages, for instance, arrive under 0x8D31 and 0x8D33 and are both looked up as
        // "gathering".
        for (KindRow const& row : dispatcher.kinds().rows()) {
            if (row.name != name)
                continue;
            total.seen += row.counters.seen;
            total.decoded += row.counters.decoded;
            // Rejections are appended and not merged, so the same name refused in two rows would
            // appear as two pairs.
            for (auto const& [rejection, count] : row.counters.rejected)
                total.rejected.emplace_back(rejection, count);
        }
        return total;
    }

    // The times of the entries of one log, oldest first.
    std::vector<std::int64_t> times(Log log) const
    {
        std::vector<std::int64_t> out;
        auto const& events = store->events();
        switch (log) {
        case Log::Loot:
            // value_or returns a vector by value, which the loop keeps alive to its end. It also
            // turns a log without entries into an empty list, so callers need no separate check.
            for (auto const& event : events.loot_events_since(0).entries.value_or(std::vector<combat::LootEvent> {}))
                out.push_back(event.at);
            break;
        case Log::Rolls:
            for (auto const& event : events.loot_rolls_since(0).entries.value_or(std::vector<combat::LootRollEvent> {}))
                out.push_back(event.at);
            break;
        case Log::Market:
            for (auto const& event : events.black_market_since(0).entries.value_or(std::vector<combat::BlackMarketEvent> {}))
                out.push_back(event.at);
            break;
        }
        return out;
    }
};

// Sets only a token entry and leaves the rest of the card at the fixture's defaults, which
// together make a card the decoder accepts.
test::RewardCardFields one_card()
{
    test::RewardCardFields card;
    card.tokens = { 40 };
    return card;
}

TEST(LootDispatch, each_kind_reaches_its_log_with_the_packet_time)
{
    test::ItemTotalFields const stack;
    struct Case {
        char const* name;
        Bytes message;
        char const* row;
        Log log;
    };
    // The row is the name in the kind table, the log is where the event must end up. Five of the
    // cases share the loot log, while rolls and market pages each have their own.
    Case const cases[] = {
        { "item totals", test::item_totals_message({ stack }), "item totals", Log::Loot },
        { "a gathering started", test::gathering_started_message(55, 4), "gathering", Log::Loot },
        { "a gathering done", test::gathering_done_message({}), "gathering", Log::Loot },
        { "loot drops", test::drops_message({ test::LootDropFields {} }), "loot drops", Log::Loot },
        { "reward cards", test::reward_cards_message({ one_card() }), "reward cards", Log::Loot },
        { "a roll opens", test::loot_roll_message(0x21), "loot roll", Log::Rolls },
        { "a pass", test::loot_roll_message(0x2B), "loot roll", Log::Rolls },
        { "a black-market page", test::black_market_message({}), "black market", Log::Market },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Loot loot;
        loot.send(c.message);
        RowCounters const counters = loot.counters(c.row);
        EXPECT_EQ(counters.seen, 1u);
        EXPECT_EQ(counters.decoded, 1u);
        // All three logs are read for each case, so an event written to the wrong log, or to a
        // second one as well, fails too.
        for (Log log : { Log::Loot, Log::Rolls, Log::Market })
            EXPECT_EQ(loot.times(log), log == c.log ? std::vector { PACKET_TIME } : std::vector<std::int64_t> {});
    }
}

TEST(LootDispatch, a_refused_message_is_counted_by_name_and_stores_nothing)
{
    // Change 2 requires a total of 0, but the default total is kept, so the entry contradicts
    // itself and is refused.
    test::ItemTotalFields removed;
    removed.change = 2;
    test::LootRollFields line_feed;
    line_feed.name = "A\nB";
    test::BlackMarketFields late_refresh;
    late_refresh.refresh_gap = 2;
    struct Case {
        char const* name;
        Bytes message;
        char const* row;
        char const* rejection;
    };
    // The gathering body 03 3A 01 is much too short for a done message, yet the refusal names the
    // status: the status 3 is judged before the remaining fields are read.
    Case const cases[] = {
        { "item totals", test::item_totals_message({ removed }), "item totals", "item_entry_invalid" },
        { "a gathering", test::message(0x8D33, Bytes { 0x03, 0x3A, 0x01 }), "gathering", "gathering_status_out_of_range" },
        { "loot drops", test::drops_message({ test::LootDropFields {} }, 2), "loot drops", "drops_length_mismatch" },
        { "reward cards", test::reward_cards_message({ one_card() }, 11), "reward cards", "card_count_out_of_range" },
        { "a roll", test::loot_roll_message(0x26, line_feed), "loot roll", "player_invalid" },
        { "a black-market page", test::black_market_message(late_refresh), "black market", "refresh_time_invalid" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Loot loot;
        loot.send(c.message);
        RowCounters const counters = loot.counters(c.row);
        EXPECT_EQ(counters.seen, 1u);
        EXPECT_EQ(counters.decoded, 0u);
        // Comparing the whole list shows that the refusal was counted once and that no other name
        // was counted beside it.
        EXPECT_EQ(counters.rejected, (std::vector<std::pair<std::string, std::uint64_t>> { { c.rejection, 1 } }));
        for (Log log : { Log::Loot, Log::Rolls, Log::Market })
            EXPECT_TRUE(loot.times(log).empty());
    }
}

// Repeats of the same cards are told by the packets' times, as live capture saw them.
TEST(LootDispatch, repeated_reward_cards_are_judged_by_packet_time)
{
    Loot loot;
    Bytes const cards = test::reward_cards_message({ one_card() });
    loot.send(cards, PACKET_TIME);
    // One millisecond inside the two minutes, so this repeat is not stored. It does not restart
    // the time either: the next message comes 1 ms later and is stored, because it is measured
    // from the first one.
    loot.send(cards, PACKET_TIME + 119'999);
    loot.send(cards, PACKET_TIME + 120'000);
    EXPECT_EQ(loot.times(Log::Loot), (std::vector { PACKET_TIME, PACKET_TIME + 120'000 }));
    // All three messages count as decoded. The repeat is dropped after decoding, on the way into
    // the log, and so is not a rejection.
    EXPECT_EQ(loot.counters("reward cards").decoded, 3u);
}

}
}
