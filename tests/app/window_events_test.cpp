/*
 * Tests on_window_event, which passes a window's event on according to the window's label, and
 * serve_plugin_scheme, which answers the requests of plugin pages. Most tests build a fresh
 * LoopApp, hand events over directly and then look at the settings, the DEBUG lines, the shell's
 * events or the names of started threads. Two tests install the handler as the shell's own hook
 * instead, so that destroying or closing a window reaches it by itself. Places of plugin windows
 * and widgets are stored after a delay, so the clock must be advanced before they can be read;
 * scheme answers and the end of a quit need the pool to be run.
 */
#include "app/plugin_host_seam.h"
#include "app/window_events.h"
#include "capture/messages/message_hook.h"
#include "platform/fps.h"
#include "windows/layout_editing.h"

#include "support/fake_desktop.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"
#include "windows/plugin_seam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace ky::app {
namespace {

using logging::Level;
using Kind = shell::WindowEvent::Kind;

shell::WindowEvent moved(int x, int y) { return { .kind = Kind::Moved, .x = x, .y = y }; }
shell::WindowEvent resized(int width, int height) { return { .kind = Kind::Resized, .width = width, .height = height }; }
shell::WindowEvent focused(bool on) { return { .kind = Kind::Focused, .focused = on }; }
shell::WindowEvent destroyed() { return { .kind = Kind::Destroyed }; }
shell::WindowEvent close_requested() { return { .kind = Kind::CloseRequested }; }

// The hand-overs an event caused, in order, as their DEBUG lines say.
std::vector<std::string> hand_overs(test::LogCapture const& log) { return log.messages(Level::Debug); }

TEST(WindowEvents, route_each_event_to_the_owners_of_its_window)
{
    // The steps are the complete list of expected DEBUG lines in order, so an empty list also
    // demands that nothing was handed over.
    struct Case {
        char const* name;
        char const* label;
        shell::WindowEvent event;
        std::vector<std::string> steps;
    };
    // The label decides the route. "plugins-dockx" is neither the exact dock label nor does it
    // start with "plugin-", so its closing has no steps, while "plugin-clock" is cut down to the
    // plugin id "clock". Closing the layout bar is handed over even though no editing is going on.
    Case const cases[] = {
        { "plugin window moved", "plugin-clock", moved(10, 20), {} },
        { "dock resized", "plugins-dock", resized(300, 200), {} },
        { "settings moved", "settings", moved(1, 2), {} },
        { "history resized", "history", resized(640, 480), {} },
        { "details focused while gone", "details", focused(true), {} },
        { "fight window focus lost while gone", "details-17", focused(false), {} },
        { "fight window moved", "details-17", moved(5, 6), {} },
        { "fight window resized", "details-3", resized(800, 600), {} },
        { "main moved stores nothing", "main", moved(100, 100), {} },
        { "main resized", "main", resized(100, 100), {} },
        { "main focused", "main", focused(true), {} },
        { "damage numbers moved", "damage-numbers", moved(7, 8), { "Floating Numbers: moved to 7,8" } },
        { "flight-power pin moved", "fp-pin", moved(9, 10), {} },
        { "widget moved", "pw_clock_big", moved(3, 4), {} },
        { "widget resized", "pw_clock_big", resized(3, 4), {} },
        { "layout bar closed while not editing", "layout-bar", destroyed(), { "Layout: its bar closed" } },
        { "dock closed without plugins", "plugins-dock", destroyed(), {} },
        { "plugin window closed", "plugin-clock", destroyed(), { "Widgets: clock's all closed (its window went)" } },
        { "plugins-dock is no plugin window", "plugins-dockx", destroyed(), {} },
        { "settings closed", "settings", destroyed(), {} },
        { "close of another window", "settings", close_requested(), {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        // No window is created, so the events name labels the shell does not know; the handler has
        // to cope with that for moves, resizes, focus changes and closings alike.
        test::LoopApp app;
        app.register_state();
        // The handler takes the event by reference and can set close_cancelled on it, so it needs
        // a copy that can be changed and looked at afterwards.
        auto event = c.event;
        on_window_event(app.handle(), c.label, event);
        EXPECT_EQ(hand_overs(log), c.steps);
        // The close request for settings must pass as well: cancelling and quitting belong to
        // main.
        EXPECT_FALSE(event.close_cancelled);
        EXPECT_EQ(app.shell.exit_code(), std::nullopt);
    }
}

TEST(WindowEvents, moves_and_resizes_of_plugin_windows_and_the_dock_are_kept_under_their_place_keys)
{
    test::LoopApp app;
    app.register_state();
    ASSERT_TRUE(app.shell.create_window({ .label = "plugins-dock" }));
    // Two of the four are kept: the move of plugin-clock and the resize of the dock, which is
    // stored under the name "_dock". "plugin-Clock" differs from a kept label by its capital alone
    // and leaves nothing, and neither does main.
    for (auto [label, event] : std::vector<std::pair<std::string, shell::WindowEvent>> {
             { "plugin-clock", moved(10, 20) }, { "plugins-dock", resized(300, 200) }, { "plugin-Clock", moved(1, 2) }, { "main", moved(3, 4) } })
        on_window_event(app.handle(), label, event);
    // The places are written after a delay of 600 ms, so reading the settings right after the
    // events would find them missing.
    app.runtime.advance_to(app.runtime.now() + std::chrono::milliseconds(600));
    auto const& settings = *app.state->settings;
    EXPECT_EQ(settings.get("dpsMeter.pluginWindow.clock"), "10,20");
    EXPECT_EQ(settings.get("dpsMeter.pluginWindowSize._dock"), "300,200");
    // The count catches stray keys that the two lookups above would miss.
    EXPECT_EQ(settings.all().size(), 2U) << "nothing for a label that is no plugin window of ours";
}

TEST(WindowEvents, a_burst_of_widget_moves_is_kept_once_at_its_last_place)
{
    test::LoopApp app;
    app.register_state();
    test::write_plugin(app.folder / "plugins" / "clock", "clock");
    app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["clock"])");
    auto host = new_plugin_host(app.handle(), *app.state);
    app.shell.state().manage(host);
    host->load_all();
    // Empties the settings after the plugin is loaded, so that the later count of one entry covers
    // the widget's place alone.
    app.state->settings->clear();
    // The seam is process-wide: the one before comes back however the test ends.
    std::shared_ptr<void> const restore(nullptr, [previous = windows::install_plugin_seam(plugin_host_seam(app.handle(), host))](void*) {
        // A shared_ptr built from nullptr with a deleter still calls that deleter, which makes it
        // a scope guard. The capture installs the new seam at once and keeps the previous one for
        // the way out.
        windows::install_plugin_seam(previous);
    });
    // All four events arrive at the same instant of the fake clock and so form one burst. The
    // label with the capital is ignored, and of the other three the last place, -5,60, wins.
    for (auto [label, event] : std::vector<std::pair<std::string, shell::WindowEvent>> {
             { "pw_clock_big", moved(10, 20) }, { "pw_clock_big", moved(30, 40) }, { "pw_Clock_big", moved(1, 2) }, { "pw_clock_big", moved(-5, 60) } })
        on_window_event(app.handle(), label, event);
    // Stops 1 ms short of the delay; the next step of 1 ms reaches exactly 600 ms, so the two
    // checks pin the moment of writing from both sides.
    app.runtime.advance_to(app.runtime.now() + std::chrono::milliseconds(599));
    EXPECT_FALSE(app.state->settings->get("dpsMeter.pluginWidget.clock.big")) << "not before 600 ms";
    app.runtime.advance_to(app.runtime.now() + std::chrono::milliseconds(1));
    EXPECT_EQ(app.state->settings->get("dpsMeter.pluginWidget.clock.big"), "-5,60");
    EXPECT_EQ(app.state->settings->all().size(), 1U) << "nothing for a label that is no widget's";
    std::vector<nlohmann::json> heard;
    for (auto const& sent : app.shell.events()) {
        // The event name is tested first because value() of a JSON value throws when it is not an
        // object, and other shell events may carry a plain value such as true.
        if (sent.event == "plugin-event" && sent.payload.value("event", "") == "widget-moved")
            heard.push_back(sent.payload);
    }
    EXPECT_EQ(heard, (std::vector<nlohmann::json> { { { "plugin", "clock" }, { "event", "widget-moved" }, { "data", { { "name", "big" }, { "x", -5 }, { "y", 60 } } } } }))
        << "the plugin hears the burst once";
    // The first burst has been written by now, so this move has to start a new delay rather than
    // be swallowed by the old one.
    auto later = moved(7, 8);
    on_window_event(app.handle(), "pw_clock_big", later);
    app.runtime.advance_to(app.runtime.now() + std::chrono::milliseconds(600));
    EXPECT_EQ(app.state->settings->get("dpsMeter.pluginWidget.clock.big"), "7,8") << "a later move is a burst of its own";
}

TEST(WindowEvents, while_the_layout_is_edited_a_moved_piece_is_watched_and_closing_the_bar_keeps_the_places)
{
    test::LogCapture log;
    test::LoopApp app;
    app.register_state();
    ASSERT_TRUE(app.shell.create_window({ .label = "main", .position = shell::Point { 300, 400 } }));
    // Lets the shell report its own window events to the handler. Destroying the bar further down
    // relies on it: the editing ends because the handler hears of the closed bar.
    app.shell.set_window_event_hook([handle = app.handle()](std::string const& label, shell::WindowEvent& event) { on_window_event(handle, label, event); });
    ASSERT_TRUE(windows::start_layout_editing(app.handle()));
    (void)app.shell.set_physical_position("main", { 10, 20 });

    // The event goes to the handler by hand after the window was put at the same place. While
    // editing, a moved piece gets one watcher thread, known here by its name "layout-drag".
    auto event = moved(10, 20);
    on_window_event(app.handle(), "main", event);
    EXPECT_EQ(app.watch.threads.names, (std::vector<std::string> { "layout-drag" }));

    ASSERT_TRUE(app.shell.destroy(windows::LAYOUT_BAR));
    EXPECT_FALSE(app.state->desk.layout_editing());
    EXPECT_TRUE(log.contains(Level::Info, "Layout: editing done (kept)"));
    // The place is the one from the move, not the 300,400 from before the editing: closing the bar
    // counts as keeping the changes.
    EXPECT_EQ(app.shell.window("main")->position, (shell::Point { 10, 20 }));
    // The watcher's work has been held back until now, so it runs when the editing is already
    // over. It must notice that and leave the window where it is.
    app.watch.threads.run_held();
    EXPECT_EQ(app.shell.window("main")->position, (shell::Point { 10, 20 })) << "a watcher ending after editing snaps nothing";
}

TEST(WindowEvents, a_closed_plugin_window_drops_its_frame_rate_watch)
{
    test::LoopApp app;
    app.register_state();
    // The watches are reached through free functions and not through the app, so they can outlast
    // a test. Both names are cleared first, and the one that survives the closing is removed at
    // the end.
    fps::unwatch("clock");
    fps::unwatch("other");
    test::FakeDesktop desktop; // no game window
    (void)fps::watch("clock", true, desktop);
    (void)fps::watch("other", true, desktop);
    auto event = destroyed();
    on_window_event(app.handle(), "plugin-clock", event);
    EXPECT_FALSE(fps::watching("clock"));
    EXPECT_TRUE(fps::watching("other")) << "another plugin's watch stays";
    fps::unwatch("other");
}

// Widgets and frame-rate watches belong to a plugin while any of its pages is
// open: closing the dock ends those of the docked plugins only, closing a
// plugin's own window those of a plugin that is not also docked.
TEST(WindowEvents, closing_the_dock_or_a_plugin_window_ends_the_widgets_of_plugins_no_page_shows)
{
    struct Case {
        char const* label;
        std::vector<std::string> steps;
    };
    // By the settings below, clock is docked, solo has a window of its own and off is disabled.
    // Closing the dock therefore ends clock's widgets alone. Closing plugin-clock ends nothing, as
    // the dock still shows that plugin, whereas solo and off have no other page left.
    Case const cases[] = {
        { "plugins-dock", { "Widgets: clock's all closed (its window went)" } },
        { "plugin-clock", {} },
        { "plugin-solo", { "Widgets: solo's all closed (its window went)" } },
        { "plugin-off", { "Widgets: off's all closed (its window went)" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        test::LoopApp app;
        app.register_state();
        for (char const* id : { "clock", "solo", "off" })
            test::write_plugin(app.folder / "plugins" / id, id);
        app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["solo"])");
        app.state->settings->set("dpsMeter.pluginsDisabled", R"(["off"])");
        auto host = new_plugin_host(app.handle(), *app.state);
        app.shell.state().manage(host);
        host->load_all();
        // Capturing starts after the plugins are loaded, so DEBUG lines from the loading cannot
        // end up among the steps.
        test::LogCapture log;
        auto event = destroyed();
        on_window_event(app.handle(), c.label, event);
        EXPECT_EQ(hand_overs(log), c.steps);
    }
}

TEST(WindowEvents, tool_windows_keep_their_places_and_follow_the_focus)
{
    test::LogCapture log;
    test::LoopApp app;
    app.register_state();
    // The windows get a known place and size, because the checks below expect values that the
    // single events do not carry.
    for (char const* label : { "settings", "details-17" })
        ASSERT_TRUE(app.shell.create_window({ .label = label, .position = shell::Point { 30, 40 }, .size = { 700, 500 }, .stacking = shell::Stacking::Normal }));

    // Either kind of event stores the whole place: the move of settings also writes its height
    // 500, and the resize of details-17 also writes its y 40. Unlike the places of plugin windows,
    // these are there without advancing the clock.
    auto event = moved(30, 40);
    on_window_event(app.handle(), "settings", event);
    event = resized(700, 500);
    on_window_event(app.handle(), "details-17", event);
    EXPECT_EQ(app.state->settings->get("window.settings.x"), "30");
    EXPECT_EQ(app.state->settings->get("window.settings.h"), "500");
    EXPECT_EQ(app.state->settings->get("window.fight.y"), "40") << "all fight windows share one place";
    EXPECT_EQ(app.state->settings->get("window.details-17.x"), std::nullopt);

    // Gaining the focus raises the fight window from Normal to OnTop at once and starts no thread.
    event = focused(true);
    on_window_event(app.handle(), "details-17", event);
    EXPECT_EQ(app.shell.window("details-17")->spec.stacking, shell::Stacking::OnTop);
    // Losing the focus is not acted on directly but starts a "focus-check" thread. The list of
    // names holds exactly one entry, so the earlier moves and the gained focus started none.
    event = focused(false);
    on_window_event(app.handle(), "settings", event);
    EXPECT_TRUE(hand_overs(log).empty());
    EXPECT_EQ(app.watch.threads.names, (std::vector<std::string> { "focus-check" })) << "losing the focus starts the check";
}

TEST(WindowEvents, every_move_of_the_pin_is_kept_whoever_moved_it)
{
    test::LoopApp app;
    app.register_state();
    // The second place replaces the first, and its negative x, as on a monitor left of the main
    // one, is stored unchanged. No clock is advanced here, so each move is written straight away.
    for (auto [x, y] : { std::pair { 9, 10 }, std::pair { -1200, 45 } }) {
        auto event = moved(x, y);
        on_window_event(app.handle(), "fp-pin", event);
    }
    EXPECT_EQ(app.state->settings->get("dpsMeter.fpPinPlace"), "-1200,45");
    auto event = moved(5, 6);
    on_window_event(app.handle(), "main", event);
    EXPECT_EQ(app.state->settings->get("dpsMeter.fpPinPlace"), "-1200,45") << "another window's move keeps it";
}

TEST(WindowEvents, closing_main_is_cancelled_and_quits_in_order)
{
    test::LoopApp app;
    app.register_state();
    app.state->settings->set("dpsMeter.language", "de");
    // Created without a position, so the place that the quit writes for it is 0,0.
    ASSERT_TRUE(app.shell.create_window({ .label = "main" }));
    app.shell.set_window_event_hook([handle = app.handle()](std::string const& label, shell::WindowEvent& event) {
        on_window_event(handle, label, event);
    });

    // The request is refused and the window stays: closing main starts the quit, and the window
    // must not vanish before that is done.
    EXPECT_FALSE(app.shell.send_window_event("main", close_requested()));
    EXPECT_TRUE(app.shell.window_exists("main"));
    // The quit leaves its last part to the pool, so the exit code and the settings file are looked
    // at after the pool has run.
    app.pool.run_all();
    EXPECT_EQ(app.shell.exit_code(), 0);
    // The quit also writes where the meter stands.
    EXPECT_EQ(nlohmann::json::parse(test::read_file(app.folder / "settings.json")),
        (nlohmann::json { { "dpsMeter.language", "de" }, { "window.x", "0" }, { "window.y", "0" } }));
}

TEST(WindowEvents, last_plugin_window_closed_shows_a_hidden_meter_only_without_tray)
{
    // An empty show_meter means that the setting is not stored at all, which differs from any
    // text. The tray_host flag says whether something on the desktop would display the tray icon;
    // cases that leave it out have one.
    struct Case {
        char const* name;
        std::optional<char const*> show_meter;
        bool tray;
        std::vector<char const*> other_windows;
        bool shown;
        bool tray_host { true };
    };
    // The meter comes back when three things hold: the setting is exactly "false", no other plugin
    // window or dock is open, and the tray offers no way back. An icon without a host counts as no
    // tray, so the second case shows the meter while the third does not. "False" with a capital
    // and a missing setting both count as not hidden.
    Case const cases[] = {
        { "hidden meter, no tray", "false", false, { "main", "settings" }, true },
        { "hidden meter, tray icon no host shows", "false", true, { "main" }, true, false },
        { "hidden meter with tray", "false", true, { "main" }, false },
        { "meter not hidden", "true", false, { "main" }, false },
        { "hidden only by exact text", "False", false, { "main" }, false },
        { "setting missing", std::nullopt, false, { "main" }, false },
        { "another plugin window open", "false", false, { "main", "plugin-other" }, false },
        { "the dock open", "false", false, { "plugins-dock" }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        test::LoopApp app;
        app.register_state();
        if (c.show_meter)
            app.state->settings->set("dpsMeter.showMeter", *c.show_meter);
        if (c.tray)
            ASSERT_TRUE(app.shell.set_tray({ .id = "tray", .icon_path = "icon.png", .tooltip = "meter" }));
        app.shell.set_tray_host(c.tray_host);
        for (auto const* label : c.other_windows)
            ASSERT_TRUE(app.shell.create_window({ .label = label }));
        // As the window is still in the shell's list, the handler must leave it out when it looks
        // for other open plugin windows; otherwise the meter would never be shown.
        ASSERT_TRUE(app.shell.create_window({ .label = "plugin-clock" })); // the hook runs while it still exists
        auto event = destroyed();
        on_window_event(app.handle(), "plugin-clock", event);
        auto events = app.shell.events();
        // The payload is compared with true, so an event announcing a hidden meter would not be
        // counted. Counting also catches the event being sent twice.
        auto meter_shown = std::ranges::count_if(events, [](auto const& sent) { return sent.event == "meter-shown" && sent.payload == true; });
        EXPECT_EQ(meter_shown, c.shown ? 1 : 0);
        // Showing the meter also stores "true"; in the other cases the setting must be untouched,
        // with "<missing>" standing for one that was absent before and after.
        std::string stored = c.shown ? "true" : c.show_meter.value_or("<missing>");
        EXPECT_EQ(app.state->settings->get("dpsMeter.showMeter").value_or("<missing>"), stored);
    }
}

TEST(PluginScheme, answers_its_own_404_from_the_pool_until_the_plugin_host_exists)
{
    test::LogCapture log;
    test::LoopApp app;
    // Stays empty until the responder is called, which tells a request still waiting from one
    // already answered. The callback writes into it by reference, so it has to outlive the run of
    // the pool.
    std::optional<shell::SchemeResponse> answer;
    serve_plugin_scheme(app.handle(), { .uri = "kyplugin://clock/index.html?x=1", .path = "/index.html" },
        shell::SchemeResponder([&](shell::SchemeResponse response) { answer = std::move(response); }));
    EXPECT_FALSE(answer) << "the file is served on the pool";
    ASSERT_EQ(app.pool.pending(), 1u);
    EXPECT_EQ(app.pool.next_gate(), std::nullopt);
    app.pool.run_all();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(answer->content_type, "text/plain");
    // Even the 404 carries both protective headers, so an error page gets the same treatment in
    // the browser as a real one.
    ASSERT_EQ(answer->headers.size(), 2u);
    EXPECT_EQ(answer->headers[0].first, "Content-Security-Policy");
    EXPECT_EQ(answer->headers[1], (std::pair<std::string, std::string>("X-Content-Type-Options", "nosniff")));
}

TEST(PluginScheme, serves_the_files_of_the_plugins_the_host_loaded)
{
    test::LoopApp app;
    app.register_state();
    // Folder and id differ on purpose: the request below names the id "clock", and the file must
    // still come from "clock-folder".
    test::write_plugin(app.folder / "plugins" / "clock-folder", "clock");
    auto host = new_plugin_host(app.handle(), *app.state);
    app.shell.state().manage(host);
    host->load_all();
    // Sized before the requests are made, because the callbacks keep a reference to the vector and
    // write to their own index, in whatever order they are answered.
    std::vector<std::optional<shell::SchemeResponse>> answers(2);
    // With "localhost" as the host, the plugin's id is the first part of the path. The second path
    // names an id that was not loaded.
    std::string const paths[] = { "/clock/index.html", "/other/index.html" };
    for (std::size_t index = 0; index < answers.size(); ++index) {
        serve_plugin_scheme(app.handle(), { .uri = "kyplugin://localhost" + paths[index], .path = paths[index] },
            shell::SchemeResponder([&answers, index](shell::SchemeResponse response) { answers[index] = std::move(response); }));
    }
    app.pool.run_all();
    ASSERT_TRUE(answers[0] && answers[1]);
    EXPECT_EQ(answers[0]->status, 200);
    EXPECT_EQ(std::string(answers[0]->body.begin(), answers[0]->body.end()), test::read_file(app.folder / "plugins" / "clock-folder" / "index.html"));
    EXPECT_EQ(answers[1]->status, 404) << "not a loaded plugin";
    // The message hook is set through a free function and is not part of the app, so it is cleared
    // by hand before the test ends.
    capture::set_message_hook(nullptr);
}

TEST(PluginScheme, lets_at_most_two_file_reads_onto_the_pool_at_once)
{
    // No state and no plugin host are registered, and the script under /_sdk/ is still answered
    // with 200, as it belongs to no plugin.
    test::LoopApp app;
    std::vector<std::optional<shell::SchemeResponse>> answers(2000);
    for (std::size_t index = 0; index < answers.size(); ++index) {
        serve_plugin_scheme(app.handle(), { .uri = "kyplugin://localhost/_sdk/ky.js", .path = "/_sdk/ky.js" },
            shell::SchemeResponder([&answers, index](shell::SchemeResponse response) { answers[index] = std::move(response); }));
    }
    // Of 2000 requests two have a job on the pool; the other 1998 wait without taking up a place
    // there.
    EXPECT_EQ(app.pool.pending(), 2u);
    // Starts with two queued jobs and must end with 2000 answers, so the waiting reads have to
    // move up as earlier ones finish, all within this call.
    app.pool.run_all();
    EXPECT_TRUE(std::ranges::all_of(answers, [](auto const& answer) { return answer && answer->status == 200; }));
}

}
}
