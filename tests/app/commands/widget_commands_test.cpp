/*
 * Checks the commands by which plugins and their widget windows talk to each other, move, lock and
 * limit where they take the mouse. The label of the calling window decides who speaks:
 * \"plugin-notes\" is a plugin's page, \"pw_notes_clock\" its widget and \"plugins-dock\" the page
 * shared by docked plugins. The fixture puts three plugins on disk, loads them into a real host
 * and connects that host to a fake shell. Tests then run commands under a label and read the
 * events, the settings, the desk's notes and the fake windows. Kept messages and the plugin seam
 * outlive a test, so the fixture resets both.
 */
#include "app/commands/widget_commands.h"

#include "app/commands/inline_commands.h"
#include "app/plugin_host_seam.h"
#include "plugins/host/plugin_host.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/widget_tables.h"
#include "support/command_harness.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"
#include "windows/plugin_seam.h"
#include "windows/widget_locks.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::app::commands {
namespace {

using nlohmann::json;
namespace widgets = plugins::widgets;

// A JSON string whose compact text is exactly `bytes` long.
json message_of(std::size_t bytes) { return json(std::string(bytes - 2, 'm')); }

// Gives each test a program with three loaded plugins and one monitor, but no open windows; a test
// opens those it needs.
class WidgetCommands : public ::testing::Test {
protected:
    WidgetCommands()
    {
        // The table of last messages isn't part of the application world, so messages from an
        // earlier test in the same process would otherwise still be found.
        widgets::reset_for_tests();
        m_app.register_state();
        // "notes" and "other" may have widgets, "plain" may not; all have windows of their own.
        test::write_plugin(m_app.folder / "plugins" / "notes", "notes", { { "name", "Notes <b>" }, { "permissions", { "widgets" } } });
        test::write_plugin(m_app.folder / "plugins" / "other", "other", { { "permissions", { "widgets" } } });
        test::write_plugin(m_app.folder / "plugins" / "plain", "plain");
        set("dpsMeter.pluginsOwnWindow", R"(["notes","other","plain"])");
        m_host = std::make_shared<plugins::PluginHost>(plugins::HostServices { .settings = m_app.state->settings, .app_data_dir = m_app.folder.path() });
        // The plugin folders have to be on disk before this, and the host has to be managed by the
        // state before a command looks for it.
        m_host->load_all();
        m_app.shell.state().manage(m_host);
        // The work area is 40 pixels shorter than the screen. The placement test relies on this: a
        // window has to end at 1040, not at 1080.
        m_app.shell.set_monitors({ shell::Monitor { .name = "one", .geometry = { 0, 0, 1920, 1080 }, .work_area = { 0, 0, 1920, 1040 }, .primary = true } });
        // The plugins' pages hear the locks through the program's seam.
        m_previous_seam = windows::install_plugin_seam(app::plugin_host_seam(m_app.handle(), m_host));
    }

    // The body runs before the members are destroyed, so the seam that refers to this host is
    // taken out while the host and the program still exist.
    ~WidgetCommands() override
    {
        windows::install_plugin_seam(m_previous_seam);
        widgets::reset_for_tests();
    }

    // The label stands for the window the call comes from. It need not be open: some tests send
    // from a plugin page that has no window.
    std::shared_ptr<test::CommandOutcome> run(void (*handler)(Call&), std::string const& name, json args, std::string const& label)
    {
        return test::run_command(m_app.handle(), handler, name, std::move(args), label);
    }

    // ASSERT_TRUE needs a function that returns nothing. On failure it leaves this helper only,
    // and the test goes on and fails at its next use of the window.
    void open(std::string const& label, shell::Size size = { 200, 100 })
    {
        ASSERT_TRUE(m_app.shell.create_window({ .label = label, .size = size }));
    }

    void set(std::string const& key, std::string const& value) { m_app.state->settings->set(key, value); }
    std::optional<std::string> get(std::string const& key) { return m_app.state->settings->get(key); }
    // Returns a copy, so a window fetched before a command keeps its old values and can be
    // compared with one fetched after it. The label must belong to a created window.
    shell::FakeShell::FakeWindow window(std::string const& label) { return m_app.shell.window(label).value(); }

