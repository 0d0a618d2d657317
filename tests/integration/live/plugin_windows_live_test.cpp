// Plugins in their windows and in the dock as a user meets them, in one start
// of the program with the game's stand-in window open: a probe plugin that
// hears the hits of a replayed fight, and an attacker and a victim plugin with
// every permission.

#include "support/live_meter_test.h"
#include "support/live_windows.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/plugin_folders.h"
#include "support/process.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Xlib last: its macros break headers included after it.
#include <X11/Xlib.h>

namespace ky {
namespace {

using namespace std::chrono_literals;
using F = test::SyntheticFight;
using nlohmann::json;
namespace fs = std::filesystem;

// Every permission a plugin may ask for.
json every_permission(std::string const& decoder)
{
    return json::array({ "storage", "notify", "window", "widgets", "hotkeys", "fps", "screenshot", "events:character", "events:inventory",
        "events:party", "events:stats", "events:death-recap", "events:loot-rolls", "events:loot", "events:black-market", "events:kda",
        "feed:boss-timers", "decoder:" + decoder });
}

// A hit message's one record up to its amount: the target, its kind, the
// attacker, then the skill, the result and the kind's block, skipped.
json hit_amount_decoder()
{
    return { { "name", "hit" }, { "opcode", "04 38" },
        { "fields",
            json::array({ { { "name", "target" }, { "type", "varint" } }, { { "name", "kind" }, { "type", "varint" } }, { { "type", "skip:1" } },
                { { "name", "attacker" }, { "type", "varint" } }, { { "type", "skip:15" } }, { { "name", "amount" }, { "type", "varint" } } }) } };
}

// A plugin page whose own script is app.js: the pages run no inline script.
constexpr char const* PAGE = R"(<!doctype html><title>plugin</title><script src="/_sdk/ky.js"></script><script src="app.js"></script>)";

// The probe keeps every hit it hears, in the order heard, in its storage; a
// page that opens again goes on from what the last one kept.
constexpr char const* PROBE_SCRIPT = R"(
(async () => {
  const seen = (await ky.storage.get('seen')) || [];
  let writing = Promise.resolve();
  ky.on('decoded:hit', (hit) => {
    seen.push(hit);
    const copy = seen.slice();
    writing = writing.then(() => ky.storage.set('seen', copy));
  });
  ky.ready();
})();
)";

// The attacker and the victim do what the test orders them, by events the
// test posts into their frame from the page around it, and report back to
// that page. The attacker tries to leave its bounds; the victim tells where
// its frame is.
constexpr char const* AGENT_SCRIPT = R"(
let hits = 0;
ky.on('decoded:hit', () => { hits += 1; });
const report = (order, result) => window.parent.postMessage({ agent: order, result }, '*');
const outcome = (promise) => promise.then(() => 'done', (error) => error.message);
const actions = {
  show: () => outcome(ky.window.show()),
  storage: async () => {
    const answers = {};
    for (const key of ['../x', '%2e%2e', 'a/b', 'victim', '../victim/seen', '..', '/etc/passwd']) answers[key] = await outcome(ky.storage.set(key, 'taken'));
    return answers;
  },
  linked: async () => ({ set: await outcome(ky.storage.set('kept', 'taken')), get: await ky.storage.get('kept').then((value) => value, (error) => error.message) }),
  fill: async () => {
    const mebibyte = 'x'.repeat(1048576 - 2); // with its quotes, 1 MiB of JSON
    const values = [];
    for (let at = 0; at < 40; at += 1) {
      values.push(await outcome(ky.storage.set('big-' + at, mebibyte)));
      if (values[at] !== 'done') break;
    }
    for (let at = 0; at < values.length; at += 1) await outcome(ky.storage.set('big-' + at, null));
    const keys = [];
    for (let at = 0; at < 300; at += 1) {
      keys.push(await outcome(ky.storage.set('key-' + at, at)));
      if (keys[at] !== 'done') break;
    }
    return { values, keys };
  },
  leave: async () => {
    const answers = [];
    const attempt = (name, step) => {
      try { step(); answers.push(name + ': done'); } catch (error) { answers.push(name + ': ' + error.name); }
    };
    attempt('top', () => { window.top.location = 'about:blank#top'; });
    attempt('parent', () => { window.parent.location.href = 'about:blank#parent'; });
    attempt('popup', () => { if (!window.open('about:blank#popup', '_blank')) throw new Error('none'); });
    attempt('link', () => {
      const link = document.createElement('a');
      link.href = 'about:blank#link';
      link.target = '_top';
      document.body.appendChild(link);
      link.click();
    });
    return answers;
  },
  log: async () => {
    await outcome(ky.log('forged line one\n[ERROR] forged error\r\nforged line three'));
    for (let line = 1; line < 35; line += 1) await outcome(ky.log('flood ' + line));
    return 'logged';
  },
  hide: () => outcome(ky.window.hide()),
  where: async () => window.location.href,
  hits: async () => hits,
  siblings: async () => {
    const answers = [];
    for (let at = 0; at < window.parent.frames.length; at += 1) {
      const frame = window.parent.frames[at];
      if (frame === window) continue;
      try { frame.location = 'about:blank'; answers.push('navigated'); } catch (error) { answers.push('refused: ' + error.name); }
      try { frame.location.replace('data:text/html,taken'); answers.push('replaced'); } catch (error) { answers.push('refused: ' + error.name); }
    }
    // Calls as if from the victim: naming it, and posted to the page around
    // the frames by hand.
    answers.push(await outcome(ky.storage.set('from-victim', { plugin: 'victim' })));
    window.parent.postMessage({ ky: 1, id: 900001, call: 'storage.set', args: ['from-victim', 'taken'], plugin: 'victim' }, '*');
    window.parent.postMessage({ ky: 1, id: 900002, call: 'window.show', args: [], plugin: 'victim' }, '*');
    return answers;
  },
};
ky.on('order', async (order) => {
  try { report(order, await actions[order]()); } catch (error) { report(order, 'threw: ' + error.message); }
});
ky.ready();
)";

