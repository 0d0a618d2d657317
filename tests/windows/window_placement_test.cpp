/*
 * Tests how windows get their place from the settings and how their moves get back into them. On
 * the way in, the stored rows are parsed and checked against the monitors, and give either a place
 * or a fallback such as the centre of the meter's monitor. On the way out, window events store
 * position and size, each judged on its own. A restored size is only posted to the shell, so
 * run_posted has to come before a check of it.
 */
#include "windows/window_placement.h"

#include "app/window_events.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/monitors.h"

#include <gtest/gtest.h>

#include <map>

namespace ky::windows {
namespace {

using logging::Level;
using shell::Point;
using shell::Rect;
using shell::Size;

using SettingsRows = std::map<std::string, std::string>;

// Gives each test a registered state, whose settings the helpers read and write, and two monitors
// side by side: the primary of 1920 x 1080, and one of 2560 x 1440 that starts at x 1920 and has
// scale 2. Table tests that need untouched settings or windows build their own LoopApp for each
// case instead.
struct Placement : testing::Test {
    Placement()
    {
        app.register_state();
        app.shell.set_monitors(test::two_monitors());
    }

    void set(SettingsRows const& rows)
    {
        for (auto const& [key, value] : rows)
            app.state->settings->set(key, value);
    }

    std::optional<std::string> get(std::string const& key) { return app.state->settings->get(key); }

    void open(std::string const& label, Point position, Size size = { 800, 600 })
    {
        ASSERT_TRUE(app.shell.create_window({ .label = label, .position = position, .size = size }));
    }

