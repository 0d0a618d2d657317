/*
 * Checks how a meter snapshot and its rows are written as JSON text and as a JSON value tree, and
 * that both forms read back to an equal record. The text form keeps a fixed field order, while the
 * tree sorts its keys, so the tests compare trees by content. Most row tests start from one shared
 * row and its expected text, change a field and look at the difference. Number formatting,
 * non-finite floats and extreme integers get cases of their own.
 */
#include "combat/records/meter_snapshot.h"

#include "json/json.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace ky::combat {
namespace {

// Gives the row that PLAIN_ROW_TEXT spells out, so a value changed here must be changed there too.
// Stagger skills, deaths and both parses are left unset, because those are the keys a row may skip
// and the tests add them one at a time. The job is UTF-8 bytes, which the text form writes
// unescaped.
MeterRow plain_row()
{
    MeterRow row;
    row.job = "\xEA\xB2\x80\xEC\x84\xB1";
    row.dps = 1500.5;
    row.amount = 90030.0;
    row.damage_contribution = 100.0;
    row.nickname = "Aria";
    row.combat_power = 4200;
    row.gear_score = 310;
    row.hps = 12.0;
    row.heal_amount = 720.0;
    row.damage_received = 88;
    row.stagger = 0;
    return row;
}

constexpr std::string_view PLAIN_ROW_TEXT = "{\"job\":\"\xEA\xB2\x80\xEC\x84\xB1\",\"dps\":1500.5,\"amount\":90030.0,\"damageContribution\":100.0,\"nickname\":\"Aria\","
                                            "\"combatPower\":4200,\"gearScore\":310,\"isSupporter\":false,\"usesKyrdane\":false,\"isOthers\":false,"
                                            "\"hps\":12.0,\"healAmount\":720.0,\"damageReceived\":88,\"stagger\":0}";

// Numbers that are not known yet use different marks: localPlayerId is null, current HP is -1 and
// the stagger percentage is -1.0, while maximum HP is 0. The -1.0 also shows that a float keeps
// its decimal point.
TEST(MeterSnapshot, empty_snapshot_text_has_all_18_keys)
{
    EXPECT_EQ(ky::json::to_text(DpsSnapshot::empty()),
        R"({"map":{},"targetName":"","targetMode":"bossTargets","targetId":0,"detailTargetIds":[],"battleTime":0,"localPlayerId":null,)"
        R"("targetMaxHp":0,"targetTotalDamage":0,"targetCurrentHp":-1,"targetStaggerPct":-1.0,"targetIsBoss":false,"trainLimitReached":false,)"
        R"("targetMobCode":0,"dungeonId":0,"partyGeneration":0,"zoneGeneration":0,"instanceGeneration":0})");
}

// The tree is a nlohmann::json object, which stores its keys sorted, so battleTime comes first
// here although map leads the text form. Keys and values are otherwise the same.
TEST(MeterSnapshot, empty_snapshot_value_lists_keys_in_byte_order)
{
    EXPECT_EQ(ky::json::to_value(DpsSnapshot::empty()).dump(),
        R"({"battleTime":0,"detailTargetIds":[],"dungeonId":0,"instanceGeneration":0,"localPlayerId":null,"map":{},"partyGeneration":0,)"
        R"("targetCurrentHp":-1,"targetId":0,"targetIsBoss":false,"targetMaxHp":0,"targetMobCode":0,"targetMode":"bossTargets","targetName":"",)"
        R"("targetStaggerPct":-1.0,"targetTotalDamage":0,"trainLimitReached":false,"zoneGeneration":0})");
}

TEST(MeterSnapshot, row_keys_and_skip_rules)
{
    struct Case {
        char const* name;
        // A plain function pointer is enough because the lambdas capture nothing; each one edits a
        // fresh plain_row().
        void (*change)(MeterRow&);
        std::string expected_tail; // what follows "stagger":N in the text form
    } const cases[] = {
        { "no stagger, deaths or ranks: keys 1 to 14", [](MeterRow&) {}, "" },
        { "a death", [](MeterRow& row) { row.deaths = 2; }, R"(,"deaths":2)" },
        { "one staggering skill", [](MeterRow& row) { row.stagger_skills[1100020] = 40; }, R"(,"staggerSkills":{"1100020":40})" },
        { "parse present, parseCp absent", [](MeterRow& row) { row.parse = ranks::Parse { std::nullopt, 3, 5, std::nullopt }; }, R"(,"parse":{"pct":null,"n":3,"builtMs":5})" },
        { "everything, in table order", [](MeterRow& row) {
             // Skill ids become object keys, so a negative id must keep its sign as "-7".
             row.stagger_skills[-7] = 1;
             row.deaths = 1;
             // Inside a parse the two absent values differ: a missing pct is written as null, but
             // missing figures leave out the fig key.
             row.parse = ranks::Parse { 50, 3, 5, std::nullopt };
             row.parse_cp = ranks::Parse { 60, 4, 6, ranks::Figures { 1, 2, 3, 4 } }; },
            R"(,"staggerSkills":{"-7":1},"deaths":1,"parse":{"pct":50,"n":3,"builtMs":5},"parseCp":{"pct":60,"n":4,"builtMs":6,"fig":{"cp":1,"typ":2,"p75":3,"p90":4}})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MeterRow row = plain_row();
        c.change(row);
        // Cuts the closing brace off the plain row so the tail can be added before a new one. With
        // an empty tail the result is PLAIN_ROW_TEXT again.
        std::string expected(PLAIN_ROW_TEXT.substr(0, PLAIN_ROW_TEXT.size() - 1));
        expected += c.expected_tail + "}";
        EXPECT_EQ(ky::json::to_text(row), expected);
        // Same keys, values and skips in the value form.
        EXPECT_EQ(ky::json::to_value(row), nlohmann::json::parse(expected));
    }
}

TEST(MeterSnapshot, whole_figures_are_written_as_plain_decimals_with_a_point)
{
    // Round figures must not turn into exponent forms such as 2e+05.
    struct Case {
        double amount;
        char const* text;
    } const cases[] = {
        { 200000.0, "200000.0" },
        { 1500000.0, "1500000.0" },
        { 100000.0, "100000.0" },
        { 1e9, "1000000000.0" },
        { 2500.25, "2500.25" },
        { 0.0, "0.0" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        MeterRow row = plain_row();
        row.amount = c.amount;
        std::string text = ky::json::to_text(row);
        // The key in front and the comma behind pin the full number: 200000.0 must match to its
        // last digit, and the same figure under another key does not count.
        EXPECT_NE(text.find(std::string(",\"amount\":") + c.text + ","), std::string::npos) << text;
    }
}

// JSON has no NaN or infinity, so both must be written as null for the output to stay parseable.
TEST(MeterSnapshot, not_finite_floats_become_null_in_both_forms)
{
    MeterRow row = plain_row();
    row.dps = std::nan("");
    row.hps = std::numeric_limits<double>::infinity();
    EXPECT_NE(ky::json::to_text(row).find(R"("dps":null)"), std::string::npos);
    EXPECT_NE(ky::json::to_text(row).find(R"("hps":null)"), std::string::npos);
    auto value = ky::json::to_value(row);
    EXPECT_TRUE(value["dps"].is_null());
    EXPECT_TRUE(value["hps"].is_null());
    // A tree holding a NaN would never equal the tree sent before.
    EXPECT_EQ(value, ky::json::to_value(row));
}

// Keys are compared as text, byte by byte: '-' sorts before '1' and '1' before '9', which gives
// -4, 100, 9. Numeric order would be -4, 9, 100, so the ids 9 and 100 are what tell the two apart.
TEST(MeterSnapshot, value_form_sorts_row_ids_as_text)
{
    DpsSnapshot snapshot = DpsSnapshot::empty();
    MeterRow small = MeterRow {};
    small.nickname = "nine";
    MeterRow large = MeterRow {};
    large.nickname = "hundred";
    snapshot.map.emplace(9, small);
    snapshot.map.emplace(100, large);
    snapshot.map.emplace(-4, MeterRow {});
    snapshot.detail_target_ids = { -1, 5 };
    std::string text = ky::json::to_value(snapshot).dump();
    auto negative = text.find(R"("-4":{)");
    auto hundred = text.find(R"("100":{)");
    auto nine = text.find(R"("9":{)");
    // These must stop the test on a miss: npos is the largest position, so a missing "9" would
    // otherwise pass the order check below.
    ASSERT_NE(negative, std::string::npos);
    ASSERT_NE(hundred, std::string::npos);
    ASSERT_NE(nine, std::string::npos);
    EXPECT_LT(negative, hundred);
    EXPECT_LT(hundred, nine);
    EXPECT_NE(text.find(R"("detailTargetIds":[-1,5])"), std::string::npos);
    // The text form keeps the negative id's minus sign in its key.
    EXPECT_NE(ky::json::to_text(snapshot).find(R"("-4":{"job":"")"), std::string::npos);
}

TEST(MeterSnapshot, value_trees_compare_by_content_not_insertion_order)
{
    DpsSnapshot first = DpsSnapshot::empty();
    DpsSnapshot second = DpsSnapshot::empty();
    for (std::int32_t id = 1; id <= 24; ++id) {
        MeterRow row = plain_row();
        row.amount = id * 1000.0;
        row.stagger_skills = { { id, id }, { id + 100, 1 } };
        first.map.emplace(id, row);
    }
    // Copies the rows of the first snapshot in reverse, so the order of insertion is the only
    // thing that differs.
    for (std::int32_t id = 24; id >= 1; --id)
        second.map.emplace(id, first.map.at(id));
    EXPECT_EQ(ky::json::to_value(first), ky::json::to_value(second));
    // One changed field in one of 24 rows must make the trees differ, which shows that equality
    // looks at row contents and not just at ids.
    second.map.at(7).deaths = 1;
    EXPECT_NE(ky::json::to_value(first), ky::json::to_value(second));
}

TEST(MeterSnapshot, text_and_value_forms_read_back_equal)
{
    DpsSnapshot snapshot;
    snapshot.target_name = "\"Boss\"\t\xEB\xB3\xB4\xEC\x8A\xA4";
    snapshot.target_mode = "allTargets";
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int
    // before the minus is applied. The 64-bit minimum below is built the same way.
    snapshot.target_id = -2147483647 - 1;
    snapshot.detail_target_ids = { -3, 0, 2147483647 };
    snapshot.battle_time = 9223372036854775807;
    snapshot.local_player_id = -9223372036854775807 - 1;
    snapshot.target_max_hp = 1;
    snapshot.target_total_damage = 2;
    snapshot.target_current_hp = -1;
    // The sum is 0.30000000000000004 as a double, so a writer that rounds to fewer digits would
    // read back a different number.
    snapshot.target_stagger_pct = 0.1 + 0.2;
    snapshot.target_is_boss = true;
    snapshot.train_limit_reached = true;
    snapshot.target_mob_code = 2100003;
    snapshot.dungeon_id = -1;
    snapshot.party_generation = std::numeric_limits<std::uint64_t>::max();
    snapshot.zone_generation = 1;
    snapshot.instance_generation = 9007199254740993u; // not exact as a double
    MeterRow row = plain_row();
    row.stagger_skills = { { 5, -9 }, { -6, 9223372036854775807 } };
    row.deaths = -1;
    row.parse = ranks::Parse { 100, 4294967295u, -1, ranks::Figures { 1, 2, 3, 4 } };
    snapshot.map.emplace(89999999, row);
    snapshot.map.emplace(90000000, MeterRow {});

    // Covers a filled snapshot, the one from empty() and a default-built one, each through both
    // forms.
    for (auto const& record : { snapshot, DpsSnapshot::empty(), DpsSnapshot {} }) {
        std::string text = ky::json::to_text(record);
        SCOPED_TRACE(text);
        auto from_text = ky::json::read_text<DpsSnapshot>(text);
        // Stops before the result is dereferenced, since a failed read holds an error and no
        // record.
        ASSERT_TRUE(from_text) << from_text.error().message();
        EXPECT_EQ(*from_text, record);
        auto value = ky::json::to_value(record);
        auto from_value = ky::json::read_value<DpsSnapshot>(value);
        ASSERT_TRUE(from_value) << from_value.error().message();
        EXPECT_EQ(*from_value, record);
        // The two forms never differ in keys or values.
        EXPECT_EQ(nlohmann::json::parse(text), value);
    }
}

}
}
