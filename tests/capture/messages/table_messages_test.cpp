/*
 * Feeds three table decoders with built messages and compares the decoded table or the name of the
 * rejection. Actor rows and supply boards may have a field one byte later than expected, so their
 * decoders try both places and accept the one whose values make sense. Recent entries have a fixed
 * layout and are refused on the first deviation. Only the actor row decoder is handed a time; the
 * other two messages carry their own.
 */
#include "capture/messages/table_messages.h"

#include "support/character_messages.h"
#include "support/decode_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace ky::capture {
namespace {

using combat::ActorRow;
using combat::ActorRowEntry;
using combat::RecentEntry;
using combat::RecentEntryList;
using combat::SupplyBoard;
using test::Bytes;

// Serves as the packet time for the actor rows. The recent entries and the supply boards' start
// have the same value by default in their builders.
constexpr std::int64_t NOW = 1'765'000'000'000;
constexpr std::int64_t DAY = 86'400'000;

using test::Outcome;
using test::outcome_of;

// A time is accepted if it is 0 or lies from 14 days before to 8 days after the packet, and if a
// plausible entry follows it. An entry with id 999 does not count as one, so the time before it is
// reported as not found although it is valid. Behind the last entry there is nothing to confirm
// the place, and the window alone decides.
TEST(TableMessages, actor_rows_find_each_entrys_time_where_the_next_entry_follows)
{
    using E = test::ActorEntryFields;
    // Fills in the head that the cases share. The orders differ: the builder takes 0x0A0B first
    // and the result holds it second, and an entry is flag, id, time in the builder but time, id,
    // flag in the result.
    auto row = [](std::vector<ActorRowEntry> entries) { return ActorRow { 0x01020304, 0x0A0B, NOW, std::move(entries) }; };
    struct Case {
        char const* name;
        Bytes message;
        Outcome<ActorRow> expected;
    };
    Case const cases[] = {
        { "two entries, times in place", test::actor_row_message(0x0A0B, 0x01020304, { E { 0, 5'001, NOW - DAY }, E { 1, 5'002, 0 } }),
            row({ { NOW - DAY, 5'001, 0 }, { 0, 5'002, 1 } }) },
        { "a time one byte later", test::actor_row_message(0x0A0B, 0x01020304, { E { 0, 5'001, NOW, true }, E { 0, 5'002, NOW, true } }),
            row({ { NOW, 5'001, 0 }, { NOW, 5'002, 0 } }) },
        { "14 days before and 8 days after are in the window",
            test::actor_row_message(0x0A0B, 0x01020304, { E { 0, 5'001, NOW - 14 * DAY }, E { 0, 5'002, NOW + 8 * DAY } }),
            row({ { NOW - 14 * DAY, 5'001, 0 }, { NOW + 8 * DAY, 5'002, 0 } }) },
        { "a last time 15 days back, nothing after it", test::actor_row_message(0x0A0B, 0x01020304, { E { 0, 5'001, NOW - 15 * DAY } }),
            "entry_time_not_found" },
        { "a last time 8 days and 1 ms ahead", test::actor_row_message(0x0A0B, 0x01020304, { E { 0, 5'001, NOW + 8 * DAY + 1 } }), "entry_time_not_found" },
        { "a next entry whose id is below 1,000 does not follow", test::actor_row_message(0x0A0B, 0x01020304, { E { 0, 5'001, NOW }, E { 0, 999, NOW } }),
            "entry_time_not_found" },
        { "bytes after the row are not read", test::actor_row_message(0x0A0B, 0x01020304, { E { 0, 5'001, NOW } }, { 0xFF, 0xFF }),
            row({ { NOW, 5'001, 0 } }) },
        { "an id of 2^32 - 1", test::actor_row_message(0x0A0B, 0x01020304, { E { 0, 0xFFFF'FFFF, NOW } }),
            row({ { NOW, 0xFFFF'FFFF, 0 } }) },
        { "behind a six-byte prefix", test::with_long_prefix(test::actor_row_message(0x0A0B, 0x01020304, { E { 0, 5'001, NOW } })),
            row({ { NOW, 5'001, 0 } }) },
        { "flag 2", test::actor_row_message(0x0A0B, 0x01020304, { E { 2, 5'001, NOW } }), "entry_flag_out_of_range" },
        { "no entries", test::actor_row_message(0x0A0B, 0x01020304, {}), "entry_count_out_of_range" },
        { "201 entries", test::actor_row_message(0x0A0B, 0x01020304, std::vector<E>(201, E { 0, 5'001, NOW })), "entry_count_out_of_range" },
        { "200 entries", test::actor_row_message(0x0A0B, 0x01020304, std::vector<E>(200, E { 0, 5'001, 0 })),
            row(std::vector<ActorRowEntry>(200, { 0, 5'001, 0 })) },
        { "cut before the count", test::message(0x9101, Bytes { 1, 2, 3, 4, 5, 6 }), "truncated" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // NOW is both the middle of the window and the time stamped on the row.
        EXPECT_EQ(outcome_of(decode_actor_row(make_message(c.message), NOW)), c.expected);
    }
}

// Turns the builder's fields into the entry the decoder should give. The order must match
// RecentEntry, since two swapped texts would still compile. The gap is left out because it exists
// only in the message, where it must be zero.
RecentEntry recent(test::RecentEntryFields const& f)
{
    return { f.order_key, f.value, f.code, f.text1, f.text2, f.k1, f.k2, f.number, f.text3, f.figure1, f.figure2 };
}

// Keys may repeat but not fall, and the first must already be above 0, so a lone entry with key 0
// is refused as out of order. An empty text is valid.
TEST(TableMessages, recent_entries_come_in_rising_key_order_with_utf8_texts)
{
    test::RecentEntryFields const first {};
    test::RecentEntryFields second = first;
    second.order_key = 2;
    second.text1 = "아이온";
    second.text3 = "";
    test::RecentEntryFields same_key = first;
    test::RecentEntryFields smaller = first;
    smaller.order_key = 0;
    test::RecentEntryFields bad_text = first;
    // The first byte of a two-byte UTF-8 character with nothing after it.
    bad_text.text2 = "\xC3";
    test::RecentEntryFields gap = first;
    gap.gap = 1;
    test::RecentEntryFields later = first;
    // Puts key 5 in front of the default entry, whose key is smaller.
    later.order_key = 5;
    struct Case {
        char const* name;
        Bytes message;
        Outcome<RecentEntryList> expected;
    };
    Case const cases[] = {
        { "two entries", test::recent_entries_message(3, 4, { first, second }), RecentEntryList { 0x0102, 3, 4, NOW, { recent(first), recent(second) } } },
        { "equal keys are in order", test::recent_entries_message(3, 4, { first, same_key }),
            RecentEntryList { 0x0102, 3, 4, NOW, { recent(first), recent(same_key) } } },
        { "no entries", test::recent_entries_message(3, 4, {}), RecentEntryList { 0x0102, 3, 4, NOW, {} } },
        { "behind a six-byte prefix", test::with_long_prefix(test::recent_entries_message(3, 4, { first })),
            RecentEntryList { 0x0102, 3, 4, NOW, { recent(first) } } },
        { "a smaller key after a larger one", test::recent_entries_message(3, 4, { later, first }), "order_key_out_of_order" },
        { "a key of 0", test::recent_entries_message(3, 4, { smaller }), "order_key_out_of_order" },
        { "a text that is no UTF-8", test::recent_entries_message(3, 4, { bad_text }), "text_not_utf8" },
        { "a gap that is not zero", test::recent_entries_message(3, 4, { gap }), "entry_gap_not_zero" },
        { "a time before 2017", test::recent_entries_message(3, 4, { first }, 1'499'999'999'999), "time_out_of_range" },
        { "a time of 2103", test::recent_entries_message(3, 4, { first }, 4'200'000'000'000), "time_out_of_range" },
        { "a byte after the tail", [&] {
             // The extra byte is added to the finished message, so it lies behind a tail that is
             // itself complete.
             Bytes message = test::recent_entries_message(3, 4, { first });
             message.push_back(0);
             return message;
         }(),
            "tail_length" },
        { "a count of 1,001", test::message(0x8D55, test::join({ { 1, 2, 3, 4 }, test::varint(1'001) })), "entry_count_out_of_range" },
        { "too short for its head", test::message(0x8D55, Bytes { 1, 2, 3 }), "truncated" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome_of(decode_recent_entries(make_message(c.message))), c.expected);
    }
}

// A board is tried in place and then one byte later, and the same goes for each of its requests.
// When neither place fits, the list ends there and the boards already read are kept; the message
// is refused with no_board only if there are none.
TEST(TableMessages, supply_boards_are_read_in_place_or_one_byte_later)
{
    using B = test::SupplyBoardFields;
    using Boards = std::vector<SupplyBoard>;
    B const plain {};
    // What the default board decodes to. Its end is 86,400,000 ms, one day, after its start.
    SupplyBoard const read { 77, 1, 1'765'000'000'000, 1'765'086'400'000, { 100'000'001 } };
    B shifted = plain;
    shifted.shifted = true;
    shifted.id = 78;
    shifted.tab = 4;
    // One request is shifted and the next is not, so the place has to be found anew for each
    // request.
    shifted.requests = { { 5, true }, { 6, false } };
    B start_is_end = plain;
    // The end must come after the start. Between two good boards this one also hides the third,
    // which is why that case expects a single board.
    start_is_end.end = start_is_end.start;
    B tab_five = plain;
    tab_five.tab = 5;
    B too_early = plain;
    // The lower limit itself is refused; a start has to be later than it.
    too_early.start = 1'500'000'000'000;
    struct Case {
        char const* name;
        Bytes message;
        Outcome<Boards> expected;
    };
    // Tab 4 and 16 boards are accepted, tab 5 and 17 boards are not. A count out of range is
    // refused before a board is looked for, so it has its own rejection and not no_board.
    Case const cases[] = {
        { "one board", test::supply_boards_message({ plain }), Boards { read } },
        { "a board and a request one byte later", test::supply_boards_message({ plain, shifted }),
            Boards { read, { 78, 4, 1'765'000'000'000, 1'765'086'400'000, { 5, 6 } } } },
        { "the list ends at a board found nowhere", test::supply_boards_message({ plain, start_is_end, plain }), Boards { read } },
        { "a board whose end is its start is not read", test::supply_boards_message({ start_is_end }), "no_board" },
        { "tab 5", test::supply_boards_message({ tab_five }), "no_board" },
        { "a start of exactly 1,500,000,000,000", test::supply_boards_message({ too_early }), "no_board" },
        { "behind a six-byte prefix", test::with_long_prefix(test::supply_boards_message({ plain })), Boards { read } },
        { "16 boards", test::supply_boards_message(std::vector<B>(16, plain)), Boards(16, read) },
        { "17 boards", test::supply_boards_message(std::vector<B>(17, plain)), "board_count_out_of_range" },
        { "a count of 0", test::supply_boards_message({}), "board_count_out_of_range" },
        { "no body", test::message(0xE256), "truncated" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome_of(decode_supply_boards(make_message(c.message))), c.expected);
    }
}

}
}