    test::LoopApp app;
};

TEST_F(Placement, initial_place_from_the_saved_geometry_or_centred)
{
    struct Case {
        char const* name;
        SettingsRows settings;
        // The settings key is separate from the window's label and may be missing; then no row is
        // read, even if rows for other windows exist.
        std::optional<std::string> key;
        SavedSize saved_size;
        bool meter_on_second;
        Rect expected;
    };
    // Centred on the primary, x is (1920 - 1100) / 2 = 410 and y is (1080 - 720) / 2 = 180. Places
    // here are in scaled units: the second monitor begins at 1920 / 2 = 960 and is 1280 x 720, so
    // the centre gives 960 + (1280 - 1100) / 2 = 1050 and y 0. In the same way a saved 2000,100 of
    // 1400 x 800 becomes 1000,50 of 700 x 400. A size with one bad side is dropped whole, but its
    // place is kept.
    Case const cases[] = {
        { "nothing saved: centred on the primary", {}, "history", SavedSize::Used, false, { 410, 180, 1100, 720 } },
        { "nothing saved: centred on the meter's monitor", {}, "history", SavedSize::Used, true, { 1050, 0, 1100, 720 } },
        { "saved place and size", { { "window.history.x", "100" }, { "window.history.y", " 200 " }, { "window.history.w", "1000" }, { "window.history.h", "700" } },
            "history", SavedSize::Used, false, { 100, 200, 1000, 700 } },
        { "saved size too small", { { "window.history.x", "100" }, { "window.history.y", "200" }, { "window.history.w", "200" }, { "window.history.h", "700" } },
            "history", SavedSize::Used, false, { 100, 200, 1100, 720 } },
        { "saved size not used", { { "window.settings.x", "100" }, { "window.settings.y", "200" }, { "window.settings.w", "1000" }, { "window.settings.h", "700" } },
            "settings", SavedSize::Ignored, false, { 100, 200, 1100, 720 } },
        { "on the scaled monitor", { { "window.fight.x", "2000" }, { "window.fight.y", "100" }, { "window.fight.w", "1400" }, { "window.fight.h", "800" } },
            "fight", SavedSize::Used, false, { 1000, 50, 700, 400 } },
        { "64 pixels left of the desktop", { { "window.history.x", "-64" }, { "window.history.y", "0" } }, "history", SavedSize::Used, false, { -64, 0, 1100, 720 } },
        { "off every monitor", { { "window.history.x", "5000" }, { "window.history.y", "100" } }, "history", SavedSize::Used, false, { 410, 180, 1100, 720 } },
        { "parked at -32000", { { "window.history.x", "-32000" }, { "window.history.y", "-32000" } }, "history", SavedSize::Used, false, { 410, 180, 1100, 720 } },
        { "blank y", { { "window.history.x", "100" }, { "window.history.y", "" } }, "history", SavedSize::Used, false, { 410, 180, 1100, 720 } },
        { "overflowing x", { { "window.history.x", "99999999999" }, { "window.history.y", "1" } }, "history", SavedSize::Used, false, { 410, 180, 1100, 720 } },
        { "no key reads nothing", { { "window.details.x", "100" }, { "window.details.y", "100" } }, std::nullopt, SavedSize::Used, false, { 410, 180, 1100, 720 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app for each case keeps the rows and the meter of one case out of the next.
        test::LoopApp fresh;
        fresh.register_state();
        fresh.shell.set_monitors(test::two_monitors());
        // 2500,300 lies on the second monitor, which starts at x 1920; without a meter the primary
        // is used for centring.
        if (c.meter_on_second)
            ASSERT_TRUE(fresh.shell.create_window({ .label = "main", .position = Point { 2500, 300 } }));
        for (auto const& [key, value] : c.settings)
            fresh.state->settings->set(key, value);
        EXPECT_EQ(initial_window_place(fresh.handle(), c.key, { 1100, 720 }, c.saved_size), c.expected);
    }
}

TEST_F(Placement, without_monitors_windows_open_at_100_100)
{
    // With no monitor to check a place against, even the saved 10,10 gives way to the fixed
    // 100,100, while the wanted size stays.
    app.shell.set_monitors({});
    set({ { "window.history.x", "10" }, { "window.history.y", "10" } });
    EXPECT_EQ(initial_window_place(app.handle(), "history", { 1100, 720 }, SavedSize::Used), (Rect { 100, 100, 1100, 720 }));
}

TEST_F(Placement, kept_place_falls_back_to_the_desktops_place)
{
    struct Case {
        char const* name;
        std::optional<Point> saved;
        // The text of the window.main.placed row; without a value the row is not set at all.
        std::optional<std::string> placed;
        std::optional<Point> expected;
        // Null when the saved place is taken, in which case nothing may be logged.
        char const* line;
    };
    // The second source is asked only if the saved place is missing or exactly 0,0; a negative
    // place such as -1920,0 is a real one. In the placed text blanks are ignored and parts after
    // the second are dropped, so "-5,7,9" gives -5,7. A placed value of 0,0 counts as none, like
    // one that cannot be read.
    Case const cases[] = {
        { "saved place wins", Point { 5, 6 }, "10,20", Point { 5, 6 }, nullptr },
        { "negative saved place", Point { -1920, 0 }, std::nullopt, Point { -1920, 0 }, nullptr },
        { "(0, 0) reads the kept place", Point { 0, 0 }, " 10 , 20 ", Point { 10, 20 }, "main: KWin's kept place 10,20 instead of (0, 0)" },
        { "no saved place", std::nullopt, "-5,7,9", Point { -5, 7 }, "main: KWin's kept place -5,7 instead of none" },
        { "kept (0, 0) is none", std::nullopt, "0,0", std::nullopt, "main: no place kept (none): left to KWin" },
        { "unreadable kept place", Point { 0, 0 }, "x,1", std::nullopt, "main: no place kept ((0, 0)): left to KWin" },
        { "nothing at all", std::nullopt, std::nullopt, std::nullopt, "main: no place kept (none): left to KWin" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp fresh;
        fresh.register_state();
        if (c.placed)
            fresh.state->settings->set("window.main.placed", *c.placed);
        // The capture starts after the setup, so the lines compared below come from
        // kept_window_place alone.
        test::LogCapture log;
        EXPECT_EQ(kept_window_place(*fresh.state->settings, "main", c.saved), c.expected);
        std::vector<std::string> lines;
        for (auto const& record : log.records()) {
            EXPECT_EQ(record.target, "windows");
            EXPECT_EQ(record.level, Level::Debug);
            lines.push_back(record.message);
        }
        EXPECT_EQ(lines, c.line ? std::vector<std::string> { c.line } : std::vector<std::string> {});
    }
}

TEST_F(Placement, restoring_moves_to_the_saved_place_and_posts_the_size)
{
    open("history", { 0, 0 });
    set({ { "window.history.x", "-10" }, { "window.history.y", "40" }, { "window.history.w", "1000" }, { "window.history.h", "700" } });
    EXPECT_TRUE(restore_saved_place(app.handle(), "history", "history"));
    // The move takes effect at once, before any posted work has run, and a negative x is accepted.
    EXPECT_EQ(app.shell.window("history")->position, (Point { -10, 40 }));
    EXPECT_EQ(app.shell.window("history")->size, (Size { 800, 600 })) << "the size is a posted request";
    app.shell.run_posted();
    EXPECT_EQ(app.shell.window("history")->size, (Size { 1000, 700 }));
}

TEST_F(Placement, the_settings_window_gets_its_place_back_but_not_its_size)
{
    open("settings", { 0, 0 }, { 760, 820 });
    set({ { "window.settings.x", "300" }, { "window.settings.y", "200" }, { "window.settings.w", "1000" }, { "window.settings.h", "900" } });
    EXPECT_TRUE(restore_saved_place(app.handle(), "settings", "settings"));
    // Runs whatever was posted, so that a wrongly requested size of 1000 x 900 would show up in
    // the check below.
    app.shell.run_posted();
    EXPECT_EQ(app.shell.window("settings")->position, (Point { 300, 200 }));
    EXPECT_EQ(app.shell.window("settings")->size, (Size { 760, 820 }));
}

TEST_F(Placement, places_that_are_not_restored)
{
    struct Case {
        char const* name;
        SettingsRows settings;
        std::vector<std::string> info;
    };
    // A place that is missing or parked at -32000 is passed over in silence; one that is merely
    // outside the monitors is named in the log. 4480 is 1920 + 2560, the first column right of the
    // second monitor, and is already outside.
    Case const cases[] = {
        { "nothing saved", {}, {} },
        { "parked minimized", { { "window.history.x", "-32000" }, { "window.history.y", "-32000" } }, {} },
        { "off the desktop", { { "window.history.x", "5000" }, { "window.history.y", "5000" } }, { "history window: saved position 5000,5000 is off-desktop; ignoring" } },
        { "right of the last monitor", { { "window.history.x", "4480" }, { "window.history.y", "0" } }, { "history window: saved position 4480,0 is off-desktop; ignoring" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp fresh;
        fresh.register_state();
        fresh.shell.set_monitors(test::two_monitors());
        ASSERT_TRUE(fresh.shell.create_window({ .label = "history", .position = Point { 7, 7 } }));
        for (auto const& [key, value] : c.settings)
            fresh.state->settings->set(key, value);
        test::LogCapture log;
        EXPECT_FALSE(restore_saved_place(fresh.handle(), "history", "history"));
        EXPECT_EQ(log.messages(Level::Info), c.info);
        // A refusal leaves the window where it was opened instead of moving it to some default.
        EXPECT_EQ(fresh.shell.window("history")->position, (Point { 7, 7 }));
    }
}

TEST_F(Placement, a_saved_place_of_0_0_restores_the_desktops_place)
{
    open("history", { 0, 0 });
    set({ { "window.history.x", "0" }, { "window.history.y", "0" }, { "window.history.placed", "300,400" } });
    // 0,0 lies on the primary monitor, yet it is not taken at its word: the placed row is read
    // instead, and a place found there counts as restored.
    EXPECT_TRUE(restore_saved_place(app.handle(), "history", "history"));
    EXPECT_EQ(app.shell.window("history")->position, (Point { 300, 400 }));
}

TEST_F(Placement, centring_on_the_meters_monitor)
{
    open("main", { 2500, 300 });
    open("history", { 0, 0 }, { 1000, 500 });
    // The window's real 1000 x 500 decides, not the size passed in: x is 1920 + (2560 - 1000) / 2
    // = 2700 and y is (1440 - 500) / 2 = 470. With 800 x 400 it would be 2800,520.
    center_on_meter_monitor(app.handle(), "history", { 800, 400 });
    EXPECT_EQ(app.shell.window("history")->position, (Point { 1920 + 780, 470 }));

    // A window the server has not sized yet reports a tiny frame: the size it
    // was built with centres it, not its corner.
    open("details", { 0, 0 }, { 2, 2 });
    center_on_meter_monitor(app.handle(), "details", { 1000, 500 });
    EXPECT_EQ(app.shell.window("details")->position, (Point { 1920 + 780, 470 }));

    test::LoopApp lone;
    ASSERT_TRUE(lone.shell.create_window({ .label = "history" }));
    center_on_meter_monitor(lone.handle(), "history", { 1000, 500 });
    EXPECT_EQ(lone.shell.window("history")->calls, (std::vector<std::string> { "center" })) << "without the meter the shell centres it";
}

TEST_F(Placement, moves_and_resizes_store_the_place)
{
    open("history", { 50, -60 }, { 800, 600 });
    store_window_place(app.handle(), "history", "history");
    EXPECT_EQ(get("window.history.x"), "50");
    // A negative coordinate is stored as it is; only parked places are held back.
    EXPECT_EQ(get("window.history.y"), "-60");
    EXPECT_EQ(get("window.history.w"), "800");
    EXPECT_EQ(get("window.history.h"), "600");
    // The mark belongs to the details window alone, so storing another window's place must not set
    // it.
    EXPECT_EQ(get("window.details.userPlaced"), std::nullopt);
}

TEST_F(Placement, what_is_not_stored)
{
    struct Case {
        char const* name;
        Point position;
        Size size;
        bool visible;
        bool minimized;
        // The complete contents of the settings after the event, so a row too many fails the case
        // as surely as a missing one.
        SettingsRows stored;
    };
    // Hidden and minimized windows store nothing. Otherwise the two halves are independent: -32000
    // drops x and y but keeps the size, and a width of 100 drops w and h together, although 600
    // alone would be high enough.
    Case const cases[] = {
        { "hidden", { 1, 2 }, { 800, 600 }, false, false, {} },
        { "minimized", { 1, 2 }, { 800, 600 }, true, true, {} },
        { "parked place keeps only the size", { -32000, -32000 }, { 800, 600 }, true, false, { { "window.fight.h", "600" }, { "window.fight.w", "800" } } },
        { "small size keeps only the place", { 1, 2 }, { 100, 600 }, true, false, { { "window.fight.x", "1" }, { "window.fight.y", "2" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp fresh;
        fresh.register_state();
        ASSERT_TRUE(fresh.shell.create_window({ .label = "details-9", .position = c.position, .size = c.size }));
        if (!c.visible)
            ASSERT_TRUE(fresh.shell.hide("details-9"));
        if (c.minimized)
            ASSERT_TRUE(fresh.shell.minimize("details-9"));
        shell::WindowEvent moved { .kind = shell::WindowEvent::Kind::Moved, .x = c.position.x, .y = c.position.y };
        // Going through the event handler also tests the step from label to key: the window
        // details-9 stores its rows under fight.
        on_window_event(fresh.handle(), "details-9", moved);
        auto all = fresh.state->settings->all();
        EXPECT_EQ(SettingsRows(all.begin(), all.end()), c.stored);
    }
}

TEST_F(Placement, the_details_window_on_a_chosen_monitor_stores_nothing)
{
    struct Case {
        char const* name;
        char const* monitor_setting;
        Rect window;
        std::optional<std::string> x;
        std::optional<std::string> user_placed;
    };
    // A chosen monitor fixes the place, so neither the place nor the mark is stored. Without one
    // the place is stored, but the mark is set only if the window does not fill a monitor: 0,0
    // with 1920 x 1080 is exactly the primary, so x becomes "0" and userPlaced stays unset.
    Case const cases[] = {
        { "chosen monitor", "1", { 10, 10, 800, 600 }, std::nullopt, std::nullopt },
        { "off, placed by the user", " off ", { 10, 10, 800, 600 }, "10", "true" },
        { "off, still covering a monitor", "off", { 0, 0, 1920, 1080 }, "0", std::nullopt },
        { "unreadable setting counts as none", "first", { 10, 10, 800, 600 }, "10", "true" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp fresh;
        fresh.register_state();
        fresh.shell.set_monitors(test::two_monitors());
        fresh.state->settings->set("dpsMeter.detailsMonitor", c.monitor_setting);
        ASSERT_TRUE(fresh.shell.create_window({ .label = "details", .position = Point { c.window.x, c.window.y }, .size = { c.window.width, c.window.height } }));
        // The event is given no coordinates, so the stored x of 10 has to come from the window
        // itself.
        shell::WindowEvent resized { .kind = shell::WindowEvent::Kind::Resized };
        on_window_event(fresh.handle(), "details", resized);
        EXPECT_EQ(fresh.state->settings->get("window.details.x"), c.x);
        EXPECT_EQ(fresh.state->settings->get("window.details.userPlaced"), c.user_placed);
    }
}

TEST_F(Placement, reading_geometry_settings)
{
    set({ { "window.details.x", " +12 " }, { "window.details.y", "1e3" }, { "window.details.userPlaced", "true " } });
    auto const* settings = app.state->settings.get();
    // Blanks around the number and a leading plus are accepted, but the whole text must be an
    // integer: "1e3" gives nothing, not 1.
    EXPECT_EQ(window_setting_i32(settings, "details", 'x'), 12);
    EXPECT_EQ(window_setting_i32(settings, "details", 'y'), std::nullopt);
    EXPECT_EQ(window_setting_i32(settings, std::nullopt, 'x'), std::nullopt);
    // Null settings are allowed and answer like a missing row, so callers can ask before the
    // settings exist.
    EXPECT_EQ(window_setting_i32(nullptr, "details", 'x'), std::nullopt);
    EXPECT_FALSE(details_user_placed(*app.state)) << "only exactly \"true\" counts";
    set({ { "window.details.userPlaced", "true" } });
    EXPECT_TRUE(details_user_placed(*app.state));

    set({ { "dpsMeter.detailsMonitor", " +2 " } });
    EXPECT_EQ(details_monitor_setting(app.handle()), 2u);
    set({ { "dpsMeter.detailsMonitor", "-1" } });
    // A negative number must give no monitor and not wrap round to a huge unsigned one.
    EXPECT_EQ(details_monitor_setting(app.handle()), std::nullopt);
}

TEST_F(Placement, details_monitor_is_a_number_unless_off_empty_or_unreadable)
{
    struct Case {
        char const* name;
        std::optional<char const*> value;
        // Zero is a valid monitor number, so callers must test whether a value is present and not
        // whether it is nonzero.
        std::optional<std::uint64_t> monitor;
    } const cases[] = {
        { "missing", std::nullopt, std::nullopt },
        { "off", "off", std::nullopt },
        { "off with blanks", " off ", std::nullopt },
        { "empty", "", std::nullopt },
        { "negative", "-1", std::nullopt },
        { "plus two", "+2", 2 },
        { "zero", "0", 0 },
        { "blanks around", " 3 ", 3 },
        { "Off is not off", "Off", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto& settings = *app.state->settings;
        // The cases share the fixture's settings; without clearing them, a case that sets no value
        // would read the row of an earlier one.
        settings.clear();
        if (c.value)
            settings.set("dpsMeter.detailsMonitor", *c.value);
        EXPECT_EQ(details_monitor(settings), c.monitor);
    }
}

}
}
