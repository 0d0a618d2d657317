/*
 * Opens plugin widgets through plugin_widget_open on a fake shell and checks the windows,
 * settings, marks and log lines that result. The constructor writes four plugins and manages a
 * host for them; tests then open widgets from a plugin window or the dock and look at the window
 * labelled "pw_", the plugin's id, "_" and the widget's name. State outside that window is
 * followed too: the desk's hide reasons, click areas and openings, and the widget tables, which
 * are reset around each test. Time moves when a test advances the runtime.
 */
#include "app/commands/plugin_commands.h"

#include "app/plugin_host_seam.h"
#include "base/clock.h"

#include "plugins/delivery/plugin_feed.h"
#include "plugins/host/plugin_host.h"
#include "plugins/places/widget_tables.h"
#include "support/command_harness.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"
#include "windows/hidden_with_meter.h"
#include "windows/plugin_seam.h"
#include "windows/plugin_widgets.h"
#include "windows/rule_hidden_windows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace ky::app::commands {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

class PluginWidgetOpen : public ::testing::Test {
protected:
    PluginWidgetOpen()
    {
        // The widget tables are not part of m_app, so they are emptied before a test and again in
        // the destructor; otherwise messages or foregrounds kept by one test could be found by the
        // next.
        plugins::widgets::reset_for_tests();
        m_app.register_state();
        // "notes" may open widgets in its own window, "docked" in the dock; "plain" may not.
        test::write_plugin(m_app.folder / "plugins" / "notes", "notes", { { "name", "Notes" }, { "permissions", { "widgets" } } });
        test::write_plugin(m_app.folder / "plugins" / "docked", "docked", { { "permissions", { "widgets" } } });
        test::write_plugin(m_app.folder / "plugins" / "plain", "plain");
        // Has the permission and a window of its own, so that being turned off is the one reason
        // left to refuse it.
        test::write_plugin(m_app.folder / "plugins" / "off", "off", { { "permissions", { "widgets" } } });
        set("dpsMeter.pluginsOwnWindow", R"(["notes","plain","off"])");
        set("dpsMeter.pluginsDisabled", R"(["off"])");
        // Built directly from the settings and the folder. The plugin seam is not installed here;
        // the test of the hiding rules does that itself.
        auto host = std::make_shared<plugins::PluginHost>(plugins::HostServices { .settings = m_app.state->settings, .app_data_dir = m_app.folder.path() });
        host->load_all();
        m_app.shell.state().manage(host);
        // The work area is 40 px lower in height than the screen. The places expected below are
        // worked out from 1920 by 1040, not from 1080.
        m_app.shell.set_monitors({ shell::Monitor { .geometry = { 0, 0, 1920, 1080 }, .work_area = { 0, 0, 1920, 1040 }, .primary = true } });
    }
    ~PluginWidgetOpen() override { plugins::widgets::reset_for_tests(); }

    // Advancing to the present moment lets work that is already due run without moving the clock.
    // An opening that has to wait for another is therefore still unanswered when this returns.
    std::shared_ptr<test::CommandOutcome> open(json args, std::string const& label = "plugin-notes")
    {
        auto outcome = test::run_command(m_app.handle(), plugin_widget_open, "plugin_widget_open", std::move(args), label);
        m_app.runtime.advance_to(m_app.runtime.now());
        return outcome;
    }
    std::shared_ptr<test::CommandOutcome> open_widget(std::string const& name, double width = 100, double height = 50)
    {
        return open({ { "name", name }, { "width", width }, { "height", height } });
    }

    void set(std::string const& key, std::string const& value) { m_app.state->settings->set(key, value); }
    std::optional<std::string> get(std::string const& key) { return m_app.state->settings->get(key); }
    // Gives a copy of the window as it is now. Call it again after a change; an earlier result
    // does not follow the window.
    std::optional<shell::FakeShell::FakeWindow> window(std::string const& label) { return m_app.shell.window(label); }

    test::LoopApp m_app;
};

