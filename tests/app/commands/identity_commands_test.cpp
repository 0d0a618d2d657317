/*
 * Tests the commands that choose the target mode, name or bind the local player, reset the fight
 * and export a fight record. The table tests build a fresh application per case, seed the store
 * with an identity, run one handler and compare the identity read back; where logging matters they
 * also compare the captured lines. The remaining tests look at the calculator, the training state
 * and the counters of the store, which show whether a command really changed something or left it
 * alone.
 */
#include "app/commands/identity_commands.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/names/names_write.h"
#include "combat/store/targets/targets_read.h"

#include "combat/records/fight_record.h"
#include "json/json.h"

#include "support/app_world.h"
#include "support/fight_record_json.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ky::app::commands {
namespace {

using combat::StorageState;
using logging::Level;
using nlohmann::json;

// The store's local identity as these commands leave it.
struct Identity {
    // Wider than 32 bits because some cases seed or expect ids past that limit.
    std::optional<std::int64_t> entity;
    // Kept exactly as given, blanks included, while the nickname made from it is trimmed: " Aria "
    // here goes with the nickname "Aria".
    std::optional<std::string> name;
    bool bound_by_game { false };
    // Set in the cases where the game has rebound the player. A name that is not marked manual is
    // then ignored, and one given by hand clears the flag.
    bool name_dropped { false };
    // The local entity's nickname, which the commands give by hand.
    std::optional<std::string> nickname {};

