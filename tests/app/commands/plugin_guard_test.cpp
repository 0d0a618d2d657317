/*
 * Checks which windows count as plugin windows and which commands those windows may call. The
 * first tests ask the label check and the command table directly. The rest send calls through the
 * real command entry, where the guard decides before a handler sees the arguments: a refused call
 * is answered, counted as handled and logged as a warning. Calls from other windows go on to the
 * handler, so their own errors show that they got through.
 */
#include "app/commands/plugin_guard.h"

#include "app/commands/command_table.h"
#include "support/command_harness.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace ky::app::commands {
namespace {

using nlohmann::json;

TEST(PluginWindowGuard, which_labels_are_plugin_windows)
{
    // The prefix "plugin-" is enough by itself, even with nothing after it, and "plugins-dock"
    // must match in full. A widget label needs an id of 1 to 40 characters and a name of 1 to 32,
    // with a single underscore between them, so "pw_abc_clock_2" fails for its extra part and
    // "pw_Abc_clock" for its capital letter.
    struct Case {
        char const* label;
        bool plugin_window;
    } const cases[] = {
        { "main", false },
        { "settings", false },
        { "details", false },
        { "details-7", false },
        { "history", false },
        { "layout-bar", false },
        { "damage-numbers", false },
        { "fp-pin", false },
        { "plugin-abc", true },
        { "plugin-", true },
        { "plugin-Whatever_at_all", true },
        { "plugins-dock", true },
        { "plugins-docks", false },
        { "pluginx", false },
        { "plugin", false },
        { "pw_abc_clock", true },
        { "pw_a-1_b-2", true },
        { "pw__clock", false },
        { "pw_abc_", false },
        { "pw_Abc_clock", false },
        { "pw_abc_clock_2", false },
        { "pw_abc", false },
        { "pw_", false },
        { "pw_abc_ccccccccccccccccccccccccccccccccc", false }, // a widget name of 33
        { "pw_abc_cccccccccccccccccccccccccccccccc", true }, // and of 32
        { "pw_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa_clock", false }, // a plugin id of 41
        { "pw_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa_clock", true }, // and of 40
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(is_plugin_window_label(c.label), c.plugin_window);
        // The guard restricts plugin windows only. `plugin_hello` passes for every label here, so
        // refusing windows that are not a plugin's is left to the command itself.
        EXPECT_TRUE(allowed_for_plugin_window(c.label, "plugin_hello"));
        EXPECT_EQ(allowed_for_plugin_window(c.label, "get_dps_snapshot"), !c.plugin_window);
    }
}

// The table's rows open to plugins are exactly the commands plugin pages may
// call, and the guard lets each through from a plugin window.
TEST(PluginWindowGuard, plugins_may_call_exactly_the_rows_open_to_them)
{
    // Kept in alphabetical order, because the collected names are sorted before the comparison.
    // Opening a command to plugins, or closing one, means changing this list as well as the table.
    std::vector<std::string_view> const expected {
        "dock_close",
        "dock_fold",
        "dock_hello",
        "layout_edit_start",
        "layout_toggle_widget_lock",
        "meter_shown",
        "open_settings_at",
        "open_settings_window",
        "open_url",
        "plugin_abyss_siege",
        "plugin_alive",
        "plugin_boss_follow",
        "plugin_boss_timers",
        "plugin_character_sheets",
        "plugin_close",
        "plugin_fps_admin",
        "plugin_fps_watch",
        "plugin_hello",
        "plugin_log",
        "plugin_screenshot",
        "plugin_set_docked",
        "plugin_storage_get",
        "plugin_storage_set",
        "plugin_widget_area",
        "plugin_widget_close",
        "plugin_widget_drag",
        "plugin_widget_hello",
        "plugin_widget_open",
        "plugin_widget_place",
        "plugin_widget_post",
        "plugin_widget_send",
        "plugin_widget_where",
        "plugin_widgets_lock",
        "plugin_widgets_locked",
        "plugin_window",
        "plugin_window_fit",
        "set_meter_shown",
        "start_tool_drag",
    };
    std::vector<std::string_view> open;
    for (CommandRow const& row : command_table()) {
        if (row.audience == Audience::AlsoPlugins)
            open.push_back(row.name);
        // Checked for each row, open or not, so the guard and the table's `audience` cannot drift
        // apart.
        EXPECT_EQ(allowed_for_plugin_window("plugin-abc", row.name), row.audience == Audience::AlsoPlugins) << row.name;
    }
    // Sorting makes the test independent of the order of the rows in the table.
    std::sort(open.begin(), open.end());
    EXPECT_EQ(open, expected);
}

class GuardedEntry : public ::testing::Test {
protected:
    // Sends a call through the entry as the shell would, from the window named by `label`.
    // `m_handled` keeps the entry's verdict for the caller to check.
    std::shared_ptr<test::CommandOutcome> invoke(std::string const& label, std::string const& name, json args = json::object())
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = m_harness.shell_call(name, std::move(args), outcome, label);
        m_handled = m_handler(call);
        // The entry leaves an unknown command unanswered, so this gives the rejection in its
        // place. A refused call reports `Yes` and never gets here, which keeps it to one answer.
        if (m_handled == shell::Handled::No)
            call.reply.reject(fmt::format("Command {} not found", name));
        // Some commands answer from a runtime task, as the "job failed" texts show, so the outcome
        // is read only after the ready tasks have run.
        m_harness.runtime.run_ready();
        return outcome;
    }