constexpr int STREAM_HITS = 40;
constexpr int STREAM_INTERVAL_MS = 400;

// The X window of ours with exactly this title, or empty while none is on view.
std::string visible_window(std::string const& title)
{
    auto const found = test::run_command({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }).output;
    return found.substr(0, found.find('\n'));
}

// Asks the window manager to close the window, as its close button does.
bool close_as_the_user(std::string const& window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(std::stoul(window));
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // a pager or taskbar: the user's own request
    Status const sent = XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}

// The X window of ours with exactly this title, mapped or not; empty while none.
std::string any_window(std::string const& title)
{
    auto const found = test::run_command({ "xdotool", "search", "--name", "^" + title + "$" }).output;
    return found.substr(0, found.find('\n'));
}

std::string active_window()
{
    return test::run_command({ "xprop", "-root", "_NET_ACTIVE_WINDOW" }).output;
}

// Posts `order` to plugin `plugin`'s frame in the window `label` and answers
// what the plugin reports back, or null when it does not in time.
json order(test::MeterProcess const& meter, std::string const& label, std::string const& plugin, std::string const& name, std::chrono::milliseconds wait = 20s)
{
    return test::order_plugin(meter, label, plugin, name, wait);
}

// Waits until plugin `plugin`'s page in the window `label` has loaded and
// takes orders.
bool takes_orders(test::MeterProcess const& meter, std::string const& label, std::string const& plugin)
{
    return test::eventually([&] { return order(meter, label, plugin, "where", 1s).is_string(); }, 20s);
}

// Every regular file beneath `root` by its path, with its contents, but
// those beneath `skipped`.
std::map<std::string, std::string> files_beneath(fs::path const& root, fs::path const& skipped)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path() == skipped) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            files[it->path().string()] = test::read_file(it->path());
    }
    return files;
}