TEST_F(PluginWidgetOpen, refused_calls_get_their_texts_and_open_or_write_nothing)
{
    // A copy of the whole settings, so that a write under whatever key would be noticed at the
    // end.
    auto const before = m_app.state->settings->all();
    std::string const name_rule = "a widget name is 1 to 32 lowercase letters, digits and '-'";
    // The row for "plugin-plain" has a bad name too, yet gets the permission text: permission is
    // checked before the name. The name of 33 letters is one over the longest allowed.
    struct Case {
        std::string label;
        json args;
        std::string error;
    };
    std::vector<Case> const cases {
        { "main", { { "name", "clock" }, { "width", 50 }, { "height", 50 } }, "not a plugin window" },
        { "pw_notes_clock", { { "name", "clock" }, { "width", 50 }, { "height", 50 } }, "not a plugin window" },
        { "plugins-dock", { { "name", "clock" }, { "width", 50 }, { "height", 50 } }, "the dock names no plugin" },
        { "plugins-dock", { { "plugin", "notes" }, { "name", "clock" }, { "width", 50 }, { "height", 50 } }, "that plugin is not in the dock" },
        { "plugin-plain", { { "name", "Not A Name" }, { "width", 50 }, { "height", 50 } }, R"(the plugin lacks the "widgets" permission)" },
        { "plugin-off", { { "name", "clock" }, { "width", 50 }, { "height", 50 } }, "that plugin is turned off" },
        { "plugin-notes", { { "name", "" }, { "width", 50 }, { "height", 50 } }, name_rule },
        { "plugin-notes", { { "name", "Timer" }, { "width", 50 }, { "height", 50 } }, name_rule },
        { "plugin-notes", { { "name", "timer_1" }, { "width", 50 }, { "height", 50 } }, name_rule },
        { "plugin-notes", { { "name", "../x" }, { "width", 50 }, { "height", 50 } }, name_rule },
        { "plugin-notes", { { "name", std::string(33, 'a') }, { "width", 50 }, { "height", 50 } }, name_rule },
        { "plugin-notes", { { "name", "clock" }, { "width", "wide" }, { "height", 50 } },
            "invalid args `width` for command `plugin_widget_open`: invalid type: string \"wide\", expected f64" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label + " " + c.args.dump());
        EXPECT_EQ(open(c.args, c.label)->error(), c.error);
    }
    EXPECT_EQ(m_app.state->settings->all(), before);
    // Looks at the prefix and not at particular names, so a window opened under an unexpected
    // widget name would be found as well.
    for (auto const& label : m_app.shell.window_labels())
        EXPECT_FALSE(label.starts_with("pw_")) << label;
}

TEST_F(PluginWidgetOpen, a_widget_is_a_transparent_frameless_window_on_top_out_of_the_taskbar_that_takes_no_focus)
{
    auto outcome = open_widget("clock", 120, 80);
    ASSERT_TRUE(outcome->succeeded()) << outcome->text;
    auto built = window("pw_notes_clock");
    ASSERT_TRUE(built);
    // The title takes the plugin's display name "Notes", while the label and the script below use
    // its id "notes".
    EXPECT_EQ(built->spec.title, "Notes · clock");
    EXPECT_EQ(built->spec.url, shell::asset_url("plugin-widget.html"));
    // The page is the same for the widgets, so the script is what tells it which plugin and which
    // widget it stands for.
    EXPECT_EQ(built->spec.startup_script, R"(window.__KY_PLUGIN_ID__ = "notes"; window.__KY_WIDGET__ = "clock";)");
    EXPECT_EQ(built->spec.decorations, shell::Decorations::Frameless);
    EXPECT_TRUE(built->spec.transparent);
    EXPECT_EQ(built->spec.stacking, shell::Stacking::OnTop);
    EXPECT_EQ(built->spec.taskbar, shell::Taskbar::Skipped);
    EXPECT_EQ(built->spec.focus_on_show, shell::FocusOnShow::Leave);
    EXPECT_EQ(built->spec.resizing, shell::Resizing::Fixed);
    EXPECT_FALSE(built->accepts_focus);
    EXPECT_TRUE(built->visible);
    EXPECT_EQ(built->size, (shell::Size { 120, 80 }));
    // Success carries no data: the reply is JSON null.
    EXPECT_EQ(json::parse(outcome->text), nullptr);
}

