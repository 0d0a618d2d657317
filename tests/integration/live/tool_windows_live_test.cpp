// The tool windows on a real X desktop: what the window manager sees of them,
// their saved places, and their keep-above following the front window.
#include "app/app_state.h"
#include "app/commands/command_table.h"
#include "app/window_events.h"
#include "config/settings.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/test_control.h"
#include "support/child_process.h"
#include "support/fake_runtime.h"
#include "support/inline_pool.h"
#include "support/log_recorder.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"
#include "windows/return_focus.h"
#include "windows/tool_windows.h"
#include "windows/watched_labels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ky::app {
namespace {

using windows::focus_watch_labels;
using windows::front_window_now;
using windows::open_history_window;
using windows::open_settings_window;
using windows::set_no_activate;
using windows::ShellGate;
using windows::system_watch_env;
using windows::WatchEnv;

// Runs an X command line tool and hands back what it printed. A nonzero exit is recorded as a test
// failure that does not stop the test, so the caller still gets the output. `argv` needs at least
// the program's name, which the failure message reads.
std::string tool_run(std::vector<std::string> argv)
{
    auto done = test::run_command(argv);
    EXPECT_EQ(done.exit_code, 0) << argv.front() << ": " << done.output;
    return done.output;
}

class ToolWindowsLiveTest : public ::testing::Test {
protected:
    // Tall enough for the settings window's 820 pixels.
    static void SetUpTestSuite() { s_display = std::make_unique<test::VirtualDisplay>("1600x1000x24"); }
    // The display outlasts the single tests: they share one X server, while SetUp gives each of
    // them a new shell on it.
    static void TearDownTestSuite() { s_display.reset(); }

    // The order matters: the display has to be up before the shell is made, and the event hook and
    // the command handler are in place before `begin`, so that no window can exist without them.
    void SetUp() override
    {
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        m_shell = std::make_unique<shell::gtk::GtkShell>(shell::gtk::GtkShellOptions {});
        m_shell->set_assets(shell::testing::test_page_assets(), shell::testing::test_page_policy());
        // `app()` is called anew for each event instead of being captured. It dereferences
        // `m_shell`, so the hook relies on the shell being there whenever an event arrives.
        m_shell->set_window_event_hook([this](std::string const& label, shell::WindowEvent& event) { on_window_event(app(), label, event); });
        m_shell->set_command_handler(commands::command_handler(app()));
        // `begin` answers with an optional, and here the empty one is the good outcome.
        ASSERT_FALSE(m_shell->begin({}).has_value());
        m_control = std::make_unique<shell::testing::TestControl>(*m_shell);
        m_state->app_data_dir = m_folder.path();
        // The settings get `m_saves` to run their saves on. Nothing in this file drives that
        // executor, so the tests check the values through `get` and not through a file.
        m_state->settings = config::Settings::load(m_folder.path(), m_saves, std::nullopt);
        (void)m_shell->state().manage(m_state);
    }

    // Pumping comes first because the watch threads need this thread to answer them. Resetting the
    // shell while a label is still listed would leave such a thread asking a shell that is gone.
    void TearDown() override
    {
        // The focus watches ask the shell on their threads: they end before it does.
        m_control->pump_until([] { return focus_watch_labels().size() == 0; }, 10000);
        // Events still on their way are handled here, while the shell, the control and the state
        // all exist.
        m_control->pump_for(400);
        // The control was built on a reference to the shell, so it has to go before the shell.
        m_control.reset();
        m_shell.reset();
    }

    // Dereferences `m_shell`, so it may be called only between the shell's creation in SetUp and
    // its reset in TearDown.
    AppHandle app() { return { *m_shell, m_runtime, m_pool }; }

    // The X id in decimal, as xprop, xdotool and xwininfo accept it. A window the shell has no
    // native id for becomes "0", which names no X window, so a comparison with a real id fails.
    std::string window_id(std::string const& label)
    {
        auto id = m_shell->native_window(label);
        return id ? std::to_string(*id) : std::string("0");
    }

    std::string xprop(std::string const& label, std::string const& property) { return tool_run({ "xprop", "-id", window_id(label), property }); }