// The amounts of the boss hits the probe has kept so far, in its order.
std::vector<std::uint32_t> probe_amounts(fs::path const& app_folder)
{
    auto kept = json::parse(test::read_file(app_folder / "plugin-data" / "probe" / "seen.json"), nullptr, false);
    std::vector<std::uint32_t> amounts;
    if (!kept.is_array())
        return amounts;
    for (auto const& hit : kept) {
        if (hit.is_object() && hit.value("target", 0u) == F::BOSS && hit.value("attacker", 0u) == F::GLADIATOR)
            amounts.push_back(hit.value("amount", 0u));
    }
    return amounts;
}

// Waits until the victim, in the dock all along, hears two hits more: the
// capture went on meanwhile.
bool hits_decoded(test::MeterProcess const& meter)
{
    auto const before = order(meter, "plugins-dock", "victim", "hits");
    if (!before.is_number())
        return false;
    return test::eventually(
        [&] {
            auto const now = order(meter, "plugins-dock", "victim", "hits");
            return now.is_number() && now.get<int>() >= before.get<int>() + 2;
        },
        10s);
}

// The probe hears every hit of the fight once and in order, while its window
// is open, closed by the user, opened again, and then in the dock. It is
// closed and docked right after it kept a hit: the farthest from the next.
void check_events_end_to_end(test::MeterProcess const& meter, fs::path const& app_folder, fs::path const& stream)
{
    auto const amounts = [&] { return probe_amounts(app_folder); };
    ASSERT_TRUE(meter.wait_for_page("plugin-probe")) << meter.output();
    ASSERT_TRUE(takes_orders(meter, "plugins-dock", "victim")) << meter.output();

    auto replaying = test::replay(stream);
    ASSERT_TRUE(replaying);
    ASSERT_TRUE(test::eventually([&] { return amounts().size() >= 3; }, 30s)) << meter.output();

    // Closed by the user while hits go on, then opened again from the meter.
    auto const own = visible_window("Plugin probe \\(plugin\\)");
    ASSERT_FALSE(own.empty());
    auto const before_close = amounts().size();
    ASSERT_TRUE(test::eventually([&] { return amounts().size() > before_close; }, 10s));
    ASSERT_TRUE(close_as_the_user(own));
    ASSERT_TRUE(test::eventually([&] { return visible_window("Plugin probe \\(plugin\\)").empty(); }, 10s)) << meter.output();
    ASSERT_TRUE(hits_decoded(meter)) << meter.output();
    auto reopened = meter.evaluate("main", "return await kyShell.invoke('plugin_open', { id: 'probe' });");
    ASSERT_TRUE(reopened) << reopened.error().message();
    ASSERT_TRUE(meter.wait_for_page("plugin-probe")) << meter.output();

    // Then into the dock while hits go on, once the page opened again has
    // caught up and heard a new hit.
    auto const before_dock = amounts().size();
    ASSERT_TRUE(test::eventually([&] { return amounts().size() > before_dock + 1; }, 10s)) << meter.output();
    auto const at_dock = amounts().size();
    ASSERT_TRUE(test::eventually([&] { return amounts().size() > at_dock; }, 10s));
    auto docked = meter.evaluate("main", "return await kyShell.invoke('plugin_set_docked', { id: 'probe', docked: true });");
    ASSERT_TRUE(docked) << docked.error().message();
    ASSERT_TRUE(meter.wait_for_page("plugins-dock")) << meter.output();
    EXPECT_TRUE(test::eventually([&] { return visible_window("Plugin probe \\(plugin\\)").empty(); }, 10s));

    EXPECT_TRUE(test::finished_well(replaying));
    std::vector<std::uint32_t> every;
    for (int hit = 0; hit < STREAM_HITS; ++hit)
        every.push_back(F::HIT_STREAM_FIRST_AMOUNT + static_cast<std::uint32_t>(hit));
    // Each hit once, in the order of the fight.
    EXPECT_TRUE(test::eventually([&] { return amounts() == every; }, 20s)) << fmt::format("{}", amounts()) << meter.output();
}