    // The "plugin-event" payloads sent to `label`, in order.
    std::vector<json> events_to(std::string const& label)
    {
        // Events with another name or target are left out, so a test can count deliveries to one
        // window without regard to the others.
        std::vector<json> payloads;
        for (auto const& sent : m_app.shell.events()) {
            if (sent.target == label && sent.event == "plugin-event")
                payloads.push_back(sent.payload);
        }
        return payloads;
    }

    // Declared first and so destroyed last: the host below holds the settings and the folder of
    // this program.
    test::LoopApp m_app;
    std::shared_ptr<plugins::PluginHost> m_host;
    std::shared_ptr<windows::PluginSeam> m_previous_seam;
};

// Takes a picture of settings, click areas, last message and window, runs all the refused calls,
// and compares again at the end. A refusal that changed something halfway would show there even
// though its text was right.
TEST_F(WidgetCommands, every_refusal_answers_its_text_and_leaves_everything_as_it_was)
{
    open("plugin-notes");
    open("pw_notes_clock");
    // Gives the widget click areas and a last message, so a refused call has something to damage.
    // With empty tables, a wrongful clearing would go unseen.
    m_app.state->desk.set_click_areas("pw_notes_clock", { .rects = { { 1, 2, 3, 4 } }, .scale = 1 });
    widgets::keep_last_message("pw_notes_clock", { .seq = 7, .data = "old" });
    auto const settings_before = m_app.state->settings->all();
    auto const window_before = window("pw_notes_clock");
    json const rect { { "x", 0 }, { "y", 0 }, { "width", 10 }, { "height", 10 } };
    // Repeats one rectangle, which makes a list of 65 easy to write; that many are refused.
    auto const rects = [](std::size_t count, json const& one) { return json(std::vector<json>(count, one)); };
    struct Case {
        void (*handler)(Call&);
        std::string name;
        json args;
        std::string label;
        std::string error;
    };
    std::string const no_permission = R"(the plugin lacks the "widgets" permission)";
    std::string const name_rule = "a widget name is 1 to 32 lowercase letters, digits and '-'";
    // Many rows sit just past a limit that another test meets from the allowed side: a scale of
    // 8.5 against 8, a width of 4000.5 against 4000, a message of 65537 bytes against 65536. The
    // range of places is uneven: 1000000 is refused, while -1000000 is accepted in the placement
    // test.
    std::vector<Case> const cases {
        { plugin_widget_area, "plugin_widget_area", { { "rects", rects(1, rect) }, { "scale", 1 } }, "plugin-notes", "not a widget window" },
        { plugin_widget_area, "plugin_widget_area", { { "x", 0 }, { "y", 0 }, { "width", 5 }, { "scale", 1 } }, "pw_notes_clock", "not an area" },
        { plugin_widget_area, "plugin_widget_area", { { "rects", rects(65, rect) }, { "scale", 1 } }, "pw_notes_clock", "not an area" },
        { plugin_widget_area, "plugin_widget_area", { { "rects", rects(1, rect) }, { "scale", 0 } }, "pw_notes_clock", "not an area" },
        { plugin_widget_area, "plugin_widget_area", { { "rects", rects(1, rect) }, { "scale", 8.5 } }, "pw_notes_clock", "not an area" },
        { plugin_widget_area, "plugin_widget_area", { { "rects", rects(1, json::array({ 0, 0, 4000.5, 1 })) }, { "scale", 1 } }, "pw_notes_clock",
            "not an area" },
        { plugin_widget_area, "plugin_widget_area", { { "rects", rects(1, json { { "x", 0 }, { "y", 0 }, { "width", 1 } }) }, { "scale", 1 } },
            "pw_notes_clock", "invalid args `rects` for command `plugin_widget_area`: missing field `height`" },
        { plugin_widget_area, "plugin_widget_area", { { "rects", rects(1, rect) } }, "pw_notes_clock",
            "invalid args `scale` for command `plugin_widget_area`: command plugin_widget_area missing required key scale" },
        { plugin_widget_post, "plugin_widget_post", { { "data", 1 } }, "plugin-notes", "not a widget window" },
        { plugin_widget_post, "plugin_widget_post", { { "data", message_of(65537) } }, "pw_notes_clock", "message too large" },
        { plugin_widget_hello, "plugin_widget_hello", {}, "main", "not a widget window" },
        { plugin_widget_drag, "plugin_widget_drag", {}, "plugin-notes", "not a widget window" },
        { plugin_widget_send, "plugin_widget_send", { { "name", "clock" }, { "data", 1 } }, "pw_notes_clock", "not a plugin window" },
        { plugin_widget_send, "plugin_widget_send", { { "name", "clock" }, { "data", message_of(65537) } }, "plugin-notes", "message too large" },
        { plugin_widget_send, "plugin_widget_send", { { "name", "clock" }, { "data", 1 } }, "plugin-plain", no_permission },
        { plugin_widget_send, "plugin_widget_send", { { "name", "clock" } }, "plugin-notes",
            "invalid args `data` for command `plugin_widget_send`: command plugin_widget_send missing required key data" },
        { plugin_widget_close, "plugin_widget_close", { { "name", "clock" } }, "plugin-plain", no_permission },
        { plugin_widget_close, "plugin_widget_close", { { "name", "clock" } }, "pw_notes_clock", "not a plugin window" },
        { plugin_widget_place, "plugin_widget_place", { { "name", "clock" }, { "x", 1 }, { "y", 1 } }, "pw_notes_clock", "not a plugin window" },
        { plugin_widget_place, "plugin_widget_place", { { "name", "Clock" }, { "x", 1 }, { "y", 1 } }, "plugin-notes", name_rule },
        { plugin_widget_place, "plugin_widget_place", { { "name", "" }, { "x", 1 }, { "y", 1 } }, "plugin-notes", name_rule },
        { plugin_widget_place, "plugin_widget_place", { { "name", "clock" }, { "x", 1000000 }, { "y", 1 } }, "plugin-notes", "not a place on a screen" },
        { plugin_widget_place, "plugin_widget_place", { { "name", "clock" }, { "x", 1 }, { "y", -1000001 } }, "plugin-notes", "not a place on a screen" },
        { plugin_widget_where, "plugin_widget_where", { { "name", "clock" } }, "plugin-plain", no_permission },
        { plugin_widgets_lock, "plugin_widgets_lock", { { "locked", true } }, "plugin-plain", no_permission },
        { plugin_widgets_lock, "plugin_widgets_lock", { { "locked", true } }, "plugins-dock", "the dock names no plugin" },
        { plugin_widgets_lock, "plugin_widgets_lock", { { "locked", true } }, "pw_notes_clock", "not a plugin window" },
        { plugin_widgets_locked, "plugin_widgets_locked", {}, "settings", "not a plugin window" },
        { layout_toggle_widget_lock, "layout_toggle_widget_lock", {}, "pw_notes_clock", "the layout isn't being edited" },
    };
    for (auto const& row : cases) {
        // The arguments are cut to 120 characters, since two rows carry messages of more than
        // 65000 bytes.
        SCOPED_TRACE(row.name + " " + row.args.dump().substr(0, 120) + " from " + row.label);
        EXPECT_EQ(run(row.handler, row.name, row.args, row.label)->error(), row.error);
    }
    EXPECT_EQ(m_app.state->settings->all(), settings_before);
    // Not even the refused sends and posts may have reached a window, whichever label they came
    // from.
    EXPECT_TRUE(m_app.shell.events().empty());
    EXPECT_EQ(m_app.state->desk.click_areas("pw_notes_clock"), (plugins::widgets::ClickAreas { .rects = { { 1, 2, 3, 4 } }, .scale = 1 }));
    auto const last = widgets::last_message("pw_notes_clock");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->seq, 7U);
    EXPECT_EQ(last->data, "old");
    EXPECT_FALSE(m_app.state->desk.holds("pw_notes_clock", windows::HideReason::ClosedByPlugin));
    auto const after = window("pw_notes_clock");
    // The list of calls made on the window shows drags and other requests that would leave no mark
    // on its position.
    EXPECT_EQ(after.calls, window_before.calls);
    EXPECT_EQ(after.position, window_before.position);
    EXPECT_EQ(after.clickable_area_requests, window_before.clickable_area_requests);
}

