/*
 * Builds buff messages byte by byte, decodes them and compares the outcome with a full record or
 * with the name of the refusal. The decoder tests share one table form: each case pairs a message
 * with an expected Result, and check() runs the table. Malformed messages are mostly made by
 * editing a good one, so that one rule at a time is broken. The last test sends messages through a
 * dispatcher into a fresh store and reads back both the row counters and the buff tracker.
 */
#include "base/clock.h"
#include "capture/messages/buff_decoders.h"
#include "capture/messages/message_dispatcher.h"
#include "combat/store/buffs/buffs_write.h"
#include "combat/store/core/data_storage.h"
#include "support/buff_messages.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ky::capture {
namespace {

using combat::AbnormalApplied;
using combat::AbnormalChanged;
using combat::AbnormalDeath;
using combat::AbnormalListed;
using combat::AbnormalMapLoad;
using combat::AbnormalMessage;
using combat::AbnormalRecord;
using combat::AbnormalRemoved;
using combat::AbnormalStats;
using test::Bytes;

// Less a duration of 30,000 this gives a start of 1,750,000,000,000, well inside the range the
// list search accepts.
constexpr std::int64_t BUFF_END = 1'750'000'030'000; // a server time in 2025

// The braces follow AbnormalRecord's member order, which puts the two times and the stacks first,
// while the arguments start with the entity. Keep the two orders apart when adding a field:
// several neighbours are plain integers, and a swap would still compile.
AbnormalRecord record(std::uint32_t entity, std::uint32_t instance, std::uint32_t id, std::optional<std::int64_t> duration,
    std::optional<std::int64_t> end, std::uint32_t caster, std::optional<std::uint32_t> stacks = std::nullopt, std::uint8_t category = 0)
{
    return { duration, end, stacks, entity, instance, id, caster, category };
}

// The record a message gives, or the name of why it gives none.
struct Case {
    char const* name;
    Bytes message;
    // Holds either the record or the error, so one table can mix messages that decode with
    // messages that are refused.
    Result<AbnormalMessage> expected;
};

// An expected record is compared as a whole; an expected refusal is compared by its message, so a
// message refused for another reason than the one named still fails the case.
void check(std::span<const Case> cases)
{
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Result<AbnormalMessage> const decoded = decode_buff_message(make_message(c.message));
        if (c.expected) {
            // GoogleTest evaluates the streamed text only when the expectation fails, so error()
            // is asked for only when there is an error.
            EXPECT_TRUE(decoded) << decoded.error().message();
            // EXPECT_TRUE does not leave the function, so the dereference needs its own guard.
            if (decoded)
                EXPECT_EQ(*decoded, *c.expected);
        } else {
            EXPECT_FALSE(decoded);
            if (!decoded)
                EXPECT_EQ(decoded.error().message(), c.expected.error().message());
        }
    }
}

