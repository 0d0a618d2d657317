/*
 * Runs the damage-numbers handlers directly on an AppWorld whose fake shell records window calls
 * and events, so nothing here passes through the command table. The fixture opens the meter window
 * and the numbers window at known places, and the label given to run decides which window the call
 * comes from. Tests then read the reply, the recorded window calls, the stored settings and the
 * emitted events. Several checks depend on what ran before them in the same test, because the
 * world is shared between its calls.
 */
#include "app/commands/damage_numbers_commands.h"
#include "combat/store/identity/identity_write.h"

#include "data_files/job.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ky::app::commands {
namespace {

using nlohmann::json;

constexpr char const* NUMBERS = "damage-numbers";

struct DamageNumbersCommands : testing::Test {
    DamageNumbersCommands()
    {
        // Both windows start at 100,100 with 360 x 400, the figures the fit test counts from.
        for (char const* label : { "main", NUMBERS })
            EXPECT_TRUE(app.harness.shell.create_window({ .label = label, .position = shell::Point { 100, 100 }, .size = { 360, 400 } }));
    }

    std::shared_ptr<test::CommandOutcome> run(Handler handler, std::string const& name, json args, std::string const& label)
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = app.harness.call(name, std::move(args), outcome, label);
        // Nothing is run after the handler returns, so callers see only what was answered by then.
        handler(call);
        return outcome;
    }

    // An unknown label gives a default window with no calls, so an empty call list alone does not
    // prove that the window exists.
    shell::FakeShell::FakeWindow window(std::string const& label) { return app.harness.shell.window(label).value_or(shell::FakeShell::FakeWindow {}); }

    test::AppWorld app;
};

TEST_F(DamageNumbersCommands, the_class_is_its_skill_code_prefix_or_null_while_unknown)
{
    EXPECT_EQ(run(damage_numbers_class, "damage_numbers_class", json::object(), NUMBERS)->value(), nullptr) << "no player known yet";
    struct Case {
        data_files::Job job;
        int prefix;
    } const cases[] = { { data_files::Job::Cleric, 17 }, { data_files::Job::Elementalist, 16 }, { data_files::Job::Ranger, 14 } };
    // The same player is updated again in each round, so the reply has to follow the latest class
    // and not the first one seen: 17, then 16, then 14.
    for (auto const& c : cases) {
        app.world.store->identity().set_local_name("Alda");
        app.world.store->identity().update_self_record("Alda", data_files::job_index(c.job), true, 45);
        EXPECT_EQ(run(damage_numbers_class, "damage_numbers_class", json::object(), "settings")->value(), c.prefix);
    }

    // A harness without a registered application state: the refusal must name the state, not
    // answer null as for an unknown player.
    test::CommandHarness bare;
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = bare.call("damage_numbers_class", json::object(), outcome);
    damage_numbers_class(call);
    EXPECT_EQ(outcome->error(), "state not managed for field `state` on command `damage_numbers_class`. You must call `.manage()` before using this command");
}

TEST_F(DamageNumbersCommands, a_fit_from_the_numbers_sizes_their_window_and_from_elsewhere_changes_nothing)
{
    // The arguments match those of the call from the numbers window below, so only the caller can
    // explain the different result.
    EXPECT_EQ(run(damage_numbers_fit, "damage_numbers_fit", { { "width", 50 }, { "height", 5000 }, { "shiftX", 10 }, { "shiftY", nullptr } }, "main")->value(), nullptr);
    EXPECT_TRUE(window("main").calls.empty());
    EXPECT_TRUE(window(NUMBERS).calls.empty());
    EXPECT_EQ(app.state->settings->get("dpsMeter.damageNumbersPlace"), std::nullopt);

    EXPECT_EQ(run(damage_numbers_fit, "damage_numbers_fit", { { "width", 50 }, { "height", 5000 }, { "shiftX", 10 }, { "shiftY", nullptr } }, NUMBERS)->value(), nullptr);
    // The asked 50 x 5000 ends as 160 x 1400, so both sizes are held within limits. The shift of
    // 10 takes x from 100 to 110, and a null shiftY leaves y at 100.
    EXPECT_EQ(window(NUMBERS).size, (shell::Size { 160, 1400 }));
    EXPECT_EQ(window(NUMBERS).position, (shell::Point { 110, 100 }));
    EXPECT_EQ(app.state->settings->get("dpsMeter.damageNumbersPlace"), "110,100");
}

TEST_F(DamageNumbersCommands, a_fit_needs_both_sizes_as_numbers)
{
    struct Case {
        json args;
        // Empty where only the start of the refusal is checked.
        std::string error;
    } const cases[] = {
        { { { "width", 300 } }, "invalid args `height` for command `damage_numbers_fit`: command damage_numbers_fit missing required key height" },
        { { { "width", 300 }, { "height", nullptr } }, "invalid args `height` for command `damage_numbers_fit`: invalid type: null, expected f64" },
        { { { "width", "300" }, { "height", 300 } }, "" },
        { { { "width", 300 }, { "height", 300 }, { "shiftX", true } }, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto const outcome = run(damage_numbers_fit, "damage_numbers_fit", c.args, NUMBERS);
        if (c.error.empty())
            EXPECT_TRUE(outcome->error().starts_with("invalid args `")) << outcome->error();
        else
            EXPECT_EQ(outcome->error(), c.error);
    }
    EXPECT_TRUE(window(NUMBERS).calls.empty()) << "a refused call changes nothing";
}

TEST_F(DamageNumbersCommands, drag_and_preview_answer_null)
{
    EXPECT_EQ(run(damage_numbers_drag, "damage_numbers_drag", json::object(), NUMBERS)->value(), nullptr);
    EXPECT_TRUE(window(NUMBERS).calls.empty()) << "not while the layout is not edited";
    (void)app.state->desk.set_layout_editing(true);
    // The same call as above, now with layout editing on: the reply is null both times, so only
    // the recorded move_drag tells a started drag from an ignored one.
    EXPECT_EQ(run(damage_numbers_drag, "damage_numbers_drag", json::object(), NUMBERS)->value(), nullptr);
    EXPECT_EQ(window(NUMBERS).calls, (std::vector<std::string> { "move_drag" }));

    EXPECT_EQ(run(damage_numbers_preview, "damage_numbers_preview", json::object(), "settings")->value(), nullptr);
    auto const events = app.harness.shell.events();
    // Stops the test here if the count is off, since the next lines index the first event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "damage-numbers-preview");
    EXPECT_EQ(events[0].text, R"({"ms":10000})");
}

}
}