// An event may arrive before a widget's page listens, so the last message is also kept and handed
// out by \"hello\". The number is the same in both, which lets a page tell whether it has already
// seen the message.
TEST_F(WidgetCommands, a_late_listener_finds_the_last_of_two_sends_in_its_hello_and_the_numbers_rise)
{
    open("plugin-notes");
    open("pw_notes_clock");
    ASSERT_TRUE(run(plugin_widget_send, "plugin_widget_send", { { "name", "clock" }, { "data", { { "n", 1 } } } }, "plugin-notes")->succeeded());
    ASSERT_TRUE(run(plugin_widget_send, "plugin_widget_send", { { "name", "clock" }, { "data", { { "n", 2 } } } }, "plugin-notes")->succeeded());

    auto const sent = events_to("pw_notes_clock");
    ASSERT_EQ(sent.size(), 2U);
    // The starting number isn't fixed, as the counter isn't tied to this test; the checks use
    // distances from the first number.
    auto const first = sent[0]["seq"].get<std::uint64_t>();
    EXPECT_EQ(sent[1], (json { { "plugin", "notes" }, { "event", "widget" }, { "data", { { "n", 2 } } }, { "seq", first + 1 } }));

    auto hello = run(plugin_widget_hello, "plugin_widget_hello", {}, "pw_notes_clock")->value();
    EXPECT_EQ(hello["last"], (json { { "seq", first + 1 }, { "data", { { "n", 2 } } } }));
    EXPECT_EQ(hello["plugin"], "notes");
    EXPECT_EQ(hello["name"], "clock");
    EXPECT_EQ(hello["pluginName"], "Notes <b>");
    EXPECT_EQ(hello["language"], "en");
    EXPECT_EQ(hello["locked"], false);
    EXPECT_EQ(hello["layout"], false);
    EXPECT_TRUE(hello["clock"].is_object());
    EXPECT_TRUE(hello.contains("gameMenu"));

    // Another plugin sending to the same name reaches only a widget of its own.
    ASSERT_TRUE(run(plugin_widget_send, "plugin_widget_send", { { "name", "clock" }, { "data", "x" } }, "plugin-other")->succeeded());
    EXPECT_EQ(events_to("pw_notes_clock").size(), 2U);
    // Kept messages are stored by full window label, so the same widget name under another plugin
    // doesn't overwrite this one.
    EXPECT_EQ(widgets::last_message("pw_notes_clock")->data, (json { { "n", 2 } }));
    // The count is shared by the plugins: two sends from \"notes\" and one from \"other\" give
    // first, first + 1 and first + 2.
    EXPECT_EQ(widgets::last_message("pw_other_clock")->seq, first + 2);
}

