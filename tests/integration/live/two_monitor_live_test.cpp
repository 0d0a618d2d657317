// Monitors and tool-window places on a real X server with two monitors (Xorg's
// dummy driver), with the pages driven through the test channel.
#include "app/app_state.h"
#include "app/commands/command_table.h"
#include "config/settings.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/test_control.h"
#include "support/dummy_display.h"
#include "support/fake_runtime.h"
#include "support/inline_pool.h"
#include "support/log_recorder.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"
#include "windows/details_placement.h"
#include "windows/tool_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace ky::app {
namespace {

using nlohmann::json;
using shell::Rect;
using test::DummyDisplay;
using windows::MonitorChoice;
using windows::open_details_on_monitor;
using windows::open_details_window;
using windows::open_history_window;
using windows::set_last_details_monitor;

// The window's place and size as the X server has them; none while it is not
// shown.
std::optional<Rect> monitors_x_geometry(std::uint64_t window)
{
    // Asks the xwininfo tool from outside the shell, so the answer is the X server's and not GTK's
    // own idea of the window. A failed run, as for a window that no longer exists, and a window
    // that is not viewable both give an empty result.
    auto info = test::run_command({ "xwininfo", "-id", std::to_string(window) });
    if (info.exit_code != 0 || info.output.find("IsViewable") == std::string::npos)
        return std::nullopt;
    // A field whose line is missing from the output keeps -1, so it can't pass for a real width or
    // height.
    Rect found { -1, -1, -1, -1 };
    std::istringstream lines(info.output);
    std::string line;
    // Takes the number that follows the name on the current line; a line without the name leaves
    // the value as it was. The match minds case, so "Width:" does not pick up the "Border width:"
    // line.
    auto read = [&](std::string const& name, int& into) {
        if (auto at = line.find(name); at != std::string::npos)
            into = std::stoi(line.substr(at + name.size()));
    };
    while (std::getline(lines, line)) {
        read("Absolute upper-left X:", found.x);
        read("Absolute upper-left Y:", found.y);
        read("Width:", found.width);
        read("Height:", found.height);
    }
    return found;
}

// Each test gets its own shell, state and settings folder, while the display is started once and
// shared by the suite. A test that changes the monitors must therefore have them put back before
// the next one runs.
class TwoMonitorLiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_display = std::make_unique<DummyDisplay>(); }
    static void TearDownTestSuite() { s_display.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        m_state->settings = config::Settings::load(m_folder.path(), m_saves, std::nullopt);
        m_shell = std::make_unique<shell::gtk::GtkShell>(shell::gtk::GtkShellOptions {});
        m_shell->set_assets(shell::testing::test_page_assets(), shell::testing::test_page_policy());
        // The assets and the command handler are in place before the first window is created, so
        // its page can load and call commands from the start.
        m_shell->set_command_handler(commands::command_handler(app()));
        // Here a value means failure: an empty result is a shell that has begun.
        ASSERT_FALSE(m_shell->begin({}).has_value());
        m_control = std::make_unique<shell::testing::TestControl>(*m_shell);
        (void)m_shell->state().manage(m_state);
        ASSERT_TRUE(m_control->pump_until([&] { return m_shell->monitors().size() == 2; }, 10000)) << "GDK lists " << m_shell->monitors().size() << " monitor(s)";
        // The meter on the primary monitor.
        ASSERT_TRUE(m_shell->create_window({ .label = "main", .url = shell::asset_url("index.html"), .title = "main", .position = shell::Point { 100, 100 }, .size = { 400, 300 } }));
        wait_for_page("main");
    }

    void TearDown() override
    {
        // The control was made from the shell, so it goes first. This also runs after a SetUp that
        // stopped early, when either pointer may still be null; resetting a null pointer does
        // nothing.
        m_control.reset();
        m_shell.reset();
        // This choice is set without an app handle, so it would outlive the shell and carry over
        // into the next test.
        set_last_details_monitor(std::nullopt);
        if (s_display->ready() && m_second_monitor_removed)
            EXPECT_TRUE(s_display->restore_second_monitor()) << s_display->error();
    }

    AppHandle app() { return { *m_shell, m_runtime, m_pool }; }

    void wait_for_page(std::string const& label)
    {
        // An evaluation that fails counts as "not yet" and is tried again until the 20 s are over.
        // The double negation makes the page answer a plain boolean, so the text to compare is
        // exactly "true".
        bool loaded = m_control->pump_until(
            [&] {
                auto value = m_control->evaluate(label, "return !!window.__app;", 2000);
                return value && *value == "true";
            },
            20000);
        ASSERT_TRUE(loaded) << label;
    }

    json evaluate(std::string const& label, std::string const& body)
    {
        auto text = m_control->evaluate(label, body, 10000);
        if (!text) {
            // A fatal assertion can't be used in a function that returns a value, so the failure
            // is recorded here and the caller goes on with a JSON null.
            ADD_FAILURE() << label << ": " << text.error().message();
            return nullptr;
        }
        return json::parse(*text);
    }

    // The window's X rectangle once it is shown and has stopped changing (the
    // same for half a second); the last one seen after 10 s. The server is
    // asked only every 50 ms: the main loop must run in between, for GTK's
    // frame clock sends the size requests and the window manager's answers
    // arrive through it.
    std::optional<Rect> settled(std::string const& label)
    {
        auto window = m_shell->native_window(label);
        if (!window)
            return std::nullopt;
        std::optional<Rect> seen;
        int same = 0;
        for (int round = 0; round < 200 && same < 10; ++round) {
            m_control->pump_for(50);
            auto now = monitors_x_geometry(*window);
            // An unshown window resets the count: two empty readings are equal as well, and would
            // otherwise pass for a window that had settled. Ten equal comparisons in a row need
            // eleven readings, as the first has nothing to be compared with.
            same = now && now == seen ? same + 1 : 0;
            seen = now;
        }
        return seen;
    }

    void remove_second_monitor()
    {
        ASSERT_TRUE(s_display->remove_second_monitor()) << s_display->error();
        // Noted before the wait for GDK, so that TearDown restores the monitor even when that wait
        // fails.
        m_second_monitor_removed = true;
        // GDK follows when the main loop reads the server's notice.
        ASSERT_TRUE(m_control->pump_until([&] { return m_shell->monitors().size() == 1; }, 10000));
    }

    static inline std::unique_ptr<DummyDisplay> s_display;
    test::TempDir m_folder;
    test::ManualExecutor m_saves;
    test::FakeRuntime m_runtime;
    test::InlinePool m_pool;
    std::shared_ptr<AppState> m_state = std::make_shared<AppState>();
    // Declared after the state, runtime and pool, so it is destroyed before them; its command
    // handler was made from a handle to the runtime and pool.
    std::unique_ptr<shell::gtk::GtkShell> m_shell;
    std::unique_ptr<shell::testing::TestControl> m_control;
    bool m_second_monitor_removed { false };
};

