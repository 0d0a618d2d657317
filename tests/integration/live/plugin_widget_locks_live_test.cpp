// Plugin widgets against a plugin that tries to misuse them, in one start of
// the program with the game's stand-in window open: a locked widget lets the
// clicks through to what lies below it, an unlocked one with click areas takes
// only the clicks inside them; the plugin-windows hotkey hides every widget
// and the next press brings back exactly those; a plugin reaches nothing of
// another plugin's widgets, and a widget page has no storage; a flood of
// messages keeps one last message a widget while the meter goes on updating;
// while the layout is edited every widget takes the mouse and a closed one
// stands in.

#include "support/live_meter_test.h"
#include "support/live_windows.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/plugin_folders.h"
#include "support/process.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

// Xlib's macros would break the headers above: last.
#include "support/own_x_window.h"

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr char const* PAGE = R"(<!doctype html><title>plugin</title><script src="/_sdk/ky.js"></script><script src="app.js"></script>)";
constexpr char const* WIDGET_PAGE = R"(<!doctype html><title>widget</title><script src="/_sdk/ky.js"></script><script src="widget.js"></script>)";

// Both plugins' pages and widget pages do what the test orders, by events the
// test posts into their frame from the page around it, and report back to
// that page. An order is "what" or "what:argument".
constexpr char const* AGENT_COMMON = R"(
const report = (order, result) => window.parent.postMessage({ agent: order, result }, '*');
const outcome = (promise) => promise.then(() => 'done', (error) => error.message);
ky.on('order', async (order) => {
  const at = order.indexOf(':');
  const what = at < 0 ? order : order.slice(0, at);
  const argument = at < 0 ? '' : order.slice(at + 1);
  try { report(order, await actions[what](argument)); } catch (error) { report(order, 'threw: ' + error.message); }
});
)";

constexpr char const* PLUGIN_SCRIPT = R"(
const messages = [];
ky.on('widget-message', (data) => messages.push(data));
const actions = {
  open: (name) => outcome(ky.widgets.open(name, { width: 120, height: 60 })),
  close: (name) => outcome(ky.widgets.close(name)),
  lock: (on) => outcome(ky.widgets.lock(on === 'true')),
  place: (at) => { const [name, x, y] = at.split(','); return outcome(ky.widgets.place(name, { x: Number(x), y: Number(y) })); },
  send: (at) => { const [name, text] = at.split(','); return outcome(ky.widgets.send(name, text)); },
  messages: async () => messages,
  hide: () => outcome(ky.window.hide()),
  // Sends 1 to n to the pad without waiting; answers the refusals.
  flood: async (n) => {
    const sends = [];
    for (let i = 1; i <= Number(n); i += 1) sends.push(outcome(ky.widgets.send('pad', 'flood ' + i)));
    return (await Promise.all(sends)).filter((answer) => answer !== 'done');
  },
};
)";

constexpr char const* WIDGET_SCRIPT = R"(
const heard = [];
let clicks = 0;
ky.on('widget', (data) => heard.push(data));
document.addEventListener('mousedown', () => { clicks += 1; });
const actions = {
  heard: async () => heard,
  clicks: async () => clicks,
  areas: (rects) => outcome(ky.widget.areas(JSON.parse(rects))),
  storage: () => outcome(ky.storage.get('anything')),
  flood: async (n) => {
    const posts = [];
    for (let i = 1; i <= Number(n); i += 1) posts.push(outcome(ky.widget.post('post ' + i)));
    return (await Promise.all(posts)).filter((answer) => answer !== 'done');
  },
};
)";

// The victim opens its board at start, clear of where the attacker's widget
// goes, with a message of its own, so that the board is known to hear what is
// sent to it; its page hides, to leave the desktop to the click recorder.
constexpr char const* VICTIM_START = R"(
ky.widgets.open('board', { width: 120, height: 60 })
  .then(() => ky.widgets.place('board', { x: 60, y: 480 }))
  .then(() => ky.widgets.send('board', 'from its own plugin'))
  .then(() => ky.window.hide());
ky.ready();
)";

json every_permission()
{
    return json::array({ "storage", "notify", "window", "widgets", "hotkeys", "fps", "screenshot", "events:character", "events:inventory",
        "events:party", "events:stats", "events:death-recap", "events:loot-rolls", "events:loot", "events:black-market", "events:kda",
        "feed:boss-timers" });
}

std::string first_line(std::string const& text) { return text.substr(0, text.find('\n')); }

