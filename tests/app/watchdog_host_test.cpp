/*
 * Checks what the watchdog is given to work with: the plugin pages that are open, and a way to
 * post probes to the UI and to the runtime. The page list is tested first as a plain function over
 * labels and tabs, then through a host with loaded plugins. The last test switches the watchdog by
 * its setting in a child process and judges it by the log lines and the exit code.
 */
#include "app/watchdog_host.h"

#include "app/app_state.h"
#include "app/plugin_host_seam.h"
#include "app/settings_table.h"
#include "config/settings.h"
#include "support/fake_runtime.h"
#include "support/fake_shell.h"
#include "support/host_seam.h"
#include "support/inline_pool.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace ky::app {
namespace {

TEST(WatchdogHost, the_open_pages_are_the_plugin_windows_and_the_tabs_of_an_open_dock)
{
    struct Case {
        char const* name;
        std::vector<std::string> labels;
        std::vector<std::string> dock_tabs;
        std::vector<std::string> pages;
    };
    // A page's name is its label without "plugin-", and the match is case-sensitive. Windows keep
    // the order in which their labels come, so zeta stays before alpha-2. Tabs are added only when
    // "plugins-dock" is among the labels, and a name already listed keeps its first position.
    Case const cases[] = {
        { "none", { "main", "settings" }, {}, {} },
        { "plugin windows in label order", { "plugin-zeta", "main", "plugin-alpha-2" }, {}, { "zeta", "alpha-2" } },
        { "the dock, widgets and a bare prefix are not pages", { "plugins-dock", "pw_abc_1", "plugin-", "Plugin-x" }, {}, {} },
        { "the tabs of an open dock follow the windows", { "plugins-dock", "plugin-zeta" }, { "clock", "notes" }, { "zeta", "clock", "notes" } },
        { "a closed dock runs no tab", { "main", "plugin-zeta" }, { "clock" }, { "zeta" } },
        { "a page is named once", { "plugin-clock", "plugins-dock" }, { "clock" }, { "clock" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_plugin_pages(c.labels, c.dock_tabs), c.pages);
    }
}

// The dock's tabs are the docked plugins the user has not closed in it.
TEST(WatchdogHost, the_host_counts_the_tabs_the_dock_shows)
{
    test::LoopApp app;
    app.register_state();
    // Each plugin ends up in a different place: notes gets a window of its own, timer is hidden,
    // and clock, which no setting mentions, stays a tab of the dock.
    for (auto const* id : { "clock", "notes", "timer" })
        test::write_plugin(app.folder / "plugins" / id, id);
    app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["notes"])");
    app.state->settings->set("dpsMeter.pluginWindows", R"({"timer":"hidden"})");
    auto plugins = new_plugin_host(app.handle(), *app.state);
    app.shell.state().manage(plugins);
    test::ScopedHostSeam const seam(app.handle(), plugins);
    plugins->load_all();
    auto host = watchdog_host(app.handle());
    // The optional holds an empty list, which is an answer and not the same as having no answer.
    EXPECT_EQ(host.open_pages(), std::optional(std::vector<std::string> {})) << "no window is open";

    ASSERT_TRUE(app.shell.create_window({ .label = "plugin-notes" }));
    ASSERT_TRUE(app.shell.create_window({ .label = "plugins-dock" }));
    // notes comes from its own window and clock from the dock. timer is absent although the dock
    // is open, because it is hidden there.
    EXPECT_EQ(host.open_pages(), std::optional(std::vector<std::string> { "notes", "clock" }));
}

TEST(WatchdogHost, probes_go_through_the_shell_and_the_runtime)
{
    shell::FakeShell shell;
    test::FakeRuntime runtime;
    test::InlinePool pool;
    ASSERT_TRUE(shell.create_window({ .label = "plugin-meter-clock" }));
    ASSERT_TRUE(shell.create_window({ .label = "main" }));
    auto host = watchdog_host({ shell, runtime, pool });
    int ui = 0;
    int runtime_ran = 0;
    // True says that the job was accepted, not that it has run.
    EXPECT_TRUE(host.post_to_ui([&] { ++ui; }));
    EXPECT_TRUE(host.post_to_runtime([&] { ++runtime_ran; }));
    EXPECT_EQ(ui, 0); // posted, never run inline
    EXPECT_EQ(runtime_ran, 0);
    // The two queues are drained separately, each by its own fake.
    shell.run_posted();
    runtime.run_ready();
    EXPECT_EQ(ui, 1);
    EXPECT_EQ(runtime_ran, 1);
    EXPECT_EQ(host.open_pages(), std::optional(std::vector<std::string> { "meter-clock" }));
}

// The watchdog thread lives as long as its process, and the setting reaches the
// program through the global handle: both happen in a copy of this program.
int switch_by_the_setting()
{
    // They live until the process ends, as the program's shell does.
    static shell::FakeShell shell;
    static test::FakeRuntime runtime;
    static test::InlinePool pool;
    static test::TempDir folder;
    test::LogCapture log;
    AppState state;
    state.app_data_dir = folder.path();

    // Before a handle is installed there is nothing to watch.
    apply_changed_setting(state, "dpsMeter.watchdogEnabled", "true");
    // The return value becomes the exit code of the child: 1 for a message before the handle was
    // installed, 2 for a watchdog that did not start in time, 3 for wrong messages on switching, 0
    // for success.
    if (!log.messages(logging::Level::Info).empty() || !log.messages(logging::Level::Debug).empty())
        return 1;

    // From here the same setting with the same value must start the watchdog, so the handle is the
    // only thing that changed.
    install_global({ shell, runtime, pool });
    apply_changed_setting(state, "dpsMeter.watchdogEnabled", "true");
    std::string const started = "Watchdog: on (the UI thread, async runtime, packet handling and log writes, every 2 s; reports to "
        + (folder / "kyrdane-watchdog.log").string() + ")";
    // The start message may come from another thread, so it is polled for. The 30 seconds only
    // bound a failure; a good run leaves the loop as soon as the line is there.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Other parts of the program may log too, so only lines that begin with the watchdog's prefix
    // are kept.
    auto info = [&] {
        std::vector<std::string> lines;
        for (auto const& message : log.messages(logging::Level::Info)) {
            if (message.starts_with("Watchdog: "))
                lines.push_back(message);
        }
        return lines;
    };
    auto has_started = [&] {
        auto const lines = info();
        return std::ranges::find(lines, started) != lines.end();
    };
    while (!has_started()) {
        if (std::chrono::steady_clock::now() > deadline)
            return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Only the exact text switches it on.
    for (char const* value : { "True", "1", "false", "true", "true" })
        apply_changed_setting(state, "dpsMeter.watchdogEnabled", value);
    // "True" switches it off and logs "Watchdog: off". "1" and "false" find it off already and add
    // nothing. The first "true" logs "Watchdog: on again", and the second changes nothing. Five
    // changes therefore leave two lines besides the start message.
    std::vector<std::string> switched;
    for (auto const& message : info()) {
        if (message != started)
            switched.push_back(message);
    }
    return switched == std::vector<std::string> { "Watchdog: off", "Watchdog: on again" } ? 0 : 3;
}

TEST(WatchdogHost, the_setting_switches_the_watchdog_through_the_global_handle)
{
    // This style starts the test program afresh for the child instead of going on from a bare
    // fork, which matters because the child starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(switch_by_the_setting()), ::testing::ExitedWithCode(0), "");
}

}
}