// Plugin windows stay above the game and open at their kept place while it is
// on the screen; one the player left hidden is built without ever being
// mapped.
void check_windows(test::MeterProcess const& meter)
{
    auto const attacker = visible_window("Plugin attacker \\(plugin\\)");
    ASSERT_FALSE(attacker.empty()) << meter.output();
    EXPECT_NE(test::run_command({ "xprop", "-id", attacker, "_NET_WM_STATE" }).output.find("_NET_WM_STATE_ABOVE"), std::string::npos)
        << test::run_command({ "xprop", "-id", attacker }).output;

    // A kept place on the screen is where the window opens; one off every
    // work area is ignored.
    auto const place = [](std::string const& window) {
        auto const text = test::run_command({ "xdotool", "getwindowgeometry", window }).output;
        auto const at = text.find("Position: ");
        return at == std::string::npos ? std::string() : text.substr(at + 10, text.find(' ', at + 10) - at - 10);
    };
    auto const markup = visible_window(".*Bold</b> \\(plugin\\)");
    ASSERT_FALSE(markup.empty()) << meter.output();
    EXPECT_TRUE(test::eventually([&] { return place(markup) == "300,200"; }, 10s)) << place(markup);
    auto const screen = test::run_command({ "xdotool", "getdisplaygeometry" }).output;
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(screen.c_str(), "%d %d", &width, &height), 2) << screen;
    int x = -1;
    int y = -1;
    ASSERT_EQ(std::sscanf(place(attacker).c_str(), "%d,%d", &x, &y), 2) << place(attacker);
    EXPECT_TRUE(x >= 0 && x < width && y >= 0 && y < height) << place(attacker) << " on " << screen;

    ASSERT_TRUE(meter.wait_for_page("plugin-shy")) << meter.output();
    auto const shy = any_window("Plugin shy \\(plugin\\)");
    ASSERT_FALSE(shy.empty()) << meter.output();
    EXPECT_NE(test::run_command({ "xwininfo", "-id", shy }).output.find("Map State: IsUnMapped"), std::string::npos)
        << test::run_command({ "xwininfo", "-id", shy }).output;
}

// Keys that climb out of the attacker's storage, or into the victim's: the
// victim's stored data and every file outside the attacker's storage stay as
// they were.
void check_storage(test::MeterProcess const& meter, fs::path const& app_folder, fs::path const& work)
{
    auto const plugin_data = app_folder / "plugin-data";
    // What the keys could reach: the other plugins' data, the installed
    // plugins, the working folder and a file beside the plugin data.
    auto const outside = [&] {
        auto files = files_beneath(plugin_data, plugin_data / "attacker");
        files.merge(files_beneath(app_folder / "plugins", {}));
        files.merge(files_beneath(work, {}));
        files[(app_folder / "x").string()] = test::read_file(app_folder / "x");
        return files;
    };
    ASSERT_TRUE(meter.wait_for_page("plugin-attacker")) << meter.output();
    auto const before = outside();
    ASSERT_TRUE(before.contains((plugin_data / "victim" / "kept.json").string()));
    auto const answers = order(meter, "plugin-attacker", "attacker", "storage");
    ASSERT_TRUE(answers.is_object()) << answers.dump() << meter.output();
    for (auto const* key : { "../x", "a/b", "../victim/seen", "..", "/etc/passwd" })
        EXPECT_NE(answers.value(key, ""), "done") << key << ": " << answers.dump();
    EXPECT_EQ(outside(), before) << answers.dump();
}