TEST_F(PluginWidgetOpen, sizes_are_held_between_24_and_800_and_kept_with_the_time_asked)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        double width;
        double height;
        shell::Size size;
    };
    // Finite sizes are rounded and held to the range: 10 becomes 24, 1000 becomes 800, 99.5
    // becomes 100 and 24.49 becomes 24. Values that are not finite are not pulled to the nearer
    // end but replaced by 64, so -inf gives 64 and not 24.
    std::vector<Case> const cases {
        { "small", 10, 1000, { 24, 800 } },
        { "nan", nan, 30.4, { 64, 30 } },
        { "inf", -inf, inf, { 64, 64 } },
        { "edge", 24, 800, { 24, 800 } },
        { "round", 99.5, 24.49, { 100, 24 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The program's own clock: time() may lag it by a tick across a second.
        auto const before = unix_time_ms() / 1000;
        ASSERT_TRUE(open_widget(c.name, c.width, c.height)->succeeded());
        EXPECT_EQ(window("pw_notes_" + c.name)->size, c.size);
        // The size is kept under the plugin's id and the widget's name. A missing setting is read
        // as empty text and then fails at the ASSERT instead of being dereferenced.
        auto kept = plugins::widgets::parse_size_stamp(get("dpsMeter.pluginWidgetSize.notes." + c.name).value_or(""));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->width, c.size.width);
        EXPECT_EQ(kept->height, c.size.height);
        // The time is in whole seconds, so it is held between a reading before the call and one
        // after it, both divided by 1000.
        EXPECT_GE(kept->time, before);
        EXPECT_LE(kept->time, unix_time_ms() / 1000);
    }
}

TEST_F(PluginWidgetOpen, the_seventeenth_widget_is_refused_unless_a_closed_one_makes_room)
{
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(open_widget("w" + std::to_string(i))->succeeded()) << i;
    auto const before = m_app.shell.window_labels();
    EXPECT_EQ(open_widget("extra")->error(), "at most 16 widgets");
    EXPECT_EQ(m_app.shell.window_labels(), before) << "nothing changes";
    // Opening a name that is already among the 16 adds no window, so the limit does not stop it
    // and the size is changed.
    EXPECT_TRUE(open_widget("w3", 200, 90)->succeeded()) << "one of the 16 opens again by name";
    EXPECT_EQ(window("pw_notes_w3")->size, (shell::Size { 200, 90 }));

    // This reason is what marks a widget as closed by its plugin; the window itself is still there
    // and still counts. The click areas are set so that the checks below can show them going with
    // the window.
    m_app.state->desk.add_reason("pw_notes_w5", windows::HideReason::ClosedByPlugin);
    m_app.state->desk.set_click_areas("pw_notes_w5", { .rects = { { 1, 2, 3, 4 } }, .scale = 1 });
    EXPECT_TRUE(open_widget("extra")->succeeded());
    EXPECT_FALSE(window("pw_notes_w5")) << "the closed one made room";
    EXPECT_FALSE(m_app.state->desk.holds("pw_notes_w5", windows::HideReason::ClosedByPlugin));
    EXPECT_FALSE(m_app.state->desk.click_areas("pw_notes_w5"));
    EXPECT_TRUE(window("pw_notes_extra"));
    // One of 16 went and one came, so the plugin is at the limit again.
    EXPECT_EQ(windows::widgets_of(m_app.handle(), "notes").size(), 16U);
    EXPECT_TRUE(open({ { "plugin", "docked" }, { "name", "extra" }, { "width", 50 }, { "height", 50 } }, "plugins-dock")->succeeded())
        << "the limit is a plugin's own";
}

