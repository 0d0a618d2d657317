// Plugin widgets as a user meets them, in one start of the program with the
// game's stand-in window in front: a plugin opens widgets from its page; each
// is a window on top, out of the taskbar, that never takes the keyboard from
// the game; a plugin has at most 16; a widget moved by the user keeps its
// place and its plugin hears of it once; another plugin's widgets are out of
// reach.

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
#include <optional>
#include <string>
#include <vector>

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr char const* WIDGETS_PAGE = R"(<!doctype html><title>plugin</title><script src="/_sdk/ky.js"></script><script src="app.js"></script>)";
constexpr char const* WIDGET_PAGE = R"(<!doctype html><title>widget</title><p>widget</p>)";

// The plugin does what the test orders, by events the test posts into its
// frame from the page around it, and reports back to that page. An order is
// "what" or "what:argument".
constexpr char const* WIDGETS_AGENT_SCRIPT = R"(
const moves = [];
ky.on('widget-moved', (data) => moves.push(data));
const report = (order, result) => window.parent.postMessage({ agent: order, result }, '*');
const outcome = (promise) => promise.then(() => 'done', (error) => error.message);
const actions = {
  open: (name) => outcome(ky.widgets.open(name, { width: 120, height: 60 })),
  moves: async () => moves,
  // Calls as if from another plugin: naming it, and posted to the page around
  // the frame by hand.
  forge: async (name) => {
    window.parent.postMessage({ ky: 1, id: 900001, call: 'widgets.open', args: [name, { width: 50, height: 50 }], plugin: 'victim' }, '*');
    return outcome(ky.widgets.open('victim_' + name, { width: 50, height: 50 }));
  },
};
ky.on('order', async (order) => {
  const at = order.indexOf(':');
  const what = at < 0 ? order : order.slice(0, at);
  const argument = at < 0 ? '' : order.slice(at + 1);
  try { report(order, await actions[what](argument)); } catch (error) { report(order, 'threw: ' + error.message); }
});
ky.ready();
)";

std::string widgets_first_line(std::string const& text) { return text.substr(0, text.find('\n')); }

// The X window with a title matching `pattern`, mapped or not; empty while none.
std::string any_window(std::string const& pattern) { return widgets_first_line(test::run_command({ "xdotool", "search", "--name", pattern }).output); }

std::string widgets_active_window() { return test::run_command({ "xprop", "-root", "_NET_ACTIVE_WINDOW" }).output; }

std::string keyboard_focus() { return widgets_first_line(test::run_command({ "xdotool", "getwindowfocus" }).output); }

std::string property(std::string const& window, std::string const& name) { return test::run_command({ "xprop", "-id", window, name }).output; }

// Posts `order` to plugin `plugin`'s frame in the window `label` and answers
// what the plugin reports back, or null when it does not in time.
json widgets_order(test::MeterProcess const& meter, std::string const& label, std::string const& plugin, std::string const& name)
{
    return test::order_plugin(meter, label, plugin, name);
}

