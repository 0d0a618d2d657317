/*
 * Opens the settings, details, history and fight windows through a fake shell and checks where
 * they land, how large they are and what they were built with. Saved geometry comes from
 * "window.<key>.*" rows, which a test writes before it opens the window. Part of the placing is
 * posted to the loop, so tests with a saved place call run_posted before they read the final
 * geometry. The last test follows a window's stacking as it gains and loses the focus.
 */
#include "windows/tool_windows.h"

#include "support/loop_app.h"
#include "support/monitors.h"

#include <gtest/gtest.h>

#include <map>

namespace ky::windows {
namespace {

using shell::Point;
using shell::Size;

// A new fixture is built for each test, so saved rows and open windows never carry over from one
// test to another.
struct ToolWindows : testing::Test {
    // Uses EXPECT for the meter because ASSERT returns from its function and cannot be used in a
    // constructor.
    ToolWindows()
    {
        app.register_state();
        app.shell.set_monitors(test::two_monitors());
        // The meter sits on the primary monitor.
        EXPECT_TRUE(app.shell.create_window({ .label = "main", .position = Point { 100, 100 }, .size = { 400, 300 } }));
    }

    void set(std::map<std::string, std::string> const& rows)
    {
        for (auto const& [key, value] : rows)
            app.state->settings->set(key, value);
    }

    // A missing window is reported with its label and replaced by an empty one, so the checks that
    // follow fail normally instead of reading an empty optional.
    shell::FakeShell::FakeWindow window(std::string const& label)
    {
        auto found = app.shell.window(label);
        EXPECT_TRUE(found) << label;
        return found.value_or(shell::FakeShell::FakeWindow {});
    }

