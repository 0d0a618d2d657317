/*
 * Drives layout editing from start to finish against a fake shell, clock and threads, and checks
 * what windows, pages, plugins and the log get to see. A start saves the place of each piece and
 * opens the bar; a drop starts a watcher that waits for the mouse button and then snaps the piece;
 * finishing keeps the new places or puts the saved ones back. The editing state lives in the
 * world's desk, so a test that loops over cases in one world has to finish editing before the next
 * start. Time and threads move only when the fakes are told to, which makes the snap and echo
 * limits exact.
 */
#include "windows/layout_editing.h"

#include "support/layout_world.h"
#include "support/log_capture.h"
#include "windows/layout_drag_wait.h"
#include "windows/widget_locks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace ky::windows {
namespace {

using namespace std::chrono_literals;
using logging::Level;
using shell::Point;
using shell::Rect;

// The meter and the floating numbers on the fake shell's one monitor
// (work area 0,0 1920 × 1040).
class LayoutEditing : public ::testing::Test {
protected:
    // These two places and sizes are the base for the numbers below: putting back expects 300,400
    // and 900,500, and the snapping cases use the meter's width of 400 against the numbers' left
    // edge at 900.
    LayoutEditing()
    {
        world.open("main", { 300, 400, 400, 300 });
        world.open("damage-numbers", { 900, 500, 452, 448 });
    }

    // Keeps only the info lines that begin with "Layout:", so lines logged by other code at the
    // same level do not upset the exact comparisons.
    std::vector<std::string> info_lines() const
    {
        std::vector<std::string> lines;
        for (auto const& line : log.messages(Level::Info)) {
            if (line.starts_with("Layout:"))
                lines.push_back(line);
        }
        return lines;
    }
    // The bar must be open: the window found is used without a check. The list holds the calls
    // made on it since it opened, so compare counts before and after a step.
    std::vector<std::string> bar_calls() { return world.shell().window(LAYOUT_BAR)->calls; }

    // Declared before the world, so it is constructed first and destroyed last, and captures what
    // the world logs while it is built and torn down.
    test::LogCapture log;
    test::LayoutWorld world;
};

TEST_F(LayoutEditing, a_start_keeps_every_place_tells_everyone_and_opens_the_bar)
{
    ASSERT_TRUE(start_layout_editing(world.app()));

    EXPECT_TRUE(world.state->desk.layout_editing());
    // The comparison depends on the order: the meter was opened first, yet the numbers come first,
    // as their label sorts before "main".
    EXPECT_EQ(saved_layout_places(world.app()), (std::vector<SavedPlace> { { "damage-numbers", { 900, 500 } }, { "main", { 300, 400 } } }));
    EXPECT_EQ(info_lines(), std::vector<std::string> { "Layout: editing 2 pieces" });
    EXPECT_EQ(world.sent("layout-editing"), std::vector<nlohmann::json> { true });
    nlohmann::json const editing { { "editing", true } };
    // An ASSERT, because the next lines index element 0, which an empty list does not have.
    ASSERT_EQ(world.plugins->broadcasts().size(), 1u);
    EXPECT_EQ(world.plugins->broadcasts()[0].event, "layout");
    EXPECT_EQ(world.plugins->broadcasts()[0].data, editing);
    ASSERT_EQ(world.plugins->to_widgets().size(), 1u);
    EXPECT_EQ(world.plugins->to_widgets()[0].data, editing);

    auto bar = world.shell().window(LAYOUT_BAR);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->spec.title, "Kyrdane Layout");
    EXPECT_EQ(bar->spec.url, shell::asset_url("layout-bar.html"));
    EXPECT_EQ(bar->size, (shell::Size { 960, 72 }));
    EXPECT_EQ(bar->spec.stacking, shell::Stacking::OnTop);
    EXPECT_EQ(bar->spec.taskbar, shell::Taskbar::Skipped);
    EXPECT_EQ(bar->spec.decorations, shell::Decorations::Frameless);
    EXPECT_TRUE(bar->spec.transparent);
    EXPECT_TRUE(bar->accepts_focus) << "Esc and Enter must reach it";
    EXPECT_FALSE(bar->focused) << "shown without taking the focus";
    EXPECT_TRUE(bar->visible);
    // Centred across the work area, (1920 − 960) / 2 = 480, and 24 px below its top edge at 0.
    EXPECT_EQ(bar->position, (Point { 480, 24 }));
}