TEST_F(PluginWidgetOpen, a_closed_widget_opens_again_as_the_same_window_with_its_message_and_areas)
{
    ASSERT_TRUE(open_widget("clock")->succeeded());
    // Kept to tell reuse from rebuilding: a window built anew under the same label would pass the
    // other checks on size and visibility.
    auto const id = window("pw_notes_clock")->native_id;
    m_app.state->desk.add_reason("pw_notes_clock", windows::HideReason::ClosedByPlugin);
    (void)m_app.shell.hide("pw_notes_clock");
    // The message and the areas belong to the closed widget. They must outlast the reopening,
    // unlike in the test before, where the closed window was removed to make room and its areas
    // went too.
    plugins::widgets::keep_last_message("pw_notes_clock", { .seq = 7, .data = "hi" });
    m_app.state->desk.set_click_areas("pw_notes_clock", { .rects = { { 1, 2, 3, 4 } }, .scale = 1 });

    ASSERT_TRUE(open_widget("clock", 300, 40)->succeeded());
    auto again = window("pw_notes_clock");
    EXPECT_EQ(again->native_id, id);
    EXPECT_TRUE(again->visible);
    EXPECT_EQ(again->size, (shell::Size { 300, 40 }));
    EXPECT_FALSE(m_app.state->desk.holds("pw_notes_clock", windows::HideReason::ClosedByPlugin));
    EXPECT_EQ(plugins::widgets::last_message("pw_notes_clock")->seq, 7U);
    EXPECT_TRUE(m_app.state->desk.click_areas("pw_notes_clock"));
}

TEST_F(PluginWidgetOpen, a_new_widget_opens_at_its_kept_place_else_beside_its_open_siblings_else_near_its_kept_ones)
{
    test::LogCapture log;
    set("dpsMeter.pluginWidget.notes.kept", "400,300");
    ASSERT_TRUE(open_widget("kept", 100, 50)->succeeded());
    EXPECT_EQ(window("pw_notes_kept")->position, (shell::Point { 400, 300 }));
    // No place is kept for "next", so it goes beside the open sibling: 400 + 100 wide + 6 gives
    // 506, at the same height.
    ASSERT_TRUE(open_widget("next", 100, 50)->succeeded());
    EXPECT_EQ(window("pw_notes_next")->position, (shell::Point { 506, 300 })) << "6 px right of the open sibling";

    set("dpsMeter.pluginWidget.docked.a", "1800,100");
    ASSERT_TRUE(open({ { "plugin", "docked" }, { "name", "b" }, { "width", 50 }, { "height", 50 } }, "plugins-dock")->succeeded());
    // No widget of "docked" is open, so the kept place of "a" is used. The new window is 50 px
    // wide and ends at 1748, left of 1800.
    EXPECT_EQ(window("pw_docked_b")->position, (shell::Point { 1698, 100 })) << "near the kept sibling, inside the screen";

    set("dpsMeter.pluginWidget.notes.lost", "-290,10");
    ASSERT_TRUE(open_widget("lost", 300, 200)->succeeded());
    // At -290 a window 300 px wide would show 10 px. It is moved to the left edge, its height on
    // the screen is left alone, and the new place is written back over the old one.
    EXPECT_EQ(window("pw_notes_lost")->position, (shell::Point { 0, 10 }));
    EXPECT_EQ(get("dpsMeter.pluginWidget.notes.lost"), "0,10");
    EXPECT_TRUE(log.contains(logging::Level::Info, "Widgets: pw_notes_lost was off every screen at -290,10: moved to 0,10"));
    EXPECT_FALSE(get("dpsMeter.pluginWidget.notes.next")) << "a place is not kept by opening alone";
}

TEST_F(PluginWidgetOpen, an_opening_of_the_same_widget_waits_for_the_one_under_way_on_the_runtime_timer)
{
    test::LogCapture log;
    // Stands in for another opening under way: while the label is marked, the command below must
    // wait and may not build the window.
    ASSERT_TRUE(m_app.state->desk.begin_opening("pw_notes_clock"));
    auto waiting = open_widget("clock");
    // A count of zero means the command has given no reply so far, neither success nor error.
    EXPECT_EQ(waiting->count(), 0);
    // A try is made every 20 ms, so 200 ms cover the ten tries.
    m_app.runtime.advance_to(m_app.runtime.now() + milliseconds(200));
    EXPECT_EQ(waiting->count(), 0) << "still waiting after ten tries";
    EXPECT_FALSE(window("pw_notes_clock"));
    m_app.state->desk.end_opening("pw_notes_clock");
    // Waiting ends by looking again, not by a signal: the mark is gone, but the window opens at
    // the next try, up to 20 ms later.
    m_app.runtime.advance_to(m_app.runtime.now() + milliseconds(20));
    EXPECT_TRUE(waiting->succeeded());
    EXPECT_FALSE(m_app.state->desk.opening("pw_notes_clock")) << "the label leaves the set when the opening ends";

    ASSERT_TRUE(m_app.state->desk.begin_opening("pw_notes_stuck"));
    auto stuck = open_widget("stuck");
    // 149 tries take 2980 ms, and the next step of 20 ms reaches the limit of 3 s. The mark is
    // left set throughout, so a mark that is not taken back delays an opening but cannot block it
    // for good.
    m_app.runtime.advance_to(m_app.runtime.now() + milliseconds(20 * 149));
    EXPECT_EQ(stuck->count(), 0);
    m_app.runtime.advance_to(m_app.runtime.now() + milliseconds(20));
    EXPECT_TRUE(stuck->succeeded()) << "after 150 tries it opens anyway";
    EXPECT_TRUE(log.contains(logging::Level::Debug, "Widgets: pw_notes_stuck still opening after 3 s: opened anyway"));
}