    // Reads the state from the X property and not from the shell's own record. xprop prints the
    // states by name in one list, so a search for the name works whatever other states are set
    // beside it.
    bool above(std::string const& label) { return xprop(label, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos; }

    static inline std::unique_ptr<test::VirtualDisplay> s_display;
    test::TempDir m_folder;
    // Declared before `m_state`, and so destroyed after it: the settings held there were loaded
    // with this executor.
    test::ManualExecutor m_saves;
    test::FakeRuntime m_runtime;
    test::InlinePool m_pool;
    std::unique_ptr<shell::gtk::GtkShell> m_shell;
    std::unique_ptr<shell::testing::TestControl> m_control;
    // Shared with the shell, which manages the same object: what the command and event handlers
    // change there is what the tests read here.
    std::shared_ptr<AppState> m_state = std::make_shared<AppState>();
};

TEST_F(ToolWindowsLiveTest, settings_window_as_the_window_manager_sees_it)
{
    // The saved size, 1000 by 900, differs on purpose from the 760 by 820 checked below. The
    // window must take its place from these settings but not its size.
    m_state->settings->set("window.settings.x", "140");
    m_state->settings->set("window.settings.y", "90");
    m_state->settings->set("window.settings.w", "1000");
    m_state->settings->set("window.settings.h", "900");
    ASSERT_TRUE(open_settings_window(app()));
    m_control->pump_for(800);

    // E2 80 94 are the UTF-8 bytes of the dash in the title. The space after them ends the last
    // hex escape, which would otherwise take in further hex digits.
    EXPECT_NE(xprop("settings", "_NET_WM_NAME").find("\"Solvey \xE2\x80\x94 Settings\""), std::string::npos);
    EXPECT_TRUE(above("settings"));
    auto hints = xprop("settings", "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 520 by 420"), std::string::npos) << hints;
    // Frameless: no decorations in the Motif hints the window manager reads.
    auto motif = xprop("settings", "_MOTIF_WM_HINTS");
    // The first three words of the hints are the flags, the functions and the decorations. Flag
    // 0x2 says that the decorations word counts, and 0x0 there asks for none.
    EXPECT_NE(motif.find("0x2, 0x0, 0x0"), std::string::npos) << motif;

    auto size = m_shell->inner_size("settings");
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (shell::Size { 760, 820 })) << "settings keeps its own size";
    auto place = m_shell->outer_position("settings");
    ASSERT_TRUE(place);
    EXPECT_EQ(*place, (shell::Point { 140, 90 }));

    // The user moves it: the new place is kept for the next opening.
    tool_run({ "xdotool", "windowmove", "--sync", window_id("settings"), "300", "200" });
    // `--sync` waits for the X side of the move only. The shell learns of it while this loop
    // pumps, and its event hook then updates the settings.
    EXPECT_TRUE(m_control->pump_until([&] { return m_state->settings->get("window.settings.x") == "300"; }, 10000));
    // Read without a wait of its own, so y has to be stored by the time the new x can be seen.
    EXPECT_EQ(m_state->settings->get("window.settings.y"), "200");
}