// The size is that of the JSON text, quotes included: 65534 letters and two quotes make 65536
// bytes, the most that passes, as one more byte is refused above.
TEST_F(WidgetCommands, a_message_of_65536_bytes_is_delivered_and_kept)
{
    open("pw_notes_clock");
    auto const data = message_of(65536);
    ASSERT_TRUE(run(plugin_widget_send, "plugin_widget_send", { { "name", "clock" }, { "data", data } }, "plugin-notes")->succeeded());
    ASSERT_EQ(events_to("pw_notes_clock").size(), 1U);
    EXPECT_EQ(events_to("pw_notes_clock")[0]["data"], data);
    EXPECT_EQ(widgets::last_message("pw_notes_clock")->data, data);

    // Now the other direction, from widget to plugin page. The data is wrapped together with the
    // widget's name, so the page can tell its widgets apart, and the wrapping doesn't count
    // against the limit.
    open("plugin-notes");
    ASSERT_TRUE(run(plugin_widget_post, "plugin_widget_post", { { "data", data } }, "pw_notes_clock")->succeeded());
    EXPECT_EQ(events_to("plugin-notes"),
        std::vector<json> { (json { { "plugin", "notes" }, { "event", "widget-message" }, { "data", { { "name", "clock" }, { "data", data } } } }) });
}