    test::CommandHarness m_harness;
    // Built from the harness's app, so it must be declared after `m_harness`.
    shell::CommandHandler m_handler { command_handler(m_harness.app()) };
    shell::Handled m_handled { shell::Handled::No };
};

TEST_F(GuardedEntry, refuses_plugin_windows_what_they_may_not_call)
{
    // `expected` is always a rejection, and `refused` tells the guard's from any other. For
    // "main", the missing application state is the proof that the command itself was reached.
    // Names are compared with their case, so "PLUGIN_HELLO" is refused, and an unknown name from a
    // plugin window gets the same refusal as a known one that is closed to it.
    struct Case {
        char const* label;
        char const* command;
        json args;
        std::string expected; // the rejection
        bool refused;
    } const cases[] = {
        { "main", "get_dps_snapshot", json::object(), "job failed: the application state is not registered yet", false },
        { "plugin-abc", "get_dps_snapshot", json::object(), "get_dps_snapshot isn't available to plugin windows", true },
        { "plugins-dock", "get_dps_snapshot", json::object(), "get_dps_snapshot isn't available to plugin windows", true },
        { "pw_abc_clock", "get_dps_snapshot", json::object(), "get_dps_snapshot isn't available to plugin windows", true },
        { "plugin-abc", "PLUGIN_HELLO", json::object(), "PLUGIN_HELLO isn't available to plugin windows", true },
        { "plugin-abc", "no_such_command", json::object(), "no_such_command isn't available to plugin windows", true },
        { "main", "no_such_command", json::object(), "Command no_such_command not found", false },
        { "pw_abc_clock_2", "get_dps_snapshot", json::object(), "job failed: the application state is not registered yet", false },
        // A refused call never reaches an argument reader.
        { "plugin-abc", "send_feedback", json::object(), "send_feedback isn't available to plugin windows", true },
        { "main", "send_feedback", json::object(), "invalid args `message` for command `send_feedback`: command send_feedback missing required key message", false },
        // Let through, the call keeps its arguments.
        { "plugin-abc", "plugin_window", { { "visible", 1 } }, "invalid args `visible` for command `plugin_window`: invalid type: integer `1`, expected a boolean", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.command);
        test::LogCapture log;
        auto outcome = invoke(c.label, c.command, c.args);
        EXPECT_EQ(outcome->error(), c.expected);
        auto warnings = log.messages(logging::Level::Warn);
        if (c.refused) {
            // A refusal counts as handled even when the command does not exist, so the shell does
            // not add its own "not found" answer.
            EXPECT_EQ(m_handled, shell::Handled::Yes);
            EXPECT_EQ(warnings, std::vector<std::string> { std::string("Refused ") + c.command + " from plugin window " + c.label });
        } else {
            // Calls that fail for another reason leave no warning, so the refusal line appears
            // only when the guard stopped the call.
            EXPECT_TRUE(warnings.empty());
        }
    }
}

TEST_F(GuardedEntry, plugin_windows_reach_the_listed_commands)
{
    // Let through to the hello itself, which finds no plugin host here.
    auto outcome = invoke("plugin-abc", "plugin_hello");
    EXPECT_EQ(outcome->error(), "plugins are not available");
    // The "plugin_" prefix in a command's name does not open it to plugins; only its row in the
    // table does, and this one is not in the list above.
    outcome = invoke("plugins-dock", "plugin_offer_updates");
    EXPECT_EQ(outcome->error(), "plugin_offer_updates isn't available to plugin windows");
}

TEST_F(GuardedEntry, the_refusal_line_cannot_be_forged)
{
    test::LogCapture log;
    auto outcome = invoke("plugin-abc", "x\nINFO app - forged");
    // The reply returns the name as it was sent, with the real line break in it.
    EXPECT_EQ(outcome->error(), "x\nINFO app - forged isn't available to plugin windows");
    // In the log the line break is written as the four characters \x0a, so the name stays within
    // one log line and its second half cannot pass for an entry of its own.
    EXPECT_EQ(log.messages(logging::Level::Warn), std::vector<std::string> { "Refused x\\x0aINFO app - forged from plugin window plugin-abc" });
}

}
}
