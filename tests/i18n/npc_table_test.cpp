/*
 * Checks how NpcTable turns a JSON object keyed by NPC code into records, and how its queries
 * answer for known and unknown codes. Most tests load a literal text and then query it. Two inputs
 * do not come from the JSON: the fixed list of training dummy codes and the summon codes handed to
 * the constructor.
 */
#include "i18n/npc_table.h"

#include <gtest/gtest.h>

namespace ky::i18n {
namespace {

TEST(NpcTable, reads_text_and_object_entries)
{
    NpcTable table;
    // Odd entries do not fail the load. A number, null, an array or a key that is no code is
    // skipped, while an object with a field of the wrong type stays and that field keeps its
    // default.
    ASSERT_TRUE(table.load(R"json({
        "2000000": {"name": "Punching Bag", "isBoss": false, "isDummy": true, "category": "x", "tier": 2},
        "100": "Training Scarecrow (Elite)",
        "101": {"name": "Punching Bag", "isDummy": false},
        "102": {"isBoss": "yes"},
        "103": {"name": "Boss", "isBoss": true, "dungeonId": 600001},
        "104": {"name": "Minus", "dungeonId": -3},
        "105": {"name": "Fraction", "dungeonId": 12.5},
        "106": {"name": "Wide", "dungeonId": 4294967297},
        "107": 5,
        "108": null,
        "109": ["x"],
        "x": "not a code",
        "110": {"name": "Plain mob", "isDummy": "true"}
    })json"));

    struct Case {
        std::int32_t code;
        std::optional<NpcInfo> expected;
    };
    // The values are name, dungeon, boss and dummy. Code 101 is a dummy although its entry says
    // false. The fraction 12.5 counts as no dungeon, and 4294967297, which is 2^32 + 1, keeps its
    // low 32 bits and becomes 1.
    const Case cases[] = {
        { 2'000'000, NpcInfo { "Punching Bag", 0, false, true } },
        { 100, NpcInfo { "Training Scarecrow (Elite)", 0, false, true } },
        { 101, NpcInfo { "Punching Bag", 0, false, true } },
        { 102, NpcInfo { "", 0, false, false } },
        { 103, NpcInfo { "Boss", 600'001, true, false } },
        { 104, NpcInfo { "Minus", -3, false, false } },
        { 105, NpcInfo { "Fraction", 0, false, false } },
        { 106, NpcInfo { "Wide", 1, false, false } },
        { 107, std::nullopt },
        { 108, std::nullopt },
        { 109, std::nullopt },
        { 110, NpcInfo { "Plain mob", 0, false, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(table.info_of(c.code), c.expected);
    }
    // Thirteen entries less the four skipped ones: 107, 108, 109 and "x".
    EXPECT_EQ(table.size(), 9u);

    EXPECT_EQ(table.name_of(103), "Boss");
    EXPECT_EQ(table.name_of(999), "");
    EXPECT_EQ(table.dungeon_of(103), 600'001);
    // The record keeps -3, but dungeon_of does not report it, nor the 0 of an entry without a
    // dungeon.
    EXPECT_EQ(table.dungeon_of(104), std::nullopt);
    EXPECT_EQ(table.dungeon_of(2'000'000), std::nullopt);
    EXPECT_EQ(table.dungeon_of(999), std::nullopt);
    EXPECT_TRUE(table.is_boss(103));
    EXPECT_FALSE(table.is_boss(999));
}

TEST(NpcTable, fixed_training_dummies_need_no_table)
{
    NpcTable table;
    // Nothing was loaded, so these answers rest on the code list alone.
    for (std::int32_t code : TRAINING_DUMMY_CODES)
        EXPECT_TRUE(table.is_dummy(code)) << code;
    EXPECT_FALSE(table.is_dummy(2'500'074));
}

TEST(NpcTable, dummy_flag_comes_from_the_entry)
{
    NpcTable table;
    ASSERT_TRUE(table.load(R"({"1": {"name": "Dummy", "isDummy": true}, "2": {"name": "Mob"}})"));
    EXPECT_TRUE(table.is_dummy(1));
    EXPECT_FALSE(table.is_dummy(2));
    EXPECT_FALSE(table.is_dummy(3));
}

TEST(NpcTable, mobs_are_known_npcs_that_are_not_summons)
{
    // A mob needs an entry and must not be in this list: 500 has a name but is a summon, 501 is a
    // summon without an entry, and 2 is in neither.
    NpcTable table({ 500, 501 });
    ASSERT_TRUE(table.load(R"({"1": "Mob", "500": "Spirit"})"));
    EXPECT_TRUE(table.is_mob(1));
    EXPECT_FALSE(table.is_mob(500));
    EXPECT_FALSE(table.is_mob(501));
    EXPECT_FALSE(table.is_mob(2));

    // Without a summon list nothing counts as a mob.
    NpcTable no_summons(std::unordered_set<std::int32_t> {});
    ASSERT_TRUE(no_summons.load(R"({"1": "Mob"})"));
    EXPECT_FALSE(no_summons.is_mob(1));
}

TEST(NpcTable, a_reload_that_does_not_parse_keeps_the_names)
{
    NpcTable table;
    ASSERT_TRUE(table.load(R"({"1": "Mob"})"));
    EXPECT_FALSE(table.load("not json"));
    // Valid JSON, but the root is an array and not an object, so it is refused like text that does
    // not parse.
    EXPECT_FALSE(table.load(R"(["1"])"));
    EXPECT_EQ(table.name_of(1), "Mob");
}

}
}