// Closing hides the window and notes a reason on the desk but doesn't destroy it, so messages go
// on being kept for it.
TEST_F(WidgetCommands, a_widget_without_a_message_starts_empty_and_a_closed_one_gets_what_was_sent_meanwhile)
{
    open("plugin-notes");
    open("pw_notes_clock");
    // A widget with no message gets both fields as null, not a missing \"last\", so its page can
    // read them without a check.
    EXPECT_EQ(run(plugin_widget_hello, "plugin_widget_hello", {}, "pw_notes_clock")->value()["last"], (json { { "seq", nullptr }, { "data", nullptr } }));

    ASSERT_TRUE(run(plugin_widget_close, "plugin_widget_close", { { "name", "clock" } }, "plugin-notes")->succeeded());
    EXPECT_TRUE(m_app.state->desk.holds("pw_notes_clock", windows::HideReason::ClosedByPlugin));
    EXPECT_FALSE(window("pw_notes_clock").visible);
    // A second close changes nothing; one for a widget never opened neither.
    EXPECT_TRUE(run(plugin_widget_close, "plugin_widget_close", { { "name", "clock" } }, "plugin-notes")->succeeded());
    // Closing a widget that has no window succeeds, but must leave no \"closed\" mark behind under
    // that name.
    EXPECT_TRUE(run(plugin_widget_close, "plugin_widget_close", { { "name", "never" } }, "plugin-notes")->succeeded());
    EXPECT_FALSE(m_app.state->desk.holds("pw_notes_never", windows::HideReason::ClosedByPlugin));

    ASSERT_TRUE(run(plugin_widget_send, "plugin_widget_send", { { "name", "clock" }, { "data", "while closed" } }, "plugin-notes")->succeeded());
    auto const last = run(plugin_widget_hello, "plugin_widget_hello", {}, "pw_notes_clock")->value()["last"];
    EXPECT_EQ(last["data"], "while closed");
    EXPECT_TRUE(last["seq"].is_number_unsigned());
    // The closed widget's hello does not show it again.
    EXPECT_FALSE(window("pw_notes_clock").visible);
}

// A send succeeds whether or not its message is kept, so a plugin isn't told when the table is
// full or the name is unfit.
TEST_F(WidgetCommands, messages_are_kept_only_for_widget_names_and_for_16_widgets_of_a_plugin)
{
    for (int i = 0; i < 17; ++i)
        ASSERT_TRUE(run(plugin_widget_send, "plugin_widget_send", { { "name", "w" + std::to_string(i) }, { "data", i } }, "plugin-notes")->succeeded());
    // The loop sends to w0 up to w15 and then to w16. The first 16 fill the plugin's share; the
    // seventeenth is dropped and no older one is pushed out.
    EXPECT_EQ(widgets::last_messages_of("notes"), 16U);
    EXPECT_FALSE(widgets::last_message("pw_notes_w16"));
    // An uppercase letter, an underscore and an empty name each break the rule for widget names.
    for (auto const* name : { "Clock", "a_b", "" }) {
        ASSERT_TRUE(run(plugin_widget_send, "plugin_widget_send", { { "name", name }, { "data", 1 } }, "plugin-other")->succeeded()) << name;
    }
    EXPECT_EQ(widgets::last_messages_of("other"), 0U);
    // None of these widgets has a window, so keeping a message must not announce it anywhere.
    EXPECT_TRUE(m_app.shell.events().empty());
}

