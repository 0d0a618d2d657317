/*
 * Runs the plugin window commands against a fake shell and a plugin host loaded from folders the
 * fixture writes. Most tests start with manage_host, send a handler through run under a chosen
 * caller label, then check two things apart: the windows the fake shell holds and the JSON text
 * stored under the "dpsMeter" settings keys. The caller label matters throughout, since a plugin's
 * own window, the dock and the settings window get different answers to the same arguments.
 * Several tests are sequences in which a later check relies on the state an earlier command left.
 */
#include "app/commands/plugin_window_commands.h"

#include "app/commands/inline_commands.h"
#include "app/commands/plugin_commands.h"
#include "plugins/host/plugin_host.h"
#include "support/command_harness.h"
#include "support/host_seam.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"
#include "windows/plugin_windows.h"

#include <gtest/gtest.h>

namespace ky::app::commands {
namespace {

using nlohmann::json;

class PluginWindowCommands : public ::testing::Test {
protected:
    // The folders are written before any test can build a host, because manage_host loads them
    // once with load_all. "plain" is in the own-window list although it lacks the permission, so a
    // refusal can be tested from a caller that has a window. "tabbed" is left out of that list,
    // which is what puts it in the dock.
    PluginWindowCommands()
    {
        m_app.register_state();
        // "notes" may show and fit its window; "plain" may not; "tabbed" lives in the dock.
        test::write_plugin(m_app.folder / "plugins" / "notes", "notes", { { "permissions", { "window" } } });
        test::write_plugin(m_app.folder / "plugins" / "plain", "plain");
        test::write_plugin(m_app.folder / "plugins" / "tabbed", "tabbed", { { "permissions", { "window" } } });
        set("dpsMeter.pluginsOwnWindow", R"(["notes","plain"])");
    }

    // Builds the host on the same settings store and app folder the fixture writes to, so a
    // setting changed through set is one the host can read. Returning a reference is sound only
    // because the shell state or the seam keeps a share of the host after the local shared_ptr is
    // gone.
    plugins::PluginHost& manage_host()
    {
        auto host = std::make_shared<plugins::PluginHost>(plugins::HostServices { .settings = m_app.state->settings, .app_data_dir = m_app.folder.path() });
        host->load_all();
        m_app.shell.state().manage(host);
        // The seam needs a loaded host, so it is filled here and not in the constructor. A test
        // that skips manage_host runs with it empty.
        m_seam.emplace(m_app.handle(), host);
        return *host;
    }

    // Plays one command as if the window named by label had sent it. The pool is run before
    // returning, so work the handler queued there has finished by the time the caller reads the
    // outcome, the windows or the settings.
    std::shared_ptr<test::CommandOutcome> run(void (*handler)(Call&), std::string const& name, json args, std::string const& label = "settings")
    {
        auto outcome = test::run_command(m_app.handle(), handler, name, std::move(args), label);
        m_app.pool.run_all();
        return outcome;
    }

    void set(std::string const& key, std::string const& value) { m_app.state->settings->set(key, value); }
    std::optional<std::string> get(std::string const& key) { return m_app.state->settings->get(key); }
    // A window that does not exist counts as not visible. A false result therefore cannot tell
    // hidden from closed; tests that care about the difference ask window_exists.
    bool visible(std::string const& label) { return m_app.shell.window(label).value_or(shell::FakeShell::FakeWindow { .visible = false }).visible; }

    // The meter exists and is switched on, so a plugin window is never the last thing on screen.
    void show_meter()
    {
        // ASSERT_TRUE leaves only this helper. If the window cannot be made, the test is marked
        // failed but its body still goes on.
        ASSERT_TRUE(m_app.shell.create_window({ .label = "main" }));
        m_app.shell.set_tray_host(false);
    }