    test::LoopApp app;
};

// The saved place is used but the saved 1000 by 900 is not: settings always opens at its own size.
TEST_F(ToolWindows, settings_reopens_at_its_place_but_at_760_by_820)
{
    set({ { "window.settings.x", "300" }, { "window.settings.y", "200" }, { "window.settings.w", "1000" }, { "window.settings.h", "900" } });
    ASSERT_TRUE(open_settings_window(app.handle()));
    app.shell.run_posted();
    auto const settings = window("settings");
    EXPECT_EQ(settings.position, (Point { 300, 200 }));
    EXPECT_EQ(settings.size, (Size { 760, 820 }));
    EXPECT_EQ(settings.spec.min_size, (Size { 520, 420 }));
    EXPECT_EQ(settings.spec.title, "Solvey \xE2\x80\x94 Settings");
    EXPECT_EQ(settings.spec.stacking, shell::Stacking::OnTop);
    EXPECT_TRUE(settings.visible);
    EXPECT_EQ(settings.calls, (std::vector<std::string> { "set_size 760x820" })) << "a restored window is not centred";
}

TEST_F(ToolWindows, settings_without_a_place_on_the_desktop_is_centred_by_the_shell)
{
    // The second set has a saved place, but an x of -5000 is on no monitor, so it is treated like
    // having no place at all.
    for (auto const& rows : { std::map<std::string, std::string> {}, std::map<std::string, std::string> { { "window.settings.x", "-5000" }, { "window.settings.y", "10" } } }) {
        SCOPED_TRACE(rows.size());
        // Each round needs its own app, because both open a window labelled "settings" and a label
        // can be used only once.
        test::LoopApp fresh;
        fresh.register_state();
        for (auto const& [key, value] : rows)
            fresh.state->settings->set(key, value);
        ASSERT_TRUE(open_settings_window(fresh.handle()));
        // The order matters: centring has to come after the size is set, or it would centre the
        // old size.
        EXPECT_EQ(fresh.shell.window("settings")->calls, (std::vector<std::string> { "set_size 760x820", "center" }));
        EXPECT_EQ(fresh.shell.window("settings")->size, (Size { 760, 820 }));
    }
}

// Without the userPlaced row neither the saved place nor the saved 900 by 500 is used.
TEST_F(ToolWindows, a_details_window_the_user_never_moved_is_centred_on_the_meters_monitor)
{
    set({ { "window.details.x", "10" }, { "window.details.y", "10" }, { "window.details.w", "900" }, { "window.details.h", "500" } });
    ASSERT_TRUE(open_details_window(app.handle()));
    app.shell.run_posted();
    auto const details = window("details");
    EXPECT_EQ(details.size, (Size { 1180, 760 }));
    // Centred on the 1920 by 1080 primary monitor: (1920 - 1180) / 2 = 370 and (1080 - 760) / 2 =
    // 160.
    EXPECT_EQ(details.position, (Point { 370, 160 }));
    EXPECT_EQ(details.spec.min_size, (Size { 520, 360 }));
    EXPECT_EQ(details.spec.startup_script, "window.__KY_VIEW__ = 'details';");
}

TEST_F(ToolWindows, a_placed_details_window_reopens_where_the_user_left_it)
{
    set({ { "window.details.x", "2000" }, { "window.details.y", "100" }, { "window.details.w", "900" }, { "window.details.h", "500" },
        { "window.details.userPlaced", "true" } });
    ASSERT_TRUE(open_details_window(app.handle()));
    app.shell.run_posted();
    auto const details = window("details");
    // Saved places are physical pixels. At scale 2, 2000,100 becomes the logical 1000,50 for
    // building, and the posted work then leaves the window at the physical place.
    EXPECT_EQ(details.spec.position, (Point { 1000, 50 })) << "built at the logical place on the scaled monitor";
    EXPECT_EQ(details.position, (Point { 2000, 100 }));
    EXPECT_EQ(details.size, (Size { 900, 500 }));
}

TEST_F(ToolWindows, history_at_its_place_or_centred)
{
    ASSERT_TRUE(open_history_window(app.handle()));
    // No rows are saved yet, so the window is centred: (1920 - 1100) / 2 = 410 and (1080 - 720) /
    // 2 = 180.
    EXPECT_EQ(window("history").position, (Point { 410, 180 }));
    EXPECT_EQ(window("history").spec.title, "Solvey \xE2\x80\x94 Battle History");
    ASSERT_TRUE(app.shell.destroy("history"));

    set({ { "window.history.x", "20" }, { "window.history.y", "30" }, { "window.history.w", "640" }, { "window.history.h", "480" } });
    // Unlike details, history uses its saved place without a userPlaced row.
    ASSERT_TRUE(open_history_window(app.handle()));
    app.shell.run_posted();
    EXPECT_EQ(window("history").position, (Point { 20, 30 }));
    EXPECT_EQ(window("history").size, (Size { 640, 480 }));
}

TEST_F(ToolWindows, fight_windows_cascade_from_their_shared_place)
{
    set({ { "window.fight.x", "100" }, { "window.fight.y", "50" }, { "window.fight.w", "700" }, { "window.fight.h", "400" } });
    std::vector<Point> places;
    // The windows stay open, so each one finds one more fight window than the last. The offset
    // grows by 34 for each, and with six already open it is 0 again.
    for (int i = 1; i <= 8; ++i) {
        std::string const label = "details-" + std::to_string(i);
        ASSERT_TRUE(open_fight_window(app.handle(), label));
        places.push_back(window(label).position);
        EXPECT_EQ(window(label).size, (Size { 700, 400 }));
        EXPECT_EQ(window(label).spec.title, "Solvey \xE2\x80\x94 Fight");
    }
    std::vector<Point> const expected { { 100, 50 }, { 134, 84 }, { 168, 118 }, { 202, 152 }, { 236, 186 }, { 270, 220 }, { 100, 50 }, { 134, 84 } };
    EXPECT_EQ(places, expected) << "the seventh window has no offset";
}

TEST_F(ToolWindows, a_window_that_cannot_be_built_answers_the_shells_text)
{
    // Takes the label first, so that building the history window fails in the shell.
    ASSERT_TRUE(app.shell.create_window({ .label = "history" }));
    auto built = open_history_window(app.handle());
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(), "a window with the label history already exists");
}

TEST_F(ToolWindows, focus_changes_of_tool_windows)
{
    ASSERT_TRUE(app.shell.create_window({ .label = "details-4", .stacking = shell::Stacking::Normal }));
    delayed_window_action(app.handle(), "details-4", true);
    EXPECT_EQ(window("details-4").spec.stacking, shell::Stacking::OnTop);

    // Losing the focus only starts a "focus-check" thread, which the fake holds back, so the
    // stacking has not changed yet.
    delayed_window_action(app.handle(), "details-4", false);
    EXPECT_EQ(window("details-4").spec.stacking, shell::Stacking::OnTop) << "losing the focus decides later";
    EXPECT_EQ(app.watch.threads.names, (std::vector<std::string> { "focus-check" }));

    // Another program took the front: the check drops the window behind.
    ASSERT_TRUE(app.shell.focus("main")); // the window has lost the focus
    app.watch.desk.front = { front_window::Holder::Other, 77 };
    // Both calls are needed: the held check runs first and posts its change, and run_posted then
    // applies it.
    app.watch.threads.run_held();
    app.shell.run_posted();
    EXPECT_EQ(window("details-4").spec.stacking, shell::Stacking::Normal);

    // No "history" window exists here, so neither call may start a second thread.
    delayed_window_action(app.handle(), "history", false);
    delayed_window_action(app.handle(), "history", true);
    EXPECT_EQ(app.watch.threads.names.size(), 1u) << "a window that is gone is left alone";
}

}
}
