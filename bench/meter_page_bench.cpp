// ky_meter_page_bench: the meter page's update step in the real web engine. The
// page is served as the program serves it (PageRig: the embedded pages in a real
// GtkShell under Xvfb, the fixture core answering its commands) and shows a
// 24-player raid with the player limit at 24 and every extra metric and metric
// switch on; "dps-update" comes every 100 ms for 60 s with a snapshot of the raid
// one step further on (figures change with every update), then the last snapshot
// comes again unchanged. It prints the script time per update (median, 95th
// percentile, longest), the updates whose work exceeded one frame (16.7 ms), and
// the unchanged snapshot's step. Goal: 95th percentile at most 5 ms, none over a
// frame. The work judged is the script the benchmark wraps (the step and its
// frame's drawing callbacks); the engine's own style, layout and paint after it
// cannot be wrapped and is reported beside it.
//
//   ky_meter_page_bench [--seconds N] [--period-ms N] [--unchanged N] [--players N] [--rank-swing STEPS]
//
// With --rank-swing the damage dealers keep one mean pace, each swinging above
// and below it over STEPS updates out of phase with the others: the rows change
// places all fight long, as in a close raid, and each move glides.
//
// Measured from outside the page: through the test channel the benchmark wraps
// the page's update step (window._dpsApp.rows.fetchDps, which both the "dps-update"
// handler and the page's own update timer call) and times the frame that
// follows it. A step that reads a snapshot text other than the one the step
// before read counts as changing; one that reads the same text again (the
// timer's steps between updates, and the unchanged snapshot sent again) counts
// as unchanged. The spans are taken out of the page every second, and a page
// that loads again during the run (its web process ended and the shell loaded
// it again) gets the wrapper again; the report says so, with the program's
// warning. An update's parts:
//   step    the update step itself (fetchDps, until it returns);
//   frame   the animation-frame callbacks the page asked for during the step;
//   script  step + frame: the update's work, as the goal counts it;
//   draw    the engine's style, layout and paint of that frame: from the last
//           animation-frame callback to the first task after the frame;
//   script + draw   the main thread's whole time for the update.
// The page's timer is WebKit's performance.now(), which it rounds (to 1 ms in
// the WebKitGTK here, 2.50): medians and percentiles come in whole steps of it,
// so each line also gives the mean, which the rounding does not bias.
//
// Every 30 s it prints each process's anonymous memory; a run of over two
// minutes ends with the web process's rise from its first sample past two
// minutes to its last (goal: within 30 MB over a 20-minute run).

#include "process_memory.h"

#include "app/app_config.h"
#include "logging/logger.h"
#include "support/meter_snapshots.h"
#include "support/page_rig.h"
#include "support/virtual_display.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using ky::test::PageRig;
using ky::test::RaidSnapshots;

constexpr double FRAME_MS = 1000.0 / 60.0;
constexpr double GOAL_P95_MS = 5.0;
constexpr auto SAMPLE_PERIOD = std::chrono::seconds(30);
constexpr auto WEB_RISE_FROM = std::chrono::seconds(120);
constexpr double WEB_RISE_GOAL_MB = 30.0;

struct Options {
    int seconds { 60 };
    int period_ms { 100 };
    int unchanged { 50 };
    int players { 24 };
    int rank_swing { 0 };
};

std::optional<int> whole_number(std::string_view text, int least)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < least)
        return std::nullopt;
    return value;
}

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    if (argc % 2 == 0)
        return std::nullopt;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view const name = argv[i];
        std::optional<int> value;
        if (name == "--seconds")
            value = whole_number(argv[i + 1], 1);
        else if (name == "--period-ms")
            value = whole_number(argv[i + 1], 16);
        else if (name == "--unchanged")
            value = whole_number(argv[i + 1], 0);
        else if (name == "--players")
            value = whole_number(argv[i + 1], 1);
        else if (name == "--rank-swing")
            value = whole_number(argv[i + 1], 0);
        if (!value)
            return std::nullopt;
        (name == "--seconds"            ? options.seconds
                : name == "--period-ms" ? options.period_ms
                : name == "--unchanged" ? options.unchanged
                : name == "--players"   ? options.players
                                        : options.rank_swing)
            = *value;
    }
    return options;
}

