// The decoders of the day and week figures: each kind's limits as a table of
// messages, decoded or refused by name.

#include "capture/messages/progress_decoders.h"
#include "support/progress_messages.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace ky::capture {
namespace {

using test::Bytes;
using test::join;

// Lies inside the window the duty board accepts, so the test that reads the board's values is not
// refused for its time.
constexpr std::int64_t BOARD_TIME = 1'765'000'000'000;
// Lies inside the accepted reset range, so a list that is refused while using it is refused for
// another reason.
constexpr std::int64_t RESET = 1'766'000'000'000;

// The rejection name, or "" when the message decoded.
template<typename T>
std::string outcome(Result<T> const& result)
{
    return result ? std::string() : result.error().message();
}

// One message and the exact rejection it must give; comparing names and not just failure catches a
// message that is refused by the wrong check.
struct ProgressCase {
    char const* name;
    Bytes message;
    std::string rejection;
};

TEST(ProgressDecoders, membership_takes_the_latest_end_of_the_membership_types)
{
    // Read as a signed 64-bit number these bits are -1, which would lose against any real end; the
    // decoder has to cap the value at the i64 maximum instead.
    constexpr std::uint64_t HUGE_END = 0xFFFF'FFFF'FFFF'FFFFull;
    // Holds an optional end in place of a rejection name, because 0 and nullopt differ here: 0 is
    // a decoded message without a counted membership, nullopt a refused one.
    struct Membership {
        char const* name;
        Bytes message;
        std::optional<std::int64_t> end;
    };
    // The first row puts the largest end in the middle, so taking the first or the last entry
    // would fail. A stated count that disagrees with the entries sent refuses the message in both
    // directions, while an uncounted type such as 8 is merely skipped.
    Membership const cases[] = {
        { "the largest of types 1 and 3 to 7", test::membership_message({ { 1, 1'700 }, { 7, 1'900 }, { 3, 1'800 } }), 1'900 },
        { "only types 0 and 2 give 0", test::membership_message({ { 2, 1'900 }, { 0, 1'800 } }), 0 },
        { "no entries give 0", test::membership_message({}), 0 },
        { "an end past the i64 range is capped", test::membership_message({ { 4, HUGE_END } }), std::numeric_limits<std::int64_t>::max() },
        { "more entries stated than sent", test::membership_message({ { 1, 1'700 } }, 2), std::nullopt },
        { "fewer entries stated than sent", test::membership_message({ { 1, 1'700 }, { 1, 1'800 } }, 1), std::nullopt },
        { "type 8 is no membership", test::membership_message({ { 8, 1'900 } }), 0 },
    };
    for (Membership const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const end = decode_membership(make_message(c.message));
        EXPECT_EQ(end ? std::optional(*end) : std::nullopt, c.end);
    }
}

TEST(ProgressDecoders, daily_duty_messages_check_their_fixed_bytes)
{
    EXPECT_EQ(decode_duty_given_up(make_message(test::duty_given_up_message(4))).value(), 4u);
    EXPECT_EQ(decode_duty_taken(make_message(test::duty_taken_message(11, 5'001, 3))).value(), (DutyTaken { 11, 5'001, 3 }));
    // The two truncated rows are short but otherwise well formed at the start: the taken one has
    // its 01 00 00 and nothing behind it. The not_taken row has a body of 3 + 12 = 15 bytes and
    // fails on its first byte.
    ProgressCase const cases[] = {
        { "given up with a leading value", test::duty_given_up_message(4, 1), "not_given_up" },
        { "given up cut short", test::message(0x8D0D, Bytes(5, 0)), "truncated" },
        { "taken without its 01", test::message(0x8D20, join({ Bytes { 0x02, 0x00, 0x00 }, Bytes(12, 1) })), "not_taken" },
        { "taken cut short", test::message(0x8D20, Bytes { 0x01, 0x00, 0x00 }), "truncated" },
    };
    for (ProgressCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Message const message = make_message(c.message);
        // has_opcode takes the low byte first, so 0x8D0D is asked for as 0x0D, 0x8D. Any row with
        // another opcode goes to decode_duty_taken.
        std::string const got = message.has_opcode(0x0D, 0x8D) ? outcome(decode_duty_given_up(message)) : outcome(decode_duty_taken(message));
        EXPECT_EQ(got, c.rejection);
    }
}

TEST(ProgressDecoders, the_daily_duty_board_needs_its_offers_and_exactly_its_tail)
{
    test::DutyOfferFields const open { 11, 5'001, 0, 1, 0 };
    // The last field gives this offer sub-records, which the decoder must step over to find what
    // follows; it has no counterpart in the decoded offer.
    test::DutyOfferFields const taken { 12, 5'002, 3, 2, 2 };
    // The offer count must be 1 to 100 and the tail exactly 17 bytes, one between the two refused
    // lengths. The end of the time window is itself refused. In the varint row the fifth byte
    // carries value bits from 28 up, so its bit 3 is bit 31: the count would be 2^31 + 1, and the
    // varint reader refuses it before the range check can.
    ProgressCase const cases[] = {
        { "two offers, one with sub-records", test::duty_board_message({ .offers = { open, taken } }), "" },
        { "100 offers", test::duty_board_message({ .offers = std::vector(100, open) }), "" },
        { "no offers", test::duty_board_message({ .offers = {} }), "offer_count_out_of_range" },
        { "101 offers", test::duty_board_message({ .offers = std::vector(101, open) }), "offer_count_out_of_range" },
        { "fewer offers than stated", test::duty_board_message({ .offers = { open }, .stated = 2 }), "truncated" },
        { "a tail of 16 bytes", test::duty_board_message({ .offers = { open }, .tail = 16 }), "wrong_length" },
        { "a tail of 18 bytes", test::duty_board_message({ .offers = { open }, .tail = 18 }), "wrong_length" },
        { "a time before the window", test::duty_board_message({ .offers = { open }, .time = 1'749'999'999'999 }), "time_out_of_range" },
        { "a time at the window's end", test::duty_board_message({ .offers = { open }, .time = 1'850'000'000'000 }), "time_out_of_range" },
        { "eight bytes only", test::message(0x8D1C, Bytes(8, 0)), "truncated" },
        { "a count whose fifth byte has bit 3", test::message(0x8D1C, join({ Bytes(8, 0), Bytes { 0x81, 0x80, 0x80, 0x80, 0x08 }, Bytes(40, 0) })),
            "varint_malformed" },
    };
    for (ProgressCase const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(decode_duty_board(make_message(c.message))), c.rejection);
    }
    // The table above compares outcomes alone, so a board is decoded once more to check its
    // values.
    auto const board = decode_duty_board(make_message(test::duty_board_message({ .offers = { open, taken }, .time = BOARD_TIME })));
    // Stops the test here on failure, since the lines below dereference the result.
    ASSERT_TRUE(board);
    EXPECT_EQ(board->offers, (std::vector<combat::DailyDutyOffer> { { 11, 5'001, 0, 1 }, { 12, 5'002, 3, 2 } }));
    EXPECT_EQ(board->until, BOARD_TIME);
}

TEST(ProgressDecoders, craft_counts_stay_within_their_ranges)
{
    auto const one = decode_craft_count(make_message(test::craft_count_message(40, 3, 4)));
    ASSERT_TRUE(one);
    // The message carries two counters and the entry holds their sum, 3 + 4 = 7.
    EXPECT_EQ(*one, (combat::CraftCountEntry { 40, 7 }));
    // 9,000 + 1,000 is the largest accepted sum. 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and
    // look like a valid count, so the row fails if the counters are added without widening. The
    // craft id stands in the message twice, and both copies must agree. The 40 zero bytes must be
    // refused for their length, not for the id 0 they contain.
    ProgressCase const cases[] = {
        { "a count of 10,000 from both counters", test::craft_count_message(40, 9'000, 1'000), "" },
        { "a count of 10,001", test::craft_count_message(40, 9'000, 1'001), "craft_out_of_range" },
        { "counters that pass 2^32 together", test::craft_count_message(40, 0xFFFF'FFFF, 2), "craft_out_of_range" },
        { "the ids differ", test::craft_count_message(40, 1, 1, 41), "craft_ids_differ" },
        { "craft id 0", test::craft_count_message(0, 1, 1), "craft_out_of_range" },
        { "craft id 100,000,000", test::craft_count_message(100'000'000, 1, 1), "craft_out_of_range" },
        { "40 bytes", test::message(0x8D8B, Bytes(40, 0)), "wrong_length" },
    };
    for (ProgressCase const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(decode_craft_count(make_message(c.message))), c.rejection);
    }
}

TEST(ProgressDecoders, a_list_of_craft_counts_is_taken_whole_or_not_at_all)
{
    // Two groups go in and one flat list comes out, in wire order; 10,000 is the largest count
    // accepted.
    auto const all = decode_craft_counts(make_message(test::craft_counts_message({ { { 40, 1 }, { 41, 2 } }, { { 42, 10'000 } } })));
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, (std::vector<combat::CraftCountEntry> { { 40, 1 }, { 41, 2 }, { 42, 10'000 } }));
    Bytes cut = test::craft_counts_message({ { { 40, 1 }, { 41, 2 } } });
    // Dropping one byte leaves the last entry incomplete. The complete entry for craft 40 before
    // it must not be returned alone.
    cut.resize(cut.size() - 1);
    // The bad entry or group often comes after a good one, so a decoder that returned what it had
    // so far would give a result where a refusal is expected.
    ProgressCase const cases[] = {
        { "a second group of count 0", test::craft_counts_message({ { { 40, 1 } }, {} }), "empty_group" },
        { "a count of 10,001 in the last group", test::craft_counts_message({ { { 40, 1 } }, { { 41, 10'001 } } }), "craft_out_of_range" },
        { "a craft id of 0", test::craft_counts_message({ { { 0, 1 } } }), "craft_out_of_range" },
        { "an entry past the end", cut, "truncated" },
        { "a leading value other than 0", test::message(0x8D8F, join({ test::u32_le(1), Bytes { 1 }, test::u32_le(40), test::u32_le(1) })),
            "not_craft_counts" },
        { "nothing after the leading zero", test::message(0x8D8F, test::u32_le(0)), "truncated" },
    };
    for (ProgressCase const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(decode_craft_counts(make_message(c.message))), c.rejection);
    }
}

TEST(ProgressDecoders, shop_limits_need_a_plausible_reset_time)
{
    // Both ends of the reset range are accepted, unlike the duty board's window, whose end is
    // refused.
    ProgressCase const cases[] = {
        { "the first reset time", test::shop_limit_message({ 7, 2, 1'750'000'000'000 }), "" },
        { "the last reset time", test::shop_limit_message({ 7, 2, 4'200'000'000'000 }), "" },
        { "a reset time one past the last", test::shop_limit_message({ 7, 2, 4'200'000'000'001 }), "reset_out_of_range" },
        { "a reset time before the first", test::shop_limit_message({ 7, 2, 1'749'999'999'999 }), "reset_out_of_range" },
        { "15 bytes", test::message(0x568F, Bytes(15, 0)), "wrong_length" },
    };
    for (ProgressCase const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(decode_shop_limit(make_message(c.message))), c.rejection);
    }
    // One valid limit with a stray byte behind it: the count is satisfied, so an exact length
    // check is needed to refuse it.
    Bytes longer = test::shop_limits_message({ { 7, 2, RESET } });
    longer.push_back(0);
    // The length is compared with the stated count, so two limits stated and one sent gives
    // wrong_length, not truncated as on the duty board. A single bad reset time, here 5, refuses
    // the whole list.
    ProgressCase const lists[] = {
        { "two limits", test::shop_limits_message({ { 7, 2, RESET }, { 8, 0, RESET } }), "" },
        { "one limit of two out of range", test::shop_limits_message({ { 7, 2, RESET }, { 8, 0, 5 } }), "reset_out_of_range" },
        { "a count of 0", test::shop_limits_message({}, 0), "not_shop_limits" },
        { "more limits stated than sent", test::shop_limits_message({ { 7, 2, RESET } }, 2), "wrong_length" },
        { "a byte after the limits", longer, "wrong_length" },
    };
    for (ProgressCase const& c : lists) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(decode_shop_limits(make_message(c.message))), c.rejection);
    }
}

TEST(ProgressDecoders, kinah_abyss_points_combat_power_and_gear_score_keep_to_their_bounds)
{
    struct Figure {
        char const* name;
        Bytes message;
        std::string rejection;
    };
    // Several rows pair a valid figure with a bad bound, such as combat power 5 of 100,000,000 or
    // gear score 100 of 100,001, so a decoder that checks the figure alone fails. Figures equal to
    // their bound are accepted. The Kinah time window includes its first millisecond and excludes
    // its last value. A gear score body is two u32 values, 8 bytes, so a ninth byte is refused
    // even though both values are in range.
    Figure const cases[] = {
        { "Kinah of 1,000,000", test::kinah_message(false, 1'000'000, 1'765'000'000'000), "" },
        { "Kinah of 1,000,001", test::kinah_message(false, 1'000'001, 1'765'000'000'000), "kinah_out_of_range" },
        { "Kinah at the first time", test::kinah_message(true, 5, 1'735'689'600'000), "" },
        { "Kinah just before the first time", test::kinah_message(true, 5, 1'735'689'599'999), "time_out_of_range" },
        { "Kinah at the window's end", test::kinah_message(true, 5, 1'861'920'000'000), "time_out_of_range" },
        { "Abyss Points at their limit", test::abyss_points_message(false, 30'000, 30'000), "" },
        { "Abyss Points above their limit", test::abyss_points_message(false, 30'001, 30'000), "points_out_of_range" },
        { "an Abyss Points limit of 0", test::abyss_points_message(true, 0, 0), "points_out_of_range" },
        { "an Abyss Points limit above 1,000,000,000", test::abyss_points_message(true, 0, 1'000'000'001), "points_out_of_range" },
        { "combat power equal to its bound", test::combat_power_message(4'500, 4'500), "" },
        { "combat power 0", test::combat_power_message(0, 4'500), "power_out_of_range" },
        { "combat power above its bound", test::combat_power_message(4'501, 4'500), "power_out_of_range" },
        { "combat power bound above 99,999,999", test::combat_power_message(5, 100'000'000), "power_out_of_range" },
        { "gear score 100,000 of 100,000", test::gear_score_message(100'000, 100'000), "" },
        { "gear score bound 100,001", test::gear_score_message(100, 100'001), "score_out_of_range" },
        { "gear score 0", test::gear_score_message(0, 100), "score_out_of_range" },
        { "gear score of a 9-byte body", test::message(0x561D, join({ test::u32_le(5), test::u32_le(5), Bytes { 0 } })), "wrong_length" },
        { "a 17-byte figure", test::message(0xFFA6, Bytes(17, 0)), "wrong_length" },
    };
    for (Figure const& c : cases) {
        SCOPED_TRACE(c.name);
        Message const message = make_message(c.message);
        std::string got;
        // Kinah and Abyss Points each arrive under two opcodes that share a decoder.
        if (message.has_opcode(0xA5, 0xFF) || message.has_opcode(0xA6, 0xFF))
            got = outcome(decode_kinah(message));
        else if (message.has_opcode(0xA9, 0xFF) || message.has_opcode(0xAB, 0xFF))
            got = outcome(decode_abyss_points(message));
        else if (message.has_opcode(0x56, 0x36))
            got = outcome(decode_combat_power(message));
        else
            got = outcome(decode_gear_score(message));
        // Rows of a new kind need their own branch above, or they reach decode_gear_score and are
        // compared with its rejection names.
        EXPECT_EQ(got, c.rejection);
    }
}

}
}