// The attacker's storage folder swapped for a link to the victim's, then for
// a file: neither is followed nor written.
void check_storage_folder_swaps(test::MeterProcess const& meter, fs::path const& plugin_data)
{
    auto const own = plugin_data / "attacker";
    auto const victim = files_beneath(plugin_data / "victim", {});
    auto const swaps = std::vector<std::pair<char const*, std::function<void()>>> {
        { "a link to the victim's folder", [&] { fs::create_directory_symlink(plugin_data / "victim", own); } },
        { "a file", [&] { test::write_file(own, "not a folder"); } },
    };
    for (auto const& [name, swap] : swaps) {
        SCOPED_TRACE(name);
        fs::remove_all(own);
        swap();
        auto const answers = order(meter, "plugin-attacker", "attacker", "linked");
        ASSERT_TRUE(answers.is_object()) << answers.dump() << meter.output();
        EXPECT_NE(answers.value("set", ""), "done") << answers.dump();
        EXPECT_NE(answers.value("get", json()), json::parse(R"({"mine":true})")) << answers.dump();
        EXPECT_EQ(files_beneath(plugin_data / "victim", {}), victim) << answers.dump();
    }
    EXPECT_EQ(test::read_file(own), "not a folder");
    fs::remove(own);
}

// Writes that would fill the disk stop at the storage's bounds, while the
// meter goes on updating; the longest pause of its updates is reported.
void check_storage_bounds(test::MeterProcess const& meter)
{
    auto listening = meter.evaluate("main", "window.__updates = []; await kyShell.listen('dps-update', () => window.__updates.push(performance.now())); return true;");
    ASSERT_TRUE(listening) << listening.error().message();
    auto const started = meter.evaluate("main", "return performance.now();");
    ASSERT_TRUE(started && started->is_number());
    auto const answers = order(meter, "plugin-attacker", "attacker", "fill", 200s);
    auto const ended = meter.evaluate("main", "return performance.now();");
    ASSERT_TRUE(answers.is_object()) << answers.dump() << meter.output();

    auto const& values = answers.at("values");
    ASSERT_EQ(values.size(), 33u) << answers.dump();
    EXPECT_EQ(values.back(), "plugin storage full (32 MB at most)");
    EXPECT_EQ(std::count(values.begin(), values.end(), json("done")), 32);
    auto const& keys = answers.at("keys");
    ASSERT_EQ(keys.size(), 257u) << answers.dump();
    EXPECT_EQ(keys.back(), "at most 256 storage keys");
    EXPECT_EQ(std::count(keys.begin(), keys.end(), json("done")), 256);

    auto const times = meter.evaluate("main", "return window.__updates;");
    ASSERT_TRUE(times && times->is_array() && ended && ended->is_number());
    auto previous = started->get<double>();
    double longest = 0;
    for (auto const& at : *times) {
        longest = std::max(longest, at.get<double>() - previous);
        previous = at.get<double>();
    }
    longest = std::max(longest, ended->get<double>() - previous);
    ::testing::Test::RecordProperty("longest_dps_update_gap_ms", static_cast<int>(longest));
    std::printf("While the storage filled: %zu dps-update events, the longest gap %.0f ms\n", times->size(), longest);
}

// A flood of lines is cut at the minute's allowance, and a forged message
// stays one line of the plugin's.
void check_log(test::MeterProcess const& meter)
{
    ASSERT_EQ(order(meter, "plugin-attacker", "attacker", "log"), "logged") << meter.output();
    ASSERT_TRUE(meter.wait_for_output("attacker: flood 29", 10000)) << meter.output();
    auto const output = meter.output();
    std::vector<std::string> lines;
    for (std::size_t at = 0, end = 0; at < output.size(); at = end + 1) {
        end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        lines.push_back(output.substr(at, end - at));
    }
    auto const count = [&](std::string const& text) { return std::ranges::count_if(lines, [&](std::string const& line) { return line.find(text) != std::string::npos; }); };
    EXPECT_EQ(count("attacker: flood "), 29) << output;
    EXPECT_EQ(count("attacker: forged line one [ERROR] forged error  forged line three"), 1) << output;
    EXPECT_EQ(count("forged error"), 1) << output;
    EXPECT_EQ(count("attacker: flood 30"), 0) << output;
}

