#include "windows/plugin_windows_hotkey.h"

#include "plugins/delivery/plugin_feed.h"
#include "plugins/host/plugin_host.h"
#include "plugins/places/windows_hotkey.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/monitors.h"
#include "support/plugin_folders.h"
#include "windows/hidden_with_meter.h"
#include "windows/rule_hidden_windows.h"

#include <gtest/gtest.h>

#include <set>

namespace ky::windows {
namespace {

using Labels = std::set<std::string>;

class PluginWindowsHotkey : public testing::Test {
protected:
    PluginWindowsHotkey()
    {
        app.register_state();
        app.shell.set_monitors(test::two_monitors());
    }

    ~PluginWindowsHotkey() override
    {
        plugins::set_game_running(m_game_was_running);
        for (auto const& id : plugins::ReopenSet::the().ids())
            plugins::forget_reopen(id);
    }

    void open(std::string const& label, bool visible)
    {
        ASSERT_TRUE(app.shell.create_window(
            { .label = label, .focus_on_show = shell::FocusOnShow::Leave, .visibility = visible ? shell::Visibility::Shown : shell::Visibility::Hidden }));
    }

    Labels visible_windows()
    {
        Labels labels;
        for (auto const& label : app.shell.window_labels()) {
            if (app.shell.window(label)->visible)
                labels.insert(label);
        }
        return labels;
    }

    bool press(bool include_widgets, Labels const& closed_widgets = {})
    {
        return toggle_windows_by_hotkey(app.handle(), include_widgets, [&](std::string const& label) { return closed_widgets.contains(label); });
    }