TEST_F(ToolWindowsLiveTest, a_tool_window_stays_above_while_the_game_is_in_front_and_drops_behind_for_another_program)
{
    ASSERT_TRUE(open_history_window(app()));
    m_control->pump_for(800);
    // The same helper program plays the game and the other program. Just the title and the path
    // handed over with it differ, so these are what the front window can be told apart by.
    auto game = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "AION2 - Test Server" }, std::string("C:\\Program Files\\AION2\\Bin64\\aion2.exe"));
    auto other = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "Notes" }, std::string("/usr/bin/notes"));
    ASSERT_TRUE(game && other);
    std::string game_id;
    std::string other_id;
    ASSERT_TRUE(m_control->pump_until(
        [&] {
            // Uses `run_command` and not `tool_run`: a search before the window is there finds
            // nothing, and its nonzero exit would count as a test failure. The anchors keep out
            // windows that merely contain the title.
            game_id = test::run_command({ "xdotool", "search", "--name", "^AION2 - Test Server$" }).output;
            other_id = test::run_command({ "xdotool", "search", "--name", "^Notes$" }).output;
            return !game_id.empty() && !other_id.empty();
        },
        10000));
    // The search prints one id to a line, and the first is kept: "123\n456\n" becomes "123".
    // Without a line break `find` gives `npos`, and the whole text stays.
    game_id = game_id.substr(0, game_id.find('\n'));
    other_id = other_id.substr(0, other_id.find('\n'));

    tool_run({ "xdotool", "windowactivate", window_id("history") });
    // `is_focused` may have no answer for the window; that counts as not focused, and the loop
    // goes on.
    ASSERT_TRUE(m_control->pump_until([&] { return m_shell->is_focused("history").value_or(false); }, 10000));
    EXPECT_TRUE(above("history"));

    // The game takes the front: the window stays above it.
    tool_run({ "xdotool", "windowactivate", game_id });
    ASSERT_TRUE(m_control->pump_until([] { return focus_watch_labels().contains("history"); }, 10000)) << "the focus watch follows the window";
    // Gives the watch time to act on the change of front. A check made at once could pass before
    // the watch had looked at the game at all.
    m_control->pump_for(700);
    EXPECT_TRUE(above("history"));

    // Another program takes it: the window drops behind soon after.
    tool_run({ "xdotool", "windowactivate", other_id });
    EXPECT_TRUE(m_control->pump_until([&] { return !above("history"); }, 5000));
    EXPECT_TRUE(m_control->pump_until([] { return !focus_watch_labels().contains("history"); }, 5000)) << "the watch ends once it dropped the window";
}

TEST_F(ToolWindowsLiveTest, an_overlay_that_takes_the_front_gives_it_back)
{
    shell::WindowSpec below { .label = "below", .url = shell::asset_url("index.html"), .title = "below", .position = shell::Point { 50, 50 }, .size = { 600, 400 } };
    ASSERT_TRUE(m_shell->create_window(below));
    tool_run({ "xdotool", "windowactivate", window_id("below") });
    ASSERT_TRUE(m_control->pump_until([&] { return m_shell->is_focused("below").value_or(false); }, 10000));
    // The toolkit can report the focus before the window manager names the new
    // active window on the root, so the front is read until it names this one.
    std::optional<std::uint64_t> previous;
    ASSERT_TRUE(m_control->pump_until(
        [&] {
            // Assigned on every round, so after the loop it holds the id that matched.
            // `set_no_activate` gets it below as the window to give the front back to.
            previous = front_window_now();
            return previous && std::to_string(*previous) == window_id("below");
        },
        10000));
    EXPECT_EQ(std::to_string(*previous), window_id("below"));

    // Shown without taking the focus, so `below` still has the front when the watch begins, and
    // the activation further down is what takes it away.
    shell::WindowSpec widget { .label = "widget", .url = shell::asset_url("index.html"), .title = "widget", .position = shell::Point { 700, 100 }, .size = { 200, 100 }, .decorations = shell::Decorations::Frameless, .stacking = shell::Stacking::OnTop, .focus_on_show = shell::FocusOnShow::Leave };
    ASSERT_TRUE(m_shell->create_window(widget));
    m_control->pump_for(300);

    // Real watcher threads, behind a gate of this test's own that closes
    // before the shell goes (the watch runs for 10 s and never stops early).
    static ShellGate gate;
    // The system's own environment with just the gate replaced. Like the gate it is static, so
    // both stay valid for the watcher threads beyond this function's scope.
    static WatchEnv const env = [] {
        auto system = system_watch_env();
        system.gate = &gate;
        return system;
    }();
    // Set up before the watch starts, so the line waited for below cannot be missed.
    test::LogRecorder log;
    ASSERT_TRUE(set_no_activate(*m_shell, "widget", previous, env));

    // The desktop hands it the front anyway: it goes back to the window before.
    tool_run({ "xdotool", "windowactivate", window_id("widget") });
    EXPECT_TRUE(m_control->pump_until([&] { return log.count("app: A widget took the front; given back to the window before it: true") > 0; }, 5000)) << log.all();
    EXPECT_TRUE(m_control->pump_until([&] { return m_shell->is_focused("below").value_or(false); }, 5000));

    // Written by the closing thread and read by this one, hence atomic.
    std::atomic<bool> closed { false };
    // Closing runs on a thread of its own so that this one can go on pumping. If `close` blocked
    // here, a watcher that was waiting for the shell's answer would get none.
    std::thread closing([&] {
        gate.close();
        closed = true;
    });
    m_control->pump_until([&] { return closed.load(); }, 10000);
    closing.join();
}

