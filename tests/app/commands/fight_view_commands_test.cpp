/*
 * Runs the meter's read commands against a small fight held in memory and compares their reply
 * text with what the combat view functions build from the same data, or with literal JSON. The
 * snapshot command works on the live calculator and moves the shown target; the details, buffs and
 * context commands must leave that calculator alone, which its cached snapshot gives away. The
 * count of jobs under the query gate tells whether a call reached its job or was refused earlier.
 */
#include "app/commands/fight_view_commands.h"

#include "combat/views/meter_replies.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::app::commands {
namespace {

using blocking::Gate;
using nlohmann::json;

constexpr combat::EntityId BOSS = 7100;
constexpr combat::EntityId LOCAL = 1001;

// Gives the tests one fight: two players hit the boss once each, for 600 and 400 damage, one
// second apart. The expected literals below rest on these numbers, so a change in `SetUp` means
// changing them too.
class FightViewCommands : public testing::Test {
protected:
    void SetUp() override
    {
        app.world.load_tables(R"({"12340000": "Strike"})", "{}");
        app.world.mob(BOSS, 2'100'003);
        app.world.set_local(LOCAL);
        app.world.name(2001, "Bob");
        // The two hits fix the fight's times: it starts at 1'000 and lasts 2'000 - 1'000 = 1'000
        // ms, which is what the buffs reply must show.
        app.world.hit({ .attacker = LOCAL, .target = BOSS, .skill = 12'340'000, .amount = 600, .at = 1'000 });
        app.world.hit({ .attacker = 2001, .target = BOSS, .skill = 12'340'000, .amount = 400, .at = 2'000 });
    }

    // Builds the expected reply directly from the world's handles, bypassing the command, its
    // argument reading and the job. A difference from the command's text therefore points at the
    // handler.
    std::string skill_details(std::optional<std::vector<combat::EntityId>> actors, bool summary_only)
    {
        return combat::skill_details_reply(app.world.handles(), BOSS, actors, summary_only);
    }

    test::AppWorld app;
};

TEST_F(FightViewCommands, the_snapshot_is_the_live_calculators_reply_built_under_the_query_gate)
{
    app.state->calculator->set_target_mode("mostDamage");
    auto outcome = app.run(get_dps_snapshot, "get_dps_snapshot");
    ASSERT_TRUE(outcome->succeeded()) << outcome->error();

    // A second calculator over the same world. It needs the same target mode as the live one,
    // since the two replies are compared as whole text.
    auto reference = app.world.calculator();
    reference.set_target_mode("mostDamage");
    EXPECT_EQ(outcome->text, combat::dps_snapshot_reply(reference));
    EXPECT_NE(outcome->text.find(R"("targetId":7100,)"), std::string::npos) << outcome->text;
    // Exactly one job went through the query gate, so the reply was not built outside it.
    EXPECT_EQ(app.harness.pool.gated(Gate::Query), 1u);
    // The live calculator took it: its cache and the shown target moved.
    EXPECT_TRUE(app.state->calculator->has_cached_snapshot());
    EXPECT_EQ(app.state->shown_target->get(), BOSS);
}

// Nothing is registered in the harness here. The handler must still answer the page, with the
// job's failure as the error, rather than leave the call open.
TEST(FightViewCommandsBeforeSetup, a_query_job_without_the_state_fails_the_call)
{
    test::CommandHarness harness;
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = harness.call("get_dps_snapshot", json::object(), outcome);
    get_dps_snapshot(call);
    EXPECT_EQ(outcome->error(), "job failed: the application state is not registered yet");
}

// Here the state is registered but its parts are not filled in. The handlers must name the part
// they lack: the snapshot needs the calculator, the other three the combat store.
TEST(FightViewCommandsBeforeSetup, a_partly_built_state_refuses_instead_of_crashing)
{
    struct Case {
        char const* command;
        void (*handler)(Call&);
        std::string error;
    };
    Case const cases[] = {
        { "get_dps_snapshot", get_dps_snapshot, "get_dps_snapshot: the application state has no calculator" },
        { "get_skill_details", get_skill_details, "get_skill_details: the application state has no combat store" },
        { "get_fight_buffs", get_fight_buffs, "get_fight_buffs: the application state has no combat store" },
        { "get_details_context", get_details_context, "get_details_context: the application state has no combat store" },
    };
    test::CommandHarness harness;
    (void)harness.manage_state();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        auto outcome = std::make_shared<test::CommandOutcome>();
        // All four commands get a `targetId`, because details and buffs read their arguments first
        // and would otherwise stop at the missing key before they look at the state.
        auto call = harness.call(c.command, { { "targetId", BOSS } }, outcome);
        c.handler(call);
        EXPECT_EQ(outcome->error(), c.error);
    }
}

TEST_F(FightViewCommands, skill_details_come_from_a_temporary_calculator)
{
    // `actors` and `summary_only` are what the arguments should be read as; they go to the
    // reference reply. No value means all actors, while an empty vector is a real choice of none,
    // so the two must not be merged.
    struct Case {
        char const* name;
        json args;
        std::optional<std::vector<combat::EntityId>> actors;
        bool summary_only;
    };
    Case const cases[] = {
        { "every actor when left out", { { "targetId", BOSS } }, std::nullopt, false },
        { "every actor when null", { { "targetId", BOSS }, { "actorIds", nullptr }, { "summaryOnly", nullptr } }, std::nullopt, false },
        { "an empty list is a list", { { "targetId", BOSS }, { "actorIds", json::array() } }, std::vector<combat::EntityId> {}, false },
        { "chosen actors", { { "targetId", BOSS }, { "actorIds", { 2001 } } }, std::vector<combat::EntityId> { 2001 }, false },
        { "summary only", { { "targetId", BOSS }, { "summaryOnly", true } }, std::nullopt, true },
    };
    // A mode set beforehand gives the check at the end something to compare: a handler that used
    // the live calculator and changed its mode would be noticed.
    app.state->calculator->set_target_mode("mostDamage");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = app.run(get_skill_details, "get_skill_details", c.args);
        ASSERT_TRUE(outcome->succeeded()) << outcome->error();
        EXPECT_EQ(outcome->text, skill_details(c.actors, c.summary_only));
    }
    // Guards the comparisons above. If choosing actor 2001 gave the same text as choosing
    // everyone, a handler that ignored `actorIds` would pass them all.
    EXPECT_NE(skill_details(std::nullopt, false), skill_details(std::vector<combat::EntityId> { 2001 }, false));
    EXPECT_EQ(app.harness.pool.gated(Gate::Query), std::size(cases));
    // The live calculator was not used.
    EXPECT_FALSE(app.state->calculator->has_cached_snapshot());
    EXPECT_EQ(app.state->calculator->target_mode(), combat::TargetMode::MostDamage);
}

// Arguments are read before a job is started, so a malformed call costs no turn at the query gate.
// The zero count at the end proves it for the whole table.
TEST_F(FightViewCommands, argument_errors_come_before_any_job)
{
    auto invalid = [](char const* command, char const* key, std::string reason) {
        return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
    };
    struct Case {
        char const* name;
        void (*handler)(Call&);
        char const* command;
        json args;
        std::string error;
    };
    // Targets must fit an unsigned 32-bit number: 4'294'967'296 is 2^32, one more than the largest
    // value, and has to be refused instead of wrapping to 0. In a list one bad element refuses the
    // whole argument: in `{ 1, -1 }` the 1 reads well, yet the call fails with the error for -1
    // under the key `actorIds`.
    Case const cases[] = {
        { "no target", get_skill_details, "get_skill_details", json::object(),
            invalid("get_skill_details", "targetId", "command get_skill_details missing required key targetId") },
        { "target as text", get_skill_details, "get_skill_details", { { "targetId", "7100" } },
            invalid("get_skill_details", "targetId", "invalid type: string \"7100\", expected u32") },
        { "negative target", get_skill_details, "get_skill_details", { { "targetId", -1 } },
            invalid("get_skill_details", "targetId", "invalid value: integer `-1`, expected u32") },
        { "target past 32 bits", get_skill_details, "get_skill_details", { { "targetId", 4'294'967'296LL } },
            invalid("get_skill_details", "targetId", "invalid value: integer `4294967296`, expected u32") },
        { "fractional target", get_skill_details, "get_skill_details", { { "targetId", 7100.5 } },
            invalid("get_skill_details", "targetId", "invalid type: floating point `7100.5`, expected u32") },
        { "a negative actor", get_skill_details, "get_skill_details", { { "targetId", BOSS }, { "actorIds", { 1, -1 } } },
            invalid("get_skill_details", "actorIds", "invalid value: integer `-1`, expected u32") },
        { "actors not a list", get_skill_details, "get_skill_details", { { "targetId", BOSS }, { "actorIds", 5 } },
            invalid("get_skill_details", "actorIds", "invalid type: integer `5`, expected a sequence") },
        { "summary as text", get_skill_details, "get_skill_details", { { "targetId", BOSS }, { "summaryOnly", "yes" } },
            invalid("get_skill_details", "summaryOnly", "invalid type: string \"yes\", expected a boolean") },
        { "buffs without a target", get_fight_buffs, "get_fight_buffs", json::object(),
            invalid("get_fight_buffs", "targetId", "command get_fight_buffs missing required key targetId") },
        { "buffs with a fractional further target", get_fight_buffs, "get_fight_buffs", { { "targetId", BOSS }, { "targetIds", { 1.5 } } },
            invalid("get_fight_buffs", "targetIds", "invalid type: floating point `1.5`, expected u32") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app.run(c.handler, c.command, c.args)->error(), c.error);
    }
    EXPECT_EQ(app.harness.pool.gated(Gate::Query), 0u);
}

TEST_F(FightViewCommands, the_details_context_comes_from_a_temporary_calculator)
{
    // The meter shows the boss as its target; the context reads that back.
    app.state->calculator->set_target_mode("mostDamage");
    // This run has to come first: the snapshot is what publishes the boss as the shown target.
    // Without it there would be no current target for the context to report.
    auto published = app.run(get_dps_snapshot, "get_dps_snapshot");
    ASSERT_TRUE(published->succeeded()) << published->error();
    // Any arguments are ignored.
    auto outcome = app.run(get_details_context, "get_details_context", { { "targetId", "anything" } });
    ASSERT_TRUE(outcome->succeeded()) << outcome->error();
    EXPECT_EQ(outcome->text, combat::details_context_reply(app.world.handles(), BOSS));
    auto reply = json::parse(outcome->text);
    EXPECT_EQ(reply["currentTargetId"], BOSS);
    ASSERT_EQ(reply["targets"].size(), 1u);
    // Damage is keyed by actor id, and JSON object keys are strings, hence "1001" and "2001" for
    // the 600 and 400 dealt in `SetUp`.
    EXPECT_EQ(reply["targets"][0]["actorDamage"], json::parse(R"({"1001":600,"2001":400})"));
    ASSERT_EQ(reply["actors"].size(), 2u);
    // Two jobs: one for the snapshot that set up the target, one for the context itself.
    EXPECT_EQ(app.harness.pool.gated(Gate::Query), 2u);
}

TEST_F(FightViewCommands, fight_buffs_come_from_a_temporary_calculator)
{
    struct Case {
        char const* name;
        json args;
        std::string expected;
    };
    std::string const boss = R"({"targetId":7100,"startTimeMs":1000,"durationMs":1000,"buffs":[],"stagger":[]})";
    // Further targets do not alter the reply here, whether they have no record, as 4'242, or
    // repeat the main target. A main target without a record is no error either: the call succeeds
    // with the text `null`.
    Case const cases[] = {
        { "without further targets", { { "targetId", BOSS } }, boss },
        { "further targets null", { { "targetId", BOSS }, { "targetIds", nullptr } }, boss },
        { "further targets with and without a record", { { "targetId", BOSS }, { "targetIds", { 1001, 4'242, BOSS } } }, boss },
        { "a target without a record", { { "targetId", 4'242 } }, "null" },
    };
    app.state->calculator->set_target_mode("mostDamage");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = app.run(get_fight_buffs, "get_fight_buffs", c.args);
        ASSERT_TRUE(outcome->succeeded()) << outcome->error();
        EXPECT_EQ(outcome->text, c.expected);
    }
    EXPECT_EQ(app.harness.pool.gated(Gate::Query), std::size(cases));
    // The live calculator was not used.
    EXPECT_FALSE(app.state->calculator->has_cached_snapshot());
    // No snapshot ran in this test, so the shown target still has its starting value 0. The buffs
    // command must not publish the target it was asked about.
    EXPECT_EQ(app.state->shown_target->get(), 0u);
}

}
}