TEST_F(PluginWidgetOpen, an_opening_takes_its_widget_out_of_the_layout_stand_ins_and_a_failed_one_leaves_no_opening_behind)
{
    m_app.state->desk.note_stand_in("pw_notes_clock", true);
    ASSERT_TRUE(open_widget("clock")->succeeded());
    EXPECT_TRUE(m_app.state->desk.take_stand_ins().empty());

    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(open({ { "plugin", "docked" }, { "name", "w" + std::to_string(i) }, { "width", 50 }, { "height", 50 } }, "plugins-dock")->succeeded());
    EXPECT_EQ(open({ { "plugin", "docked" }, { "name", "extra" }, { "width", 50 }, { "height", 50 } }, "plugins-dock")->error(), "at most 16 widgets");
    // The refusal comes after the opening was begun, so the mark has to be taken back on this path
    // as well; if it stayed, the next opening of that label would wait the full 3 s.
    EXPECT_FALSE(m_app.state->desk.opening("pw_docked_extra"));
    // The size is written before the limit is checked, which is why this refusal, unlike those in
    // the first test, leaves a setting behind.
    EXPECT_TRUE(get("dpsMeter.pluginWidgetSize.docked.extra")) << "the size asked for stays kept";
}

TEST_F(PluginWidgetOpen, a_plugins_window_opens_only_its_own_widgets_and_the_foreground_before_is_kept_for_the_hello)
{
    // Set before the opening, because the command notes which window is in front at that time.
    m_app.watch.desk.front = { .holder = front_window::Holder::Game, .window = 0x4200001 };
    // Called from the window of "notes", as the default label says; the "docked" it names is
    // passed over.
    ASSERT_TRUE(open({ { "plugin", "docked" }, { "name", "clock" }, { "width", 50 }, { "height", 50 } })->succeeded());
    EXPECT_TRUE(window("pw_notes_clock")) << "the window's own plugin";
    EXPECT_FALSE(window("pw_docked_clock"));
    auto front = windows::take_open_foreground(m_app.handle(), "pw_notes_clock");
    ASSERT_TRUE(front);
    EXPECT_TRUE(front->existed);
    EXPECT_EQ(front->window, 0x4200001U);
    EXPECT_FALSE(windows::take_open_foreground(m_app.handle(), "pw_notes_clock")) << "taken once";
    // Compared as a whole list, so a second thread started by the same opening would fail it too.
    EXPECT_EQ(m_app.watch.threads.names, (std::vector<std::string> { "return-focus" })) << "the front goes back for 10 s";
}

