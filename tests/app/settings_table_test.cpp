/*
 * Checks the table that ties stored settings to the parts of the program they act on. The first
 * test looks at the shape of the rows, the second at the values applied at start, and the last at
 * changes applied while a window is open. That last one needs the process-wide handle, so it runs
 * in a child process and reports through its exit code.
 */
#include "app/settings_table.h"

#include "support/app_world.h"
#include "support/fake_runtime.h"
#include "support/inline_pool.h"
#include "windows/fp_pin_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ky::app {
namespace {

TEST(SettingsTable, every_row_is_one_key_that_does_something_and_reads_its_fallback)
{
    std::set<std::string_view> keys;
    for (auto const& row : setting_rows()) {
        SCOPED_TRACE(std::string(row.key));
        // insert() answers false in .second when the key is already in the set, which is how a
        // duplicate row shows.
        EXPECT_TRUE(keys.insert(row.key).second) << "a key has one row";
        EXPECT_TRUE(row.key.starts_with("dpsMeter."));
        // A step with an empty name means there is none. A row needs a start action or a first
        // change step, or it would do nothing.
        bool const changes = !row.on_change[0].step.empty();
        EXPECT_TRUE(row.on_start != nullptr || changes);
        // A second step follows a first one.
        EXPECT_TRUE(changes || row.on_change[1].step.empty());
        if (row.read == SettingRead::Integer)
            EXPECT_TRUE(read_setting_integer(row.fallback).has_value()) << "fallback '" << row.fallback << "'";
        // A row that acts at start takes its value from a part that is built.
        if (row.on_start != nullptr)
            EXPECT_NE(row.on_change[0].apply, nullptr);
    }
}

TEST(SettingsTable, start_takes_the_values_that_read_and_keeps_the_defaults_otherwise)
{
    // Spaces and tabs around a number and a leading plus are accepted. A number out of range is
    // moved to the nearest limit: a window of 5000 becomes 10000, 86400001 becomes 86400000 and -5
    // becomes 0. Text that is no number, or not UTF-8, leaves the value that was there.
    struct Case {
        char const* name;
        std::map<std::string, std::string> values;
        std::int64_t window_ms;
        std::int64_t time_limit_ms;
        std::int64_t auto_reset_ms;
    } const cases[] = {
        { "nothing stored", {}, 120'000, 5'000, 7'000 },
        { "all read",
            { { "dpsMeter.allTargetsWindowMs", " 60000 " }, { "dpsMeter.trainTimeLimitMs", "+90000" }, { "dpsMeter.trainAutoResetMs", "\t3000" } },
            60'000, 90'000, 3'000 },
        { "clamped and capped",
            { { "dpsMeter.allTargetsWindowMs", "5000" }, { "dpsMeter.trainTimeLimitMs", "86400001" }, { "dpsMeter.trainAutoResetMs", "-5" } },
            10'000, 86'400'000, 0 },
        { "nothing reads",
            { { "dpsMeter.allTargetsWindowMs", "abc" }, { "dpsMeter.trainTimeLimitMs", "+" }, { "dpsMeter.trainAutoResetMs", "" } },
            120'000, 5'000, 7'000 },
        { "not UTF-8", { { "dpsMeter.trainTimeLimitMs", "1\xff" } }, 120'000, 5'000, 7'000 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        // The two training values are set to different numbers beforehand, so an untouched one can
        // be recognised as 5000 or 7000. The 120000 is what the calculator starts with.
        test::StoreSetup(*app.world.store).train_limit(5'000);
        test::StoreSetup(*app.world.store).train_auto_reset(7'000);
        for (auto const& [key, value] : c.values)
            app.state->settings->set(key, value);

        apply_start_settings(*app.state->settings, *app.state->calculator, *app.world.store);

        EXPECT_EQ(app.state->calculator->all_targets_window_ms(), c.window_ms);
        // The lambda returns by value, so training is a copy that can be checked after the read
        // has ended.
        auto training = app.world.store->read([](combat::StorageState const& state) { return state.training; });
        EXPECT_EQ(training.time_limit_ms, c.time_limit_ms);
        EXPECT_EQ(training.auto_reset_ms, c.auto_reset_ms);
    }
}

}
}

namespace ky::app {
namespace {

// Runs in a child process: the global handle is installed once for good, so
// all it reaches lives until the process ends, as the program's does.
int the_pin_follows_its_settings()
{
    static shell::FakeShell shell;
    static test::FakeRuntime runtime;
    static test::InlinePool pool;
    static test::TempDir folder;
    static test::ManualExecutor saves;
    auto state = std::make_shared<AppState>();
    state->settings = config::Settings::load(folder.path(), saves, std::nullopt);
    (void)shell.state().manage(state);
    // Must come before the first apply_changed_setting: that call gets just the state, so it has
    // to reach the window through this handle.
    install_global({ shell, runtime, pool });
    if (!shell.create_window({ .label = "fp-pin", .size = { 100, 34 } }))
        return 1;
    state->desk.set_fp_pin_shown(true);

    state->settings->set("dpsMeter.fpDetailed", "true");
    apply_changed_setting(*state, "dpsMeter.fpDetailed", "true");
    // The window was created at 100 by 34, so the new size can only come from the changed setting.
    if (shell.window("fp-pin")->size != shell::Size { 224, 76 })
        return 2;
    state->settings->set("dpsMeter.overlayLocked", "true");
    apply_changed_setting(*state, "dpsMeter.overlayLocked", "true");
    // An empty list and nullopt are different answers: locking leaves a list without any area, and
    // unlocking takes the list away altogether.
    if (shell.window("fp-pin")->clickable_areas != std::vector<shell::Rect> {})
        return 3;
    state->settings->set("dpsMeter.overlayLocked", "false");
    apply_changed_setting(*state, "dpsMeter.overlayLocked", "false");
    return shell.window("fp-pin")->clickable_areas == std::nullopt ? 0 : 4;
}

TEST(SettingsTable, the_pin_is_resized_and_given_its_pointer_rule_when_its_settings_change)
{
    // In this style the child starts the test program afresh and runs just this test, instead of
    // going on from a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(the_pin_follows_its_settings()), ::testing::ExitedWithCode(0), "");
}

}
}