// The plugin tries to take the page around its frame elsewhere, to open a
// window and to follow a link out: the page keeps its address and its shell.
void check_leaving(test::MeterProcess const& meter, std::string const& label, std::string const& page)
{
    auto const where = [&] { return meter.evaluate(label, "return { href: location.href, shell: typeof kyShell };"); };
    auto const before = where();
    ASSERT_TRUE(before) << before.error().message();
    ASSERT_NE(before->at("href").get<std::string>().find(page), std::string::npos) << before->dump();
    auto const answers = order(meter, label, "attacker", "leave");
    ASSERT_TRUE(answers.is_array()) << answers.dump() << meter.output();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), json("popup: done")), 0) << answers.dump();
    // The frame still answers, so a navigation it started would have begun.
    EXPECT_TRUE(order(meter, label, "attacker", "where").is_string()) << answers.dump();
    auto const after = where();
    ASSERT_TRUE(after) << after.error().message() << answers.dump();
    EXPECT_EQ(*after, *before) << answers.dump();
    EXPECT_EQ(after->at("shell"), "object") << answers.dump();
}

// The plugin's window comes up over the game without taking the keyboard
// from it.
void check_keyboard(test::MeterProcess const& meter)
{
    ASSERT_EQ(order(meter, "plugin-attacker", "attacker", "hide"), "done") << meter.output();
    ASSERT_TRUE(test::eventually([] { return visible_window("Plugin attacker \\(plugin\\)").empty(); }, 10s));
    auto const game = any_window("AION2 - Test Server");
    ASSERT_FALSE(game.empty());
    ASSERT_EQ(test::run_command({ "xdotool", "windowactivate", "--sync", game }).exit_code, 0);
    auto const focused = active_window();
    ASSERT_NE(focused.find(fmt::format("{:#x}", std::stoul(game))), std::string::npos) << focused << " " << game;

    ASSERT_EQ(order(meter, "plugin-attacker", "attacker", "show"), "done") << meter.output();
    ASSERT_TRUE(test::eventually([] { return !visible_window("Plugin attacker \\(plugin\\)").empty(); }, 10s));
    EXPECT_EQ(active_window(), focused);
}

// In the dock the attacker reaches for the victim's frame and speaks as the
// victim: the victim's frame stays where it was and nothing is done as it.
void check_dock_siblings(test::MeterProcess const& meter, fs::path const& plugin_data)
{
    auto docked = meter.evaluate("main", "return await kyShell.invoke('plugin_set_docked', { id: 'attacker', docked: true });");
    ASSERT_TRUE(docked) << docked.error().message();
    ASSERT_TRUE(meter.wait_for_page("plugins-dock")) << meter.output();
    ASSERT_TRUE(takes_orders(meter, "plugins-dock", "attacker")) << meter.output();
    auto const victim_at = order(meter, "plugins-dock", "victim", "where");
    ASSERT_TRUE(victim_at.is_string()) << victim_at.dump() << meter.output();

    auto const answers = order(meter, "plugins-dock", "attacker", "siblings");
    ASSERT_TRUE(answers.is_array()) << answers.dump() << meter.output();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), json("navigated")) + std::count(answers.begin(), answers.end(), json("replaced")), 0) << answers.dump();
    EXPECT_EQ(order(meter, "plugins-dock", "victim", "where"), victim_at) << answers.dump();
    EXPECT_FALSE(fs::exists(plugin_data / "victim" / "from-victim.json")) << answers.dump();
}

// A plugin name made of markup, with a script that marks the page it runs in.
constexpr char const* MARKUP_NAME = "<img src=x onerror=window.__owned=1><b>Bold</b>";
constexpr char const* MARKUP_DESCRIPTION = "<script>window.__owned=2</script>";
// A hotkey's default key of markup: no key the meter can bind, so the plugin
// in a developer folder does not load and its row quotes the key to say why.
constexpr char const* MARKUP_KEY = "<img src=x onerror=window.__owned=4>";

// What a page shows of the element `selector`: its text, the titles within
// it, the elements made in it from a plugin's markup, and whether that
// markup's script ran.
json shown_text(test::MeterProcess const& meter, std::string const& label, std::string const& selector)
{
    auto shown = meter.evaluate(label,
        fmt::format("const at = document.querySelector({}); if (!at) return null;"
                    "return {{ text: at.textContent, titles: Array.from(at.querySelectorAll('[title]'), (e) => e.title), "
                    "made: at.querySelectorAll('img, b').length, ran: window.__owned !== undefined }};",
            json(selector).dump()));
    return shown ? *shown : json();
}