TEST_F(PluginWidgetOpen, closing_all_of_a_plugins_widgets_forgets_their_marks_and_areas_but_not_their_places)
{
    test::LogCapture log;
    ASSERT_TRUE(open_widget("a")->succeeded());
    ASSERT_TRUE(open_widget("b")->succeeded());
    ASSERT_TRUE(open({ { "plugin", "docked" }, { "name", "a" }, { "width", 50 }, { "height", 50 } }, "plugins-dock")->succeeded());
    set("dpsMeter.pluginWidget.notes.a", "5,5");
    // Marked as closed, yet it must be closed for good along with "a": the close request below is
    // expected for both.
    m_app.state->desk.add_reason("pw_notes_b", windows::HideReason::ClosedByPlugin);
    m_app.state->desk.set_click_areas("pw_notes_a", { .rects = { { 1, 2, 3, 4 } }, .scale = 1 });
    std::vector<std::string> closing;
    // Records the close requests and leaves the event as it is. The labels may come in either
    // order, so they are sorted before they are compared.
    m_app.shell.set_window_event_hook([&](std::string const& label, shell::WindowEvent& event) {
        if (event.kind == shell::WindowEvent::Kind::CloseRequested)
            closing.push_back(label);
    });
    windows::close_all_of(m_app.handle(), "notes");
    std::ranges::sort(closing);
    EXPECT_EQ(closing, (std::vector<std::string> { "pw_notes_a", "pw_notes_b" }));
    EXPECT_FALSE(m_app.state->desk.holds("pw_notes_b", windows::HideReason::ClosedByPlugin));
    EXPECT_FALSE(m_app.state->desk.click_areas("pw_notes_a"));
    // The place is a setting and outlasts the windows, so a widget opened later can return to it.
    EXPECT_EQ(get("dpsMeter.pluginWidget.notes.a"), "5,5");
    EXPECT_FALSE(windows::take_open_foreground(m_app.handle(), "pw_notes_a")) << "no page of it says hello now";
    EXPECT_TRUE(windows::take_open_foreground(m_app.handle(), "pw_docked_a")) << "another plugin's widget keeps its own";
    EXPECT_TRUE(log.contains(logging::Level::Debug, "Widgets: notes's all closed (its window went)"));
}

// Whether a widget shows as it opens follows the plugin's hiding rules: hidden
// while the game is closed, hidden while another program is in front, shown
// while the layout is edited; opened again, a hidden widget comes back when no
// rule holds.
TEST_F(PluginWidgetOpen, a_widget_opens_hidden_when_its_plugins_rules_hide_it_now)
{
    // The fixture leaves the seam out, so it is installed here around the managed host and taken
    // out again at the end. Without it the opening would have no link to the plugin's hiding
    // rules.
    auto host = m_app.shell.state().get<plugins::PluginHost>();
    (void)windows::install_plugin_seam(plugin_host_seam(m_app.handle(), host));
    // The flag is not held by m_app, so its value is saved here and put back after the loop.
    bool const game_was_running = plugins::game_running();
    using front_window::Holder;
    // A rule is a list of plugin ids, and `shown` is the outcome at the first opening. The rows
    // for one rule differ in little: with "notes" under the closed rule, the game running or not
    // decides; under the unfocused rule, the holder of the front does. Editing the layout
    // overrides the latter, and a list naming "docked" has no effect on "notes".
    struct Case {
        char const* what;
        char const* hide_closed;
        char const* hide_unfocused;
        bool game_running;
        Holder front;
        bool editing;
        bool shown;
    };
    Case const cases[] = {
        { "no rule", "[]", "[]", false, Holder::Other, false, true },
        { "the game is closed", R"(["notes"])", "[]", false, Holder::Game, false, false },
        { "the game runs", R"(["notes"])", "[]", true, Holder::Game, false, true },
        { "another program in front", "[]", R"(["notes"])", true, Holder::Other, false, false },
        { "the game in front", "[]", R"(["notes"])", true, Holder::Game, false, true },
        { "the meter in front", "[]", R"(["notes"])", true, Holder::Us, false, true },
        { "another program in front while editing", "[]", R"(["notes"])", true, Holder::Other, true, true },
        { "another plugin's rule", "[]", R"(["docked"])", true, Holder::Other, false, true },
    };
    int opened = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        set("dpsMeter.pluginsHideClosed", c.hide_closed);
        set("dpsMeter.pluginsHideUnfocused", c.hide_unfocused);
        plugins::set_game_running(c.game_running);
        m_app.watch.desk.front = { .holder = c.front, .window = c.front == Holder::Nobody ? 0U : 0x4200001U };
        (void)m_app.state->desk.set_layout_editing(c.editing);
        // A new name for each row makes it a first opening. The eight rows use w0 to w7, well
        // below the limit of 16 widgets.
        auto const name = "w" + std::to_string(opened++);
        ASSERT_TRUE(open_widget(name)->succeeded());
        EXPECT_EQ(window("pw_notes_" + name)->visible, c.shown);
        // Opened again once no rule holds, it shows.
        set("dpsMeter.pluginsHideClosed", "[]");
        set("dpsMeter.pluginsHideUnfocused", "[]");
        // The same name again, now with both lists empty: the hidden window has to be shown, not
        // left as the first opening made it.
        ASSERT_TRUE(open_widget(name)->succeeded());
        EXPECT_TRUE(window("pw_notes_" + name)->visible);
    }
    (void)m_app.state->desk.set_layout_editing(false);
    plugins::set_game_running(game_was_running);
    (void)windows::install_plugin_seam(nullptr);
}