// The window's areas have three states: a list limits the mouse to those rectangles, an empty list
// lets it through everywhere, and no value at all means the whole window takes it.
TEST_F(WidgetCommands, click_areas_follow_the_lock_and_layout_editing)
{
    open("pw_notes_clock");
    auto const area = [&](json rects, double scale) {
        return run(plugin_widget_area, "plugin_widget_area", { { "rects", std::move(rects) }, { "scale", scale } }, "pw_notes_clock");
    };
    // CSS pixels times the scale, rounded outward.
    ASSERT_TRUE(area(json::array({ json::array({ 0.5, 1, 10, 10.2 }), json { { "x", 0 }, { "y", 0 }, { "width", 4000 }, { "height", 4000 } } }), 1.5)->succeeded());
    // For the first rectangle the edges are scaled first: left 0.75 goes down to 0, top 1.5 down
    // to 1, right 10.5 * 1.5 = 15.75 up to 16, and bottom 11.2 * 1.5 = 16.8 up to 17. That gives a
    // width of 16 and a height of 16.
    EXPECT_EQ(window("pw_notes_clock").clickable_areas, (std::vector<shell::Rect> { { 0, 1, 16, 16 }, { 0, 0, 6000, 6000 } }));

    // The single rectangle form counts too.
    ASSERT_TRUE(run(plugin_widget_area, "plugin_widget_area", { { "x", 1 }, { "y", 2 }, { "width", 3 }, { "height", 4 }, { "scale", 8 } }, "pw_notes_clock")
                    ->succeeded());
    // The new area replaces the two rectangles before it and isn't added to them.
    EXPECT_EQ(window("pw_notes_clock").clickable_areas, (std::vector<shell::Rect> { { 8, 16, 24, 32 } }));

    set("dpsMeter.pluginWidgetsLocked.notes", "true");
    ASSERT_TRUE(area(json::array({ json::array({ 0, 0, 10, 10 }) }), 1)->succeeded());
    // While locked, the reported area is accepted but the window gets an empty list, so clicks
    // pass through it.
    EXPECT_EQ(window("pw_notes_clock").clickable_areas, std::vector<shell::Rect> {});

    (void)m_app.state->desk.set_layout_editing(true);
    ASSERT_TRUE(area(json::array({ json::array({ 0, 0, 10, 10 }) }), 1)->succeeded());
    // Layout editing outranks the lock, as the widget has to be grabbed to be moved.
    EXPECT_EQ(window("pw_notes_clock").clickable_areas, std::nullopt);
    (void)m_app.state->desk.set_layout_editing(false);

    // Unlocked with an empty list: the widget takes the mouse everywhere.
    set("dpsMeter.pluginWidgetsLocked.notes", "false");
    ASSERT_TRUE(area(json::array(), 1)->succeeded());
    // The desk keeps the empty list as reported, while the window gets no limit. An empty list
    // from the page thus means the opposite of an empty list on the window.
    EXPECT_EQ(m_app.state->desk.click_areas("pw_notes_clock"), (plugins::widgets::ClickAreas { .rects = {}, .scale = 1 }));
    EXPECT_EQ(window("pw_notes_clock").clickable_areas, std::nullopt);
}

// The three drags are the same call; just the lock and the editing state differ between them.
TEST_F(WidgetCommands, a_locked_widget_drags_only_while_the_layout_is_edited)
{
    open("pw_notes_clock");
    // Counts over the whole life of the window, so a drag that was held back shows as an unchanged
    // number.
    auto const drags = [&] {
        auto const calls = window("pw_notes_clock").calls;
        return std::count(calls.begin(), calls.end(), "move_drag");
    };
    ASSERT_TRUE(run(plugin_widget_drag, "plugin_widget_drag", {}, "pw_notes_clock")->succeeded());
    EXPECT_EQ(drags(), 1);
    set("dpsMeter.pluginWidgetsLocked.notes", "true");
    // A held-back drag is answered with null as a success, so the page needs no error handling for
    // a locked widget.
    EXPECT_EQ(run(plugin_widget_drag, "plugin_widget_drag", {}, "pw_notes_clock")->value(), nullptr);
    EXPECT_EQ(drags(), 1);
    (void)m_app.state->desk.set_layout_editing(true);
    ASSERT_TRUE(run(plugin_widget_drag, "plugin_widget_drag", {}, "pw_notes_clock")->succeeded());
    EXPECT_EQ(drags(), 2);
}