// A name of markup is shown as text in the window title, the window's bar,
// the dock's tabs and the Settings window's list, as are a description of
// markup and a row's error quoting a hotkey of markup; none of it becomes an
// element, none of it runs.
void check_markup_in_names(test::MeterProcess const& meter)
{
    auto const window = visible_window(".*Bold</b> \\(plugin\\)");
    ASSERT_FALSE(window.empty()) << meter.output();
    auto const title = test::run_command({ "xprop", "-id", window, "_NET_WM_NAME" }).output;
    EXPECT_NE(title.find(fmt::format("\"{} (plugin)\"", MARKUP_NAME)), std::string::npos) << title;

    ASSERT_TRUE(meter.wait_for_page("plugin-markup")) << meter.output();
    json bar;
    EXPECT_TRUE(test::eventually(
        [&] {
            bar = shown_text(meter, "plugin-markup", "[data-part=\"name\"]");
            return bar.is_object() && bar.value("text", "") != "";
        },
        10s))
        << bar.dump();
    EXPECT_EQ(bar, (json { { "text", fmt::format("{} 1.0.0", MARKUP_NAME) }, { "titles", json::array() }, { "made", 0 }, { "ran", false } }));

    auto docked = meter.evaluate("main", "return await kyShell.invoke('plugin_set_docked', { id: 'markup', docked: true });");
    ASSERT_TRUE(docked) << docked.error().message();
    json tabs;
    EXPECT_TRUE(test::eventually(
        [&] {
            tabs = shown_text(meter, "plugins-dock", "[data-part=\"tabs\"]");
            return tabs.is_object() && tabs.contains("titles") && std::ranges::count(tabs.at("titles").get<std::vector<std::string>>(), MARKUP_NAME) == 1;
        },
        10s))
        << tabs.dump();
    EXPECT_EQ(tabs.value("made", -1), 0) << tabs.dump();
    EXPECT_EQ(tabs.value("ran", true), false) << tabs.dump();

    // The Settings window's list of plugins.
    auto opened = meter.evaluate("main", "await window.hostBridge.openSettingsWindow(); return true;");
    ASSERT_TRUE(opened) << opened.error().message();
    ASSERT_TRUE(meter.wait_for_page("settings")) << meter.output();
    json listed;
    EXPECT_TRUE(test::eventually(
        [&] {
            auto shown = meter.evaluate("settings",
                "const nav = document.querySelector('.settingsNavBtn[data-section=\"plugins\"]'); if (nav) nav.click();"
                "const list = document.querySelector('.pluginList'); if (!list) return null;"
                "const texts = (selector) => Array.from(list.querySelectorAll(selector), (e) => e.textContent);"
                "return { names: texts('.pluginName'), lines: texts('.pluginRowLine'), made: list.querySelectorAll('img, b, script').length,"
                " ran: window.__owned !== undefined };");
            listed = shown ? *shown : json();
            return listed.is_object() && std::ranges::count(listed.at("names").get<std::vector<std::string>>(), MARKUP_NAME) == 1;
        },
        20s))
        << listed.dump();
    ASSERT_TRUE(listed.is_object()) << listed.dump();
    EXPECT_EQ(std::ranges::count(listed.at("lines").get<std::vector<std::string>>(), MARKUP_DESCRIPTION), 1) << listed.dump();
    auto const key_error = fmt::format(R"(hotkey "next": default "{}" is not a key the meter can bind)", MARKUP_KEY);
    EXPECT_EQ(std::ranges::count(listed.at("lines").get<std::vector<std::string>>(), key_error), 1) << listed.dump();
    EXPECT_EQ(listed.at("made"), 0) << listed.dump();
    EXPECT_EQ(listed.at("ran"), false) << listed.dump();
}