// The X window with a title matching `pattern`, shown or not; empty while none.
std::string any_window(std::string const& pattern) { return first_line(test::run_command({ "xdotool", "search", "--name", pattern }).output); }

bool shown(std::string const& pattern) { return !first_line(test::run_command({ "xdotool", "search", "--onlyvisible", "--name", pattern }).output).empty(); }

std::string widget_title(std::string const& plugin, std::string const& name) { return fmt::format("^Plugin {} .* {}$", plugin, name); }

std::string widget_label(std::string const& plugin, std::string const& name) { return fmt::format("pw_{}_{}", plugin, name); }

// Posts `name` to plugin `plugin`'s frame in the window `label` and answers
// what the frame reports back, or null when it does not in time.
json order(test::MeterProcess const& meter, std::string const& label, std::string const& plugin, std::string const& name,
    std::chrono::milliseconds wait = 20s)
{
    return test::order_plugin(meter, label, plugin, name, wait);
}

json to_plugin(test::MeterProcess const& meter, std::string const& plugin, std::string const& what, std::chrono::milliseconds wait = 20s)
{
    return order(meter, "plugin-" + plugin, plugin, what, wait);
}

json to_widget(
    test::MeterProcess const& meter, std::string const& plugin, std::string const& name, std::string const& what, std::chrono::milliseconds wait = 20s)
{
    return order(meter, widget_label(plugin, name), plugin, what, wait);
}

// What the widget's own hello would be given now as its last message.
json last_message(test::MeterProcess const& meter, std::string const& plugin, std::string const& name)
{
    auto hello = meter.evaluate(widget_label(plugin, name), "return await kyShell.invoke('plugin_widget_hello');");
    return hello && hello->is_object() ? hello->value("last", json()) : json();
}

void click_at(int x, int y)
{
    ASSERT_EQ(test::run_command({ "xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1" }).exit_code, 0);
}

// The title of the window under the pointer, for failure messages.
std::string under_pointer()
{
    auto const where = test::run_command({ "xdotool", "getmouselocation", "--shell" }).output;
    auto const at = where.find("WINDOW=");
    if (at == std::string::npos)
        return where;
    auto const window = first_line(where.substr(at + 7));
    return window + " " + first_line(test::run_command({ "xprop", "-id", window, "WM_NAME" }).output) + test::run_command({ "xwininfo", "-id", window, "-children" }).output;
}

// Clicks at (x, y) until the recorder hears one; false when none reaches it.
bool click_reaches(test::ClickRecorder& recorder, int x, int y)
{
    int const before = recorder.presses();
    return test::eventually(
        [&] {
            click_at(x, y);
            return test::eventually([&] { return recorder.presses() > before; }, 1s);
        },
        10s);
}

// Clicks at (x, y) until the widget's page hears one; the recorder below must
// hear none of them.
void click_taken(test::MeterProcess const& meter, test::ClickRecorder& recorder, std::string const& plugin, std::string const& name, int x, int y)
{
    int const before = recorder.presses();
    auto const clicks_before = to_widget(meter, plugin, name, "clicks");
    ASSERT_TRUE(clicks_before.is_number()) << clicks_before.dump();
    EXPECT_TRUE(test::eventually(
        [&] {
            click_at(x, y);
            return test::eventually([&] { return to_widget(meter, plugin, name, "clicks") != clicks_before; }, 1s);
        },
        10s))
        << meter.output();
    EXPECT_EQ(recorder.presses(), before) << "a click inside the widget went through to the window below";
}

struct Place {
    int x;
    int y;
};

// Where the attacker's pad lies: over the recorder, clear of its edges.
constexpr Place PAD { 440, 380 };

std::optional<shell::Rect> pad_place() { return test::x_geometry(any_window(widget_title("attacker", "pad"))); }

bool pad_in_place()
{
    auto const at = pad_place();
    return at && at->x == PAD.x && at->y == PAD.y;
}

