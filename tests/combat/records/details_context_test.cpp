/*
 * Holds the details context, with its targets and actors, to exact JSON text, including records
 * left at their defaults. The per-actor damage map has no fixed order, so a target with several
 * entries is parsed and compared as a value, while the whole-context cases keep to one entry at
 * most and can compare text.
 */
#include "combat/records/details_context.h"

#include "json/json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace ky::combat {
namespace {

TEST(DetailsContext, writes_every_key_of_both_records)
{
    struct Case {
        char const* name;
        DetailsContext context;
        std::string expected;
    };
    // The name has quotes and a backslash to show that they are escaped, and the max HP of
    // 9000000000 does not fit 32 bits.
    TargetSummary named {
        .target_id = 7100,
        .target_name = "Boss \"Twin\" \\ A",
        .max_hp = 9'000'000'000,
        .battle_time = 61'500,
        .last_damage_time = 1'700'000'061'500,
        .total_damage = 1500,
        .actor_damage = { { 7, 1500 } },
    };
    // A target with just an id: the empty name, the zeros and the empty damage map must still be
    // written.
    TargetSummary bare { .target_id = -5 };
    Case const cases[] = {
        { "no targets after a reset", DetailsContext {}, R"({"currentTargetId":0,"targets":[],"actors":[]})" },
        { "one actor of id 7 with 1500 damage", DetailsContext { .current_target_id = 7100, .targets = { named } },
            R"({"currentTargetId":7100,"targets":[{"targetId":7100,"targetName":"Boss \"Twin\" \\ A","maxHp":9000000000,"battleTime":61500,)"
            R"("lastDamageTime":1700000061500,"totalDamage":1500,"actorDamage":{"7":1500}}],"actors":[]})" },
        { "a target without name, hp or damage", DetailsContext { .current_target_id = -5, .targets = { bare } },
            R"({"currentTargetId":-5,"targets":[{"targetId":-5,"targetName":"","maxHp":0,"battleTime":0,"lastDamageTime":0,"totalDamage":0,"actorDamage":{}}],"actors":[]})" },
        { "actors as summaries", DetailsContext { .actors = { DetailsActorSummary { .actor_id = 3, .nickname = "C", .job = "\xEC\xB9\x98\xEC\x9C\xA0\xEC\x84\xB1", .job_id = 17 } } },
            R"({"currentTargetId":0,"targets":[],"actors":[{"actorId":3,"nickname":"C","job":"치유성","jobId":17,"partyHeal":0,"regen":0,"damageReceived":0,)"
            R"("hitsReceived":0,"dbid":0,"serverId":0,"isSupporter":false,"level":0,"gearScore":0,"combatPower":0}]})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ky::json::to_text(c.context), c.expected);
    }
}

// The actor map is unordered: its entries may come in any order, but each id is
// written once, as its decimal text with any minus sign, with its integer value.
TEST(DetailsContext, actor_damage_keys_are_decimal_ids)
{
    TargetSummary target { .target_id = 1 };
    // The lowest 32-bit id is written as a subtraction because 2147483648 alone does not fit an
    // int.
    target.actor_damage = { { 7, 1500 }, { -2147483647 - 1, 1 }, { 2147483647, 9223372036854775807 }, { 0, -3 } };
    std::string text = ky::json::to_text(target);
    auto parsed = nlohmann::json::parse(text);
    auto expected = nlohmann::json::parse(R"({"7":1500,"-2147483648":1,"2147483647":9223372036854775807,"0":-3})");
    // Parsed objects compare equal whatever order their keys were written in.
    EXPECT_EQ(parsed["actorDamage"], expected) << text;
    // The target has no name, so a space could come only from the layout of the JSON.
    EXPECT_EQ(text.find(' '), std::string::npos) << text;
}

}
}