TEST(BuffDecoders, added_and_changed_records)
{
    test::BuffFields const base { .entity = 300, .instance = 7, .abnormal = 500'100, .duration = 30'000, .end = BUFF_END, .caster = 1001, .category = 4 };
    // Copies base before the change, so each case differs from the good message just in the fields
    // it names and leaves nothing behind for the next one.
    auto with = [&](auto change) {
        test::BuffFields fields = base;
        change(fields);
        return fields;
    };
    AbnormalRecord const plain = record(300, 7, 500'100, 30'000, BUFF_END, 1001, std::nullopt, 4);
    // Without an end the duration stays at 30,000; a negative duration, in contrast, takes the end
    // away with it, as no_time expects.
    AbnormalRecord no_end = plain;
    no_end.end.reset();
    AbnormalRecord no_time = plain;
    no_time.duration.reset();
    no_time.end.reset();
    AbnormalRecord stacked = plain;
    stacked.stacks = 3;
    AbnormalRecord big_entity = plain;
    big_entity.entity = 0xFFFF'FFFFu;
    Bytes five_byte_entity = test::buff_changed_message(base);
    // Entity 300 (AC 02) becomes FF FF FF FF 0F: five bytes, the low 32 bits kept.
    five_byte_entity.erase(five_byte_entity.begin() + 3, five_byte_entity.begin() + 5);
    // The entity starts at index 3, behind a one-byte prefix and a two-byte opcode. Four FF bytes
    // give 7 one-bits each, 28 in all, and 0F adds the last four, which makes 0xFFFFFFFF.
    five_byte_entity.insert(five_byte_entity.begin() + 3, { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F });
    Bytes six_byte_entity = five_byte_entity;
    // Index 7 is the fifth entity byte. 8F is 0F with the continuation bit set, so the varint runs
    // on into the 01 inserted behind it and becomes six bytes long.
    six_byte_entity[7] = 0x8F;
    six_byte_entity.insert(six_byte_entity.begin() + 8, 0x01);
    Case const cases[] = {
        { "added with exactly 12 trailing bytes", test::buff_added_message(base), AbnormalApplied { plain } },
        { "11 trailing bytes are none", test::buff_added_message(with([](auto& f) { f.trailing = 11; })), Error("buff_tail_length") },
        { "13 trailing bytes are none", test::buff_added_message(with([](auto& f) { f.trailing = 13; })), Error("buff_tail_length") },
        { "added needs 01 after the entity", test::buff_added_message(with([](auto& f) { f.added_marker = 0x02; })), Error("no_added_marker") },
        { "changed has no 01", test::buff_changed_message(base), AbnormalChanged { plain } },
        { "the no-end time gives no end", test::buff_added_message(with([](auto& f) { f.end = test::NO_BUFF_END; })), AbnormalApplied { no_end } },
        { "a negative duration gives neither", test::buff_added_message(with([](auto& f) { f.duration = -1; })), AbnormalApplied { no_time } },
        { "the smallest duration gives neither",
            test::buff_added_message(with([](auto& f) {
                // The lowest i64 has no positive counterpart, so negating it would overflow; the
                // answer must be the same as for a duration of -1.
                f.duration = std::numeric_limits<std::int64_t>::min();
                f.end = std::numeric_limits<std::int64_t>::min();
            })),
            AbnormalApplied { no_time } },
        { "flags bit 1 carries stacks", test::buff_added_message(with([](auto& f) { f.stacks = 3; })), AbnormalApplied { stacked } },
        { "a five-byte entity keeps its low 32 bits", five_byte_entity, AbnormalChanged { big_entity } },
        { "a varint longer than five bytes is none", six_byte_entity, Error("varint_too_long") },
    };
    check(cases);
}

TEST(BuffDecoders, removal_lists)
{
    // Only the entry with code 2 carries a third value here. The other two must come back with it
    // empty rather than as 0.
    AbnormalRemoved const removed { 300, { { 7, 1, std::nullopt }, { 8, 5, std::nullopt }, { 9, 2, 11'020'000 } } };
    Bytes const message = test::buff_removed_message(300, { { 7, 1 }, { 8, 5 }, { 9, 2, 11'020'000 } });
    Bytes longer = message;
    longer.push_back(0);
    // The length prefix grows with the added byte, so the message is still framed correctly and
    // the refusal has to come from the list reader finding a byte left over.
    ++longer[0];
    Bytes shorter = message;
    shorter.pop_back();
    // Lowered to match for the same reason: the entry itself runs out of bytes, not the message
    // frame.
    --shorter[0];
    Case const cases[] = {
        { "ran out, a code and a skill", message, removed },
        { "an empty list", test::buff_removed_message(300, {}), AbnormalRemoved { 300, {} } },
        { "a byte after the last entry", longer, Error("removal_tail") },
        { "the last entry cut short", shorter, Error("truncated") },
    };
    check(cases);
}