TEST_F(TwoMonitorLiveTest, list_monitors_gives_both_with_their_sides_and_the_primary_first)
{
    auto const listed = evaluate("main", "return await window.kyShell.invoke('list_monitors');");
    auto const entry = [](int index, Rect g, bool primary, char const* side) {
        return json {
            { "index", index },
            { "name", index == 0 ? DummyDisplay::FIRST_OUTPUT : DummyDisplay::SECOND_OUTPUT },
            { "x", g.x },
            { "y", g.y },
            { "width", g.width },
            { "height", g.height },
            { "scaleFactor", 1.0 },
            { "isPrimary", primary },
            { "side", side },
        };
    };
    // The array comparison minds order, which is what checks that the primary comes first; the
    // order of keys inside an entry does not matter. Numbers compare by value, so a scale the page
    // writes as 1 equals 1.0.
    EXPECT_EQ(listed, json::array({ entry(0, DummyDisplay::FIRST, true, ""), entry(1, DummyDisplay::SECOND, false, "right") })) << listed.dump(2);
}

TEST_F(TwoMonitorLiveTest, the_details_window_covers_the_chosen_monitor_and_its_page_is_told_which)
{
    ASSERT_TRUE(open_details_on_monitor(app(), 1, MonitorChoice::Explicit));
    wait_for_page("details");
    // The page reports ready, as the details page does, and hears its monitor.
    auto const placed = evaluate("details", R"JS(
        const placed = new Promise((resolve) => window.kyShell.listen('details-placed', (event) => resolve(event.payload)));
        await window.kyShell.invoke('details_window_ready');
        return await placed;
    )JS");
    // The number counts from 1 while the index counts from 0, so index 1 is told as 2. The script
    // calls listen before it reports ready, so the event can't come ahead of its listener.
    EXPECT_EQ(placed, (json { { "number", 2 }, { "width", 1280 }, { "height", 1024 }, { "isPrimary", false } }));

    // An empty result never equals a rectangle, so a window that was not shown fails here too.
    EXPECT_EQ(settled("details"), DummyDisplay::SECOND);

    // Chosen again for the other monitor, the open window moves there.
    ASSERT_TRUE(open_details_on_monitor(app(), 0, MonitorChoice::Explicit));
    EXPECT_EQ(settled("details"), DummyDisplay::FIRST);
}