// Covers three stages: a widget without a window, an open one and a closed one.
TEST_F(WidgetCommands, a_place_is_pulled_onto_a_screen_kept_and_reported_by_where)
{
    auto const place = [&](std::string const& name, int x, int y) {
        return run(plugin_widget_place, "plugin_widget_place", { { "name", name }, { "x", x }, { "y", y } }, "plugin-notes");
    };
    auto const where = [&](std::string const& name) { return run(plugin_widget_where, "plugin_widget_where", { { "name", name } }, "plugin-notes")->value(); };

    // Not open: only the settings, fitted for a 64 by 64 window.
    ASSERT_TRUE(place("clock", -1000000, 2000)->succeeded());
    // x is raised to 0, and y is lowered to 1040 - 64 = 976, the bottom of the work area less the
    // assumed height.
    EXPECT_EQ(get("dpsMeter.pluginWidget.notes.clock"), "0,976");
    EXPECT_EQ(get("window.pw_notes_clock.placed"), "0,976,0,0");
    // A stored place isn't enough for an answer; \"where\" speaks of windows and gives null when
    // there is none.
    EXPECT_EQ(where("clock"), nullptr);

    open("pw_notes_clock", { 200, 100 });
    ASSERT_TRUE(place("clock", 1900, 30)->succeeded());
    // The real width counts now: 1920 - 200 = 1720. The y of 30 stays, as 30 + 100 fits into 1040.
    EXPECT_EQ(get("dpsMeter.pluginWidget.notes.clock"), "1720,30");
    EXPECT_EQ(window("pw_notes_clock").position, (shell::Point { 1720, 30 }));
    json const expected { { "x", 1720 }, { "y", 30 }, { "width", 200 }, { "height", 100 }, { "screen", { { "x", 0 }, { "y", 0 }, { "width", 1920 }, { "height", 1040 } } } };
    EXPECT_EQ(where("clock"), expected);

    // A closed widget still answers its place.
    ASSERT_TRUE(run(plugin_widget_close, "plugin_widget_close", { { "name", "clock" } }, "plugin-notes")->succeeded());
    EXPECT_EQ(where("clock"), expected);
}

// The lock belongs to a plugin, not to one widget, so both widgets of \"notes\" change together
// and those of \"other\" don't.
TEST_F(WidgetCommands, locking_writes_true_and_tells_each_widget_and_the_plugin_page)
{
    open("plugin-notes");
    open("pw_notes_clock");
    open("pw_notes_timer");
    open("pw_other_clock");
    // The timer has an area of its own and the clock has none, so unlocking has to bring back two
    // different results.
    m_app.state->desk.set_click_areas("pw_notes_timer", { .rects = { { 0, 0, 5, 5 } }, .scale = 1 });

    ASSERT_TRUE(run(plugin_widgets_lock, "plugin_widgets_lock", { { "locked", true } }, "plugin-notes")->succeeded());
    EXPECT_EQ(get("dpsMeter.pluginWidgetsLocked.notes"), "true");
    json const told { { "plugin", "notes" }, { "event", "locked" }, { "data", true } };
    for (auto const* label : { "pw_notes_clock", "pw_notes_timer", "plugin-notes" })
        EXPECT_EQ(events_to(label), std::vector<json> { told }) << label;
    EXPECT_TRUE(events_to("pw_other_clock").empty());
    // Both widgets end up with an empty list, whether or not they had reported areas.
    EXPECT_EQ(window("pw_notes_clock").clickable_areas, std::vector<shell::Rect> {});
    EXPECT_EQ(window("pw_notes_timer").clickable_areas, std::vector<shell::Rect> {});
    EXPECT_EQ(run(plugin_widgets_locked, "plugin_widgets_locked", {}, "plugin-notes")->value(), true);
    EXPECT_EQ(run(plugin_widgets_locked, "plugin_widgets_locked", {}, "plugin-other")->value(), false);

    // Unlocking gives the areas back.
    ASSERT_TRUE(run(plugin_widgets_lock, "plugin_widgets_lock", { { "locked", false } }, "plugin-notes")->succeeded());
    EXPECT_EQ(get("dpsMeter.pluginWidgetsLocked.notes"), "false");
    // The lock only overrode the areas on the window; the desk still held them, so the page
    // needn't report them again. The clock never reported any and goes back to no limit.
    EXPECT_EQ(window("pw_notes_timer").clickable_areas, (std::vector<shell::Rect> { { 0, 0, 5, 5 } }));
    EXPECT_EQ(window("pw_notes_clock").clickable_areas, std::nullopt);

    // Only exactly "true" locks.
    for (auto const* value : { "TRUE", "1", "" }) {
        set("dpsMeter.pluginWidgetsLocked.notes", value);
        EXPECT_EQ(run(plugin_widgets_locked, "plugin_widgets_locked", {}, "plugin-notes")->value(), false) << value;
    }
}