TEST(BuffDecoders, own_stats)
{
    test::StatPairs const stats { { 12, 3'000 }, { 40, 7 } };
    // With no pairs the count is a single byte at index 5, which is what the edit below relies on.
    Bytes too_many = test::own_stats_message({});
    // Count 1,025 (81 08) with nothing behind it.
    too_many[5] = 0x81;
    // The count now takes two bytes: 81 gives 1 and 08 gives 8 x 128 = 1,024, together 1,025, one
    // past the limit. The prefix rises by one for the extra byte.
    too_many.insert(too_many.begin() + 6, 0x08);
    ++too_many[0];
    Bytes short_tail = test::own_stats_changed_message(77, stats);
    // Drops one byte of what follows the pairs and leaves the pairs whole, so the count no longer
    // fits the bytes that remain.
    short_tail.pop_back();
    --short_tail[0];
    // The record keeps the whole message for the fight files.
    Bytes const sheet = test::own_stats_message(stats);
    Bytes const change = test::own_stats_changed_message(77, stats);
    // A change with no pairs is still a record, with its entity and its bytes, and not a refusal.
    Bytes const empty_change = test::own_stats_changed_message(77, {});
    Case const cases[] = {
        { "the whole sheet", sheet, AbnormalStats { std::nullopt, stats, sheet } },
        { "a change names the entity", change, AbnormalStats { 77, stats, change } },
        { "a change without stats", empty_change, AbnormalStats { 77, {}, empty_change } },
        { "more than 1,024 pairs", too_many, Error("stat_count") },
        { "seven bytes after the pairs", short_tail, Error("stat_count") },
    };
    check(cases);
}

TEST(BuffDecoders, buff_lists_are_found_by_search)
{
    test::ListedBuffFields const timed { .instance = 3, .abnormal = 600'001, .duration = 60'000, .end = BUFF_END, .caster = 1001, .category = 2, .stacks = 4 };
    // Has no duration, end or caster, so its expected record below has both times empty and caster
    // 0.
    test::ListedBuffFields const permanent { .instance = 4, .abnormal = 600'002, .gap = 13 };
    // The last two arguments of the first record are stacks 4 and category 2, the reverse of the
    // order in which timed sets them. Both records take entity 900 from the message, as the
    // entries name none.
    std::vector<AbnormalRecord> const records { record(900, 3, 600'001, 60'000, BUFF_END, 1001, 4, 2), record(900, 4, 600'002, std::nullopt, std::nullopt, 0) };
    // Takes the fields by value, so the shared timed and permanent entries stay as they are for
    // the other cases.
    auto listed_with = [](test::ListedBuffFields fields, auto change) {
        change(fields);
        return fields;
    };
    Bytes const noise { 0x05, 0x10, 0x00, 0x22, 0x13 };
    // The marker 0F both 12 and 13 bytes after the last entry: two readings.
    Bytes const twice = test::self_identity_with_buffs(900, { listed_with(permanent, [](auto& f) { f.gap = 12; }) }, {}, { 0x0F, 0, 0 });
    // The time limits are met one step outside. 1,704,067,200,000 is the start of 2024 in UTC
    // milliseconds, and the first end lies 1 below it. The second end is valid, but less 60,001 it
    // gives a start of 1,704,067,199,999. 400 days are 34,560,000,000 ms; one more is refused
    // although the start, 1,715,440,029,999, is after 2024. With the lowest i64 as end,
    // subtracting the duration before a range check would overflow.
    Case const cases[] = {
        { "spawn", test::spawn_with_buffs(900, { timed, permanent }), AbnormalListed { 900, false, records } },
        { "self identity", test::self_identity_with_buffs(900, { timed, permanent }), AbnormalListed { 900, true, records } },
        { "player spawn after other fields", test::player_spawn_with_buffs(900, { timed, permanent }, noise), AbnormalListed { 900, false, records } },
        { "a spawn's list may end the message", test::spawn_with_buffs(900, { timed }, {}, {}), AbnormalListed { 900, false, { records[0] } } },
        { "two readings left give none", twice, Error("no_buff_list") },
        { "buff id 0 is not an entry", test::spawn_with_buffs(900, { listed_with(timed, [](auto& f) { f.abnormal = 0; }) }), Error("no_buff_list") },
        { "an end before 2024", test::spawn_with_buffs(900, { listed_with(timed, [](auto& f) { f.end = 1'704'067'199'999; }) }), Error("no_buff_list") },
        { "a start before 2024",
            test::spawn_with_buffs(900, { listed_with(timed, [](auto& f) { f.end = 1'704'067'260'000; f.duration = 60'001; }) }), Error("no_buff_list") },
        { "400 days or more", test::spawn_with_buffs(900, { listed_with(timed, [](auto& f) { f.duration = 34'560'000'001; }) }), Error("no_buff_list") },
        { "the extremes of i64", test::spawn_with_buffs(900, { listed_with(timed, [](auto& f) { f.end = std::numeric_limits<std::int64_t>::min(); }) }),
            Error("no_buff_list") },
    };
    check(cases);
}

TEST(BuffDecoders, deaths_map_loads_and_other_messages)
{
    // Each 80 says that another byte follows, so the length has not ended after five bytes, and
    // the 2A 38 behind them must not be taken for an opcode.
    Bytes const cut_prefix { 0x80, 0x80, 0x80, 0x80, 0x80, 0x2A, 0x38 };
    Bytes cut_death = test::death_notice_message(5, 3);
    cut_death.pop_back();
    // The prefix is lowered with the removed byte, so the refusal comes from the missing kind and
    // not from the framing.
    --cut_death[0];
    // The two foreign opcodes get 40 bytes of body, so they are not refused merely for being
    // short. A map load is known by its opcode alone, hence the case with no body at all.
    Case const cases[] = {
        { "empty", {}, Error("not_a_buff_kind") },
        { "a prefix that never ends", cut_prefix, Error("not_a_buff_kind") },
        { "no opcode", { 0x04 }, Error("not_a_buff_kind") },
        { "a hit", test::message(0x3804, Bytes(40, 0)), Error("not_a_buff_kind") },
        { "the high byte must match", test::message(0x372A, Bytes(40, 0)), Error("not_a_buff_kind") },
        { "a death notice names the entity and the kind", test::death_notice_message(5, 3), AbnormalDeath { 5, 3 } },
        { "a death notice without its kind", cut_death, Error("truncated") },
        { "a map load, whatever its body", test::map_load_message(), AbnormalMapLoad {} },
        { "an empty map load", test::message(0x3621), AbnormalMapLoad {} },
    };
    check(cases);
}

// Through the dispatcher: each buff kind's row counts what it saw and hands
// its record to the tracker, and a kind only the buff rows know stays unknown
// to the table.
TEST(BuffRows, count_their_kind_and_reach_the_tracker)
{
    constexpr std::int64_t NOW = 1'750'000'000'000;
    test::BuffFields const on_boss { .entity = 300, .instance = 1, .abnormal = 500'100 };
    test::BuffFields unmarked = on_boss;
    // The same edit that gives no_added_marker in the decoder test; here it must show up as a
    // counted rejection and leave the tracker empty.
    unmarked.added_marker = 0x02;
    struct Case {
        char const* name;
        Bytes message;
        std::string_view row;
        std::optional<std::string> rejection;
        std::size_t live;
        std::size_t stat_messages;
        // Counted apart from the buff row's own result: the added buff gives 1 whether it decodes
        // or is refused, while the spawn gives 0 because the table knows that kind.
        std::uint64_t unknown;
    };
    Case const cases[] = {
        { "an added buff", test::buff_added_message(on_boss), "buff added", std::nullopt, 1, 0, 1 },
        { "an added buff without its marker", test::buff_added_message(unmarked), "buff added", "no_added_marker", 0, 0, 1 },
        { "a spawn's list", test::spawn_with_buffs(300, { { .instance = 2, .abnormal = 600'001 } }), "spawn buffs", std::nullopt, 1, 0, 0 },
        { "the own stat sheet", test::own_stats_message({ { 1, 20 } }), "own stat sheet", std::nullopt, 0, 1, 1 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store and dispatcher for each case, so the counters start from zero and can be
        // compared with exact values.
        auto store = std::make_shared<combat::DataStorage>();
        MessageDispatcher dispatcher(store, std::make_shared<i18n::SkillNames>());
        ScopedReplayTime time(static_cast<std::uint64_t>(NOW));
        dispatcher.message(c.message, MessagePlace::Stream, NOW);

        // The lookup may find no such row, so it is asserted before the dereference. A failed
        // ASSERT ends the whole test, the remaining cases included.
        auto const row = dispatcher.kinds().index_of(c.row);
        ASSERT_TRUE(row);
        RowCounters const& counters = dispatcher.kinds().rows()[*row].counters;
        EXPECT_EQ(counters.seen, 1u);
        // A message that was seen ends up either decoded or rejected, so an expected rejection
        // means 0 decoded.
        EXPECT_EQ(counters.decoded, c.rejection ? 0u : 1u);
        if (c.rejection)
            EXPECT_EQ(counters.rejected, (std::vector<std::pair<std::string, std::uint64_t>> { { *c.rejection, 1 } }));
        EXPECT_EQ(dispatcher.kinds().unknown(), c.unknown);
        // ASSERT_EQ inside the lambda leaves only the lambda. That is enough to keep front() off
        // an empty list.
        store->buffs().with_tracker([&](combat::BuffTracker const& buffs) {
            EXPECT_EQ(buffs.live().size(), c.live);
            ASSERT_EQ(buffs.raw_stat_messages().size(), c.stat_messages);
            if (c.stat_messages)
                EXPECT_EQ(buffs.raw_stat_messages().front().bytes, c.message);
        });
    }
}

}
}