TEST_F(TwoMonitorLiveTest, a_monitor_past_the_list_is_not_connected_and_builds_nothing)
{
    // Indexes start at 0, so with two monitors 2 is the first one past the list.
    auto const third = open_details_on_monitor(app(), 2, MonitorChoice::Explicit);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message(), "monitor 2 is not connected");
    EXPECT_FALSE(m_shell->window_exists("details"));

    // With the second monitor gone, index 1 is past the list too.
    remove_second_monitor();
    auto const gone = open_details_on_monitor(app(), 1, MonitorChoice::Explicit);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "monitor 1 is not connected");
    EXPECT_FALSE(m_shell->window_exists("details"));
}

TEST_F(TwoMonitorLiveTest, a_place_saved_on_a_monitor_that_is_gone_is_centred_on_the_meters_monitor)
{
    struct Case {
        char const* label;
        std::function<Result<void>(AppHandle)> open;
    };
    Case const cases[] {
        { "history", open_history_window },
        { "details", open_details_window },
    };
    // Lies within the second monitor's width: it starts 80 in and is 800 wide, so it ends at 880
    // of 1280.
    Rect const saved { DummyDisplay::SECOND.x + 80, 100, 800, 600 };
    for (auto const& tool : cases) {
        std::string const key = tool.label;
        m_state->settings->set("window." + key + ".x", std::to_string(saved.x));
        m_state->settings->set("window." + key + ".y", std::to_string(saved.y));
        m_state->settings->set("window." + key + ".w", std::to_string(saved.width));
        m_state->settings->set("window." + key + ".h", std::to_string(saved.height));
    }
    m_state->settings->set("window.details.userPlaced", "true");

    // While the monitor is there, each window reopens at its place.
    for (auto const& tool : cases) {
        SCOPED_TRACE(tool.label);
        ASSERT_TRUE(tool.open(app()));
        EXPECT_EQ(settled(tool.label), saved);
        // Destroyed so that the loop after the removal has to open a new window from the saved
        // settings, not reuse this one.
        ASSERT_TRUE(m_shell->destroy(tool.label));
    }

    remove_second_monitor();
    test::LogRecorder log;
    for (auto const& tool : cases) {
        SCOPED_TRACE(tool.label);
        ASSERT_TRUE(tool.open(app()));
        auto const centred = [](Rect place) {
            auto const& screen = DummyDisplay::FIRST;
            int const left = place.x - screen.x;
            int const right = screen.x + screen.width - (place.x + place.width);
            int const top = place.y - screen.y;
            int const bottom = screen.y + screen.height - (place.y + place.height);
            // Equal margins alone are not enough: a window larger than the screen could have equal
            // negative ones. One pixel of difference is allowed for an odd remainder, as when 1001
            // spare pixels split into 500 and 501.
            return left >= 0 && right >= 0 && top >= 0 && bottom >= 0 && std::abs(left - right) <= 1 && std::abs(top - bottom) <= 1;
        };
        auto const seen = settled(tool.label);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(centred(*seen)) << seen->x << "," << seen->y << " " << seen->width << "x" << seen->height;
        // Shows that the window was centred because its saved place was read and turned down, not
        // because no place was found.
        EXPECT_TRUE(log.contains(fmt::format("app: {} window: saved position {},{} is off-desktop; ignoring", tool.label, saved.x, saved.y))) << log.all();
    }
}

}
}
