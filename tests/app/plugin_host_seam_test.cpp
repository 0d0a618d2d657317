#include "app/plugin_host_seam.h"

#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "support/log_capture.h"
#include "support/log_recorder.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"
#include "windows/plugin_seam.h"
#include "windows/widget_locks.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

namespace ky::app {
namespace {

// The layout editor asks the seam which plugins may have widgets: the loaded
// ones holding "widgets" and not turned off.
TEST(PluginHostSeam, answers_which_loaded_plugins_hold_a_permission)
{
    test::LoopApp app;
    app.register_state();
    test::write_plugin(app.folder / "plugins" / "a", "clock", { { "permissions", { "widgets" } } });
    test::write_plugin(app.folder / "plugins" / "b", "notes", { { "permissions", { "widgets" } } });
    test::write_plugin(app.folder / "plugins" / "c", "timers", { { "permissions", { "window" } } });
    app.state->settings->set("dpsMeter.pluginsDisabled", R"(["notes"])");
    auto host = new_plugin_host(app.handle(), *app.state);
    auto seam = plugin_host_seam(app.handle(), host);
    EXPECT_TRUE(seam->ids_with_permission("widgets").empty()) << "nothing before the first load";
    host->load_all();
    EXPECT_EQ(seam->ids_with_permission("widgets"), (std::vector<std::string> { "clock" }));
    auto const previous = windows::install_plugin_seam(nullptr);
    EXPECT_TRUE(windows::plugin_seam().ids_with_permission("widgets").empty()) << "a program without plugins";
    (void)windows::install_plugin_seam(previous);
    capture::set_message_hook(nullptr);
}

// What the program tells all plugins reaches every plugin window and the dock,
// each page once, and never a window of the meter's own; what widgets hear too
// (the game menus) reaches each widget once, for the plugin that owns it.
TEST(PluginHostSeam, tells_the_plugin_windows_and_the_dock_and_the_widgets_only_what_they_hear)
{
    test::LoopApp app;
    app.register_state();
    for (char const* label : { "plugin-clock", "plugins-dock", "plugin-notes", "pw_clock_big", "main", "settings" })
        ASSERT_TRUE(app.shell.create_window({ .label = label }));
    auto seam = plugin_host_seam(app.handle(), new_plugin_host(app.handle(), *app.state));

    using windows::GameMenuState;
    struct Case {
        char const* name;
        std::function<void()> send;
        std::string event;
        nlohmann::json data;
        bool widgets;
    } const cases[] = {
        { "language", [&] { seam->broadcast("language", "de"); }, "language", "de", false },
        { "a menu opens", [&] { seam->send_game_menu(GameMenuState::Open); }, "gameMenu", { { "open", true } }, true },
        { "the menus close", [&] { seam->send_game_menu(GameMenuState::Closed); }, "gameMenu", { { "open", false } }, true },
        { "the menus are not known", [&] { seam->send_game_menu(GameMenuState::Unknown); }, "gameMenu", { { "open", nullptr } }, true },
    };
    std::size_t seen = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.send();
        auto const events = app.shell.events();
        std::multiset<std::string> targets;
        for (std::size_t i = seen; i < events.size(); ++i) {
            targets.insert(events[i].target);
            EXPECT_EQ(events[i].event, "plugin-event");
            if (events[i].target == "pw_clock_big")
                EXPECT_EQ(events[i].payload, (nlohmann::json { { "plugin", "clock" }, { "event", c.event }, { "data", c.data } }));
            else
                EXPECT_EQ(events[i].payload, (nlohmann::json { { "event", c.event }, { "data", c.data } })) << "no plugin named: meant for all";
        }
        seen = events.size();
        std::multiset<std::string> expected { "plugin-clock", "plugin-notes", "plugins-dock" };
        if (c.widgets)
            expected.insert("pw_clock_big");
        EXPECT_EQ(targets, expected);
    }
}

// The game-state loop and the menu hiding ask the seam about plugin windows;
// the answers follow the player's lists as they stand at each question.
// The layout editor locks and refreshes widgets through the seam: the choice
// is kept, the plugin's page hears it and each widget's pointer rule follows
// the lock and the editing.
TEST(PluginHostSeam, locks_the_widgets_of_a_plugin_and_refreshes_them_for_the_layout_editor)
{
    test::LoopApp app;
    app.register_state();
    test::write_plugin(app.folder / "plugins" / "a", "clock", { { "permissions", { "widgets" } } });
    app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["clock"])");
    auto host = new_plugin_host(app.handle(), *app.state);
    host->load_all();
    auto seam = plugin_host_seam(app.handle(), host);
    for (char const* label : { "plugin-clock", "pw_clock_big" })
        ASSERT_TRUE(app.shell.create_window({ .label = label }));

    // The seam is process-wide: the one before comes back however the test ends.
    std::shared_ptr<void> const restore(nullptr, [previous = windows::install_plugin_seam(seam)](void*) { windows::install_plugin_seam(previous); });
    EXPECT_EQ(seam->plugin_name("clock"), "Plugin clock");
    EXPECT_FALSE(seam->plugin_name("other"));