// The settings the page reads from the core at start, also written to local storage.
nlohmann::json bench_settings(int players)
{
    return {
        { "dpsMeter.playerLimit", std::to_string(players) },
        { "dpsMeter.displayMode", "dps" },
        { "dpsMeter.extraMetrics", R"(["totalDamage","damageReceived","hps","totalHeal","stagger"])" },
        { "dpsMeter.showBossStagger", "true" },
        { "dpsMeter.showRank", "true" },
        { "dpsMeter.showDeaths", "true" },
        { "dpsMeter.showParse", "true" },
        { "dpsMeter.statColours", "true" },
        { "dpsMeter.partyStat", "both" },
        { "dpsMeter.updateRateMs", "100" },
        { "dpsMeter.defaultMeterMode", "bossTargets" },
    };
}

void answer_start_up(ky::test::FixtureCore& core, nlohmann::json const& first_snapshot, int players)
{
    core.reply("build_features", { { "online", false }, { "updater", true }, { "parse", true }, { "meterAnchor", true }, { "meterAnchorDefault", "top" } });
    core.reply("is_capture_suspended", false);
    core.reply("get_app_version", "1.0.0");
    core.reply("get_settings", bench_settings(players));
    core.reply("get_dps_snapshot", first_snapshot);
    core.reply("get_aion2_window_title", "AION2 " + RaidSnapshots::player_name(0));
    core.reply("get_capture_status", { { "gameRunning", true }, { "detectingPort", false } });
    core.reply("get_available_devices", nlohmann::json::array());
    core.reply("get_fight_history", nlohmann::json::array());
    core.reply("default_screenshot_folder", "/tmp");
    core.reply("debug_status", { { "isAdmin", true } });
    core.reply("update_settings", nullptr);
    core.reply("set_target_mode", nullptr);
    core.reply("log_from_ui", nullptr);
}