// A plugin with widgets: its widget opened a day ago stands in, and then takes
// the pointer rule of the editing (every click) with the other widgets.
TEST_F(LayoutEditing, a_start_opens_the_stand_ins_before_the_widgets_take_their_pointer_rules)
{
    test::LayoutWorld widgets_world({ .with_permission = { "clock" } });
    auto const now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    widgets_world.state->settings->set("dpsMeter.pluginWidget.clock.big", "10,20");
    // The third number is a time in Unix seconds, here 86400 s back. It is taken from the real
    // system clock, not from the world's fake one.
    widgets_world.state->settings->set("dpsMeter.pluginWidgetSize.clock.big", "150,90," + std::to_string(now - 24 * 60 * 60));
    widgets_world.open("pw_clock_small", { 0, 0, 50, 50 });

    ASSERT_TRUE(start_layout_editing(widgets_world.app()));
    auto const stand_in = widgets_world.shell().window("pw_clock_big");
    ASSERT_TRUE(stand_in) << "the stand-in opened";
    EXPECT_EQ(stand_in->clickable_area_requests, 1) << "its pointer rule came after it opened";
    // No list at all means that the whole window takes clicks. An empty list means the opposite,
    // as the locked widget in the lock_all test shows.
    EXPECT_EQ(stand_in->clickable_areas, std::nullopt);
    EXPECT_EQ(widgets_world.shell().window("pw_clock_small")->clickable_area_requests, 1);
}

TEST_F(LayoutEditing, a_second_start_brings_the_bar_forward_and_keeps_the_places)
{
    ASSERT_TRUE(start_layout_editing(world.app()));
    auto saved = saved_layout_places(world.app());
    // Moves the meter away from 300,400, so a second start that saved the places again would
    // change the list and be noticed.
    world.drag("main", { 10, 10 });
    // The first start has already shown the bar, so the check below asks for exactly one more call
    // instead of a fixed total.
    auto shows = std::ranges::count(bar_calls(), "show_without_activation");

    ASSERT_TRUE(start_layout_editing(world.app()));

    EXPECT_EQ(saved_layout_places(world.app()), saved);
    EXPECT_EQ(std::ranges::count(bar_calls(), "show_without_activation"), shows + 1);
    EXPECT_EQ(info_lines().size(), 1u) << "no second start";
    EXPECT_EQ(world.sent("layout-editing").size(), 1u);
}

TEST_F(LayoutEditing, the_bar_opens_below_windows_in_its_way_on_the_meter_monitor)
{
    // The right monitor's work area starts at 1920,30 and not at a zero corner, so a bar placed
    // without adding the monitor's own offset would land elsewhere.
    world.shell().set_monitors({
        { .name = "left", .geometry = { 0, 0, 1920, 1080 }, .work_area = { 0, 0, 1920, 1040 }, .scale_factor = 1, .primary = true },
        { .name = "right", .geometry = { 1920, 0, 1920, 1080 }, .work_area = { 1920, 30, 1920, 1050 }, .scale_factor = 1 },
    });
    world.open("main", { 2000, 40, 400, 300 }); // already open: stays at 300,400
    (void)world.shell().set_physical_position("main", { 2000, 40 });
    // A band as wide as the right monitor, from y 30 to 120: moving sideways cannot avoid it, so
    // the bar has to go down.
    world.open("plugin-clock", { 1920, 30, 1920, 90 });

    ASSERT_TRUE(start_layout_editing(world.app()));

    // The meter covers 40 to 340 in x 2000 to 2400, left of the bar's column
    // (2400 to 3360); the clock's band ends at 120: 54, 90 overlap, 126 is free.
    EXPECT_EQ(world.place(LAYOUT_BAR), (Point { 2400, 126 }));
}

TEST_F(LayoutEditing, finishing_twice_does_the_work_once)
{
    ASSERT_TRUE(start_layout_editing(world.app()));
    // A widget its plugin had closed stands in: the end closes it again.
    world.open("pw_clock_big", { 0, 0, 50, 50 });
    world.state->desk.note_stand_in("pw_clock_big", false);

    // The first call does all the work. The second finds editing already over and must not log,
    // tell anyone or hide a window again.
    finish_layout_editing(world.app(), true);
    finish_layout_editing(world.app(), true);

    EXPECT_FALSE(world.state->desk.layout_editing());
    EXPECT_EQ(info_lines(), (std::vector<std::string> { "Layout: editing 2 pieces", "Layout: editing done (kept)" }));
    EXPECT_EQ(world.sent("layout-editing"), (std::vector<nlohmann::json> { true, false }));
    // One broadcast from the start and one from the first finish. A third would come from the
    // second finish.
    EXPECT_EQ(world.plugins->broadcasts().size(), 2u);
    EXPECT_FALSE(world.shell().window_exists(LAYOUT_BAR));
    EXPECT_TRUE(saved_layout_places(world.app()).empty());
    EXPECT_EQ(std::ranges::count(world.shell().window("pw_clock_big")->calls, "hide"), 1) << "the stand-ins end once";
    // Hiding alone is not enough: the reason has to be held again, so that the widget counts as
    // closed by its plugin just as before editing.
    EXPECT_TRUE(world.state->desk.holds("pw_clock_big", HideReason::ClosedByPlugin));
}