    // Declared before the seam, so the seam is destroyed first, while the app whose handle it was
    // given is still alive.
    test::LoopApp m_app;
    std::optional<test::ScopedHostSeam> m_seam;
};

// Each row is refused with one exact text, compared as a whole, so a change of wording in a
// command must be made here too.
TEST_F(PluginWindowCommands, bad_arguments_and_callers_get_their_texts_and_change_nothing)
{
    manage_host();
    set("dpsMeter.pluginsDisabled", R"(["plain"])");
    // Taken after "plain" is turned off, so the comparison at the end covers only what the
    // commands did.
    auto const settings_before = m_app.state->settings->all();
    // The letters are of the same kind as in the valid id "notes", so it is the length of 41 that
    // gets this id refused.
    std::string const long_id(41, 'a');
    struct Case {
        void (*handler)(Call&);
        std::string name;
        json args;
        std::string label;
        std::string error;
    };
    // The plugin_window rows separate the kinds of caller. From "settings", naming a valid plugin
    // does not help. From the dock a name is required, and "notes" is still refused there because
    // it has a window of its own. A label such as "plugin-NOTES" has the right prefix but not a
    // valid id behind it.
    std::vector<Case> const cases {
        { plugin_set_hide, "plugin_set_hide", { { "id", "Notes" }, { "when", "closed" }, { "hide", true } }, "settings", "not a plugin id" },
        { plugin_set_hide, "plugin_set_hide", { { "id", "notes" }, { "when", "focus" }, { "hide", true } }, "settings", "closed, unfocused or menus" },
        { plugin_set_hide, "plugin_set_hide", { { "id", "notes" }, { "when", "closed" } }, "settings",
            "invalid args `hide` for command `plugin_set_hide`: command plugin_set_hide missing required key hide" },
        { plugin_set_enabled, "plugin_set_enabled", { { "id", "" }, { "enabled", true } }, "settings", "not a plugin id" },
        { plugin_set_enabled, "plugin_set_enabled", { { "id", long_id }, { "enabled", false } }, "settings", "not a plugin id" },
        { plugin_set_enabled, "plugin_set_enabled", { { "id", "Notes" }, { "enabled", false } }, "settings", "not a plugin id" },
        { plugin_open, "plugin_open", { { "id", "plain" } }, "settings", "that plugin is turned off" },
        { plugin_open, "plugin_open", { { "id", "../notes" } }, "settings", "not a plugin id" },
        { plugin_window, "plugin_window", { { "visible", true } }, "plugin-NOTES", "not a plugin window" },
        { plugin_window, "plugin_window", { { "visible", true }, { "plugin", "notes" } }, "settings", "not a plugin window" },
        { plugin_window, "plugin_window", { { "visible", true } }, "plugins-dock", "the dock names no plugin" },
        { plugin_window, "plugin_window", { { "visible", true }, { "plugin", "notes" } }, "plugins-dock", "that plugin is not in the dock" },
        { plugin_window, "plugin_window", { { "plugin", "notes" } }, "plugin-notes",
            "invalid args `visible` for command `plugin_window`: command plugin_window missing required key visible" },
        { plugin_window, "plugin_window", { { "visible", "yes" } }, "plugin-notes",
            "invalid args `visible` for command `plugin_window`: invalid type: string \"yes\", expected a boolean" },
        { plugin_window_fit, "plugin_window_fit", { { "height", 300 } }, "plugin-plain", R"(the plugin lacks the "window" permission)" },
        { plugin_window_fit, "plugin_window_fit", { { "height", "300" } }, "plugin-notes",
            "invalid args `height` for command `plugin_window_fit`: invalid type: string \"300\", expected f64" },
        { plugin_close, "plugin_close", {}, "pw_notes_clock", "not a plugin window" },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name + " " + row.args.dump() + " from " + row.label);
        EXPECT_EQ(run(row.handler, row.name, row.args, row.label)->error(), row.error);
    }
    EXPECT_EQ(m_app.state->settings->all(), settings_before);
    // No window was opened at any point, so the rows sent from "plugin-notes" and "plugin-plain"
    // were judged by the label alone. A refused plugin_open must not leave a window behind either.
    EXPECT_TRUE(m_app.shell.window_labels().empty());
}

// From a plugin's own window the label decides which plugin is meant, and the "plugin" argument is
// ignored. Otherwise one plugin could close another's window or borrow its permission.
TEST_F(PluginWindowCommands, a_plugin_window_acts_for_its_own_plugin_whatever_it_names)
{
    auto& host = manage_host();
    show_meter();
    ASSERT_TRUE(windows::open_plugin_window(m_app.handle(), &host, "notes", true));
    ASSERT_TRUE(windows::open_plugin_window(m_app.handle(), &host, "plain", true));

    // The call names "plain" but comes from "plugin-notes", so "notes" is the one hidden and the
    // only one written to the stored wishes.
    EXPECT_TRUE(run(plugin_close, "plugin_close", { { "plugin", "plain" } }, "plugin-notes")->succeeded());
    EXPECT_EQ(get("dpsMeter.pluginWindows"), R"({"notes":"hidden"})");
    EXPECT_FALSE(visible("plugin-notes"));
    EXPECT_TRUE(visible("plugin-plain"));

    // "plain" lacks the permission; naming "notes", which holds it, changes nothing.
    EXPECT_EQ(run(plugin_window, "plugin_window", { { "visible", false }, { "plugin", "notes" } }, "plugin-plain")->error(),
        R"(the plugin lacks the "window" permission)");
    EXPECT_TRUE(visible("plugin-plain"));
}

// Here the meter window exists but is hidden, its setting is "false" and there is no tray host, so
// hiding the plugin window would leave the user nothing to click. Hiding and closing solve this
// differently: a hide is dropped, while a close goes through and brings the meter back.
TEST_F(PluginWindowCommands, the_last_thing_on_screen_is_not_hidden_and_closing_it_brings_the_meter_back)
{
    auto& host = manage_host();
    m_app.shell.set_tray_host(false);
    ASSERT_TRUE(m_app.shell.create_window({ .label = "main", .visibility = shell::Visibility::Hidden }));
    set("dpsMeter.showMeter", "false");
    ASSERT_TRUE(windows::open_plugin_window(m_app.handle(), &host, "notes", true));

    // The command reports success although nothing is hidden, so a caller cannot learn from the
    // answer that the window stayed. No wish is stored either; the key remains unset.
    EXPECT_TRUE(run(plugin_window, "plugin_window", { { "visible", false } }, "plugin-notes")->succeeded());
    EXPECT_TRUE(visible("plugin-notes"));
    EXPECT_FALSE(get("dpsMeter.pluginWindows"));

    // The empty braces make a null json, not an empty object, so plugin_close has to work without
    // any arguments.
    EXPECT_TRUE(run(plugin_close, "plugin_close", {}, "plugin-notes")->succeeded());
    EXPECT_FALSE(visible("plugin-notes"));
    EXPECT_TRUE(visible("main"));
    // The setting has to change along with the window. With "false" left in place, the stored
    // choice would contradict the meter now on screen.
    EXPECT_EQ(get("dpsMeter.showMeter"), "true");
    EXPECT_EQ(get("dpsMeter.pluginWindows"), R"({"notes":"hidden"})");
}

TEST_F(PluginWindowCommands, a_plugin_shows_and_hides_its_window_and_the_wish_is_kept)
{
    auto& host = manage_host();
    show_meter();
    ASSERT_TRUE(windows::open_plugin_window(m_app.handle(), &host, "notes", false));
    EXPECT_TRUE(run(plugin_window, "plugin_window", { { "visible", true } }, "plugin-notes")->succeeded());
    EXPECT_TRUE(visible("plugin-notes"));
    // A plugin that shows its own window does not take the focus from whatever the user is working
    // in.
    EXPECT_FALSE(m_app.shell.window("plugin-notes")->focused);
    EXPECT_EQ(get("dpsMeter.pluginWindows"), R"({"notes":"shown"})");
    EXPECT_TRUE(run(plugin_window, "plugin_window", { { "visible", false } }, "plugin-notes")->succeeded());
    EXPECT_FALSE(visible("plugin-notes"));
    EXPECT_EQ(get("dpsMeter.pluginWindows"), R"({"notes":"hidden"})");

    // Listed to hide while the game is closed (no game runs here): kept hidden, the wish still "shown".
    set("dpsMeter.pluginsHideClosed", R"(["notes"])");
    // What the plugin asked for and what is on screen are kept apart. The hiding rule wins on
    // screen, but the request is still stored as "shown", so it is not lost while the rule
    // applies.
    EXPECT_TRUE(run(plugin_window, "plugin_window", { { "visible", true } }, "plugin-notes")->succeeded());
    EXPECT_FALSE(visible("plugin-notes"));
    EXPECT_EQ(get("dpsMeter.pluginWindows"), R"({"notes":"shown"})");
}

// The steps share one app and must run in this order, since each expected state follows from the
// steps before it. No meter window is created; the setting alone counts as the meter being on or
// off.
TEST_F(PluginWindowCommands, from_the_dock_the_named_tab_is_shown_or_hidden_but_never_the_last_thing_on_screen)
{
    manage_host();
    set("dpsMeter.showMeter", "false");
    // The state is the whole stored value of "dpsMeter.pluginWindows" after the step, and nullopt
    // means the key has never been written. A null handler marks a step that changes a setting
    // instead of sending a command.
    struct Step {
        void (*handler)(Call&);
        std::string name;
        json args;
        std::optional<std::string> state;
    };
    // The same hide request has three results here. First it is dropped, because the tab is the
    // last thing on screen. After the fit with height 200 and the meter switched on, it only
    // undoes what the fit did, and the state stays "shown". Sent once more, with no fit left to
    // undo, it stores "hidden". A fit with a null height before any real fit writes nothing.
    std::vector<Step> const steps {
        { plugin_window, "plugin_window", { { "visible", false }, { "plugin", "tabbed" } }, std::nullopt }, // the dock's only tab, nothing else on screen
        { plugin_window_fit, "plugin_window_fit", { { "height", nullptr }, { "plugin", "tabbed" } }, std::nullopt },
        { plugin_window_fit, "plugin_window_fit", { { "height", 200 }, { "plugin", "tabbed" } }, R"({"tabbed":"shown"})" },
        { nullptr, "meter switched on", {}, R"({"tabbed":"shown"})" },
        // Back to how the dock was before the fit showed the tab: the tab was shown then.
        { plugin_window, "plugin_window", { { "visible", false }, { "plugin", "tabbed" } }, R"({"tabbed":"shown"})" },
        { plugin_window, "plugin_window", { { "visible", false }, { "plugin", "tabbed" } }, R"({"tabbed":"hidden"})" },
        { plugin_window, "plugin_window", { { "visible", true }, { "plugin", "tabbed" } }, R"({"tabbed":"shown"})" },
        { plugin_close, "plugin_close", { { "plugin", "tabbed" } }, R"({"tabbed":"hidden"})" },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name + " " + step.args.dump());
        if (!step.handler)
            set("dpsMeter.showMeter", "true"); // the meter is switched on again
        else
            EXPECT_TRUE(run(step.handler, step.name, step.args, "plugins-dock")->succeeded());
        EXPECT_EQ(get("dpsMeter.pluginWindows"), step.state);
    }
    EXPECT_FALSE(m_app.shell.window_exists("plugin-tabbed")) << "a docked plugin gets no window of its own";
    auto const events = m_app.shell.events();
    // Counted over the whole sequence, so the test fails if a second step sends the event or one
    // step sends it twice.
    EXPECT_EQ(std::ranges::count_if(events, [](auto const& sent) { return sent.target == "plugins-dock" && sent.event == "dock-return" && sent.payload == "tabbed"; }), 1);
}