    // Compares all five fields, so an expected identity that lists no nickname demands that there
    // is none.
    bool operator==(Identity const&) const = default;
};

// GoogleTest finds this by its name and argument type, and prints a failed comparison as fields
// instead of raw bytes.
void PrintTo(Identity const& identity, std::ostream* out)
{
    *out << "{entity " << (identity.entity ? std::to_string(*identity.entity) : "none") << ", name "
         << (identity.name ? "'" + *identity.name + "'" : "none") << ", by game " << identity.bound_by_game << ", dropped "
         << identity.name_dropped << ", nickname " << (identity.nickname ? "'" + *identity.nickname + "'" : "none") << "}";
}

// Leaves out the nickname, so a case that needs an earlier one has to seed it separately.
void set_identity(combat::DataStorage& store, Identity const& identity)
{
    test::StoreSetup(store)
        .local(identity.entity)
        .local_name(identity.name)
        .bound_by_inference(identity.bound_by_game)
        .local_name_dropped(identity.name_dropped);
}

// Gathers everything within one read of the store, so the fields belong to the same moment. The
// nickname is looked up only if the state yields a local player; the entity field is copied from
// the raw id and shows even when no nickname can be found for it.
Identity identity_of(combat::DataStorage const& store)
{
    return store.read([](StorageState const& state) {
        std::optional<std::string> nickname;
        if (auto local = state.identity.local_player())
            nickname = state.entities.nickname_of(*local);
        return Identity { state.identity.local_entity, state.identity.local_name, state.identity.bound_by_inference, state.identity.local_name_dropped,
            nickname };
    });
}

// The INFO and DEBUG lines the command logged, in order.
std::vector<std::string> logged(test::LogCapture const& log)
{
    std::vector<std::string> lines;
    for (auto const& record : log.records()) {
        // Lines of other targets are skipped, so only what is logged under "app" can fail a case.
        if (record.target != "app")
            continue;
        if (record.level == Level::Info)
            lines.push_back(record.message);
        // The prefix tells the levels apart. No table expects such a line, so an unexpected DEBUG
        // line from the application fails the case just as an INFO line does.
        if (record.level == Level::Debug)
            lines.push_back("debug " + record.message);
    }
    return lines;
}

TEST(IdentityCommands, set_target_mode_steers_the_live_calculator)
{
    test::AppWorld app;
    EXPECT_EQ(app.run(set_target_mode, "set_target_mode", { { "mode", "mostDamage" } })->value(), nullptr);
    EXPECT_EQ(app.state->calculator->target_mode(), combat::TargetMode::MostDamage);
    EXPECT_EQ(app.run(set_target_mode, "set_target_mode", { { "mode", "trainTargets" } })->value(), nullptr);
    EXPECT_TRUE(app.world.store->read([](StorageState const& state) { return state.training.mode; }));
    // Modes are matched with their case: "MostDamage" is not "mostDamage". An unknown mode is no
    // error but falls back to LastHitByMe, which also ends train mode.
    EXPECT_EQ(app.run(set_target_mode, "set_target_mode", { { "mode", "MostDamage" } })->value(), nullptr);
    EXPECT_EQ(app.state->calculator->target_mode(), combat::TargetMode::LastHitByMe);
    EXPECT_FALSE(app.world.store->read([](StorageState const& state) { return state.training.mode; }));
    // The mode is not a setting.
    EXPECT_TRUE(app.state->settings->all().empty());

    // Only a missing mode fails the call, in contrast to the unknown one above.
    EXPECT_EQ(app.run(set_target_mode, "set_target_mode")->error(),
        "invalid args `mode` for command `set_target_mode`: command set_target_mode missing required key mode");
}

// Uses the store's generation to show that repeating a mode, or moving between modes outside
// training, does not count as a change.
TEST(IdentityCommands, set_target_mode_switches_the_stores_train_mode_only_across_its_side)
{
    test::AppWorld app;
    app.world.mob(700, 2'090'773);
    // Makes 700 a training dummy, so the rows from the hits below are the ones that entering train
    // mode may clear.
    test::StoreSetup(*app.world.store).dummy(700);
    app.world.hit({ .attacker = 1001, .target = 700, .at = 1'000 });
    app.world.hit({ .attacker = 1001, .target = 700, .at = 1'100 }); // the direct hit after parking
    auto train = [&] { return app.world.store->read([](StorageState const& s) { return s.training.mode; }); };
    auto set_mode = [&](char const* mode) { EXPECT_EQ(app.run(set_target_mode, "set_target_mode", { { "mode", mode } })->value(), nullptr); };

    // A limit of 0 keeps the dummy rows.
    set_mode("trainTargets");
    EXPECT_TRUE(train());
    EXPECT_TRUE(app.world.store->targets().target_totals().contains(700));
    app.state->calculator->snapshot();
    EXPECT_TRUE(app.state->calculator->has_cached_snapshot());
    // The baseline for both later comparisons.
    std::uint64_t generation = app.world.store->generation();
    set_mode("trainTargets");
    EXPECT_EQ(app.world.store->generation(), generation);

    // The capital T makes this an unknown mode, so it leaves train mode through the fallback.
    set_mode("TrainTargets"); // lastHitByMe
    EXPECT_FALSE(train());
    set_mode("mostDamage");
    EXPECT_FALSE(train());

    // With a limit, entering train mode clears the dummy rows and counts a change.
    test::StoreSetup(*app.world.store).train_limit(60'000);
    set_mode("trainTargets");
    EXPECT_FALSE(app.world.store->targets().target_totals().contains(700));
    // Exactly one more than the baseline: leaving train mode, going to mostDamage and setting the
    // limit did not count, only the clearing did.
    EXPECT_EQ(app.world.store->generation(), generation + 1);
}

// Covers when a given name becomes the local name, and when it also becomes the nickname of the
// local entity.
TEST(IdentityCommands, set_character_name)
{
    struct Case {
        char const* name;
        // Its nickname field is not seeded, so these cases start without one.
        Identity before;
        json args;
        Identity after;
        std::vector<std::string> lines;
    };
    // The name is stored untrimmed unless the game has dropped it and the call is not manual. The
    // nickname needs more: a local entity within 32 bits, a name that is not just blanks, and
    // either a binding not made by the game or manual set to true. So "Aria" over a game binding
    // changes only the name, while the same call by hand also sets the nickname and leaves the
    // binding marked as the game's.
    Case const cases[] = {
        { "names the local entity", { 1001, std::nullopt, false, false }, { { "name", " Aria " } }, { 1001, " Aria ", false, false, "Aria" }, {} },
        { "waits without a local entity", {}, { { "name", "Aria" }, { "manual", false } }, { std::nullopt, "Aria", false, false }, {} },
        { "an echo after the game rebound changes nothing", { 1001, std::nullopt, false, true }, { { "name", "Aria" } }, { 1001, std::nullopt, false, true }, {} },
        { "by hand after the game rebound", { 1001, std::nullopt, false, true }, { { "name", "Aria" }, { "manual", true } },
            { 1001, "Aria", false, false, "Aria" }, {} },
        { "blanks only name no entity", { 1001, "Old", false, false }, { { "name", "  " }, { "manual", true } }, { 1001, "  ", false, false }, {} },
        { "a game binding keeps its nickname", { 1001, std::nullopt, true, false }, { { "name", "Aria" } }, { 1001, "Aria", true, false }, {} },
        { "by hand over a game binding", { 1001, std::nullopt, true, false }, { { "name", "Aria" }, { "manual", true } }, { 1001, "Aria", true, false, "Aria" },
            {} },
        { "a local entity past 32 bits is not named", { 4'294'967'296LL, std::nullopt, false, false }, { { "name", "Aria" } },
            { 4'294'967'296LL, "Aria", false, false }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        set_identity(*app.world.store, c.before);
        // Starts after the seeding, so only lines from the command itself are captured.
        test::LogCapture log;
        EXPECT_EQ(app.run(set_character_name, "set_character_name", c.args)->value(), nullptr);
        EXPECT_EQ(identity_of(*app.world.store), c.after);
        // Every case expects an empty list: this command logs nothing at these levels.
        EXPECT_EQ(logged(log), c.lines);
    }
}

// Covers clearing the local entity, binding a new one, repeating the current one and ignoring ids
// that are too large.
TEST(IdentityCommands, bind_local_actor_id)
{
    struct Case {
        char const* name;
        Identity before;
        json args;
        Identity after;
        std::vector<std::string> lines;
    };
    // Zero and minus one clear the entity and the game's mark but keep the name. A new id also
    // clears that mark and takes the trimmed local name as its nickname, if there is one.
    // Repeating the current id logs nothing, and if the game made that binding nothing changes at
    // all. The largest id accepted is 4,294,967,295; one more is dropped without an error or a log
    // line, and so is 9,007,199,254,740,993, which is 2^53 + 1 and which a double could not hold
    // exactly.
    Case const cases[] = {
        { "zero clears", { 1001, "Aria", true, false }, { { "actorId", 0 } }, { std::nullopt, "Aria", false, false }, { "bind_local_actor_id: cleared" } },
        { "minus one clears", { 1001, std::nullopt, false, false }, { { "actorId", -1 }, { "manual", true } }, { std::nullopt, std::nullopt, false, false },
            { "bind_local_actor_id: cleared" } },
        { "a new id binds and takes the local name", { 1001, " Aria ", true, false }, { { "actorId", 2002 } }, { 2002, " Aria ", false, false, "Aria" },
            { "bind_local_actor_id: 2002" } },
        { "the same id logs nothing but names it", { 2002, "Aria", false, false }, { { "actorId", 2002 }, { "manual", false } },
            { 2002, "Aria", false, false, "Aria" }, {} },
        { "the same id bound by the game", { 2002, "Aria", true, false }, { { "actorId", 2002 } }, { 2002, "Aria", true, false }, {} },
        { "no local name", { std::nullopt, std::nullopt, false, false }, { { "actorId", 2002 } }, { 2002, std::nullopt, false, false },
            { "bind_local_actor_id: 2002" } },
        { "a blank local name", { std::nullopt, " ", false, false }, { { "actorId", 2002 } }, { 2002, " ", false, false }, { "bind_local_actor_id: 2002" } },
        { "the largest 32-bit id", {}, { { "actorId", 4'294'967'295LL } }, { 4'294'967'295LL, std::nullopt, false, false },
            { "bind_local_actor_id: 4294967295" } },
        { "past 32 bits is ignored", { 1001, "Aria", true, false }, { { "actorId", 4'294'967'296LL } }, { 1001, "Aria", true, false }, {} },
        { "far past 32 bits is ignored", { 1001, "Aria", false, false }, { { "actorId", 9'007'199'254'740'993LL } }, { 1001, "Aria", false, false }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        set_identity(*app.world.store, c.before);
        test::LogCapture log;
        // Answers null for ignored ids too, so the identity and the log are what tell the cases
        // apart.
        EXPECT_EQ(app.run(bind_local_actor_id, "bind_local_actor_id", c.args)->value(), nullptr);
        EXPECT_EQ(identity_of(*app.world.store), c.after);
        EXPECT_EQ(logged(log), c.lines);
    }
}

// Covers binding an entity and naming it in one call, which must not override a binding made by
// the game.
TEST(IdentityCommands, bind_local_nickname)
{
    struct Case {
        char const* name;
        Identity before;
        // Separate from the identity because it goes to entity 2002, which need not be the local
        // one before the call.
        std::optional<std::string> nickname_before;
        json args;
        Identity after;
        std::vector<std::string> lines;
    };
    // The nickname is stored as given, so " Aria" keeps its blank, unlike the nicknames the other
    // two commands derive. The local name is left as it was. The log shows the previous nickname
    // as None, or as Some with its quotes escaped. Id 89,999,999 binds, while 90,000,001 changes
    // nothing. 4,294,967,296 + 2002 would become 2002 if cut to 32 bits, so that case shows the id
    // does not wrap. Minus one is ignored here, whereas bind_local_actor_id takes it as a request
    // to clear.
    Case const cases[] = {
        { "binds an entity without a nickname", { 1001, "Aria", true, false }, std::nullopt, { { "actorId", 89'999'999 }, { "nickname", "Aria" } },
            { 89'999'999, "Aria", false, false, "Aria" }, { "bind_local_nickname: 89999999 -> 'Aria' (was None)" } },
        { "names the previous nickname", {}, "Old \"one\"", { { "actorId", 2002 }, { "nickname", " Aria" } },
            { 2002, std::nullopt, false, false, " Aria" }, { R"(bind_local_nickname: 2002 -> ' Aria' (was Some("Old \"one\"")))" } },
        { "the local entity with that nickname already", { 2002, std::nullopt, false, false }, "Aria", { { "actorId", 2002 }, { "nickname", "Aria" } },
            { 2002, std::nullopt, false, false, "Aria" }, {} },
        { "the local entity bound by the game", { 2002, std::nullopt, true, false }, "Old", { { "actorId", 2002 }, { "nickname", "Aria" } },
            { 2002, std::nullopt, true, false, "Old" }, {} },
        { "a party row without an entity", { 1001, std::nullopt, false, false }, std::nullopt, { { "actorId", 90'000'001 }, { "nickname", "Aria" } },
            { 1001, std::nullopt, false, false }, {} },
        { "past 32 bits", { 1001, std::nullopt, false, false }, std::nullopt, { { "actorId", 4'294'967'296LL + 2002 }, { "nickname", "Aria" } },
            { 1001, std::nullopt, false, false }, {} },
        { "no entity id", { 1001, std::nullopt, false, false }, std::nullopt, { { "actorId", -1 }, { "nickname", "Aria" } },
            { 1001, std::nullopt, false, false }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        set_identity(*app.world.store, c.before);
        // Only 2002 ever has an earlier nickname, so the id is fixed here; the cases that use
        // other ids seed none.
        if (c.nickname_before)
            app.world.name(2002, *c.nickname_before);
        test::LogCapture log;
        EXPECT_EQ(app.run(bind_local_nickname, "bind_local_nickname", c.args)->value(), nullptr);
        EXPECT_EQ(identity_of(*app.world.store), c.after);
        EXPECT_EQ(logged(log), c.lines);
    }
}

// An argument of the wrong type must fail the call before any part of it takes effect.
TEST(IdentityCommands, argument_errors_change_nothing)
{
    struct Case {
        char const* name;
        void (*handler)(Call&);
        char const* command;
        json args;
        std::string error;
    };
    // The third case carries a valid id beside a bad manual flag, so binding before all arguments
    // are read would show. 18,446,744,073,709,551,615 is 2^64 - 1: an integer, but too large for
    // i64, hence "invalid value" and not "invalid type". Ids that fit i64 but not 32 bits are no
    // argument error; the tables above show them being ignored.
    Case const cases[] = {
        { "fractional id", bind_local_actor_id, "bind_local_actor_id", { { "actorId", 1.5 } },
            "invalid args `actorId` for command `bind_local_actor_id`: invalid type: floating point `1.5`, expected i64" },
        { "id as text", bind_local_actor_id, "bind_local_actor_id", { { "actorId", "1001" } },
            "invalid args `actorId` for command `bind_local_actor_id`: invalid type: string \"1001\", expected i64" },
        { "manual as text", bind_local_actor_id, "bind_local_actor_id", { { "actorId", 1001 }, { "manual", "yes" } },
            "invalid args `manual` for command `bind_local_actor_id`: invalid type: string \"yes\", expected a boolean" },
        { "id past 64 bits", bind_local_nickname, "bind_local_nickname", { { "actorId", 18'446'744'073'709'551'615ULL }, { "nickname", "A" } },
            "invalid args `actorId` for command `bind_local_nickname`: invalid value: integer `18446744073709551615`, expected i64" },
        { "no nickname", bind_local_nickname, "bind_local_nickname", { { "actorId", 1001 } },
            "invalid args `nickname` for command `bind_local_nickname`: command bind_local_nickname missing required key nickname" },
        { "no name", set_character_name, "set_character_name", { { "manual", true } },
            "invalid args `name` for command `set_character_name`: command set_character_name missing required key name" },
        { "manual as a number", set_character_name, "set_character_name", { { "name", "Aria" }, { "manual", 1 } },
            "invalid args `manual` for command `set_character_name`: invalid type: integer `1`, expected a boolean" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        // Entity 7 and "Old" appear in none of the arguments, so even a partial change is visible.
        set_identity(*app.world.store, { 7, "Old", false, false });
        EXPECT_EQ(app.run(c.handler, c.command, c.args)->error(), c.error);
        // The parentheses are needed because the macro would otherwise split its arguments at the
        // commas inside the braces.
        EXPECT_EQ(identity_of(*app.world.store), (Identity { 7, "Old", false, false }));
    }
}

// Fills everything a reset should clear, then checks one by one what goes and what stays.
TEST(IdentityCommands, reset_combat_clears_the_fight_and_keeps_who_you_are)
{
    test::AppWorld app;
    app.world.hit({ .attacker = 1001, .target = 7100, .amount = 500, .at = 1'000 });
    test::StoreSetup(*app.world.store).train_limit(60'000).train_attempt_start(1'000).local_name("Aria").local(1001).name(1001, "Aria").name(7100, "Passer");
    test::StoreSetup(*app.world.store).train_limit_reached();
    // With the mode set, building the reply below caches a snapshot and makes 7100 the shown
    // target; both must exist before the reset.
    app.state->calculator->set_target_mode("mostRecent");
    (void)combat::dps_snapshot_reply(*app.state->calculator);
    // These assertions stop the test if the setup did not take hold; otherwise the checks after
    // the reset would pass on a state that was empty all along.
    ASSERT_TRUE(app.state->calculator->has_cached_snapshot());
    ASSERT_FALSE(app.world.store->targets().targets().empty());
    // A copy taken before the command, against which the two counters are compared afterwards.
    auto keys_before = app.world.store->targets().meter_keys();
    int listener_calls = 0;
    // Counts calls of the store's reset listener; a reset asked for by the command must not
    // trigger it.
    app.world.store->set_reset_listener([&] { ++listener_calls; });

    ASSERT_EQ(app.state->shown_target->get(), 7100u);

    test::LogCapture log;
    EXPECT_EQ(app.run(reset_combat, "reset_combat")->value(), nullptr);

    EXPECT_FALSE(app.state->calculator->has_cached_snapshot());
    // Zero means that no target is shown.
    EXPECT_EQ(app.state->shown_target->get(), 0u);
    EXPECT_TRUE(app.world.store->targets().targets().empty());
    // The running attempt is forgotten, but the limit of 60,000 ms stays because it is a setting
    // and not part of the fight. The reset counter moves by exactly one, while the generation of
    // the names only has to grow.
    app.world.store->read([&](StorageState const& state) {
        EXPECT_EQ(state.training.attempt_start, std::nullopt);
        EXPECT_FALSE(state.training.limit_reached);
        EXPECT_EQ(state.training.time_limit_ms, 60'000);
        EXPECT_TRUE(state.party.party_recent_blocked);
        EXPECT_EQ(state.targets.combat_resets, keys_before.combat_resets + 1);
        EXPECT_GT(state.identity.names_generation, keys_before.names_generation);
    });
    // The names step: the local player's own name stays, a passer-by's goes.
    EXPECT_EQ(app.world.store->names().nickname_of(7100), std::nullopt);
    EXPECT_EQ(listener_calls, 0);
    // The binding, the name and the nickname all survive, so the player need not be identified
    // again.
    EXPECT_EQ(identity_of(*app.world.store), (Identity { 1001, "Aria", false, false, "Aria" }));
    // No boss fell: nothing is taken for the history.
    EXPECT_EQ(logged(log), (std::vector<std::string> {}));
    // No work is left waiting in the runtime either.
    EXPECT_EQ(app.harness.runtime.pending(), 0u);
    // The pages clear their own meter when they send the command.
    EXPECT_TRUE(app.harness.shell.events().empty());
}

// Checks the exported text character by character, so key order and spacing matter as much as the
// values.
TEST(IdentityCommands, export_fight_json_answers_the_record_as_compact_text)
{
    test::AppWorld app;
    EXPECT_EQ(app.run(export_fight_json, "export_fight_json")->error(),
        "invalid args `record` for command `export_fight_json`: command export_fight_json missing required key record");
    // A record inside a string is not a record.
    auto const sample = test::sample_fight_record().text();
    // Compares only the start of the message, because the reason after it is not fixed by this
    // test.
    EXPECT_TRUE(app.run(export_fight_json, "export_fight_json", { { "record", sample } })->error().starts_with("invalid args `record` for command `export_fight_json`: "));
    // The reply is a JSON string holding the record as its own writer writes it: unknown keys
    // dropped, the declared order, no spaces.
    auto given = json::parse(sample);
    // The key is absent from the sample, so it would show up as a difference if the command copied
    // its input. The parsed object also keeps its keys sorted by name, so the declared order in
    // the reply cannot come from the argument.
    given["notAField"] = 1;
    auto const outcome = app.run(export_fight_json, "export_fight_json", { { "record", given } });
    // Stops here with the error text, since reading the value of a failed call would make no
    // sense.
    ASSERT_TRUE(outcome->succeeded()) << outcome->error();
    auto const reply = outcome->value();
    ASSERT_TRUE(reply.is_string()) << reply.dump();
    // Builds the expected text from the untouched sample by reading it into a record and writing
    // it out again. The full name ky::json is needed because json alone means the nlohmann type
    // here.
    auto const record = ky::json::read_text<combat::FightRecord>(sample);
    ASSERT_TRUE(record) << record.error().message();
    std::string expected;
    ky::json::write_text(expected, *record);
    EXPECT_EQ(reply.get<std::string>(), expected);
}

}
}