// Installed in the page through the test channel; the page itself carries no
// timing code. The page reaches its update step by name each time (the bridge's
// "dps-update" handler and the page's own update timer both look up the rows
// section's fetchDps, window._dpsApp.rows, when they call it), so the wrapper put
// in that place sees every step, whichever path runs it. Each step's span goes into
// window.__meterBench.spans, marked with the path that ran it and with whether
// the snapshot text it read was new ("changed") or the one the last step read
// ("unchanged"). That bookkeeping is done before the clock starts.
constexpr char const* INSTALL = R"JS(
const app = window._dpsApp;
if (!app || typeof app !== 'object' || !app.rows) return { installed: false, stepBuilt: false };
if (window.__meterBench) return { installed: true, stepBuilt: typeof window.__meterBench.step === 'function', again: true };
const rows = app.rows;
const step = rows.fetchDps;
const bench = { spans: [], open: null, lastText: undefined, step };
window.__meterBench = bench;
const stepBuilt = typeof step === 'function';
const frame = window.requestAnimationFrame.bind(window);
const channel = new MessageChannel();
// One waiting span per message posted: updates that share a frame each get theirs.
const afterFrame = [];
channel.port1.onmessage = () => {
  const done = afterFrame.shift();
  if (done) done(performance.now());
};
// The page's frame callbacks asked for during an update count to it.
window.requestAnimationFrame = function (callback) {
  const span = bench.open;
  if (!span || typeof callback !== 'function') return frame(callback);
  return frame((time) => {
    const start = performance.now();
    try {
      return callback(time);
    } finally {
      span.frame += performance.now() - start;
    }
  });
};
function snapshotText() {
  try {
    const data = window.dpsData;
    return data && typeof data.getDpsData === 'function' ? data.getDpsData() : null;
  } catch (error) {
    return null;
  }
}
// The text the last step read is the one the page shows now.
bench.lastText = snapshotText();
function pathOf() {
  const stack = String(new Error().stack || '');
  const path = stack.includes('runUpdateStep') ? 'timer' : stack.includes('pageBridge.js') ? 'event' : 'other';
  return path;
}
rows.fetchDps = function (...args) {
  const text = snapshotText();
  const kind = text !== null && text !== bench.lastText ? 'changed' : 'unchanged';
  bench.lastText = text;
  const span = { kind, path: pathOf(), step: 0, frame: 0, draw: 0, settled: null, error: null };
  bench.open = span;
  const start = performance.now();
  let result;
  try {
    result = typeof step === 'function' ? step.apply(this, args) : undefined;
  } catch (error) {
    span.error = String(error);
  }
  span.step = performance.now() - start;
  // A step that answers a promise may go on after it returns: when it settles is
  // kept too (it includes any waits, so it is not counted as work).
  if (result && typeof result.then === 'function') {
    const settled = () => {
      span.settled = performance.now() - start;
    };
    result.then(settled, settled);
  }
  // Asked for after the step, so it runs after the page's own callbacks of the
  // same frame; the first task after it comes once the frame is drawn.
  frame(() => {
    const drawFrom = performance.now();
    if (bench.open === span) bench.open = null;
    afterFrame.push((now) => {
      span.draw = now - drawFrom;
      bench.spans.push(span);
    });
    channel.port2.postMessage(0);
  });
  if (span.error !== null) return undefined;
  return result;
};
return { installed: true, stepBuilt };
)JS";

// Takes the spans finished so far out of the page (small, between updates), so
// that a page that loads again loses at most the last second's.
constexpr char const* DRAIN = R"JS(
const bench = window.__meterBench;
if (!bench) return null;
const spans = bench.spans.splice(0, bench.spans.length);
return spans.map((s) => [s.kind === 'unchanged', s.path, s.step, s.frame, s.draw, s.error, s.settled]);
)JS";

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    double const rank = p / 100.0 * static_cast<double>(values.size() - 1);
    auto const low = static_cast<std::size_t>(std::floor(rank));
    auto const high = static_cast<std::size_t>(std::ceil(rank));
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

struct Span {
    double step { 0 };
    double frame { 0 };
    double draw { 0 };
    double script() const { return step + frame; }
    double with_draw() const { return step + frame + draw; }
};

void print_figures(std::string const& title, std::vector<Span> const& spans)
{
    std::vector<double> step;
    std::vector<double> frame;
    std::vector<double> script;
    std::vector<double> draw;
    std::vector<double> with_draw;
    int over_frame = 0;
    int over_frame_with_draw = 0;
    for (Span const& span : spans) {
        step.push_back(span.step);
        frame.push_back(span.frame);
        script.push_back(span.script());
        draw.push_back(span.draw);
        with_draw.push_back(span.with_draw());
        over_frame += span.script() > FRAME_MS ? 1 : 0;
        over_frame_with_draw += span.with_draw() > FRAME_MS ? 1 : 0;
    }
    // The mean stays true at a coarse timer: each span's rounding is as likely up as down.
    auto row = [](char const* name, std::vector<double> const& values) {
        double sum = 0;
        for (double value : values)
            sum += value;
        std::printf("  %-22s median %6.2f ms   p95 %6.2f ms   longest %6.2f ms   mean %6.3f ms\n", name, percentile(values, 50), percentile(values, 95),
            values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()), values.empty() ? 0.0 : sum / static_cast<double>(values.size()));
    };
    std::printf("%s: %zu updates\n", title.c_str(), spans.size());
    row("step", step);
    row("frame", frame);
    row("script (step + frame)", script);
    row("draw", draw);
    row("script + draw", with_draw);
    std::printf("  updates whose work (script) exceeded one frame (%.1f ms): %d; with the engine's drawing: %d\n", FRAME_MS, over_frame, over_frame_with_draw);
}