// Setting or clearing a rule twice must give the same list as doing it once.
TEST_F(PluginWindowCommands, hiding_rules_list_each_plugin_once)
{
    manage_host();
    struct Step {
        std::string when;
        bool hide;
        std::string key;
        std::string listed;
    };
    // The menu list works the other way round from the other two: it names the plugins that stay
    // shown, so hide=false adds "notes" and hide=true removes it. The key is unset at the start,
    // yet the first step gives "shade-count" before "notes", so an unset list already holds
    // "shade-count", and the first change must write that entry out too. The last step leaves
    // "[]", not a missing key.
    std::vector<Step> const steps {
        { "menus", false, "dpsMeter.pluginsShowInMenus", R"(["shade-count","notes"])" },
        { "menus", false, "dpsMeter.pluginsShowInMenus", R"(["shade-count","notes"])" },
        { "menus", true, "dpsMeter.pluginsShowInMenus", R"(["shade-count"])" },
        { "closed", true, "dpsMeter.pluginsHideClosed", R"(["notes"])" },
        { "closed", true, "dpsMeter.pluginsHideClosed", R"(["notes"])" },
        { "unfocused", true, "dpsMeter.pluginsHideUnfocused", R"(["notes"])" },
        { "closed", false, "dpsMeter.pluginsHideClosed", "[]" },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.when + (step.hide ? " hide" : " show"));
        auto const outcome = run(plugin_set_hide, "plugin_set_hide", { { "id", "notes" }, { "when", step.when }, { "hide", step.hide } });
        ASSERT_TRUE(outcome->succeeded()) << outcome->text;
        EXPECT_EQ(get(step.key), step.listed);
        // The answer lists the three plugins the fixture wrote, whichever one the rule was about.
        EXPECT_EQ(outcome->value().at("plugins").size(), 3U);
    }
}