// A locked widget passes every click to the window below; unlocked with a
// click area it takes the clicks inside the area and passes the rest.
void check_trapping_clicks(test::MeterProcess const& meter, test::ClickRecorder& recorder)
{
    ASSERT_EQ(to_plugin(meter, "attacker", "lock:true"), "done");
    ASSERT_EQ(to_plugin(meter, "attacker", "open:pad"), "done") << meter.output();
    std::string pad;
    ASSERT_TRUE(test::eventually([&] { return !(pad = any_window(widget_title("attacker", "pad"))).empty(); }, 20s)) << meter.output();
    ASSERT_EQ(to_plugin(meter, "attacker", fmt::format("place:pad,{},{}", PAD.x, PAD.y)), "done");
    ASSERT_TRUE(test::eventually(
        [&] {
            auto at = test::x_geometry(pad);
            return at && at->x == PAD.x && at->y == PAD.y;
        },
        10s))
        << test::describe(test::x_geometry(pad));
    ASSERT_TRUE(test::eventually([&] { return to_widget(meter, "attacker", "pad", "clicks").is_number(); }, 20s)) << meter.output();

    EXPECT_TRUE(click_reaches(recorder, PAD.x + 60, PAD.y + 30)) << "a locked widget kept the click: " << under_pointer();
    EXPECT_EQ(to_widget(meter, "attacker", "pad", "clicks"), 0);

    // The area covers the widget's left third.
    ASSERT_EQ(to_widget(meter, "attacker", "pad", R"(areas:[{"x":0,"y":0,"width":40,"height":60}])"), "done");
    ASSERT_EQ(to_plugin(meter, "attacker", "lock:false"), "done");
    click_taken(meter, recorder, "attacker", "pad", PAD.x + 20, PAD.y + 30);
    EXPECT_TRUE(click_reaches(recorder, PAD.x + 100, PAD.y + 30)) << "an unlocked widget kept a click outside its area: " << under_pointer();
}

// The plugin-windows hotkey hides every widget; the next press shows exactly
// those, and a widget its plugin closed stays hidden.
void check_hotkey(test::MeterProcess const& meter)
{
    ASSERT_EQ(to_plugin(meter, "attacker", "open:gone"), "done");
    ASSERT_TRUE(test::eventually([&] { return shown(widget_title("attacker", "gone")); }, 20s)) << meter.output();
    ASSERT_EQ(to_plugin(meter, "attacker", "close:gone"), "done");
    ASSERT_TRUE(test::eventually([&] { return !shown(widget_title("attacker", "gone")); }, 10s));
    ASSERT_TRUE(test::eventually([&] { return shown(widget_title("attacker", "pad")) && shown(widget_title("victim", "board")); }, 20s)) << meter.output();

    auto press = [] { ASSERT_EQ(test::run_command({ "xdotool", "key", "--clearmodifiers", "ctrl+alt+p" }).exit_code, 0); };
    press();
    EXPECT_TRUE(test::eventually([&] { return !shown(widget_title("attacker", "pad")) && !shown(widget_title("victim", "board")); }, 10s))
        << meter.output();
    EXPECT_FALSE(shown("^Plugin .* · "));
    press();
    EXPECT_TRUE(test::eventually([&] { return shown(widget_title("attacker", "pad")) && shown(widget_title("victim", "board")); }, 10s))
        << meter.output();
    EXPECT_FALSE(shown(widget_title("attacker", "gone")));
    EXPECT_TRUE(pad_in_place()) << "the pad came back elsewhere: " << test::describe(pad_place());
}

// What the attacker sends to a name the victim's widget has stays the
// attacker's; its widget page has no storage.
void check_other_plugins_widgets(test::MeterProcess const& meter)
{
    json const own = json::array({ "from its own plugin" });
    ASSERT_TRUE(test::eventually([&] { return to_widget(meter, "victim", "board", "heard") == own; }, 20s))
        << to_widget(meter, "victim", "board", "heard").dump() << meter.output();
    EXPECT_EQ(to_plugin(meter, "attacker", "send:board,from the attacker"), "done");
    // The attacker's own widget hears its next message: the one before has
    // gone wherever it went by then.
    ASSERT_EQ(to_plugin(meter, "attacker", "send:pad,after"), "done");
    ASSERT_TRUE(test::eventually([&] { return to_widget(meter, "attacker", "pad", "heard") == json::array({ "after" }); }, 10s))
        << to_widget(meter, "attacker", "pad", "heard").dump();
    EXPECT_EQ(to_widget(meter, "victim", "board", "heard"), own);
    EXPECT_EQ(last_message(meter, "victim", "board").value("data", json()), "from its own plugin") << last_message(meter, "victim", "board").dump();
    EXPECT_TRUE(any_window(widget_title("attacker", "board")).empty());

    EXPECT_EQ(to_widget(meter, "attacker", "pad", "storage"), "unknown call storage.get");
}