    test::LoopApp app;
    bool m_game_was_running { plugins::game_running() };
};

TEST_F(PluginWindowsHotkey, presses_hide_the_plugin_pages_then_show_exactly_those)
{
    for (auto const* label : { "main", "plugin-a", "plugins-dock", "pw_a_clock" })
        open(label, true);
    open("plugin-b", false);
    plugins::set_game_running(true);
    test::LogCapture log;

    struct Step {
        char const* name;
        std::function<bool()> act;
        bool shown;
        Labels visible;
    } const steps[] = {
        { "hides the plugin window and the dock", [&] { return press(false); }, false, { "main", "pw_a_clock" } },
        { "shows both again, the player's hidden one stays hidden", [&] { return press(false); }, true, { "main", "plugin-a", "plugins-dock", "pw_a_clock" } },
        { "with the widgets", [&] { return press(true); }, false, { "main" } },
        { "the player shows one meanwhile: the rest comes back",
            [&] {
                (void)app.shell.show("plugin-a");
                return press(true);
            },
            true, { "main", "plugin-a", "plugins-dock", "pw_a_clock" } },
        { "hides again", [&] { return press(false); }, false, { "main", "pw_a_clock" } },
        { "everything it hid is back or gone: it hides anew",
            [&] {
                (void)app.shell.show("plugins-dock");
                (void)app.shell.destroy("plugin-a");
                return press(false);
            },
            false, { "main", "pw_a_clock" } },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.act(), step.shown);
        EXPECT_EQ(visible_windows(), step.visible);
    }
    EXPECT_FALSE(app.shell.window("plugins-dock")->focused) << "shown again without the focus";
    std::vector<std::string> lines;
    for (auto const& record : log.records()) {
        if (record.message.find("hidden by the hotkey") != std::string::npos)
            lines.push_back(record.message);
    }
    EXPECT_EQ(lines,
        (std::vector<std::string> { "Plugins: 2 windows hidden by the hotkey", "Plugins: 3 windows hidden by the hotkey", "Plugins: 2 windows hidden by the hotkey",
            "Plugins: 1 windows hidden by the hotkey" }));
}

TEST_F(PluginWindowsHotkey, widgets_that_open_while_the_widgets_are_hidden_stay_hidden_until_the_next_press)
{
    open("pw_a_clock", true);
    open("pw_a_note", true);
    EXPECT_TRUE(press(false)) << "a widget alone is not hidden without the setting";
    EXPECT_EQ(visible_windows(), (Labels { "pw_a_clock", "pw_a_note" }));
    EXPECT_FALSE(hide_if_hotkey_hidden(app.handle(), "pw_a_note"));

    EXPECT_FALSE(press(true));
    open("pw_b_late", true);
    EXPECT_TRUE(hide_if_hotkey_hidden(app.handle(), "pw_b_late"));
    EXPECT_EQ(visible_windows(), Labels {});
    // Its plugin closed one meanwhile: that one stays hidden.
    EXPECT_TRUE(press(true, { "pw_a_note" }));
    EXPECT_EQ(visible_windows(), (Labels { "pw_a_clock", "pw_b_late" }));
    EXPECT_FALSE(hide_if_hotkey_hidden(app.handle(), "pw_b_other")) << "the showing press ends it";
}

TEST_F(PluginWindowsHotkey, widgets_coming_back_with_the_game_stay_hidden_while_the_hotkey_holds_the_widgets)
{
    // The meter has hidden the widget with itself when the hotkey hides the rest.
    open("plugin-a", true);
    open("pw_a_clock", false);
    app.state->desk.add_reason("pw_a_clock", HideReason::WithMeter);
    EXPECT_FALSE(press(true));
    WidgetReturnRules const rules {
        .kept_hidden_by_hotkey = [&](std::string const& label) { return hide_if_hotkey_hidden(app.handle(), label); },
    };
    show_hidden_windows(app.handle(), app.state->desk, rules);
    EXPECT_EQ(visible_windows(), Labels {});
    EXPECT_TRUE(press(true));
    EXPECT_EQ(visible_windows(), (Labels { "plugin-a", "pw_a_clock" }));
}

TEST_F(PluginWindowsHotkey, a_window_the_game_closed_rule_holds_passes_to_the_rule)
{
    open("plugin-a", true);
    open("plugin-b", true);
    EXPECT_FALSE(press(false));
    app.state->settings->set("dpsMeter.pluginsHideClosed", R"(["a"])");
    plugins::set_game_running(false);
    EXPECT_TRUE(press(false));
    EXPECT_EQ(visible_windows(), Labels { "plugin-b" });
    EXPECT_TRUE(app.state->desk.holds("plugin-a", HideReason::GameClosed));
}

TEST_F(PluginWindowsHotkey, a_showing_press_brings_windows_back_on_screen)
{
    open("plugin-a", true);
    open("plugin-far", true);
    open("main", true);
    (void)app.shell.set_physical_rect("plugin-a", { 100, 100 }, { 300, 200 });
    (void)app.shell.set_physical_rect("plugin-far", { -5000, 100 }, { 300, 200 });
    (void)app.shell.set_physical_rect("main", { -5000, 100 }, { 300, 200 });
    (void)app.shell.minimize("plugin-a");
    EXPECT_FALSE(press(false));
    EXPECT_TRUE(press(false));
    EXPECT_EQ(app.shell.window("plugin-a")->position, (shell::Point { 100, 100 }));
    EXPECT_FALSE(app.shell.window("plugin-a")->minimized);
    EXPECT_EQ(app.shell.window("plugin-far")->position, (shell::Point { 40, 40 }));
    EXPECT_EQ(app.shell.window("main")->position, (shell::Point { -5000, 100 })) << "the meter's own windows are not the hotkey's";
}

TEST_F(PluginWindowsHotkey, the_reopening_opens_closed_plugins_that_are_on_and_keeps_the_others)
{
    for (auto const* id : { "a", "b", "c" })
        test::write_plugin(app.folder / "plugins" / id, id);
    app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["a","b","c"])");
    app.state->settings->set("dpsMeter.pluginsDisabled", R"(["b"])");
    auto host = std::make_shared<plugins::PluginHost>(plugins::HostServices { .settings = app.state->settings, .app_data_dir = app.folder.path() });
    host->load_all();
    app.shell.state().manage(host);
    for (auto const* id : { "c", "zz", "b", "a" })
        plugins::remember_for_reopen(id, true);
    plugins::forget_reopen("c");
    test::LogCapture log;

    reopen_by_hotkey(app.handle());

    EXPECT_EQ(visible_windows(), Labels { "plugin-a" });
    EXPECT_FALSE(app.shell.window_exists("plugin-c"));
    EXPECT_EQ(plugins::ReopenSet::the().ids(), (std::vector<std::string> { "b", "zz" }));
    EXPECT_EQ(app.state->settings->get("dpsMeter.pluginWindows").value_or(""), R"({"a":"shown"})");
}

}
}