std::string evaluate(PageRig& rig, std::string const& body)
{
    auto value = rig.evaluate("main", body);
    if (!value) {
        std::fprintf(stderr, "the page did not answer: %s\n", value.error().message().c_str());
        return "null";
    }
    return *value;
}

int run(Options const& options)
{
    ky::test::VirtualDisplay display("1280x1024x24");
    if (!display.ready()) {
        std::fprintf(stderr, "no display: %s\n", display.error().c_str());
        return 1;
    }

    // Every snapshot is made before the run, so the sending side costs nothing then.
    int const updates = options.seconds * 1000 / options.period_ms;
    RaidSnapshots raid({ .players = options.players, .target_mode = "bossTargets", .parses = true, .stagger = true, .step_ms = options.period_ms, .rank_swing_steps = options.rank_swing });
    raid.step(20);
    nlohmann::json const first = raid.payload();
    std::vector<nlohmann::json> payloads;
    payloads.reserve(static_cast<std::size_t>(updates));
    for (int n = 0; n < updates; ++n) {
        raid.step();
        payloads.push_back(raid.payload());
    }

    // The program's warnings and errors during the run (the shell's own, such as
    // a page whose web process ended and is loaded again), shown with the figures.
    std::mutex said_mutex;
    std::vector<std::string> said;
    ky::logging::ScopedSink sink([&](ky::logging::Level level, std::string_view target, std::string_view message) {
        if (level < ky::logging::Level::Warn)
            return;
        // Runs on the logging thread; a line that cannot be kept is dropped (logging
        // from here would come back here).
        try {
            std::lock_guard lock(said_mutex);
            if (said.size() < 20)
                said.push_back(fmt::format("{} {}: {}", ky::logging::level_name(level), target, message));
        } catch (...) {
        }
    });

    auto created = PageRig::create();
    if (!created) {
        std::fprintf(stderr, "the page rig did not start: %s\n", created.error().message().c_str());
        return 1;
    }
    PageRig& rig = **created;
    answer_start_up(rig.core(), first, options.players);
    // Tall enough for every row, whatever the page makes of its own size later.
    ky::shell::WindowSpec spec = ky::app_config::main_window_spec();
    spec.size = { 460, 980 };
    if (auto opened = rig.open(spec); !opened) {
        std::fprintf(stderr, "the meter window did not open: %s\n", opened.error().message().c_str());
        return 1;
    }
    // Every load of the meter page, counted by the shell as it finishes: a page
    // that loads again (the shell loads a crashed or killed web process's page
    // again) has lost the wrapper, which is then put in again.
    int loads = 0;
    rig.shell().set_page_load_hook([&](std::string const& label, std::string const&) {
        if (label == "main")
            ++loads;
    });
    // Started: the page has made its application, the settings are read and the
    // first snapshot's rows are drawn.
    auto started = [&] {
        return rig.wait_for("main",
            "document.readyState === 'complete' && !!window._dpsApp && document.querySelectorAll('.item').length > 0", 30000);
    };
    if (!started()) {
        std::fprintf(stderr, "the meter page did not start\n");
        return 1;
    }
    // The settings are in local storage from the page's first line on: written
    // there, then the page loads again. The new document is told from the old one
    // by the mark the old one carries.
    evaluate(rig,
        fmt::format("await window.kySettingsReady; const settings = {}; for (const [key, value] of Object.entries(settings)) "
                    "localStorage.setItem(key, value); window.__benchLoaded = true; setTimeout(() => location.reload(), 0); return true;",
            bench_settings(options.players).dump()));
    if (!rig.wait_for("main", "!window.__benchLoaded && document.readyState === 'complete'", 30000) || !started()) {
        std::fprintf(stderr, "the meter page did not load again\n");
        return 1;
    }
    rig.control().pump_for(1500);

    int loads_seen = loads;
    auto install = [&]() -> std::optional<bool> {
        auto installed = nlohmann::json::parse(evaluate(rig, INSTALL), nullptr, false);
        if (!installed.is_object() || installed.value("installed", false) != true)
            return std::nullopt;
        return installed.value("stepBuilt", false);
    };
    std::optional<bool> const first_install = install();
    if (!first_install) {
        std::fprintf(stderr, "the page has no window._dpsApp to measure\n");
        return 1;
    }
    bool const step_built = *first_install;
    auto resolution = evaluate(rig,
        "let least = Infinity; let last = performance.now(); const until = last + 50;"
        "while (last < until) { const now = performance.now(); if (now > last) { least = Math.min(least, now - last); last = now; } }"
        "return least;");

    struct Measured {
        Span span;
        bool unchanged;
        std::string path;
        std::optional<double> settled;
        std::string error;
    };
    std::vector<Measured> measured;
    int reloads = 0;
    int lost_phases = 0;
    // Between updates, when the page is idle: the finished spans come out, and a
    // page that has loaded again gets the wrapper back.
    auto collect = [&](std::chrono::steady_clock::time_point& next) {
        if (loads != loads_seen) {
            reloads += loads - loads_seen;
            loads_seen = loads;
            bool const back = started() && install();
            // The updates go on at their pace from now, not in a burst to catch up.
            next = std::chrono::steady_clock::now();
            if (!back) {
                ++lost_phases;
                return;
            }
        }
        auto spans = nlohmann::json::parse(evaluate(rig, DRAIN), nullptr, false);
        if (!spans.is_array())
            return;
        for (auto const& item : spans) {
            if (!item.is_array() || item.size() != 7 || !item[0].is_boolean() || !item[2].is_number() || !item[3].is_number() || !item[4].is_number())
                continue;
            Measured one { { item[2].get<double>(), item[3].get<double>(), item[4].get<double>() }, item[0].get<bool>(),
                item[1].is_string() ? item[1].get<std::string>() : "", std::nullopt, "" };
            if (item[5].is_string())
                one.error = item[5].get<std::string>();
            if (item[6].is_number())
                one.settled = item[6].get<double>();
            measured.push_back(std::move(one));
        }
    };

    auto send = [&](nlohmann::json const& payload, std::chrono::steady_clock::time_point& next) {
        rig.send_event("main", "dps-update", payload);
        next += std::chrono::milliseconds(options.period_ms);
        rig.control().pump_until([&] { return std::chrono::steady_clock::now() >= next; }, options.period_ms * 10);
    };
    int const collect_every = std::max(1, 1000 / options.period_ms);
    std::printf("Sending %d updates every %d ms (%d players), then %d unchanged...\n", updates, options.period_ms, options.players, options.unchanged);
    std::fflush(stdout);
    ky::bench::AnonSampler sampler(::getpid(), "bench", SAMPLE_PERIOD);
    auto next = std::chrono::steady_clock::now();
    for (std::size_t n = 0; n < payloads.size(); ++n) {
        send(payloads[n], next);
        if ((n + 1) % static_cast<std::size_t>(collect_every) == 0)
            collect(next);
    }
    rig.control().pump_for(300);
    collect(next);
    auto const memory_samples = sampler.stop();
    next = std::chrono::steady_clock::now();
    for (int n = 0; n < options.unchanged; ++n) {
        send(payloads.empty() ? first : payloads.back(), next);
        if ((n + 1) % collect_every == 0)
            collect(next);
    }
    rig.control().pump_for(500);
    collect(next);

    auto shown = evaluate(rig, "return document.querySelectorAll('.item').length;");
    // Changing: steps that read a new snapshot. Unchanged: steps that read the
    // text the step before read, split by who ran them: the "dps-update" handler
    // (the unchanged snapshot sent again) or the page's own timer between updates.
    std::vector<Span> changing;
    std::vector<Span> unchanged;
    std::vector<Span> timer_steps;
    std::vector<double> settled;
    std::string first_error;
    std::map<std::string, int> changing_paths;
    std::map<std::string, int> unchanged_paths;
    for (Measured const& one : measured) {
        if (one.settled)
            settled.push_back(*one.settled);
        if (!one.unchanged) {
            changing.push_back(one.span);
            ++changing_paths[one.path];
        } else if (one.path == "timer") {
            timer_steps.push_back(one.span);
        } else {
            unchanged.push_back(one.span);
            ++unchanged_paths[one.path];
        }
        if (first_error.empty() && !one.error.empty())
            first_error = one.error;
    }
    auto paths_text = [](std::map<std::string, int> const& paths) {
        std::string text;
        for (auto const& [path, count] : paths)
            text += fmt::format("{}{} {}", text.empty() ? "" : ", ", count, path == "event" ? "from \"dps-update\"" : path == "timer" ? "from the page's timer"
                                                                                                                                      : "by another path");
        return text.empty() ? std::string("none") : text;
    };
    std::vector<std::string> log_lines;
    {
        std::lock_guard lock(said_mutex);
        log_lines = said;
    }

    std::printf("\nMeter page update step, real engine (WebKitGTK under Xvfb)\n");
    std::printf("  page timer resolution: %.3f ms; rows shown at the end ('.item'): %s\n", std::atof(resolution.c_str()), shown.c_str());
    if (!step_built)
        std::printf("  NOTE: window._dpsApp.rows.fetchDps is not a function: the page's update step is not built yet,\n"
                    "  so these figures time only the harness and the page's idle frames.\n");
    if (!first_error.empty())
        std::printf("  NOTE: the update step threw: %s\n", first_error.c_str());
    if (!settled.empty())
        std::printf("  the step answers a promise: settled after median %.2f ms, p95 %.2f ms (waits included; not counted as work)\n",
            percentile(settled, 50), percentile(settled, 95));
    if (reloads > 0)
        std::printf("  NOTE: the page loaded again %d time(s) during the run (its web process ended, or it navigated);\n"
                    "  the wrapper was put in again%s; the updates of the last second before\n"
                    "  and those sent until it was back are not measured.\n",
            reloads, lost_phases > 0 ? ", though not every time" : "");
    for (std::string const& line : log_lines)
        std::printf("  the program logged: %s\n", line.c_str());
    print_figures(fmt::format("Changing snapshots (sent {}; steps that read a new snapshot: {})", updates, paths_text(changing_paths)), changing);
    print_figures(fmt::format("Unchanged snapshot (sent {} times after the last; steps that read the same text again: {})", options.unchanged,
                      paths_text(unchanged_paths)),
        unchanged);
    print_figures("The page's own timer steps between updates (the same text read again)", timer_steps);
    std::vector<double> script;
    int over_frame = 0;
    for (Span const& span : changing) {
        script.push_back(span.script());
        over_frame += span.script() > FRAME_MS ? 1 : 0;
    }
    if (options.seconds > WEB_RISE_FROM.count())
        ky::bench::print_web_rise(memory_samples, WEB_RISE_FROM, WEB_RISE_GOAL_MB, "the run");
    bool const met = !changing.empty() && percentile(script, 95) <= GOAL_P95_MS && over_frame == 0;
    std::printf("Goal: script p95 <= %.1f ms and no update's script over one frame: %s\n", GOAL_P95_MS,
        !step_built ? "not judged (no update step)" : met ? "met"
                                                          : "NOT met");
    return 0;
}

}

int main(int argc, char** argv)
{
    std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: ky_meter_page_bench [--seconds N] [--period-ms N] [--unchanged N] [--players N]\n");
        return 2;
    }
    return run(*options);
}