TEST_F(LayoutEditing, settings_drops_below_the_pieces_while_editing_and_comes_back_after)
{
    world.open("settings", { 700, 100, 760, 820 });
    // Puts settings on top first. Otherwise the drop to the normal level, and the return from it,
    // could not be told from a window that was never touched.
    ASSERT_TRUE(world.shell().set_always_on_top("settings", true));
    ASSERT_TRUE(start_layout_editing(world.app()));
    EXPECT_EQ(world.shell().window("settings")->spec.stacking, shell::Stacking::Normal);

    finish_layout_editing(world.app(), false);
    EXPECT_EQ(world.shell().window("settings")->spec.stacking, shell::Stacking::OnTop);
    EXPECT_TRUE(world.shell().window("settings")->focused);
}

TEST_F(LayoutEditing, keeping_leaves_the_pieces_and_putting_back_skips_closed_windows)
{
    struct Case {
        char const* name;
        bool keep;
        bool close_numbers;
        Point main_after;
        char const* line;
    };
    Case const cases[] = {
        { "Done keeps the new places", true, false, { 10, 20 }, "Layout: editing done (kept)" },
        { "Cancel puts every piece back", false, false, { 300, 400 }, "Layout: editing done (put back)" },
        { "Cancel after a window closed puts back the others", false, true, { 300, 400 }, "Layout: editing done (put back)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // These two hide the fixture's members of the same names. Each case needs windows at their
        // starting places and a log of its own, since a kept layout or an earlier line would
        // otherwise carry over.
        test::LogCapture lines;
        test::LayoutWorld world;
        world.open("main", { 300, 400, 400, 300 });
        world.open("damage-numbers", { 900, 500, 452, 448 });
        ASSERT_TRUE(start_layout_editing(world.app()));
        (void)world.shell().set_physical_position("main", { 10, 20 });
        (void)world.shell().set_physical_position("damage-numbers", { 1000, 600 });
        // Closed after the start, so its place is among the saved ones while its window is gone.
        // Putting back has to skip it and still move the meter.
        if (c.close_numbers)
            (void)world.shell().destroy("damage-numbers");

        finish_layout_editing(world.app(), c.keep);

        EXPECT_EQ(world.place("main"), c.main_after);
        // Only looked at while the numbers are open; in the case that closes them the value goes
        // unused.
        Point const numbers_after = c.keep ? Point { 1000, 600 } : Point { 900, 500 };
        if (c.close_numbers) {
            EXPECT_FALSE(world.shell().window_exists("damage-numbers")) << "a closed window is not opened again";
        } else {
            EXPECT_EQ(world.place("damage-numbers"), numbers_after);
        }
        EXPECT_TRUE(lines.contains(Level::Info, c.line));
        EXPECT_FALSE(world.shell().window_exists(LAYOUT_BAR));
    }
}

TEST_F(LayoutEditing, a_dropped_piece_snaps_once_the_button_is_let_go)
{
    struct Case {
        char const* name;
        std::string grid;
        Point dropped;
        Point landed;
    };
    // An edge pulls from up to 12 px away, so 12 goes to 0 and 13 stays. Past that reach a grid
    // takes over: with 16, x 13 goes to 16 and y 407 to 400, which is 25 × 16. In the last case
    // the meter's right edge is at 492 + 400 = 892, 8 px short of the numbers at 900, so x becomes
    // 900 − 400 = 500. A grid of "0" rounds nothing.
    Case const cases[] = {
        { "12 px from the left edge snaps to it", "0", { 12, 400 }, { 0, 400 } },
        { "13 px from it stays", "0", { 13, 400 }, { 13, 400 } },
        { "13 px with a grid of 16 goes to the grid", "16", { 13, 407 }, { 16, 400 } },
        { "beside the numbers: right before them", "0", { 492, 600 }, { 500, 600 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        world.state->settings->set("dpsMeter.layoutGrid", c.grid);
        ASSERT_TRUE(start_layout_editing(world.app()));
        // The piece must not snap while the button is down. The hook below lets go of it once the
        // fake clock reports at least 1 s, and nothing else in the case does.
        world.watch.desk.button_held = true;
        world.watch.clock.on_sleep = [&](std::chrono::milliseconds elapsed) {
            if (elapsed >= 1s)
                world.watch.desk.button_held = false;
        };
        // The list of names grows from case to case, so the check is for one more thread than
        // before the drop.
        auto const threads = world.watch.threads.names.size();

        EXPECT_EQ(world.drag("main", c.dropped), WatchStart::Started);

        EXPECT_EQ(world.watch.threads.names.size(), threads + 1);
        // Can be checked straight after the drag because the fake thread runs the watcher inline:
        // by the time drag returns, the wait and the snap are over.
        EXPECT_EQ(world.place("main"), c.landed);
        // The label has to be given back when the watcher ends, or the next drop of the meter
        // would be taken as already watched.
        EXPECT_FALSE(drag_watch_labels().contains("main"));
        world.watch.clock.on_sleep = nullptr;
        // Ends editing so that the next case gets a real start; a start while editing is on only
        // brings the bar forward.
        finish_layout_editing(world.app(), true);
    }
}

TEST_F(LayoutEditing, the_echo_of_our_own_move_starts_no_watcher_unless_the_button_is_held)
{
    struct Case {
        char const* name;
        std::chrono::milliseconds after;
        bool held;
        WatchStart start;
    };
    // The shell reports our own snap as a move too. Within 400 ms of it a report with the button
    // up is taken as that echo, so 399 is ignored and 400 is not. A held button outweighs the
    // time, since the user must have grabbed the piece again.
    Case const cases[] = {
        { "at once, button up: the echo", 0ms, false, WatchStart::NotStarted },
        { "399 ms later, button up: the echo", 399ms, false, WatchStart::NotStarted },
        { "at once with the button held: grabbed again", 0ms, true, WatchStart::Started },
        { "400 ms later: a move of its own", 400ms, false, WatchStart::Started },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // 1 s is longer than the 400 ms of the echo rule, so the drag below is not mistaken for an
        // echo of the previous case.
        world.watch.clock.sleep_for(1s); // past the last case's moves
        ASSERT_TRUE(start_layout_editing(world.app()));
        // The drop at 12 is within the 12 px reach, so the watcher itself moves the meter to 0.
        // That move is the one whose echo is tested.
        EXPECT_EQ(world.drag("main", { 12, 400 }), WatchStart::Started);
        ASSERT_EQ(world.place("main"), (Point { 0, 400 })) << "snapped: our own move";

        world.watch.clock.sleep_for(c.after);
        world.watch.desk.button_held = c.held;
        // Lets go at the first sleep, so a watcher started by the held button comes to its end
        // inside the call below.
        world.watch.clock.on_sleep = [&](std::chrono::milliseconds) { world.watch.desk.button_held = false; };
        // Reports a move without making one, which is how the echo reaches the code: the window is
        // already where the snap put it.
        EXPECT_EQ(layout_window_moved(world.app(), "main"), c.start);

        world.watch.clock.on_sleep = nullptr;
        finish_layout_editing(world.app(), true);
    }
}

TEST_F(LayoutEditing, only_pieces_that_take_part_are_watched_and_only_while_editing)
{
    world.open("settings", { 0, 0, 800, 600 });
    // 12 px is near enough to snap, so a meter that stays at 12 shows that no watcher acted.
    EXPECT_EQ(world.drag("main", { 12, 400 }), WatchStart::NotStarted) << "not editing";
    EXPECT_EQ(world.place("main"), (Point { 12, 400 }));

    ASSERT_TRUE(start_layout_editing(world.app()));
    EXPECT_EQ(world.drag("settings", { 12, 12 }), WatchStart::NotStarted);
    EXPECT_EQ(world.drag(LAYOUT_BAR, { 12, 12 }), WatchStart::NotStarted);
    // Covers the three drags together: neither the one before editing nor those of settings and
    // the bar asked for a thread.
    EXPECT_TRUE(world.watch.threads.names.empty());
}

TEST_F(LayoutEditing, a_watcher_that_ends_after_editing_snaps_nothing)
{
    // Held mode keeps the watcher's work back until run_held, which lets editing end between the
    // drop and the snap.
    world.watch.threads.mode = test::FakeThreads::Mode::Held;
    ASSERT_TRUE(start_layout_editing(world.app()));
    EXPECT_EQ(world.drag("main", { 12, 400 }), WatchStart::Started);
    // The window still moves to 11; only the second watcher is refused. The first one would deal
    // with whatever place the piece has when it runs.
    EXPECT_EQ(world.drag("main", { 11, 400 }), WatchStart::AlreadyWatched) << "one watcher per piece";
    finish_layout_editing(world.app(), true);

    world.watch.threads.run_held();

    // 11 is within reach of the left edge, so a snap would have given 0. The watcher has to look
    // again whether editing is on before it moves anything.
    EXPECT_EQ(world.place("main"), (Point { 11, 400 }));
}

TEST_F(LayoutEditing, a_watcher_that_cannot_start_leaves_the_piece_free_for_the_next)
{
    ASSERT_TRUE(start_layout_editing(world.app()));
    world.watch.threads.mode = test::FakeThreads::Mode::Failing;
    EXPECT_EQ(world.drag("main", { 12, 400 }), WatchStart::NotStarted);
    // A failed thread start must give the label back. If it stayed, the next drop would be
    // answered with AlreadyWatched and the meter would not snap again.
    EXPECT_FALSE(drag_watch_labels().contains("main"));

    world.watch.threads.mode = test::FakeThreads::Mode::Inline;
    EXPECT_EQ(world.drag("main", { 12, 400 }), WatchStart::Started);
    EXPECT_EQ(world.place("main"), (Point { 0, 400 }));
}

TEST_F(LayoutEditing, lock_all_locks_the_meter_and_every_plugin_with_widgets)
{
    test::LayoutWorld plugins_world({ .with_permission = { "clock", "map" } });
    // A mixed start: the map is locked, the clock and the meter are not. all_locked needs every
    // one of them, so it is false here.
    plugins_world.state->settings->set("dpsMeter.pluginWidgetsLocked.map", "true");
    plugins_world.open("pw_map_big", { 0, 0, 50, 50 });
    auto app = plugins_world.app();
    EXPECT_FALSE(all_locked(app));

    lock_all(app, true);
    EXPECT_TRUE(plugins_world.lock->locked());
    EXPECT_TRUE(all_locked(app));
    EXPECT_EQ(plugins_world.sent("overlay-lock-changed"), std::vector<nlohmann::json> { true });

    EXPECT_EQ(plugins_world.shell().window("pw_map_big")->clickable_areas, std::vector<shell::Rect> {}) << "locked: every click goes through";
    // One unlocked plugin is enough to make all_locked false, although the meter and the map stay
    // locked.
    set_widgets_locked(app, "clock", false); // a double-click on one widget
    EXPECT_FALSE(all_locked(app));

    lock_all(app, false);
    EXPECT_FALSE(plugins_world.lock->locked());
    EXPECT_FALSE(all_locked(app));
    // Unlocking writes "false" over the stored "true" instead of leaving the old value or removing
    // the key.
    EXPECT_EQ(plugins_world.state->settings->get("dpsMeter.pluginWidgetsLocked.map"), "false");
    std::vector<std::string> told;
    for (auto const& sent : plugins_world.plugins->to_plugins())
        told.push_back((sent.data.at("data").get<bool>() ? "lock " : "unlock ") + sent.event);
    // Plugins are told on each call even if nothing changes for them: the map was locked before
    // the first "lock map", and the clock was unlocked by the single call before lock_all unlocks
    // it again. Within one lock_all the clock comes before the map.
    EXPECT_EQ(told, (std::vector<std::string> { "lock clock", "lock map", "unlock clock", "unlock clock", "unlock map" }));
    EXPECT_EQ(plugins_world.shell().window("pw_map_big")->clickable_areas, std::nullopt) << "unlocked without areas: every click";
}

TEST_F(LayoutEditing, the_hotkey_starts_editing_and_then_ends_it_keeping_the_places)
{
    layout_hotkey(world.app());
    EXPECT_TRUE(world.state->desk.layout_editing());
    EXPECT_TRUE(world.shell().window_exists(LAYOUT_BAR));
    (void)world.shell().set_physical_position("main", { 10, 20 });

    // The second press finds editing on and ends it as Done does, not as Cancel, so the meter
    // stays at 10,20 and does not return to 300,400.
    layout_hotkey(world.app());
    EXPECT_FALSE(world.state->desk.layout_editing());
    EXPECT_FALSE(world.shell().window_exists(LAYOUT_BAR));
    EXPECT_EQ(world.place("main"), (Point { 10, 20 }));
}

}
}