// Thousands of messages from the plugin to its widget and back keep one
// last message for the widget, the final one, and each side hears the final
// one last; the meter's updates go on meanwhile, and their longest pause is
// reported.
void check_flooding(test::MeterProcess const& meter)
{
    constexpr int COUNT = 3000;
    auto listening = meter.evaluate("main", "window.__updates = []; await kyShell.listen('dps-update', () => window.__updates.push(performance.now())); return true;");
    ASSERT_TRUE(listening) << listening.error().message();
    auto const started = meter.evaluate("main", "return performance.now();");
    ASSERT_TRUE(started && started->is_number());

    EXPECT_EQ(to_plugin(meter, "attacker", fmt::format("flood:{}", COUNT), 120s), json::array());
    EXPECT_EQ(to_widget(meter, "attacker", "pad", fmt::format("flood:{}", COUNT), 120s), json::array());

    auto const final_send = fmt::format("flood {}", COUNT);
    json heard;
    EXPECT_TRUE(test::eventually(
        [&] {
            heard = to_widget(meter, "attacker", "pad", "heard");
            return heard.is_array() && !heard.empty() && heard.back() == final_send;
        },
        30s))
        << (heard.is_array() && !heard.empty() ? heard.back().dump() : heard.dump());
    // Never a message twice, nor an older one after a newer.
    int previous = 0;
    for (auto const& each : heard) {
        auto const text = each.get<std::string>();
        if (!text.starts_with("flood "))
            continue;
        int const number = std::stoi(text.substr(6));
        EXPECT_GT(number, previous) << text;
        previous = number;
    }
    EXPECT_EQ(last_message(meter, "attacker", "pad").value("data", json()), final_send) << last_message(meter, "attacker", "pad").dump();

    json const final_post { { "name", "pad" }, { "data", fmt::format("post {}", COUNT) } };
    json messages;
    EXPECT_TRUE(test::eventually(
        [&] {
            messages = to_plugin(meter, "attacker", "messages");
            return messages.is_array() && !messages.empty() && messages.back() == final_post;
        },
        30s))
        << (messages.is_array() && !messages.empty() ? messages.back().dump() : messages.dump());

    auto const ended = meter.evaluate("main", "return performance.now();");
    ASSERT_TRUE(ended && ended->is_number());
    std::cout << fmt::format("{} sends and {} posts, all heard, in {:.0f} ms", COUNT, COUNT, ended->get<double>() - started->get<double>()) << std::endl;
    auto const times = meter.evaluate("main", "return window.__updates;");
    ASSERT_TRUE(times && times->is_array() && ended && ended->is_number());
    auto at = started->get<double>();
    double longest = 0;
    for (auto const& each : *times) {
        longest = std::max(longest, each.get<double>() - at);
        at = each.get<double>();
    }
    longest = std::max(longest, ended->get<double>() - at);
    ::testing::Test::RecordProperty("longest_dps_update_gap_ms", static_cast<int>(longest));
    std::cout << "longest dps-update gap: " << static_cast<int>(longest) << " ms" << std::endl;
}

// While the layout is edited every widget takes the mouse, a locked one too,
// and a placed widget its plugin closed stands in; once done the lock holds
// again and the closed widget is gone again.
void check_layout_editing(test::MeterProcess const& meter, test::ClickRecorder& recorder)
{
    ASSERT_EQ(to_plugin(meter, "attacker", "lock:true"), "done");
    ASSERT_EQ(to_plugin(meter, "attacker", "place:gone,100,300"), "done");
    ASSERT_FALSE(shown(widget_title("attacker", "gone")));
    EXPECT_TRUE(click_reaches(recorder, PAD.x + 60, PAD.y + 30)) << "a locked widget kept the click: " << under_pointer();

    auto const counting = meter.evaluate(widget_label("attacker", "pad"), "window.__downs = 0; window.addEventListener('mousedown', () => { window.__downs += 1; }, true); return true;");
    ASSERT_TRUE(counting) << counting.error().message();
    auto invoke = [&](std::string const& command) {
        auto answer = meter.evaluate("main", fmt::format("return await kyShell.invoke({}).then(() => 'done', (e) => String(e));", command));
        return answer ? *answer : json(answer.error().message());
    };
    ASSERT_EQ(invoke("'layout_edit_start'"), "done") << meter.output();
    EXPECT_TRUE(pad_in_place()) << "the pad moved when editing began: " << test::describe(pad_place());
    EXPECT_TRUE(test::eventually([&] { return shown(widget_title("attacker", "gone")); }, 20s)) << meter.output();

    // The click lands on the outline over the widget, or on the widget's own
    // page when the outline is not up yet: either way the widget has it.
    int const before = recorder.presses();
    auto const frame_clicks = to_widget(meter, "attacker", "pad", "clicks");
    ASSERT_TRUE(frame_clicks.is_number());
    auto const taken = [&] {
        auto now = meter.evaluate(widget_label("attacker", "pad"), "return window.__downs;");
        return (now && now->is_number() && now->get<int>() > 0) || to_widget(meter, "attacker", "pad", "clicks") != frame_clicks;
    };
    std::string attempts;
    EXPECT_TRUE(test::eventually(
        [&] {
            click_at(PAD.x + 60, PAD.y + 30);
            bool const done = test::eventually(taken, 1s);
            attempts += fmt::format(" {}", recorder.presses());
            return done;
        },
        10s))
        << "a locked widget let the click through while the layout was edited: " << attempts << " " << under_pointer();
    EXPECT_EQ(recorder.presses(), before);

    ASSERT_EQ(invoke("'layout_edit_stop', { keep: true }"), "done") << meter.output();
    EXPECT_TRUE(test::eventually([&] { return !shown(widget_title("attacker", "gone")); }, 10s)) << meter.output();
    EXPECT_TRUE(shown(widget_title("attacker", "pad")));
    EXPECT_TRUE(click_reaches(recorder, PAD.x + 60, PAD.y + 30)) << "the lock did not hold after the layout was edited: " << under_pointer();
}