// \"notes\" is missing from the new list of plugins with a window of their own, so it counts as
// docked. The list is changed after the host loaded its plugins, so the dock check must follow the
// setting's present value.
TEST_F(WidgetCommands, the_dock_speaks_for_the_docked_plugin_it_names_and_hears_for_it)
{
    set("dpsMeter.pluginsOwnWindow", R"(["plain"])");
    open("plugins-dock");
    open("pw_notes_clock");
    ASSERT_TRUE(run(plugin_widgets_lock, "plugin_widgets_lock", { { "plugin", "notes" }, { "locked", true } }, "plugins-dock")->succeeded());
    EXPECT_EQ(get("dpsMeter.pluginWidgetsLocked.notes"), "true");
    // The dock's page hears for all docked plugins, so the plugin's name in the payload is what
    // tells it whom the event concerns.
    EXPECT_EQ(events_to("plugins-dock"), std::vector<json> { (json { { "plugin", "notes" }, { "event", "locked" }, { "data", true } }) });
    ASSERT_TRUE(run(plugin_widget_post, "plugin_widget_post", { { "data", "hi" } }, "pw_notes_clock")->succeeded());
    // The lock event came earlier and is still in the list, hence the look at the last entry.
    EXPECT_EQ(events_to("plugins-dock").back()["event"], "widget-message");
    // A plugin with a window of its own is not in the dock.
    EXPECT_EQ(run(plugin_widget_send, "plugin_widget_send", { { "plugin", "plain" }, { "name", "clock" }, { "data", 1 } }, "plugins-dock")->error(),
        "that plugin is not in the dock");
}

// Two things are kept apart here: the stored lock, which flips on each toggle, and the mouse
// areas, which ignore the lock until editing ends.
TEST_F(WidgetCommands, the_layout_editor_flips_a_widgets_lock_and_every_widget_takes_the_mouse_meanwhile)
{
    open("main");
    open("plugin-notes");
    open("pw_notes_clock");
    set("dpsMeter.pluginWidgetsLocked.notes", "true");
    (void)m_app.state->desk.set_layout_editing(true);
    // Called by the test after the editing flag is switched; the areas are read only after this
    // has gone over the widgets.
    windows::apply_lock_all(m_app.handle());
    EXPECT_EQ(window("pw_notes_clock").clickable_areas, std::nullopt);

    EXPECT_EQ(run(layout_toggle_widget_lock, "layout_toggle_widget_lock", {}, "main")->error(), "not a widget window");
    // The answer is the state after the flip: the lock was \"true\", so the first toggle gives
    // false and the second true.
    EXPECT_EQ(run(layout_toggle_widget_lock, "layout_toggle_widget_lock", {}, "pw_notes_clock")->value(), false);
    EXPECT_EQ(get("dpsMeter.pluginWidgetsLocked.notes"), "false");
    EXPECT_EQ(run(layout_toggle_widget_lock, "layout_toggle_widget_lock", {}, "pw_notes_clock")->value(), true);
    EXPECT_EQ(events_to("plugin-notes").back(), (json { { "plugin", "notes" }, { "event", "locked" }, { "data", true } }));
    // The plugin is locked again by now, yet the widget still takes the mouse everywhere, because
    // the layout is still being edited.
    EXPECT_EQ(window("pw_notes_clock").clickable_areas, std::nullopt);

    (void)m_app.state->desk.set_layout_editing(false);
    windows::apply_lock_all(m_app.handle());
    // With editing over, the stored lock takes hold and the window lets the mouse through.
    EXPECT_EQ(window("pw_notes_clock").clickable_areas, std::vector<shell::Rect> {});
}

}
}
