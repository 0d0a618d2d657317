/*
 * Checks that writing a setting stores its text, applies it to the running program and tells the
 * windows, and that a write of the value already held does none of this. Tests call the commands
 * on a fresh application world and then read the settings map, the calculator, the combat store
 * and the fake shell's events. Several tests change the calculator or store behind the settings'
 * back, so that a side effect which ran again would show. The stored text stays as the page wrote
 * it, while the values taken from it are trimmed, clamped or ignored.
 */
#include "app/commands/settings_commands.h"

#include "support/app_world.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::app::commands {
namespace {

using logging::Level;
using nlohmann::json;

// The same shape serves twice: as the arguments of "update_settings" and as the payload expected
// in "setting-changed", so tests can compare events with what they sent.
json setting(std::string key, std::string value) { return { { "key", std::move(key) }, { "value", std::move(value) } }; }

// Returns the announcements in the order they were made, since the world was built. Along the way
// it expects an empty target on each, so a change sent to a single window fails any test that
// calls this.
std::vector<json> changes(shell::FakeShell& shell)
{
    std::vector<json> payloads;
    for (auto const& event : shell.events()) {
        if (event.event == "setting-changed") {
            EXPECT_EQ(event.target, "");
            payloads.push_back(event.payload);
        }
    }
    return payloads;
}

// The DEBUG lines the settings' steps logged.
std::vector<std::string> debug_lines(test::LogCapture const& log)
{
    // Other levels are skipped, so a warning or an error logged by a setting's step would not show
    // up in this list.
    std::vector<std::string> lines;
    for (auto const& record : log.records()) {
        if (record.level == Level::Debug)
            lines.push_back(record.target + ": " + record.message);
    }
    return lines;
}

// Follows one store from empty through two writes to cleared. "any.new.key" shows that a key needs
// no registration before a page may write it.
TEST(SettingsCommands, get_update_and_clear_the_store)
{
    test::AppWorld app;
    EXPECT_EQ(app.run(get_settings, "get_settings")->value(), json::object());

    EXPECT_EQ(app.run(update_settings, "update_settings", setting("dpsMeter.language", "en"))->value(), nullptr);
    EXPECT_EQ(app.run(update_settings, "update_settings", setting("any.new.key", "x y"))->value(), nullptr);
    EXPECT_EQ(app.run(get_settings, "get_settings")->value(), json({ { "any.new.key", "x y" }, { "dpsMeter.language", "en" } }));
    // Here the order counts, because events are a list. The comparison of the settings above is
    // between JSON objects, where the order of keys plays no part.
    EXPECT_EQ(changes(app.harness.shell), (std::vector<json> { setting("dpsMeter.language", "en"), setting("any.new.key", "x y") }));

    EXPECT_EQ(app.run(clear_settings, "clear_settings")->value(), nullptr);
    EXPECT_EQ(app.run(get_settings, "get_settings")->value(), json::object());
    // Clearing announces nothing; the empty map is saved in the background.
    EXPECT_EQ(changes(app.harness.shell).size(), 2u);
    // Saves are queued in this world and don't run by themselves, so the file can be read only
    // after the queue has been worked off.
    app.saves.run_all();
    EXPECT_EQ(test::read_file(app.folder / "settings.json"), "{}");
}

// The stored text is what a new value is compared with, not the state of the combat store. After
// the store is moved to 5000, writing "9000" again must leave 5000 in place and add no second
// event.
TEST(SettingsCommands, an_unchanged_value_runs_no_side_effect_and_tells_no_window)
{
    test::AppWorld app;
    EXPECT_EQ(app.run(update_settings, "update_settings", setting("dpsMeter.trainTimeLimitMs", "9000"))->value(), nullptr);
    // The store moves on by other means; the same text again must not set it back.
    test::StoreSetup(*app.world.store).train_limit(5'000);
    EXPECT_EQ(app.run(update_settings, "update_settings", setting("dpsMeter.trainTimeLimitMs", "9000"))->value(), nullptr);
    auto training = app.world.store->read([](combat::StorageState const& state) { return state.training; });
    EXPECT_EQ(training.time_limit_ms, 5'000);
    EXPECT_EQ(changes(app.harness.shell), std::vector<json> { setting("dpsMeter.trainTimeLimitMs", "9000") });
}

// The write is answered as a success with null, yet it changes nothing. A page therefore gets no
// error for this key, and the test has to look at the settings and events to see the refusal.
TEST(SettingsCommands, the_picked_screenshot_folder_cannot_be_set_from_a_page)
{
    test::AppWorld app;
    EXPECT_EQ(app.run(update_settings, "update_settings", setting("dpsMeter.detailsScreenshotFolder", "/tmp"))->value(), nullptr);
    EXPECT_EQ(app.state->settings->get("dpsMeter.detailsScreenshotFolder"), std::nullopt);
    // Nor over the folder the dialog picked.
    app.state->settings->set("dpsMeter.detailsScreenshotFolder", "/data/pics");
    // The second attempt starts from a stored folder, so it would catch a guard that worked only
    // while the setting was absent.
    EXPECT_EQ(app.run(update_settings, "update_settings", setting("dpsMeter.detailsScreenshotFolder", "/tmp"))->value(), nullptr);
    EXPECT_EQ(app.state->settings->get("dpsMeter.detailsScreenshotFolder"), "/data/pics");
    EXPECT_TRUE(changes(app.harness.shell).empty());
}

// Arguments are read in the order key, then value, and the first one that fails is reported. An
// array in place of an object counts as having no keys, so it gives the error for the missing key.
TEST(SettingsCommands, argument_errors_store_nothing)
{
    struct Case {
        char const* name;
        json args;
        std::string error;
    };
    Case const cases[] = {
        { "no key", { { "value", "1" } },
            "invalid args `key` for command `update_settings`: command update_settings missing required key key" },
        { "no value", { { "key", "a" } },
            "invalid args `value` for command `update_settings`: command update_settings missing required key value" },
        { "value as a number", { { "key", "a" }, { "value", 5 } },
            "invalid args `value` for command `update_settings`: invalid type: integer `5`, expected a string" },
        { "both wrong: the key is reported", { { "key", true }, { "value", 5 } },
            "invalid args `key` for command `update_settings`: invalid type: boolean `true`, expected a string" },
        { "no object", json::array({ "a", "1" }),
            "invalid args `key` for command `update_settings`: command update_settings missing required key key" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps the two emptiness checks below tied to this case's write
        // alone.
        test::AppWorld app;
        EXPECT_EQ(app.run(update_settings, "update_settings", c.args)->error(), c.error);
        EXPECT_TRUE(app.state->settings->all().empty());
        EXPECT_TRUE(changes(app.harness.shell).empty());
    }
}

// No state is registered with this harness. The handler is called directly and its outcome is read
// at once, so the refusal has to come within the call itself.
TEST(SettingsCommands, commands_before_setup_name_the_missing_state)
{
    test::CommandHarness harness;
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = harness.call("get_settings", json::object(), outcome);
    get_settings(call);
    EXPECT_EQ(outcome->error(), "state not managed for field `state` on command `get_settings`. You must call `.manage()` before using this command");
}

// The state is registered here but holds no settings object. The command must notice this after
// finding the state, and answer a text of its own in place of the \"not managed\" one.
TEST(SettingsCommands, a_partly_built_state_refuses_instead_of_crashing)
{
    test::CommandHarness harness;
    (void)harness.manage_state();
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = harness.call("update_settings", setting("a", "1"), outcome);
    update_settings(call);
    EXPECT_EQ(outcome->error(), "update_settings: the application state has no settings");
}

// Numbers are held between 10 seconds and 15 minutes: "5000" becomes 10000 and "1000000" becomes
// 900000. Blanks around the number and a leading plus are accepted. Text that isn't a whole
// number, or one too large to hold, leaves the window a new calculator has, 120000. "-20" is a
// number, so it is clamped to 10000 and not ignored.
TEST(SettingsCommands, the_all_targets_window_reads_clamps_or_stays)
{
    struct Case {
        char const* value;
        std::int64_t window_ms;
    };
    Case const cases[] = {
        { "5000", 10'000 },
        { "1000000", 900'000 },
        { " 60000 ", 60'000 },
        { "+300000", 300'000 },
        { "-20", 10'000 },
        { "abc", 120'000 },
        { "", 120'000 },
        { "-", 120'000 },
        { "6e4", 120'000 },
        { "99999999999999999999", 120'000 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        test::AppWorld app;
        EXPECT_EQ(app.run(update_settings, "update_settings", setting("dpsMeter.allTargetsWindowMs", c.value))->value(), nullptr);
        EXPECT_EQ(app.state->calculator->all_targets_window_ms(), c.window_ms);
        // The store keeps the text as written, and every window hears of it.
        EXPECT_EQ(app.state->settings->get("dpsMeter.allTargetsWindowMs"), c.value);
        EXPECT_EQ(changes(app.harness.shell), std::vector<json> { setting("dpsMeter.allTargetsWindowMs", c.value) });
    }
}

// Both training settings read their text by the same rule but clear different things: a new time
// limit ends the running attempt, and a new auto reset forgets the last hit.
TEST(SettingsCommands, the_training_limits_reach_the_store)
{
    struct Case {
        char const* value;
        std::int64_t stored_ms;
    };
    // Unlike the all-targets window, unreadable text here gives 0 and doesn't keep the old value.
    // The last two rows lie on either side of the largest signed 64-bit number: the first still
    // fits and is cut to a day, 24 * 60 * 60 * 1000 = 86400000, and the next overflows and counts
    // as unreadable.
    Case const cases[] = {
        { "90000", 90'000 },
        { " +1500\t", 1'500 },
        { "letters", 0 },
        { "+", 0 },
        { "-5", 0 },
        { "0", 0 },
        // A duration from the settings is at most a day.
        { "86400001", 86'400'000 },
        { "9223372036854775807", 86'400'000 },
        { "9223372036854775808", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        test::AppWorld app;
        // The store starts with limits of 5000 and 7000, values that no case expects, so a 0 found
        // later was really written and not left over.
        test::StoreSetup(*app.world.store).train_limit(5'000).train_attempt_start(1'000);
        test::StoreSetup(*app.world.store).train_limit_reached().train_auto_reset(7'000).train_last_hit(2'000);

        EXPECT_EQ(app.run(update_settings, "update_settings", setting("dpsMeter.trainTimeLimitMs", c.value))->value(), nullptr);
        auto training = app.world.store->read([](combat::StorageState const& state) { return state.training; });
        EXPECT_EQ(training.time_limit_ms, c.stored_ms);
        EXPECT_EQ(training.attempt_start, std::nullopt);
        EXPECT_FALSE(training.limit_reached);
        // The time limit must leave the last hit alone; clearing it is the job of the auto reset
        // below.
        EXPECT_EQ(training.last_hit, 2'000);

        EXPECT_EQ(app.run(update_settings, "update_settings", setting("dpsMeter.trainAutoResetMs", c.value))->value(), nullptr);
        // The first read gave a copy of the training state, so it has to be read again to see the
        // second write.
        training = app.world.store->read([](combat::StorageState const& state) { return state.training; });
        EXPECT_EQ(training.auto_reset_ms, c.stored_ms);
        EXPECT_EQ(training.last_hit, std::nullopt);
        EXPECT_EQ(changes(app.harness.shell).size(), 2u);
    }
}

// Each key is written with the text \"true\", whatever kind of value it normally takes. Keys with
// no step to run and keys whose text can't be used must still be announced.
TEST(SettingsCommands, every_changed_setting_runs_its_steps_without_a_debug_line_and_is_announced)
{
    struct Case {
        char const* key;
        std::vector<std::string> lines;
    };
    Case const cases[] = {
        // Built: without the program's global handle there is nothing to switch.
        { "dpsMeter.pluginHotkeys", {} },
        { "dpsMeter.fpDetailed", {} },
        { "dpsMeter.watchdogEnabled", {} },
        { "dpsMeter.damageNumbers", {} },
        { "dpsMeter.overlayLocked", {} },
        { "dpsMeter.hotkey", {} },
        { "dpsMeter.lockHotkey", {} },
        { "dpsMeter.layoutHotkey", {} },
        { "dpsMeter.toggleWindowHotkey", {} },
        { "dpsMeter.pluginWindowsHotkey", {} },
        { "dpsMeter.globalHotkeys", {} },
        { "dpsMeter.hideForGameMenus", {} },
        { "dpsMeter.trainTimeLimitMs", {} },
        { "dpsMeter.allTargetsWindowMs", {} },
        { "dpsMeter.HOTKEY", {} },
        { "dpsMeter.updateRateMs", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        test::AppWorld app;
        // Capturing starts after the world is built, so lines logged while it was set up don't
        // count against the setting.
        test::LogCapture log;
        EXPECT_EQ(app.run(update_settings, "update_settings", setting(c.key, "true"))->value(), nullptr);
        EXPECT_EQ(debug_lines(log), c.lines);
        EXPECT_EQ(changes(app.harness.shell), std::vector<json> { setting(c.key, "true") });
    }
}

// A value is compared with the one held just before it, character by character. In \"back and
// forth\" the second \"1\" is announced again because \"2\" was held in between, and the first
// empty text is announced because an absent setting differs from an empty one.
TEST(SettingsCommands, only_a_changed_value_is_announced_with_the_text_as_written)
{
    struct Case {
        char const* name;
        std::vector<char const*> writes;
        std::vector<char const*> announced;
    };
    Case const cases[] = {
        { "the same value twice", { "1", "1" }, { "1" } },
        { "back and forth", { "1", "2", "1" }, { "1", "2", "1" } },
        { "blanks make another value", { "1", " 1", "1 " }, { "1", " 1", "1 " } },
        { "case makes another value", { "true", "True", "True" }, { "true", "True" } },
        { "an empty value is a value", { "", "", "x", "" }, { "", "x", "" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        for (auto const* value : c.writes)
            EXPECT_EQ(app.run(update_settings, "update_settings", setting("dpsMeter.updateRateMs", value))->value(), nullptr);
        std::vector<json> expected;
        for (auto const* value : c.announced)
            expected.push_back(setting("dpsMeter.updateRateMs", value));
        EXPECT_EQ(changes(app.harness.shell), expected);
        // The last write is held in each case, whether it was announced or equal to the value
        // already there.
        EXPECT_EQ(app.state->settings->get("dpsMeter.updateRateMs"), c.writes.back());
    }
}

// Clearing removes the stored text, so the same \"60000\" counts as new afterwards.
TEST(SettingsCommands, a_value_cleared_and_written_again_is_a_change)
{
    test::AppWorld app;
    EXPECT_EQ(app.run(update_settings, "update_settings", setting("dpsMeter.allTargetsWindowMs", "60000"))->value(), nullptr);
    EXPECT_EQ(app.run(clear_settings, "clear_settings")->value(), nullptr);
    // The calculator keeps its window through the clearing.
    EXPECT_EQ(app.state->calculator->all_targets_window_ms(), 60'000);
    // Moves the window away from 60000; without this, the check after the next write would pass
    // even if that write did nothing.
    app.state->calculator->apply_window_setting("30000");
    EXPECT_EQ(app.run(update_settings, "update_settings", setting("dpsMeter.allTargetsWindowMs", "60000"))->value(), nullptr);
    EXPECT_EQ(app.state->calculator->all_targets_window_ms(), 60'000);
    EXPECT_EQ(changes(app.harness.shell).size(), 2u);
}

// Each row writes a value, changes what the first write had touched, and writes the value again. A
// repeated step would undo the change: it would put the window back to 60000, or clear the attempt
// start or the last hit.
TEST(SettingsCommands, writing_the_held_value_again_leaves_the_calculator_and_the_store_alone)
{
    struct Case {
        char const* key;
        char const* value;
        // Moves the running program away from what the first write set.
        void (*disturb)(test::AppWorld& app);
        // Whether the running program is still as disturb left it.
        bool (*undisturbed)(test::AppWorld& app);
    };
    Case const cases[] = {
        { "dpsMeter.allTargetsWindowMs", "60000", [](test::AppWorld& app) { app.state->calculator->apply_window_setting("30000"); },
            [](test::AppWorld& app) { return app.state->calculator->all_targets_window_ms() == 30'000; } },
        { "dpsMeter.trainTimeLimitMs", "90000", [](test::AppWorld& app) { test::StoreSetup(*app.world.store).train_attempt_start(1'000); },
            [](test::AppWorld& app) {
                // The optional is compared with a plain number, so a cleared attempt start gives
                // false and not an error.
                return app.world.store->read([](combat::StorageState const& state) { return state.training.attempt_start; }) == 1'000;
            } },
        { "dpsMeter.trainAutoResetMs", "4000", [](test::AppWorld& app) { test::StoreSetup(*app.world.store).train_last_hit(2'000); },
            [](test::AppWorld& app) {
                return app.world.store->read([](combat::StorageState const& state) { return state.training.last_hit; }) == 2'000;
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        test::AppWorld app;
        EXPECT_EQ(app.run(update_settings, "update_settings", setting(c.key, c.value))->value(), nullptr);
        c.disturb(app);
        EXPECT_EQ(app.run(update_settings, "update_settings", setting(c.key, c.value))->value(), nullptr);
        EXPECT_TRUE(c.undisturbed(app));
        EXPECT_EQ(changes(app.harness.shell), std::vector<json> { setting(c.key, c.value) });
    }
}

}
}
