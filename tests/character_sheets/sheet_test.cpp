// A character sheet as character_sheets.json holds it and as plugins receive
// it: read strictly (every fault named with its place), written compactly in
// declaration order, and as a value whose members are sorted by name.

#include "character_sheets/sheet.h"

#include "support/record_reads.h"
#include "json/json.h"
#include "json/tree_text.h"

#include <gtest/gtest.h>

namespace ky::character_sheets {
namespace {

// How a sheet with just the three required members is written: the eleven members up to seenAt
// appear even when empty, as null or {}, while the seven from characterId on are left out. Rows
// below whose input adds nothing to those three expect exactly this text.
constexpr char const* BARE_WRITTEN
    = R"({"name":"A","serverId":1,"class":null,"level":null,"combatPower":null,"gearScore":null,"stats":{},"statsAt":null,"genus":null,"genusAt":null,"seenAt":5})";

// Fills all 18 members, several of them at the edge of their type, so that a narrowed type, a lost
// sign or a member dropped by a reader shows up in the tests below. A member added to Sheet should
// be set here too: left at its default, it would compare equal after a round trip that lost it.
Sheet full_sheet()
{
    Sheet sheet;
    // The quotes and the line break have to be escaped in written text, while the Korean letters
    // go out as they are.
    sheet.name = "아이라 \"A\"\n";
    sheet.server_id = 65535;
    sheet.character_class = "Elementalist";
    sheet.level = 4'294'967'295u;
    sheet.combat_power = -5;
    // The smallest 32-bit integer is written as a subtraction because 2'147'483'648 alone does not
    // fit an int, and the minus sign applies only after the literal has its type.
    sheet.gear_score = -2'147'483'647 - 1;
    // Keys 9 and 10 tell the two orders apart: as numbers 9 comes first, as names "10" does.
    sheet.stats = { { 9, -1 }, { 10, 2'147'483'647 } };
    sheet.stats_at = 1;
    // The values go in by position: preset 2, then one insight (genus 3, level 4, exp 5) with one
    // preset (id 2, 3 slots) holding one line (slot 0, grade 6, stat 17, value -40, locked), then
    // the totals. Reordering members of these structs would silently change what the numbers mean.
    sheet.genus = Genus { 2, { Insight { 3, 4, 5, { Preset { 2, 3, { Line { 0, 6, 17, -40, true } } } } } }, { { 1, 1001 } } };
    sheet.genus_at = 2;
    sheet.seen_at = -3;
    sheet.character_id = 18'446'744'073'709'551'615ull;
    // A zero value under key 0 is still an entry, so the map is not empty and is written as
    // {"0":0}.
    sheet.base_stats = { { 0, 0 } };
    sheet.base_stats_at = 4;
    // The repeated 7 and the falling order must survive, since this is a list and not a set.
    sheet.buffs_at_stats = { 7, 7, 1 };
    sheet.skills = { { 11'020'000, 5, 3 } };
    sheet.specialities = { { 11'020'000, { { 1, 12'345'678 } }, 4 } };
    sheet.skills_at = 6;
    return sheet;
}

// Each row gives a name, the input and the outcome: "ok: " with the sheet written again, or
// "error: " with the message. Null is accepted where a member may be absent, such as class or
// genus, but refused for the containers stats and skills. A number of the right kind but out of
// range is an invalid value; a fraction or a text is an invalid type.
TEST(Sheet, reads_and_writes_by_its_rules)
{
    // In the array form the reported length is the place of the first member that cannot be left
    // out, not the element count: ["A",1] holds two elements but fails with length 10, because
    // members 2 to 9, counted from 0, may be missing and seenAt at 10 may not. Columns point at
    // the last character read: the closing brace for a missing field, the closing quote of the
    // second key for a duplicate, the last digit for a number out of range.
    test::check_reads<Sheet>({
        { "only the required members", R"({"name":"A","serverId":1,"seenAt":5})", std::string("ok: ") + BARE_WRITTEN },
        { "characterId 0 is present and written; empty later members are not",
            R"({"name":"A","serverId":1,"seenAt":5,"characterId":0,"baseStats":{},"buffsAtStats":[],"skills":[],"specialities":[]})",
            R"(ok: {"name":"A","serverId":1,"class":null,"level":null,"combatPower":null,"gearScore":null,"stats":{},"statsAt":null,"genus":null,"genusAt":null,"seenAt":5,"characterId":0})" },
        { "genus and class null read as none", R"({"name":"A","serverId":1,"seenAt":5,"genus":null,"class":null})", std::string("ok: ") + BARE_WRITTEN },
        { "a stat key twice keeps the later value; keys written in numeric order",
            R"({"name":"A","serverId":1,"seenAt":5,"stats":{"7":1,"10":3,"7":2,"9":4}})",
            R"(ok: {"name":"A","serverId":1,"class":null,"level":null,"combatPower":null,"gearScore":null,"stats":{"7":2,"9":4,"10":3},"statsAt":null,"genus":null,"genusAt":null,"seenAt":5})" },
        { "a negative combat power", R"({"name":"A","serverId":1,"seenAt":5,"combatPower":-5})",
            R"(ok: {"name":"A","serverId":1,"class":null,"level":null,"combatPower":-5,"gearScore":null,"stats":{},"statsAt":null,"genus":null,"genusAt":null,"seenAt":5})" },
        { "unknown members of any kind are skipped", R"({"x":{"y":[1,{"z":null}]},"name":"A","serverId":1,"seenAt":5,"w":1.5})",
            std::string("ok: ") + BARE_WRITTEN },
        { "array form with the required members", R"(["A",1,null,null,null,null,{},null,null,null,5])", std::string("ok: ") + BARE_WRITTEN },
        { "array form ending at seenAt", R"(["A",1])", "error: invalid length 10, expected struct Sheet with 18 elements at line 1 column 7" },
        { "array form too long", R"(["A",1,null,null,null,null,{},null,null,null,5,null,{},null,[],[],[],null,0])",
            "error: invalid length 19, expected struct Sheet with 18 elements at line 1 column 76" },
        { "seenAt is required", R"({"name":"A","serverId":1,"class":"Cleric","stats":{}})", "error: missing field `seenAt` at line 1 column 53" },
        { "name is required first", R"({"seenAt":5})", "error: missing field `name` at line 1 column 12" },
        { "a member twice", R"({"name":"A","serverId":1,"seenAt":5,"name":"B"})", "error: duplicate field `name` at line 1 column 42" },
        { "serverId 65536", R"({"name":"A","serverId":65536,"seenAt":5})", "error: invalid value: integer `65536`, expected u16 at line 1 column 28" },
        { "level -1", R"({"name":"A","serverId":1,"seenAt":5,"level":-1})", "error: invalid value: integer `-1`, expected u32 at line 1 column 46" },
        { "level 1.5", R"({"name":"A","serverId":1,"seenAt":5,"level":1.5})", "error: invalid type: floating point `1.5`, expected u32 at line 1 column 47" },
        { "level as a text", R"({"name":"A","serverId":1,"seenAt":5,"level":"3"})", R"(error: invalid type: string "3", expected u32 at line 1 column 47)" },
        { "gearScore 2147483648", R"({"name":"A","serverId":1,"seenAt":5,"gearScore":2147483648})",
            "error: invalid value: integer `2147483648`, expected i32 at line 1 column 58" },
        { "stats null", R"({"name":"A","serverId":1,"seenAt":5,"stats":null})", "error: invalid type: null, expected a map at line 1 column 48" },
        { "skills null", R"({"name":"A","serverId":1,"seenAt":5,"skills":null})", "error: invalid type: null, expected a sequence at line 1 column 49" },
        { "a stat key of letters", R"({"name":"A","serverId":1,"seenAt":5,"stats":{"ab":1}})",
            "error: invalid value: expected key to be a number in quotes at line 1 column 49" },
        { "a stat key 70000", R"({"name":"A","serverId":1,"seenAt":5,"stats":{"70000":1}})",
            "error: invalid value: integer `70000`, expected u16 at line 1 column 52" },
        { "a speciality pair of one element", R"({"name":"A","serverId":1,"seenAt":5,"specialities":[{"skill":1,"chosen":[[1]],"slots":1}]})",
            "error: invalid length 1, expected a tuple of size 2 at line 1 column 76" },
        { "a fault deep in the genus", R"({"name":"A","serverId":1,"seenAt":5,"genus":{"preset":1,"insights":[[1,2,3]]}})",
            "error: invalid length 3, expected struct Insight with 4 elements at line 1 column 75" },
        { "a line in the array form without its value", R"({"name":"A","serverId":1,"seenAt":5,"genus":[1,[[1,1,1,[[0,1,[[0,1,2]]]]]]]})",
            "error: invalid length 3, expected struct Line with 5 elements at line 1 column 69" },
        { "a preset in the array form without lines", R"({"name":"A","serverId":1,"seenAt":5,"genus":[1,[[1,1,1,[[0,1]]]]]})",
            "error: invalid length 2, expected struct Preset with 3 elements at line 1 column 61" },
        { "skill levels and specialities in the array form", R"({"name":"A","serverId":1,"seenAt":5,"skills":[[1,2]],"specialities":[[1,[]]]})",
            "error: invalid length 2, expected struct SkillLevel with 3 elements at line 1 column 51" },
        { "specialities in the array form", R"({"name":"A","serverId":1,"seenAt":5,"specialities":[[1,[]]]})",
            "error: invalid length 2, expected struct Specialities with 3 elements at line 1 column 58" },
        { "not a record", "[]", "error: invalid length 0, expected struct Sheet with 18 elements at line 1 column 2" },
        { "a text is not a record", R"("A")", R"(error: invalid type: string "A", expected struct Sheet at line 1 column 3)" },
    });
}

// Takes the same sheet through text and through a value, because each form has its own reader and
// writer. The asserts stop the test before a failed result is dereferenced.
TEST(Sheet, reads_back_equal_from_both_forms)
{
    Sheet const sheet = full_sheet();
    auto from_text = ky::json::read_text<Sheet>(ky::json::to_text(sheet));
    ASSERT_TRUE(from_text) << from_text.error().message();
    EXPECT_EQ(*from_text, sheet);
    auto from_value = ky::json::read_value<Sheet>(ky::json::to_value(sheet));
    ASSERT_TRUE(from_value) << from_value.error().message();
    EXPECT_EQ(*from_value, sheet);
}

TEST(Sheet, plugin_form_sorts_every_object_by_name)
{
    Sheet const sheet = full_sheet();
    // Sorting by name puts baseStats first and, inside stats, "10" before "9", since names compare
    // character by character. Arrays keep their own order, as buffsAtStats shows with [7,7,1].
    EXPECT_EQ(ky::json::tree_text(ky::json::to_value(sheet)),
        R"({"baseStats":{"0":0},"baseStatsAt":4,"buffsAtStats":[7,7,1],"characterId":18446744073709551615,"class":"Elementalist",)"
        R"("combatPower":-5,"gearScore":-2147483648,"genus":{"insights":[{"exp":5,"genus":3,"level":4,"presets":[{"id":2,"lines":[)"
        R"({"grade":6,"locked":true,"slot":0,"stat":17,"value":-40}],"slots":3}]}],"preset":2,"totals":[[1,1001]]},"genusAt":2,)"
        R"("level":4294967295,"name":"아이라 \"A\"\n","seenAt":-3,"serverId":65535,"skills":[{"baseLevel":3,"level":5,"skill":11020000}],)"
        R"("skillsAt":6,"specialities":[{"chosen":[[1,12345678]],"skill":11020000,"slots":4}],"stats":{"10":2147483647,"9":-1},"statsAt":1})");
}

}
}