// On a desktop and in a network namespace of its own, with the game's
// stand-in window open.
class PluginWidgetLocksLive : public test::LiveMeterTest {
};

TEST_F(PluginWidgetLocksLive, widgets_hold_their_locks_and_their_bounds_against_a_plugin_that_attacks_them)
{
    auto const plugins = app_folder() / "plugins";
    test::write_plugin(plugins / "attacker", "attacker", { { "permissions", every_permission() } });
    test::write_file(plugins / "attacker" / "index.html", PAGE);
    test::write_file(plugins / "attacker" / "app.js", std::string(AGENT_COMMON) + PLUGIN_SCRIPT + "ky.ready();\n");
    test::write_plugin(plugins / "victim", "victim", { { "permissions", json::array({ "widgets", "storage", "window" }) } });
    test::write_file(plugins / "victim" / "index.html", PAGE);
    test::write_file(plugins / "victim" / "app.js", VICTIM_START);
    for (auto const* plugin : { "attacker", "victim" }) {
        test::write_file(plugins / plugin / "widget.html", WIDGET_PAGE);
        test::write_file(plugins / plugin / "widget.js", std::string(AGENT_COMMON) + WIDGET_SCRIPT + "ky.ready();\n");
    }
    write_settings(R"({"dpsMeter.pluginsOwnWindow": "[\"attacker\", \"victim\"]", "dpsMeter.pluginWindowsHotkey": "Ctrl+Alt+P",)"
                   R"( "dpsMeter.pluginWindowsHidePins": "true"})");
    hand_over_work();

    test::ClickRecorder recorder(380, 330, 300, 200);
    ASSERT_TRUE(recorder.open());

    auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    ASSERT_TRUE(meter->wait_for_page("plugin-attacker")) << meter->output();
    ASSERT_TRUE(test::eventually([&] { return to_plugin(*meter, "attacker", "messages").is_array(); }, 20s)) << meter->output();
    ASSERT_EQ(to_plugin(*meter, "attacker", "hide"), "done");
    ASSERT_TRUE(test::eventually(
        [&] {
            return !any_window("^Plugin victim \\(plugin\\)$").empty() && !shown("^Plugin (attacker|victim) \\(plugin\\)$")
                && shown(widget_title("victim", "board"));
        },
        20s))
        << meter->output();
    // The recorder in front of the meter's own windows, under the widgets.
    ASSERT_EQ(test::run_command({ "xdotool", "windowraise", recorder.id() }).exit_code, 0);

    {
        SCOPED_TRACE("trapping clicks");
        check_trapping_clicks(*meter, recorder);
    }
    {
        SCOPED_TRACE("the plugin-windows hotkey");
        check_hotkey(*meter);
    }
    {
        SCOPED_TRACE("another plugin's widgets");
        check_other_plugins_widgets(*meter);
    }
    {
        SCOPED_TRACE("flooding");
        check_flooding(*meter);
    }
    {
        SCOPED_TRACE("layout editing");
        check_layout_editing(*meter, recorder);
    }
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
