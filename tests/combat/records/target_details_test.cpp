/*
 * Checks how the details of a target, their skill rows and the received hits are read from JSON
 * and written back. Small helpers turn a read into one line of text, either the result or the
 * error, so a table of cases can cover defaults, required keys, older key names and array forms.
 * Reading is lenient about what may be missing, but writing fills in the defaults, and the last
 * test sends whole records through both the text and the value form.
 */
#include "combat/records/target_details.h"

#include "json/json.h"

#include <gtest/gtest.h>

namespace ky::combat {
namespace {

// A damage row with only the thirteen keys that reading requires.
constexpr std::string_view REQUIRED_ROW = R"({"actorId":11,"code":1100010,"name":"Cut","time":3,"dmg":300,"multiHitCount":1,"multiHitDamage":40,"crit":1,"parry":0,"back":2,"perfect":0,"double":1,"regen":0)";

// Completes REQUIRED_ROW, which is left without its closing brace. The extra text must be empty or
// start with a comma: ,"smite":4 becomes a fourteenth key.
std::string row_with(std::string_view extra)
{
    return std::string(REQUIRED_ROW) + std::string(extra) + "}";
}

// Reads a T and writes it again, so the outcome shows the defaults that reading filled in as well
// as the values given. A failure gives the full message with its position.
template<typename T>
std::string details_outcome(std::string_view text)
{
    auto result = ky::json::read_text<T>(text);
    if (!result)
        return "error: " + result.error().message();
    return "ok: " + ky::json::to_text(*result);
}

// The fourteen keys that were not given come back as zero counts, an empty job, isDot false and
// empty lists. They are written in their fixed places among the others, not added at the end.
TEST(TargetDetails, a_row_with_only_required_keys_is_written_back_with_all_27)
{
    auto row = ky::json::read_text<DetailSkillEntry>(row_with(""));
    ASSERT_TRUE(row) << row.error().message();
    EXPECT_EQ(ky::json::to_text(*row),
        R"({"actorId":11,"code":1100010,"name":"Cut","time":3,"dmg":300,"multiHitCount":1,"multiHitDamage":40,"multiHitHits":0,"minDmg":0,"maxDmg":0,)"
        R"("crit":1,"shieldBlock":0,"parry":0,"back":2,"frontal":0,"perfect":0,"double":1,"ironWall":0,"regeneration":0,"perfectBlock":0,"miss":0,"resist":0,)"
        R"("regen":0,"job":"","isDot":false,"hitTimestamps":[],"specs":[]})");
}

// What a row read gives: the two renamed fields, or the error without its position.
template<typename Result>
std::string row_outcome(Result const& result)
{
    if (!result) {
        auto const& message = result.error().message();
        // Errors from a parsed value have no position. The search then finds nothing and substr
        // keeps the whole message, so one expected text serves both ways of reading.
        return message.substr(0, message.find(" at line"));
    }
    return "regeneration " + std::to_string(result->regeneration) + ", perfectBlock " + std::to_string(result->perfect_block);
}

TEST(TargetDetails, row_reading_rules)
{
    // Selects whether a case is read from text alone or from a parsed value as well.
    enum class Input : bool {
        TextOnly, // a repeated key only exists in text; a parsed value kept one of the two
        TextAndValue,
    };
    // Reading still accepts smite for regeneration and powershard for perfectBlock, so 4 and 2
    // land in those fields. An old and a new name together count as the same field given twice,
    // even when both hold 4. An optional list may be missing but not null. The dmg case leaves out
    // the other required keys and still reports the range error, because the bad value ends
    // reading before missing keys are looked for.
    struct Case {
        char const* name;
        std::string text;
        Input input;
        std::string expected;
    } const cases[] = {
        { "older keys fill the new fields", row_with(R"(,"smite":4,"powershard":2)"), Input::TextAndValue, "regeneration 4, perfectBlock 2" },
        { "smite and regeneration together", row_with(R"(,"smite":4,"regeneration":4)"), Input::TextOnly, "duplicate field `regeneration`" },
        { "powershard and perfectBlock together", row_with(R"(,"perfectBlock":1,"powershard":2)"), Input::TextOnly, "duplicate field `perfectBlock`" },
        { "hitTimestamps null", row_with(R"(,"hitTimestamps":null)"), Input::TextAndValue, "invalid type: null, expected a sequence" },
        { "dmg past 32 bits", R"({"dmg":2147483648})", Input::TextAndValue, "invalid value: integer `2147483648`, expected i32" },
        { "regen missing", R"({"actorId":1,"code":2,"name":"x","time":1,"dmg":1,"multiHitCount":0,"multiHitDamage":0,"crit":0,"parry":0,"back":0,"perfect":0,"double":0})",
            Input::TextAndValue, "missing field `regen`" },
        { "specs hold booleans", row_with(R"(,"specs":[true,false,false,true,false])"), Input::TextAndValue, "regeneration 0, perfectBlock 0" },
        { "a spec that is a number", row_with(R"(,"specs":[1])"), Input::TextAndValue, "invalid type: integer `1`, expected a boolean" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row_outcome(ky::json::read_text<DetailSkillEntry>(c.text)), c.expected);
        if (c.input == Input::TextAndValue) {
            EXPECT_EQ(row_outcome(ky::json::read_value<DetailSkillEntry>(nlohmann::json::parse(c.text))), c.expected);
        }
    }
    auto old_row = ky::json::read_text<DetailSkillEntry>(row_with(R"(,"smite":4,"powershard":2)"));
    ASSERT_TRUE(old_row);
    std::string written = ky::json::to_text(*old_row);
    // Once read, a row is written with the new names alone, so saving it again moves it to the
    // current keys.
    EXPECT_NE(written.find(R"("regeneration":4,"perfectBlock":2)"), std::string::npos);
    EXPECT_EQ(written.find("smite"), std::string::npos);
    EXPECT_EQ(written.find("powershard"), std::string::npos);
}

// Missing or null deaths are left out when written, but an empty list is kept as "deaths":[], so
// no record of deaths and no deaths stay apart. The skills key is required and healSkills does not
// stand in for it. In an array the last three fields may be missing, so six items are enough,
// while maxHp and startTime must hold their places. One row without its code fails the whole
// response.
TEST(TargetDetails, details_defaults_and_deaths)
{
    struct Case {
        char const* name;
        std::string_view text;
        std::string expected;
    } const cases[] = {
        { "optional keys missing", R"({"targetId":7,"totalTargetDamage":100,"battleTime":5000,"skills":[]})",
            R"(ok: {"targetId":7,"maxHp":0,"totalTargetDamage":100,"battleTime":5000,"startTime":0,"skills":[],"pingHistory":[],"healSkills":[]})" },
        { "deaths null", R"({"targetId":7,"totalTargetDamage":100,"battleTime":5000,"skills":[],"deaths":null})",
            R"(ok: {"targetId":7,"maxHp":0,"totalTargetDamage":100,"battleTime":5000,"startTime":0,"skills":[],"pingHistory":[],"healSkills":[]})" },
        { "deaths empty", R"({"targetId":7,"totalTargetDamage":100,"battleTime":5000,"skills":[],"deaths":[]})",
            R"(ok: {"targetId":7,"maxHp":0,"totalTargetDamage":100,"battleTime":5000,"startTime":0,"skills":[],"pingHistory":[],"healSkills":[],"deaths":[]})" },
        { "skills missing although healSkills is there", R"({"targetId":7,"totalTargetDamage":100,"battleTime":5000,"healSkills":[]})",
            "error: missing field `skills` at line 1 column 72" },
        { "maxHp past 32 bits reads", R"({"targetId":7,"maxHp":2147483648,"totalTargetDamage":1,"battleTime":1,"skills":[]})",
            R"(ok: {"targetId":7,"maxHp":2147483648,"totalTargetDamage":1,"battleTime":1,"startTime":0,"skills":[],"pingHistory":[],"healSkills":[]})" },
        { "array [1, 2]", "[1, 2]", "error: invalid length 2, expected struct TargetDetailsResponse with 9 elements at line 1 column 6" },
        { "array [7]", "[7]", "error: invalid length 2, expected struct TargetDetailsResponse with 9 elements at line 1 column 3" },
        { "array of 9 with empty deaths", "[7,0,1,2,3,[],[],[],[]]",
            R"(ok: {"targetId":7,"maxHp":0,"totalTargetDamage":1,"battleTime":2,"startTime":3,"skills":[],"pingHistory":[],"healSkills":[],"deaths":[]})" },
        { "array of 6", "[7,0,1,2,3,[]]",
            R"(ok: {"targetId":7,"maxHp":0,"totalTargetDamage":1,"battleTime":2,"startTime":3,"skills":[],"pingHistory":[],"healSkills":[]})" },
        { "a bad row fails the whole", R"({"targetId":7,"totalTargetDamage":1,"battleTime":1,"skills":[{"actorId":1}]})",
            "error: missing field `code` at line 1 column 74" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(details_outcome<TargetDetailsResponse>(c.text), c.expected);
    }
}

// All five counts default to 0, so an empty object and an empty array are both valid. Too many
// items are still refused: six do not fit five fields. Wrapped in an optional, null reads as no
// value and is written as null.
TEST(TargetDetails, received_hits_has_no_required_field)
{
    EXPECT_EQ(details_outcome<ReceivedHits>("{}"), R"(ok: {"shieldBlock":0,"perfectBlock":0,"parry":0,"perfectParry":0,"ironWall":0})");
    EXPECT_EQ(details_outcome<ReceivedHits>("[]"), R"(ok: {"shieldBlock":0,"perfectBlock":0,"parry":0,"perfectParry":0,"ironWall":0})");
    EXPECT_EQ(details_outcome<ReceivedHits>("[1,2,3,4,5]"), R"(ok: {"shieldBlock":1,"perfectBlock":2,"parry":3,"perfectParry":4,"ironWall":5})");
    EXPECT_EQ(details_outcome<ReceivedHits>("[1,2,3,4,5,6]"), "error: invalid length 6, expected struct ReceivedHits with 5 elements at line 1 column 13");
    EXPECT_EQ(details_outcome<std::optional<ReceivedHits>>("null"), "ok: null");
}

// Builds a row in which every field is set to something other than its default. The extreme ids,
// the quotes and newline in the name and the UTF-8 bytes test number ranges and escaping.
DetailSkillEntry full_row()
{
    DetailSkillEntry row;
    row.actor_id = -2147483647 - 1;
    row.code = 2147483647;
    row.name = "\xEC\xA7\x80\xEB\xA9\xB4 \"DoT\"\n";
    int next = 1;
    // Numbers the counts from 1 for time to 20 for regen. As no two are equal, a reader or writer
    // that swaps two fields cannot go unnoticed. The list of pointers compiles only while all
    // these fields have the same type.
    for (auto* count : { &row.time, &row.dmg, &row.multi_hit_count, &row.multi_hit_damage, &row.multi_hit_hits, &row.min_dmg, &row.max_dmg, &row.crit,
             &row.shield_block, &row.parry, &row.back, &row.frontal, &row.perfect, &row.double_hit, &row.iron_wall, &row.regeneration,
             &row.perfect_block, &row.miss, &row.resist, &row.regen })
        *count = next++;
    row.job = "\xEA\xB2\x80\xEC\x84\xB1";
    row.is_dot = true;
    row.hit_timestamps = { 0, -5, 9223372036854775807 };
    row.specs = { true, false, true, false, false };
    return row;
}

TEST(TargetDetails, records_read_back_what_they_wrote)
{
    TargetDetailsResponse empty;
    TargetDetailsResponse full;
    full.target_id = 123;
    full.max_hp = 9223372036854775807;
    // Past the 32-bit range, so the total has to be carried as a 64-bit number.
    full.total_target_damage = 5000000000;
    full.battle_time = 60000;
    full.start_time = 1700000000000;
    // The second row is default-built, so a full and an empty row pass through the same list.
    full.skills = { full_row(), DetailSkillEntry {} };
    full.ping_history = { { 0, 30 }, { 500, 31 } };
    DetailSkillEntry heal;
    heal.actor_id = 4;
    heal.name = "Heal";
    full.heal_skills = { heal };
    full.deaths = std::vector<DeathPoint> { { 4, 100, 900 }, { 5, 200, std::nullopt } };
    // Differs from the empty record only by holding a list with no deaths in it; losing that
    // difference on the way would make the comparison fail.
    TargetDetailsResponse empty_deaths = empty;
    empty_deaths.deaths = std::vector<DeathPoint> {};

    for (auto const* record : { &empty, &full, &empty_deaths }) {
        std::string text = ky::json::to_text(*record);
        SCOPED_TRACE(text);
        auto from_text = ky::json::read_text<TargetDetailsResponse>(text);
        // Ends the test on a failed read, because the next line dereferences the result.
        ASSERT_TRUE(from_text) << from_text.error().message();
        EXPECT_EQ(*from_text, *record);
        auto from_value = ky::json::read_value<TargetDetailsResponse>(ky::json::to_value(*record));
        ASSERT_TRUE(from_value) << from_value.error().message();
        EXPECT_EQ(*from_value, *record);
    }
}

}
}