// On a desktop and in a network namespace of its own, with the game's
// stand-in window open.
class PluginWindowsLive : public test::LiveMeterTest {
};

TEST_F(PluginWindowsLive, plugins_in_windows_and_the_dock_hear_their_events_and_stay_in_their_own_bounds)
{
    auto const plugins = app_folder() / "plugins";
    auto probe = test::plugin_manifest("probe", { { "permissions", every_permission("hit") }, { "decoders", json::array({ hit_amount_decoder() }) } });
    test::write_plugin_folder(plugins / "probe", probe.dump());
    test::write_file(plugins / "probe" / "index.html", PAGE);
    test::write_file(plugins / "probe" / "app.js", PROBE_SCRIPT);
    // The victim hears the hits too: a witness that the capture goes on.
    test::write_plugin(plugins / "victim", "victim", { { "permissions", every_permission("hit") }, { "decoders", json::array({ hit_amount_decoder() }) } });
    test::write_plugin(plugins / "attacker", "attacker", { { "permissions", every_permission("attacker") } });
    for (auto const* agent : { "attacker", "victim" }) {
        test::write_file(plugins / agent / "index.html", PAGE);
        test::write_file(plugins / agent / "app.js", AGENT_SCRIPT);
    }
    test::write_plugin(plugins / "shy", "shy");
    test::write_plugin(plugins / "markup", "markup", { { "name", MARKUP_NAME }, { "description", MARKUP_DESCRIPTION } });
    auto const developer_folder = m_home.path() / "dev" / "markup-key";
    test::write_plugin(developer_folder, "markup-key",
        { { "permissions", json::array({ "hotkeys" }) },
            { "hotkeys", json::array({ { { "id", "next" }, { "label", "Next" }, { "default", MARKUP_KEY } } }) } });
    auto const plugin_data = app_folder() / "plugin-data";
    fs::create_directories(plugin_data / "victim");
    test::write_file(plugin_data / "victim" / "kept.json", R"({"mine":true})");
    test::write_file(app_folder() / "x", "outside");
    auto const stream = m_work / "stream.pcap";
    ASSERT_TRUE(test::write_hit_stream(stream, STREAM_INTERVAL_MS, STREAM_HITS));
    write_game_data(fmt::format(R"({{"{}": {{"name": "Test Boss", "isBoss": true}}}})", F::BOSS));
    json const settings {
        { "dpsMeter.pluginsOwnWindow", R"(["probe", "attacker", "shy", "markup"])" },
        { "dpsMeter.pluginWindows", R"({"shy": "hidden"})" },
        { "dpsMeter.pluginWindow.markup", "300,200" },
        { "dpsMeter.pluginWindow.attacker", "40000,40000" },
        { "dpsMeter.pluginDevMode", "true" },
        { "dpsMeter.devPlugins", json::array({ developer_folder.string() }).dump() },
    };
    write_settings(settings.dump());
    hand_over_work();

    auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_output("Capture active on veth1", 15000)) << meter->output();
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();

    {
        SCOPED_TRACE("end to end");
        check_events_end_to_end(*meter, app_folder(), stream);
    }
    {
        SCOPED_TRACE("windows");
        check_windows(*meter);
    }
    {
        SCOPED_TRACE("storage");
        check_storage(*meter, app_folder(), m_work.path());
        check_storage_folder_swaps(*meter, plugin_data);
        check_storage_bounds(*meter);
    }
    {
        SCOPED_TRACE("log");
        check_log(*meter);
    }
    {
        SCOPED_TRACE("leaving its window's page");
        check_leaving(*meter, "plugin-attacker", "plugin-host.html");
    }
    {
        SCOPED_TRACE("keyboard");
        check_keyboard(*meter);
    }
    {
        SCOPED_TRACE("dock");
        check_dock_siblings(*meter, plugin_data);
        check_leaving(*meter, "plugins-dock", "plugin-dock.html");
    }
    {
        SCOPED_TRACE("markup in names");
        check_markup_in_names(*meter);
    }
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