    windows::set_widgets_locked(app.handle(), "clock", true);
    EXPECT_EQ(app.state->settings->get("dpsMeter.pluginWidgetsLocked.clock"), "true");
    EXPECT_TRUE(windows::widgets_locked(app.handle(), "clock"));
    EXPECT_FALSE(windows::widgets_locked(app.handle(), "other"));
    EXPECT_EQ(app.shell.window("pw_clock_big")->clickable_areas, std::vector<shell::Rect> {});
    std::vector<std::string> told;
    for (auto const& sent : app.shell.events()) {
        if (sent.payload == nlohmann::json { { "plugin", "clock" }, { "event", "locked" }, { "data", true } })
            told.push_back(sent.target);
    }
    EXPECT_EQ(told, (std::vector<std::string> { "pw_clock_big", "plugin-clock" }));

    (void)app.state->desk.set_layout_editing(true);
    windows::apply_lock_all(app.handle());
    EXPECT_EQ(app.shell.window("pw_clock_big")->clickable_areas, std::nullopt);
    (void)app.state->desk.set_layout_editing(false);
    windows::apply_lock_all(app.handle());
    EXPECT_EQ(app.shell.window("pw_clock_big")->clickable_areas, std::vector<shell::Rect> {});
}

TEST(PluginHostSeam, answers_the_visibility_questions_from_the_lists_and_the_dock)
{
    test::LoopApp app;
    app.register_state();
    test::write_plugin(app.folder / "plugins" / "a", "clock", {});
    test::write_plugin(app.folder / "plugins" / "b", "notes", {});
    auto host = new_plugin_host(app.handle(), *app.state);
    host->load_all();
    auto seam = plugin_host_seam(app.handle(), host);
    auto& settings = *app.state->settings;
    for (auto const* label : { "main", "plugin-clock", "plugins-dock" })
        ASSERT_TRUE(app.shell.create_window({ .label = label, .focus_on_show = shell::FocusOnShow::Leave }));

    EXPECT_FALSE(seam->shown_in_menus("plugins-dock")) << "by default only shade-count stays up";
    settings.set("dpsMeter.pluginsShowInMenus", R"(["notes"])");
    EXPECT_TRUE(seam->shown_in_menus("plugins-dock")) << "one docked plugin that stays up keeps the dock";
    EXPECT_FALSE(seam->shown_in_menus("plugin-clock"));
    EXPECT_FALSE(seam->shown_in_menus("main"));

    EXPECT_TRUE(seam->hide_unfocused_plugins().empty());
    settings.set("dpsMeter.pluginsHideUnfocused", R"(["notes"])");
    EXPECT_FALSE(seam->hide_when_unfocused("plugins-dock")) << "clock in the dock does not ask";
    settings.set("dpsMeter.pluginsHideUnfocused", R"(["notes","clock"])");
    EXPECT_EQ(seam->hide_unfocused_plugins(), (std::vector<std::string> { "notes", "clock" }));
    EXPECT_TRUE(seam->hide_when_unfocused("plugins-dock"));

    EXPECT_FALSE(seam->own_window_focused());
    ASSERT_TRUE(app.shell.focus("main"));
    EXPECT_FALSE(seam->own_window_focused()) << "the meter is not a plugin page";
    ASSERT_TRUE(app.shell.focus("plugins-dock"));
    EXPECT_TRUE(seam->own_window_focused());
}

// The first load starts the thread "plugin-events"; a start that fails is
// reported and left to the next load. The thread ends once the shell's gate
// closes.
TEST(PluginHostSeam, starts_the_feed_thread_once_and_again_after_a_failed_start)
{
    test::LogCapture log;
    test::LoopApp app;
    app.register_state();
    auto host = new_plugin_host(app.handle(), *app.state);
    app.watch.threads.mode = test::FakeThreads::Mode::Failing;
    host->load_all();
    EXPECT_TRUE(log.contains(logging::Level::Error, "Plugins: the thread \"plugin-events\" did not start: failed to spawn thread"));
    EXPECT_FALSE(host->feed_started());

    app.watch.threads.mode = test::FakeThreads::Mode::Held;
    host->load_all();
    host->load_all();
    EXPECT_EQ(app.watch.threads.names, (std::vector<std::string> { "plugin-events", "plugin-events" }));
    EXPECT_TRUE(host->feed_started());
    ASSERT_EQ(app.watch.threads.held.size(), 1u);

    app.watch.gate.close();
    app.watch.threads.run_held(); // returns: the quitting program's feed ends
    EXPECT_TRUE(app.shell.events().empty());
    capture::set_message_hook(nullptr);
}

// The started thread runs the feed on the real clock: an open plugin window
// hears the time, and the thread ends once the shell's gate closes.
TEST(PluginHostSeam, the_feed_thread_tells_the_time_until_the_shell_goes)
{
    using namespace std::chrono_literals;
    test::LoopApp app;
    app.register_state();
    test::write_plugin(app.folder / "plugins" / "a", "clock");
    app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["clock"])");
    auto host = new_plugin_host(app.handle(), *app.state);
    host->load_all();
    ASSERT_EQ(app.watch.threads.held.size(), 1u);
    ASSERT_TRUE(app.shell.create_window(shell::WindowSpec { .label = "plugin-clock" }));

    std::thread feed([&] { app.watch.threads.run_held(); });
    auto told_the_time = [&] {
        for (auto const& sent : app.shell.events()) {
            if (sent.target == "plugin-clock" && sent.payload.value("event", "") == "second")
                return sent.payload.at("data").is_number_integer();
        }
        return false;
    };
    EXPECT_TRUE(test::eventually(told_the_time, 10s));
    app.watch.gate.close();
    feed.join();
    capture::set_message_hook(nullptr);
}

}
}