// The widget window comes up on top and out of the taskbar, refuses the
// keyboard, and the game keeps the front and the keys typed after.
void check_opening(test::MeterProcess const& meter, std::string const& game)
{
    ASSERT_EQ(test::run_command({ "xdotool", "windowactivate", "--sync", game }).exit_code, 0);
    auto const active = widgets_active_window();
    ASSERT_NE(active.find(fmt::format("{:#x}", std::stoul(game))), std::string::npos) << active << " " << game;
    ASSERT_EQ(keyboard_focus(), game);

    ASSERT_EQ(widgets_order(meter, "plugin-widgeteer", "widgeteer", "open:clock"), "done") << meter.output();
    std::string widget;
    ASSERT_TRUE(test::eventually([&] { return !(widget = any_window("^Plugin widgeteer .* clock$")).empty(); }, 20s)) << meter.output();
    EXPECT_NE(property(widget, "_NET_WM_NAME").find("\"Plugin widgeteer · clock\""), std::string::npos) << property(widget, "_NET_WM_NAME");
    auto const state = property(widget, "_NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    EXPECT_NE(property(widget, "WM_HINTS").find("Client accepts input or input focus: False"), std::string::npos) << property(widget, "WM_HINTS");

    ASSERT_EQ(test::run_command({ "xdotool", "type", "--delay", "20", "typed after the widget opened" }).exit_code, 0);
    EXPECT_EQ(keyboard_focus(), game) << "the keys typed went to the game";
    EXPECT_EQ(widgets_active_window(), active);
}

// A burst of moves by the user is kept once, at its last place, and the
// plugin hears of it once: never of a place the burst went through.
void check_moving(test::MeterProcess const& meter)
{
    auto const widget = any_window("^Plugin widgeteer .* clock$");
    ASSERT_FALSE(widget.empty());
    std::vector<std::string> burst { "xdotool" };
    std::vector<json> passed;
    for (int step = 0; step < 5; ++step) {
        int const x = 300 + step * 10;
        int const y = 200 + step * 5;
        burst.insert(burst.end(), { "windowmove", widget, std::to_string(x), std::to_string(y) });
        passed.push_back({ { "name", "clock" }, { "x", x }, { "y", y } });
    }
    ASSERT_EQ(test::run_command(burst).exit_code, 0);
    json const last = passed.back();
    passed.pop_back();
    EXPECT_TRUE(test::eventually([&] { return test::stored_setting(meter, "dpsMeter.pluginWidget.widgeteer.clock") == "340,220"; }, 10s))
        << test::stored_setting(meter, "dpsMeter.pluginWidget.widgeteer.clock").value_or("(none)");
    json moves;
    ASSERT_TRUE(test::eventually(
        [&] {
            moves = widgets_order(meter, "plugin-widgeteer", "widgeteer", "moves");
            return moves.is_array() && !moves.empty() && moves.back() == last;
        },
        10s))
        << moves.dump();
    EXPECT_EQ(std::ranges::count(moves, last), 1) << moves.dump();
    for (auto const& place : passed)
        EXPECT_EQ(std::ranges::count(moves, place), 0) << place.dump() << " " << moves.dump();
}

// Sixteen widgets a plugin: the seventeenth is refused and opens no window;
// one of the sixteen opens again by name.
void check_limit(test::MeterProcess const& meter)
{
    for (int widget = 1; widget < 16; ++widget)
        ASSERT_EQ(widgets_order(meter, "plugin-widgeteer", "widgeteer", fmt::format("open:w{}", widget)), "done") << widget << meter.output();
    EXPECT_EQ(widgets_order(meter, "plugin-widgeteer", "widgeteer", "open:extra"), "at most 16 widgets");
    EXPECT_EQ(widgets_order(meter, "plugin-widgeteer", "widgeteer", "open:clock"), "done");
    EXPECT_TRUE(any_window("^Plugin widgeteer .* extra$").empty());
}

// Names aimed at another plugin's widgets open nothing of the victim's.
void check_other_plugins_names(test::MeterProcess const& meter)
{
    EXPECT_EQ(widgets_order(meter, "plugin-widgeteer", "widgeteer", "forge:taken"), "a widget name is 1 to 32 lowercase letters, digits and '-'");
    EXPECT_TRUE(any_window("^Plugin victim [^(]").empty()) << meter.output();
    auto const from_meter = meter.evaluate("main",
        "return await kyShell.invoke('plugin_widget_open', { plugin: 'victim', name: 'taken', width: 50, height: 50 }).then(() => 'done', (e) => String(e));");
    ASSERT_TRUE(from_meter) << from_meter.error().message();
    EXPECT_EQ(*from_meter, "not a plugin window");
    EXPECT_TRUE(any_window("^Plugin victim [^(]").empty()) << meter.output();
}

// On a desktop and in a network namespace of its own, with the game's
// stand-in window open.
class PluginWidgetsLive : public test::LiveMeterTest {
};

TEST_F(PluginWidgetsLive, widgets_stay_on_top_never_take_the_keys_keep_their_places_and_stay_within_their_plugin)
{
    auto const plugins = app_folder() / "plugins";
    test::write_plugin(plugins / "widgeteer", "widgeteer", { { "permissions", { "widgets" } } });
    test::write_file(plugins / "widgeteer" / "index.html", WIDGETS_PAGE);
    test::write_file(plugins / "widgeteer" / "app.js", WIDGETS_AGENT_SCRIPT);
    test::write_file(plugins / "widgeteer" / "widget.html", WIDGET_PAGE);
    test::write_plugin(plugins / "victim", "victim", { { "permissions", { "widgets" } } });
    test::write_file(plugins / "victim" / "widget.html", WIDGET_PAGE);
    write_settings(R"({"dpsMeter.pluginsOwnWindow": "[\"widgeteer\", \"victim\"]"})");
    hand_over_work();

    auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    ASSERT_TRUE(meter->wait_for_page("plugin-widgeteer")) << meter->output();
    ASSERT_TRUE(test::eventually([&] { return widgets_order(*meter, "plugin-widgeteer", "widgeteer", "moves").is_array(); }, 20s)) << meter->output();
    auto const game = any_window("^AION2 - Test Server$");
    ASSERT_FALSE(game.empty());

    {
        SCOPED_TRACE("opening");
        check_opening(*meter, game);
    }
    {
        SCOPED_TRACE("moving");
        check_moving(*meter);
    }
    {
        SCOPED_TRACE("limit");
        check_limit(*meter);
    }
    {
        SCOPED_TRACE("another plugin's names");
        check_other_plugins_names(*meter);
    }
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