TEST_F(PluginWidgetOpen, a_place_is_kept_on_a_screen_by_the_windows_size_or_64_pixels_when_it_has_none)
{
    // "wide" has a window of 300 by 200 to measure, while "gone" is not opened and is measured as
    // 64 by 64.
    ASSERT_TRUE(open_widget("wide", 300, 200)->succeeded());
    struct Case {
        char const* label;
        shell::Point place;
        shell::Point kept;
    };
    // A place stays when at least 48 px are on the work area in both directions. For "gone", -16
    // shows 64 - 16 = 48 px and stays, while -17 shows 47 and is moved to 0. Downwards, 992 leaves
    // 1040 - 992 = 48, and 993 becomes 1040 - 64 = 976. A place far outside goes to the corner at
    // 1920 - 64 = 1856 and 976.
    Case const cases[] = {
        { "pw_notes_wide", { -250, 10 }, { -250, 10 } }, // 50 px shown across
        { "pw_notes_wide", { -290, 10 }, { 0, 10 } },
        { "pw_notes_gone", { -16, 992 }, { -16, 992 } }, // 48 of 64 px shown both ways
        { "pw_notes_gone", { -17, 10 }, { 0, 10 } },
        { "pw_notes_gone", { 10, 993 }, { 10, 976 } },
        { "pw_notes_gone", { 5000, 5000 }, { 1856, 976 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {},{}", c.label, c.place.x, c.place.y));
        set("dpsMeter.pluginWidget.notes.gone", "unchanged");
        set("dpsMeter.pluginWidget.notes.wide", "unchanged");
        // Returns the place to use and writes the setting when it had to move it. The text
        // "unchanged", put back before each call, shows whether a write took place.
        EXPECT_EQ(windows::keep_on_screen(m_app.handle(), c.label, c.place), c.kept);
        // Strips the prefix that the labels in the table share, which leaves the widget's name for
        // the settings key.
        auto const name = std::string(c.label).substr(std::string("pw_notes_").size());
        EXPECT_EQ(get("dpsMeter.pluginWidget.notes." + name), c.kept == c.place ? "unchanged" : fmt::format("{},{}", c.kept.x, c.kept.y));
    }
}

TEST_F(PluginWidgetOpen, turning_a_plugin_off_closes_its_widgets_and_only_its_own)
{
    ASSERT_TRUE(open_widget("a")->succeeded());
    // A widget of the same name under another plugin, so that matching by widget name alone would
    // be noticed.
    ASSERT_TRUE(open({ { "plugin", "docked" }, { "name", "a" }, { "width", 50 }, { "height", 50 } }, "plugins-dock")->succeeded());
    std::vector<std::string> closing;
    m_app.shell.set_window_event_hook([&](std::string const& label, shell::WindowEvent& event) {
        if (event.kind == shell::WindowEvent::Kind::CloseRequested)
            closing.push_back(label);
    });
    // Goes through the command as the settings window would send it, so the closing is tested as a
    // result of turning the plugin off, without a direct call to close_all_of.
    auto outcome = test::run_command(m_app.handle(), plugin_set_enabled, "plugin_set_enabled", { { "id", "notes" }, { "enabled", false } }, "settings");
    ASSERT_TRUE(outcome->succeeded()) << outcome->text;
    EXPECT_EQ(closing, (std::vector<std::string> { "pw_notes_a" }));
}

}
}
