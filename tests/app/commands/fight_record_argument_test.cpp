/*
 * Checks how the `record` argument of `save_fight` is read, by handing `fight_record_argument` a
 * table of argument sets and comparing its result or its error text. Both JSON shapes of a record
 * must read to the same id, and the refusals pin the exact wording a page sees.
 */
#include "app/commands/fight_record_argument.h"

#include "support/command_harness.h"

#include <gtest/gtest.h>

namespace ky::app::commands {
namespace {

using nlohmann::json;

TEST(FightRecordArgument, takes_an_object_or_an_array_and_refuses_anything_else)
{
    json const details = { { "targetId", 7 }, { "totalTargetDamage", 0 }, { "battleTime", 0 }, { "skills", json::array() } };
    json const object = { { "id", "f1" }, { "bossName", "B" }, { "targetId", 7 }, { "startTimeMs", 1 }, { "durationMs", 2 }, { "totalDamage", 3 },
        { "jobs", json::array() }, { "details", details }, { "actors", json::array() } };
    // The array gives its values by position, eleven against the object's nine keys. The null and
    // one of the empty arrays fill places for fields the object leaves out, so dropping either
    // would shift `details` and the actors.
    json const array = { "f1", "B", 7, 1, 2, 3, nullptr, json::array(), json::array(), details, json::array() };
    auto refused = [](std::string reason) { return "error invalid args `record` for command `save_fight`: " + reason; };
    struct Case {
        char const* name;
        json args;
        std::string expected;
    } const cases[] = {
        { "an object", { { "record", object } }, "ok f1" },
        { "an array", { { "record", array } }, "ok f1" },
        { "the record's text in a string", { { "record", object.dump() } },
            refused("invalid type: string " + json(object.dump()).dump() + ", expected struct FightRecord") },
        { "null", { { "record", nullptr } }, refused("invalid type: null, expected struct FightRecord") },
        { "missing", { { "fight", object } }, refused("command save_fight missing required key record") },
        { "a record that does not read", { { "record", json { { "id", "f1" } } } }, refused("missing field `bossName`") },
    };
    test::CommandHarness harness;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.call("save_fight", c.args, outcome);
        auto record = fight_record_argument(call);
        // Success and failure fold into one string, so a single `expected` column covers both
        // outcomes.
        EXPECT_EQ(record ? "ok " + record->id : "error " + record.error().message(), c.expected);
        call.reply.resolve(nullptr); // the reader never answers; the reply does not go unanswered
    }
}

}
}