// manage_host is left out on purpose. An error from this command does not mean the change was
// lost: the rule is in the settings even though no plugin list could be returned.
TEST_F(PluginWindowCommands, without_the_host_the_hiding_rule_is_kept_but_the_answer_says_so)
{
    EXPECT_EQ(run(plugin_set_hide, "plugin_set_hide", { { "id", "notes" }, { "when", "closed" }, { "hide", true } })->error(), "plugins are not available");
    EXPECT_EQ(get("dpsMeter.pluginsHideClosed"), R"(["notes"])");
}

TEST_F(PluginWindowCommands, turning_a_plugin_off_and_on_closes_and_opens_its_window)
{
    manage_host();
    show_meter();
    auto const on = run(plugin_open, "plugin_open", { { "id", "notes" } });
    ASSERT_TRUE(on->succeeded()) << on->text;
    EXPECT_TRUE(visible("plugin-notes"));

    auto const off = run(plugin_set_enabled, "plugin_set_enabled", { { "id", "notes" }, { "enabled", false } });
    ASSERT_TRUE(off->succeeded()) << off->text;
    EXPECT_EQ(off->value().at("disabled"), json::array({ "notes" }));
    // Turning a plugin off removes the window, where plugin_close only hides it, so this asks for
    // existence and not visibility.
    EXPECT_FALSE(m_app.shell.window_exists("plugin-notes"));
    // Opening does not turn a plugin back on; that takes plugin_set_enabled.
    EXPECT_EQ(run(plugin_open, "plugin_open", { { "id", "notes" } })->error(), "that plugin is turned off");

    set("dpsMeter.pluginWindows", R"({"notes":"hidden"})");
    // The stored wish is set to "hidden" first to show that turning the plugin on overrides it:
    // the window appears and the wish becomes "shown".
    auto const again = run(plugin_set_enabled, "plugin_set_enabled", { { "id", "notes" }, { "enabled", true } });
    ASSERT_TRUE(again->succeeded()) << again->text;
    EXPECT_EQ(again->value().at("disabled"), json::array());
    EXPECT_TRUE(visible("plugin-notes"));
    EXPECT_EQ(get("dpsMeter.pluginWindows"), R"({"notes":"shown"})");
}

TEST_F(PluginWindowCommands, a_fit_from_the_plugins_window_sizes_it_and_gives_it_back)
{
    auto& host = manage_host();
    ASSERT_TRUE(windows::open_plugin_window(m_app.handle(), &host, "notes", true));
    // A copy of the size, so it still holds the starting values after the window has been resized.
    auto const before = m_app.shell.window("plugin-notes")->size;
    EXPECT_TRUE(run(plugin_window_fit, "plugin_window_fit", { { "height", 20 } }, "plugin-notes")->succeeded());
    // Asked for a height of 20, the window ends up 40 high, and the width is left as it was.
    EXPECT_EQ(m_app.shell.window("plugin-notes")->size, (shell::Size { before.width, 40 }));
    // A null height is a valid request here, not a missing argument: it ends the fit and restores
    // the size from before it.
    EXPECT_TRUE(run(plugin_window_fit, "plugin_window_fit", { { "height", nullptr } }, "plugin-notes")->succeeded());
    EXPECT_EQ(m_app.shell.window("plugin-notes")->size, before);
}

}
}
