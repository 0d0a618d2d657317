/*
 * Checks the loot-roll decoder in two tables, one of messages it must accept and one of messages
 * it must refuse by name. The low opcode byte picks the layout, and the decoder takes the raw
 * bytes with their length prefix, without make_message in between. Fields that a layout lacks are
 * expected as 0, empty or no player. A body has to be used up exactly, so a byte too many is
 * refused just like a byte too few.
 */
#include "capture/messages/loot_rolls.h"

#include "support/loot_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::capture {
namespace {

using combat::LootRoll;
using combat::LootRollPlayer;
using combat::LootRollType;
using test::Bytes;
using test::LootRollFields;

constexpr std::uint32_t ITEM = 100'000'001;
// The roll id is compared as text: 16 lower-case hex digits for 8 bytes, with leading zeros kept,
// as in 01 and 0a.
constexpr char const* ROLL_ID = "01020aff00000010";

template<typename Change>
LootRollFields fields(Change change)
{
    LootRollFields f;
    change(f);
    return f;
}

// Unchanged fixture fields, for opcodes that must be refused whatever their body holds.
LootRollFields const PLAIN;

TEST(LootRolls, each_kind_reads_its_own_layout)
{
    struct Case {
        char const* name;
        Bytes message;
        LootRoll expected;
    };
    // A player's roll (0x26) is the one layout here without a roll id, and an own roll (0x23) has
    // no item. An end time of 0 is accepted; only negative ones are refused. The name limit counts
    // bytes, so the three Hangul syllables take 9 of the 48.
    Case const cases[] = {
        { "open", test::loot_roll_message(0x21), { LootRollType::Open, ROLL_ID, ITEM, 1, 1'765'000'030'000, 0, std::nullopt } },
        { "open ending at 0", test::loot_roll_message(0x21, fields([](auto& f) { f.ends_at = 0; })), { LootRollType::Open, ROLL_ID, ITEM, 1, 0, 0, std::nullopt } },
        { "own roll", test::loot_roll_message(0x23), { LootRollType::Mine, ROLL_ID, 0, 0, 0, 77, std::nullopt } },
        { "a player's roll", test::loot_roll_message(0x26), { LootRollType::Roll, "", ITEM, 0, 0, 77, LootRollPlayer { 1'003, "Aria" } } },
        { "a name of 48 bytes", test::loot_roll_message(0x26, fields([](auto& f) { f.name = std::string(48, 'n'); })),
            { LootRollType::Roll, "", ITEM, 0, 0, 77, LootRollPlayer { 1'003, std::string(48, 'n') } } },
        { "a name in Hangul", test::loot_roll_message(0x28, fields([](auto& f) { f.name = "\xEC\x95\x84\xEB\xA6\xAC\xEC\x95\x84"; })),
            { LootRollType::Won, ROLL_ID, ITEM, 0, 0, 0, LootRollPlayer { 1'003, "\xEC\x95\x84\xEB\xA6\xAC\xEC\x95\x84" } } },
        { "the winner", test::loot_roll_message(0x28), { LootRollType::Won, ROLL_ID, ITEM, 0, 0, 0, LootRollPlayer { 1'003, "Aria" } } },
        { "a pass has the winner's fields", test::loot_roll_message(0x2B), { LootRollType::Pass, ROLL_ID, ITEM, 0, 0, 0, LootRollPlayer { 1'003, "Aria" } } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const roll = decode_loot_roll(c.message);
        // An assertion and not an expectation, because the next line dereferences the roll. A
        // failure here ends the test, and the cases after it do not run.
        ASSERT_TRUE(roll) << roll.error().message();
        EXPECT_EQ(*roll, c.expected);
    }
}

TEST(LootRolls, a_body_not_read_to_its_end_or_out_of_range_is_refused)
{
    auto with_trailing = [](std::uint8_t kind) { return test::loot_roll_message(kind, fields([](auto& f) { f.trailing = { 0x00 }; })); };
    // Takes the message by value and cuts the copy. The length prefix at its front keeps the value
    // it had for the full message.
    auto without_last = [](Bytes bytes) {
        bytes.pop_back();
        return bytes;
    };
    struct Case {
        char const* name;
        Bytes message;
        std::string rejection;
    };
    // Opcodes from 0x5721 to 0x572B count as loot rolls, so the gaps 22 and 2A are unknown kinds,
    // while 20 and 2C just outside are no loot rolls at all. The mark 0x0100 is 00 01 on the wire.
    // U+0085 is valid UTF-8 (C2 85) but a control character, so it is refused like the line feed,
    // whereas the byte FF can never occur in UTF-8.
    Case const cases[] = {
        { "open with a 25-byte body", with_trailing(0x21), "trailing_bytes" },
        { "open with a 23-byte body", without_last(test::loot_roll_message(0x21)), "truncated" },
        { "open ending at -1", test::loot_roll_message(0x21, fields([](auto& f) { f.ends_at = -1; })), "end_time_negative" },
        { "own roll starting 00 01", test::loot_roll_message(0x23, fields([](auto& f) { f.mark = 0x0100; })), "own_roll_unmarked" },
        { "own roll with a byte more", with_trailing(0x23), "trailing_bytes" },
        { "a player's roll without its roll", without_last(test::loot_roll_message(0x26)), "truncated" },
        { "a player's roll with a byte more", with_trailing(0x26), "trailing_bytes" },
        { "a name with a line feed", test::loot_roll_message(0x26, fields([](auto& f) { f.name = "Ar\nia"; })), "player_invalid" },
        { "a name with U+0085", test::loot_roll_message(0x26, fields([](auto& f) { f.name = "Ar\xC2\x85ia"; })), "player_invalid" },
        { "a name that is not UTF-8", test::loot_roll_message(0x26, fields([](auto& f) { f.name = "Ar\xFFia"; })), "player_invalid" },
        { "a name of 49 bytes", test::loot_roll_message(0x26, fields([](auto& f) { f.name = std::string(49, 'n'); })), "player_invalid" },
        { "an empty name", test::loot_roll_message(0x28, fields([](auto& f) { f.name = ""; })), "player_invalid" },
        { "a winner with a byte more", with_trailing(0x28), "trailing_bytes" },
        { "a pass cut inside its id", test::message(0x572B, Bytes { 1, 2, 3 }), "truncated" },
        { "kind 22", test::loot_roll_message(0x22, PLAIN), "roll_kind_unknown" },
        { "kind 2A", test::loot_roll_message(0x2A, PLAIN), "roll_kind_unknown" },
        { "kind 20", test::loot_roll_message(0x20, PLAIN), "not_a_loot_roll" },
        { "kind 2C", test::loot_roll_message(0x2C, PLAIN), "not_a_loot_roll" },
        { "another second byte", test::message(0x5621, Bytes(24, 0x01)), "not_a_loot_roll" },
        { "a prefix of six bytes", Bytes { 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x21, 0x57 }, "prefix_invalid" },
        { "nothing after the prefix", Bytes { 0x04 }, "truncated" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const roll = decode_loot_roll(c.message);
        // error() may be read only on a refused result, so an accepted message has to stop the
        // test here.
        ASSERT_FALSE(roll);
        EXPECT_EQ(roll.error().message(), c.rejection);
    }
}

}
}