// Whether X shows the window: its map state as xwininfo reports it.
bool viewable(std::string const& id) { return test::run_command({ "xwininfo", "-id", id }).output.find("IsViewable") != std::string::npos; }

TEST_F(ToolWindowsLiveTest, the_meter_is_shown_and_hidden_by_its_page_and_stays_hidden_when_switched_off)
{
    shell::WindowSpec meter { .label = "main", .url = shell::asset_url("index.html"), .title = "Solvey", .position = shell::Point { 100, 100 }, .size = { 400, 300 } };
    ASSERT_TRUE(m_shell->create_window(meter));
    shell::WindowSpec other { .label = "details", .url = shell::asset_url("index.html"), .title = "details", .position = shell::Point { 600, 100 }, .size = { 400, 300 } };
    ASSERT_TRUE(m_shell->create_window(other));
    for (auto label : { "main", "details" })
        ASSERT_TRUE(m_control->pump_until(
            [&] {
                auto ready = m_control->evaluate(label, "return !!window.__app;", 2000);
                // `evaluate` returns the page's result as JSON text, so the boolean is compared
                // with the string "true".
                return ready && *ready == "true";
            },
            20000))
            << label;
    // The other page records what the meter's switch tells every window.
    ASSERT_TRUE(m_control->evaluate("details", R"JS(
        window.__seen = [];
        for (const name of ['meter-shown', 'force-resize'])
            await window.kyShell.listen(name, (event) => window.__seen.push([name, event.payload]));
        return true;)JS",
        5000));
    // Read once while the meter is on view. The steps below ask X about this same id, so hiding
    // and showing must keep the window and not create a new one.
    auto const id = window_id("main");
    ASSERT_TRUE(viewable(id));

    struct Step {
        std::string args;
        bool viewable;
        std::string setting;
        // The whole list recorded so far, not just this step's events: the page never clears
        // `__seen`, so the second row repeats the first row's entry.
        std::string seen;
    };
    // The events are compared as exact text, so their order counts too: on showing, force-resize
    // has to come before meter-shown.
    for (auto const& step : std::vector<Step> {
             { "{ shown: false }", false, "false", R"([["meter-shown",false]])" },
             { "{ shown: true }", true, "true", R"([["meter-shown",false],["force-resize",null],["meter-shown",true]])" },
         }) {
        SCOPED_TRACE(step.args);
        // Invoked from the details page, so the meter is switched by a window other than its own.
        auto answer = m_control->evaluate("details", "return await window.kyShell.invoke('set_meter_shown', " + step.args + ");", 10000);
        ASSERT_TRUE(answer) << answer.error().message();
        // The command has no result of its own, which arrives as the JSON text null.
        EXPECT_EQ(*answer, "null");
        EXPECT_TRUE(m_control->pump_until([&] { return viewable(id) == step.viewable; }, 5000));
        EXPECT_EQ(m_state->settings->get("dpsMeter.showMeter"), step.setting);
        std::string seen;
        EXPECT_TRUE(m_control->pump_until(
            [&] {
                auto value = m_control->evaluate("details", "return window.__seen;", 2000);
                // A failed read empties `seen`, which matches no step, so the loop tries again.
                seen = value ? *value : "";
                return seen == step.seen;
            },
            5000))
            << seen;
    }

    // Switched off, the meter's page reporting ready keeps it hidden.
    m_state->settings->set("dpsMeter.showMeter", "false");
    // The last step left the meter on view, and the setting was then changed without
    // `set_meter_shown`. The window has to be gone after this report from its page.
    auto answer = m_control->evaluate("main", "return await window.kyShell.invoke('main_window_ready');", 10000);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_TRUE(m_control->pump_until([&] { return !viewable(id); }, 5000));
}

}
}
