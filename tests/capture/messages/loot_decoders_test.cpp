/*
 * Runs the decoders for item totals, drops, gathering events and reward cards on hand-built
 * messages and compares the outcome with tables of cases. A case usually holds the message bytes,
 * the expected record and the expected refusal name, where an empty name means the message must be
 * accepted; the table of entry ranges needs only a yes or no. The bytes pass through make_message,
 * then the decoder, and the record is read only if the decoder accepted. The small builders start
 * from fixture defaults, so a case spells out just what it is about.
 */
#include "capture/messages/loot_decoders.h"

#include "support/loot_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::capture {
namespace {

using combat::GatheringEvent;
using combat::GatheringType;
using combat::ItemTotal;
using combat::LootDrop;
using combat::RewardCard;
using combat::RewardCards;
using test::Bytes;
using test::ItemTotalFields;

// What a decoder gave: its record, or the name it refused with.
template<typename T>
std::string rejection_of(Result<T> const& result)
{
    // An accepted result gives an empty string, so one comparison covers both outcomes: a message
    // wrongly accepted shows up as an empty string against the expected name, and one wrongly
    // refused shows its name against an empty string.
    return result ? std::string() : result.error().message();
}

// The gap is the filler written after the entry. An entry takes 22 bytes itself, so the default
// gap of 15 starts the next one 37 bytes on, the usual stride; a gap of 18 makes that 40 bytes and
// a gap of 14 makes it 36.
ItemTotalFields entry(std::uint32_t item, std::int64_t total, std::uint8_t change = 1, std::size_t gap = 15)
{
    ItemTotalFields fields;
    fields.item = item;
    fields.total = total;
    fields.change = change;
    fields.gap = gap;
    return fields;
}

// Alters one default entry in place, so a refusal can be put down to the field the case touched.
// It is a template because the cases pass generic lambdas, each of which has its own type.
template<typename Change>
ItemTotalFields changed(Change change)
{
    ItemTotalFields fields;
    change(fields);
    return fields;
}

// The first entry is judged where it stands, while a later one is searched for from the usual
// stride onwards. Filler beyond the stride is therefore skipped, however long in these cases, but
// an entry that starts too early is never reached.
TEST(LootDecoders, item_totals_take_the_first_entry_then_search_each_next_one)
{
    constexpr std::uint32_t A = 100'000'001;
    constexpr std::uint32_t B = 100'000'002;
    struct Case {
        char const* name;
        Bytes message;
        std::vector<ItemTotal> expected;
        std::string rejection;
    };
    // The second argument of item_totals_message is the count stated in the message, whatever
    // number of entries follows. Stating 2 with one entry makes the search run out. Stating 1 with
    // a bad entry before a good one shows that B is not taken in place of the first.
    Case const cases[] = {
        { "a count of 0 is an empty list", test::item_totals_message({}), {}, "" },
        { "one entry", test::item_totals_message({ entry(A, 5) }), { { 5, A, 1 } }, "" },
        { "two at the usual stride", test::item_totals_message({ entry(A, 5), entry(B, 9, 0) }), { { 5, A, 1 }, { 9, B, 0 } }, "" },
        { "the second 40 bytes after the first (3 filler bytes)", test::item_totals_message({ entry(A, 5, 1, 18), entry(B, 9) }),
            { { 5, A, 1 }, { 9, B, 1 } }, "" },
        { "the second far after the first", test::item_totals_message({ entry(A, 5, 1, 200), entry(B, 9) }), { { 5, A, 1 }, { 9, B, 1 } }, "" },
        { "removed with a total of 0", test::item_totals_message({ entry(A, 0, 2) }), { { 0, A, 2 } }, "" },
        { "bytes after the last entry are not read", test::item_totals_message({ entry(A, 5, 1, 40) }), { { 5, A, 1 } }, "" },
        { "a count above the entries stated", test::item_totals_message({ entry(A, 5) }, 2), {}, "item_entry_not_found" },
        { "a second entry 36 bytes after the first is not seen", test::item_totals_message({ entry(A, 5, 1, 14), entry(B, 9) }), {},
            "item_entry_not_found" },
        { "a second entry closer than the stride is not seen", test::item_totals_message({ entry(A, 5, 1, 5), entry(B, 9) }), {},
            "item_entry_not_found" },
        { "removed with a total other than 0 fails at the first entry", test::item_totals_message({ entry(A, 3, 2) }), {}, "item_entry_invalid" },
        { "an invalid first entry is not searched past", test::item_totals_message({ entry(99'999'999, 5), entry(B, 9) }, 1), {}, "item_entry_invalid" },
        { "an empty body", test::message(0x561B), {}, "truncated" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = decode_item_totals(make_message(c.message));
        // The refusal name is compared first and for every case; the record can be read only when
        // there is one, so it is compared under the condition below.
        EXPECT_EQ(rejection_of(result), c.rejection);
        if (result)
            EXPECT_EQ(*result, c.expected);
    }
}

// An entry is refused as soon as one of its fields leaves its range, so each case moves a single
// field of an otherwise valid entry.
TEST(LootDecoders, an_item_total_entry_holds_only_within_its_ranges)
{
    struct Case {
        char const* name;
        ItemTotalFields fields;
        bool valid;
    };
    // Limits are pinned from both sides: a stack field of 16,777,215 (2^24 - 1) passes and
    // 16,777,216 does not, and the total stops at 2^40 - 1. A total of 0 is refused here because
    // the default entry is not a removal; with change 2 it is the other way round, and only 0 is
    // accepted.
    Case const cases[] = {
        { "change 3", changed([](auto& f) { f.change = 3; }), false },
        { "flag byte 1", changed([](auto& f) { f.flag = 1; }), true },
        { "flag byte 2", changed([](auto& f) { f.flag = 2; }), false },
        { "stack field 0", changed([](auto& f) { f.stack = 0; }), false },
        { "stack field 16,777,215", changed([](auto& f) { f.stack = 16'777'215; }), true },
        { "stack field 16,777,216", changed([](auto& f) { f.stack = 16'777'216; }), false },
        { "byte 6 set", changed([](auto& f) { f.byte_6 = 1; }), false },
        { "byte 7 is not read", changed([](auto& f) { f.byte_7 = 0xFF; }), true },
        { "byte 8 set", changed([](auto& f) { f.byte_8 = 1; }), false },
        { "byte 9 set", changed([](auto& f) { f.byte_9 = 1; }), false },
        { "item 99,999,999", changed([](auto& f) { f.item = 99'999'999; }), false },
        { "item 999,999,999", changed([](auto& f) { f.item = 999'999'999; }), true },
        { "item 1,000,000,000", changed([](auto& f) { f.item = 1'000'000'000; }), false },
        { "total 0 for a change", changed([](auto& f) { f.total = 0; }), false },
        { "total 2^40 - 1", changed([](auto& f) { f.total = (std::int64_t { 1 } << 40) - 1; }), true },
        { "total 2^40", changed([](auto& f) { f.total = std::int64_t { 1 } << 40; }), false },
        { "a negative total", changed([](auto& f) { f.total = -1; }), false },
        { "a new stack", changed([](auto& f) { f.change = 0; }), true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = decode_item_totals(make_message(test::item_totals_message({ c.fields })));
        EXPECT_EQ(result.has_value(), c.valid);
        // The fixture's total is signed so that a case can write -1, while the record's total is
        // unsigned. The cast is reached only for accepted entries, whose totals are not negative.
        if (result)
            EXPECT_EQ(*result, (std::vector { ItemTotal { static_cast<std::uint64_t>(c.fields.total), c.fields.item, c.fields.change } }));
    }
}

// The body must have exactly the length its count calls for, and one bad entry refuses the whole
// message instead of shortening the list.
TEST(LootDecoders, drops_need_the_exact_length_and_real_items)
{
    // The last value of the fixture comes first in the decoded record. For the second drop it is
    // 2^40 + 5, which would come out as 5 if it were cut to 32 bits anywhere on the way.
    test::LootDropFields const first { 7'001, 100'000'001, 2, 2, 1'001 };
    test::LootDropFields const second { 7'002, 100'000'005, 1, 1, (std::uint64_t { 1 } << 40) + 5 };
    // One above the highest accepted item id, 999,999,999. It is placed after a good drop to show
    // that entries already read are not handed out.
    test::LootDropFields bad_item = second;
    bad_item.item = 1'000'000'000;
    struct Case {
        char const* name;
        Bytes message;
        std::vector<LootDrop> expected;
        std::string rejection;
    };
    // The second argument of drops_message is the number of bytes after the last entry. The format
    // has exactly one, which is the default and gives 127 bytes for two drops; 0 and 2 give the
    // bodies of 126 and 128.
    Case const cases[] = {
        { "two drops in a body of 127 bytes", test::drops_message({ first, second }),
            { { 1'001, 7'001, 100'000'001, 2, 2 }, { (std::uint64_t { 1 } << 40) + 5, 7'002, 100'000'005, 1, 1 } }, "" },
        { "a body of 126 bytes", test::drops_message({ first, second }, 0), {}, "drops_length_mismatch" },
        { "a body of 128 bytes", test::drops_message({ first, second }, 2), {}, "drops_length_mismatch" },
        { "a count of 0", test::drops_message({}, 1), {}, "no_drops" },
        { "any entry outside the item ids refuses the message", test::drops_message({ first, bad_item }), {}, "item_out_of_range" },
        { "an empty body", test::message(0x561E), {}, "truncated" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = decode_drops(make_message(c.message));
        EXPECT_EQ(rejection_of(result), c.rejection);
        if (result)
            EXPECT_EQ(*result, c.expected);
    }
}

TEST(LootDecoders, gathering_tells_started_refused_and_done_apart)
{
    // Every call changes a fresh set of fields, so cases cannot affect each other, and an empty
    // lambda gives the plain done message.
    auto done = [](auto change) {
        test::GatheringDoneFields fields;
        change(fields);
        return test::gathering_done_message(fields);
    };
    // Only the final byte goes, so everything before it is still valid and the refusal can come
    // only from the missing end.
    Bytes cut_done = done([](auto&) {});
    cut_done.pop_back();
    struct Case {
        char const* name;
        Bytes message;
        GatheringEvent expected;
        std::string rejection;
    };
    // A started body is 00 00, the node as a varint, then n in four little-endian bytes, so 00 00
    // 37 04 00 00 is node 55 with n one byte short. Node 300 is AC 02 as a varint and moves n
    // along by one byte.
    Case const cases[] = {
        { "started", test::gathering_started_message(55, 4), { .type = GatheringType::Started, .node = 55, .n = 4 }, "" },
        { "started at a node of two varint bytes", test::gathering_started_message(300, 1), { .type = GatheringType::Started, .node = 300, .n = 1 }, "" },
        { "started with n cut to 3 bytes", test::message(0x8D31, Bytes { 0x00, 0x00, 0x37, 0x04, 0x00, 0x00 }), {}, "truncated" },
        { "refused", test::gathering_refused_message(55), { .type = GatheringType::Refused, .node = 55 }, "" },
        { "another start of 31 8D", test::message(0x8D31, Bytes { 0x01, 0x00, 0x37, 0, 0, 0, 0 }), {}, "not_a_gathering" },
        { "31 8D of two bytes", test::message(0x8D31, Bytes { 0x04, 0x3A }), {}, "truncated" },
        { "done", done([](auto&) {}), { GatheringType::Done, 55, 0, 1, 100'000'001, 2, 1, 100'000'009, 3 }, "" },
        { "done at base quality without an add-on", done([](auto& f) {
             f.status = 0;
             f.extra_item = 0;
             f.extra_count = 0;
         }),
            { GatheringType::Done, 55, 0, 0, 100'000'001, 2, 1, 0, 0 }, "" },
        { "done and failed", done([](auto& f) { f.status = 2; }), { GatheringType::Done, 55, 0, 2, 100'000'001, 2, 1, 100'000'009, 3 }, "" },
        { "status 3", done([](auto& f) { f.status = 3; }), {}, "gathering_status_out_of_range" },
        { "done without its mark", done([](auto& f) { f.mark = 0x3B; }), {}, "not_a_gathering" },
        { "done with its last byte missing", cut_done, {}, "truncated" },
        { "done with an item outside the ids", done([](auto& f) { f.item = 5; }), {}, "item_out_of_range" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = decode_gathering(make_message(c.message));
        EXPECT_EQ(rejection_of(result), c.rejection);
        if (result)
            EXPECT_EQ(*result, c.expected);
    }
}

// The skip is the number of filler bytes before this card's header. The bonus list is not a
// parameter; cases that need one set it on the returned fields.
test::RewardCardFields card(std::vector<std::pair<std::uint32_t, std::uint32_t>> items, std::vector<std::uint32_t> tokens = {}, std::size_t skip = 0)
{
    test::RewardCardFields fields;
    fields.items = std::move(items);
    fields.tokens = std::move(tokens);
    fields.skip = skip;
    return fields;
}

// A card header may come a little later than expected. The first card is still found 4 bytes late
// but not 5 bytes late, and a following card is found after 2 filler bytes.
TEST(LootDecoders, reward_cards_are_found_card_by_card)
{
    constexpr std::uint32_t A = 100'000'001;
    constexpr std::uint32_t B = 100'000'002;
    // The two token entries, 40 and 2, end up as the single sum 42, while the bonus and the items
    // stay separate lists in the record.
    test::RewardCardFields with_bonus = card({ { B, 3 } }, { 40, 2 });
    with_bonus.bonus = { { A, 1 } };
    test::RewardCardFields long_token_name = card({ { B, 1 } }, { 7 });
    long_token_name.token_name = std::string(200, 'x');
    // A bad count and a bad bonus item fail at different stages. The count of 0 is met after the
    // card was found and gives card_item_invalid; the bonus item 0xFFFF'FFFF keeps the header from
    // being recognised at all, which gives card_not_found.
    test::RewardCardFields zero_count = card({ { B, 0 } });
    test::RewardCardFields bad_bonus = card({ { B, 1 } });
    bad_bonus.bonus = { { 0xFFFF'FFFF, 1 } };
    // Ten is the highest count accepted. The same ten cards are sent again with 11 stated, which
    // is refused for the count and not for a missing card.
    std::vector<test::RewardCardFields> const ten(10, card({ { A, 1 } }));
    Bytes cut_token = test::reward_cards_message({ card({ { B, 1 } }, { 7 }) });
    cut_token.pop_back();
    struct Case {
        char const* name;
        Bytes message;
        RewardCards expected;
        std::string rejection;
    };
    // Token sums wrap modulo 2^32, so 0xFFFF'FFFF + 2 gives 1. A stated count of 0 is refused even
    // though a card follows it. The 16 bytes of the short message are the two opcode bytes and 14
    // zeros.
    Case const cases[] = {
        { "one card of items", test::reward_cards_message({ card({ { A, 1 }, { B, 2 } }) }), { RewardCard { {}, { { A, 1 }, { B, 2 } }, 0 } }, "" },
        { "bonus, items and two token entries", test::reward_cards_message({ with_bonus }), { RewardCard { { { A, 1 } }, { { B, 3 } }, 42 } }, "" },
        { "tokens wrap as a u32", test::reward_cards_message({ card({ { A, 1 } }, { 0xFFFF'FFFF, 2 }) }), { RewardCard { {}, { { A, 1 } }, 1 } }, "" },
        { "a token's name of 200 bytes", test::reward_cards_message({ long_token_name }), { RewardCard { {}, { { B, 1 } }, 7 } }, "" },
        { "a card header 2 bytes after the previous card", test::reward_cards_message({ card({ { A, 1 } }), card({ { B, 1 } }, {}, 2) }),
            { RewardCard { {}, { { A, 1 } }, 0 }, RewardCard { {}, { { B, 1 } }, 0 } }, "" },
        { "the first card 4 bytes late", test::reward_cards_message({ card({ { A, 1 } }, {}, 4) }), { RewardCard { {}, { { A, 1 } }, 0 } }, "" },
        { "a card 5 bytes late", test::reward_cards_message({ card({ { A, 1 } }, {}, 5) }), {}, "card_not_found" },
        { "ten cards", test::reward_cards_message(ten), RewardCards(10, RewardCard { {}, { { A, 1 } }, 0 }), "" },
        { "eleven cards stated", test::reward_cards_message(ten, 11), {}, "card_count_out_of_range" },
        { "no card stated", test::reward_cards_message({ card({ { A, 1 } }) }, 0), {}, "card_count_out_of_range" },
        { "a card without items and bonus", test::reward_cards_message({ card({}) }), {}, "card_not_found" },
        { "an item count of 0", test::reward_cards_message({ zero_count }), {}, "card_item_invalid" },
        { "a bonus header that is no item", test::reward_cards_message({ bad_bonus }), {}, "card_not_found" },
        { "a token entry cut short", cut_token, {}, "truncated" },
        { "only 16 bytes after the prefix", test::message(0x570A, Bytes(14, 0x00)), {}, "truncated" },
        { "another kind of 0A 57", test::message(0x570A, Bytes(20, 0x01)), {}, "not_reward_cards" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = decode_reward_cards(make_message(c.message));
        EXPECT_EQ(rejection_of(result), c.rejection);
        if (result)
            EXPECT_EQ(*result, c.expected);
    }
}

}
}
