// Plugin frames in the real engine, run by the frame controller in a page of ours and served by
// the program's own plugin file server, with the fixture core answering the plugin commands:
// what a plugin page is told, and what a hostile one can and cannot do to its host page, to a
// sibling frame, to another plugin and to the desktop.
//
// Every fixture plugin runs the same page script. It reports through ky.log, one JSON line per
// report ({from, kind, value}), so the recorded plugin_log calls show what each page saw and which
// plugin the controller said it was. The test steers a page with "probe" events ({act, ...}).
#include "support/page_rig_test.h"
#include "support/plugin_folders.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace ky::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

char const* const PLUGIN_SCRIPT = R"(
(function () {
  'use strict';
  var me = location.pathname.split('/')[1];
  function say(kind, value) {
    ky.log(JSON.stringify({ from: me, kind: kind, value: value === undefined ? null : value }));
  }
  var HEARD = ['language', 'theme', 'compact', 'character', 'game', 'gameMenu', 'hp', 'party', 'visible', 'clock', 'ping',
    'layout', 'decoded:hit', 'bossMap', 'bossLive', 'abyss', 'deathRecap', 'lootRoll', 'loot', 'blackMarket', 'kda', 'stats',
    'hotkey', 'widget-message', 'widget-moved', 'widget', 'locked', 'mark'];
  HEARD.forEach(function (name) {
    ky.on(name, function (data, extra) {
      var value = [name, data, extra];
      if (name === 'theme') value.push(document.documentElement.style.getPropertyValue('--ky-accent'));
      say('heard', value);
    });
  });

  // Calls posted by hand, past ky.js, with their replies matched here.
  var nextId = 1000000;
  var waiting = {};
  window.addEventListener('message', function (event) {
    var message = event.data;
    if (event.source !== parent || !message || message.ky !== 1 || !waiting[message.id]) return;
    var done = waiting[message.id];
    delete waiting[message.id];
    done('error' in message ? { error: message.error } : { result: message.result === undefined ? null : message.result });
  });
  function raw(message) {
    nextId += 1;
    var id = nextId;
    return new Promise(function (resolve) {
      waiting[id] = resolve;
      parent.postMessage(Object.assign({ ky: 1, id: id }, message), '*');
    });
  }
  function attempt(tries) {
    var outcome = {};
    Object.keys(tries).forEach(function (name) {
      try {
        var answer = tries[name]();
        outcome[name] = answer === undefined ? 'done' : String(answer);
      } catch (error) {
        outcome[name] = 'threw ' + error.name;
      }
    });
    return outcome;
  }

  document.addEventListener('click', function (event) {
    if (event.target && event.target.closest && event.target.closest('#out')) say('clicked');
  });

  var ACTS = {
    mark: function (data) { say('mark', data.n); },
    reload: function () { location.reload(); },
    go: function (data) { location.href = data.to; },
    calls: function (data) {
      var answers = [];
      data.calls.reduce(function (before, message) {
        return before.then(function () { return raw(message).then(function (answer) { answers.push(answer); say('answer', answer); }); });
      }, Promise.resolve()).then(function () { say('answers', answers.length); });
    },
    hold: function (data) {
      ky.storage.get(data.key).then(function (value) { say('got', value); }, function (error) { say('got', 'error ' + error.message); });
    },
    forge: function () {
      var targets = [parent];
      for (var i = 0; i < parent.frames.length; i++) if (parent.frames[i] !== window) targets.push(parent.frames[i]);
      targets.forEach(function (target) {
        target.postMessage({ ky: 1, event: 'decoded:hit', data: { forged: me }, seq: 99, at: 1, character: null }, '*');
        target.postMessage({ ky: 1, event: 'mark', data: 'forged' }, '*');
        for (var id = 1; id <= 60; id++) target.postMessage({ ky: 1, id: id, result: JSON.stringify('forged') }, '*');
      });
      // A call in the page's name: only its own controller may take it.
      parent.postMessage({ ky: 1, id: 424242, call: 'storage.get', args: ['stolen'], plugin: 'victim' }, '*');
      say('forged', targets.length);
    },
    escape: function (data) {
      var to = data.to;
      say('escaped', attempt({
        top: function () { top.location.href = to; },
        parent: function () { parent.location.href = to; },
        open: function () { return window.open(to, '_blank'); },
        form: function () {
          var form = document.createElement('form');
          form.action = to;
          form.method = 'get';
          form.target = '_top';
          document.body.appendChild(form);
          form.submit();
        },
        shell: function () { return typeof parent.kyShell; },
      }));
    },
  };
  ky.on('probe', function (data) {
    if (data && Object.prototype.hasOwnProperty.call(ACTS, data.act)) ACTS[data.act](data);
  });
  ky.ready();
  say('loaded', { shell: typeof window.kyShell });
})();
)";

// The link at the frame's top left corner is the one the test clicks with the real pointer.
char const* const PLUGIN_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8">
<script src="/_sdk/ky.js"></script>
<script src="app.js"></script>
</head><body style="margin:0">
<a id="out" href="ky://localhost/index.html" target="_top" style="position:fixed;left:0;top:0;width:120px;height:60px;display:block;background:#fff">out</a>
</body></html>
)";

// The host side: the frame controller loaded into a page of ours as its policy allows, the
// window's own "plugin-event" and "plugin-events" handed to every controller of the page, and
// every policy violation the page sees kept.
char const* const HOST_SCRIPT = R"(
  if (window.__rig) return true;
  const rig = { violations: [], toasts: [], controllers: {}, started: {} };
  window.__rig = rig;
  document.addEventListener('securitypolicyviolation', (event) => rig.violations.push(event.violatedDirective + ' ' + event.blockedURI));
  const style = document.createElement('style');
  style.textContent = '#stages { position: fixed; left: 0; top: 0; z-index: 2147483647; background: #000; }'
    + ' #stages iframe { display: block; width: 320px; height: 160px; border: 0; }';
  document.head.appendChild(style);
  const stages = document.createElement('div');
  stages.id = 'stages';
  document.body.appendChild(stages);
  // The page already has the library's value readers; the controller needs its texts too.
  for (const src of ['/src/js/lib/text.js', '/src/js/pluginFrame.js']) {
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error(src + ' did not load'));
      document.head.appendChild(script);
    });
  }
  const route = (payload) => Object.values(rig.controllers).forEach((controller) => controller.receive(payload));
  await kyShell.listen('plugin-event', (message) => route(message.payload));
  await kyShell.listen('plugin-events', (message) => Array.isArray(message.payload) && message.payload.forEach(route));
  rig.open = (id, docked) => {
    const stage = document.createElement('div');
    stages.appendChild(stage);
    const controller = createPluginFrame({ id, stage, docked, toast: (text) => rig.toasts.push(text) });
    rig.controllers[id] = controller;
    controller.start().then(() => (rig.started[id] = 'started'), (error) => (rig.started[id] = 'failed: ' + error.message));
  };
  rig.close = (id) => {
    rig.controllers[id].destroy();
    delete rig.controllers[id];
  };
  return true;
)";

char const* const HOST_ADDRESS = "ky://localhost/layout-bar.html";

// A run id no earlier run of the suite used: the controller's cursor outlives a rig in the
// engine's storage.
std::string fresh_run()
{
    static int count = 0;
    return std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" + std::to_string(++count);
}

json attacks_hit(std::string const& plugin, int seq, json data)
{
    return { { "plugin", plugin }, { "seq", seq }, { "event", "decoded:hit" }, { "data", std::move(data) }, { "at", 1000 + seq }, { "character", nullptr } };
}

json probe(std::string const& plugin, json act) { return { { "plugin", plugin }, { "event", "probe" }, { "data", std::move(act) } }; }

// One report of a plugin page: the window it came from, the plugin the controller sent it as
// (null in a plugin's own window, where the core takes the plugin from the label) and its body.
struct Said {
    std::string label;
    json plugin;
    std::string from;
    std::string kind;
    json value;
};

class PluginFrameAttacksPage : public PageRigTest {
protected:
    void SetUp() override
    {
        PageRigTest::SetUp();
        if (HasFatalFailure())
            return;
        std::map<std::string, fs::path> folders;
        for (char const* id : { "probe", "attacker", "victim", "alpha", "beta" }) {
            fs::path folder = m_root / id;
            fs::create_directories(folder);
            write_file(folder / "index.html", PLUGIN_PAGE);
            write_file(folder / "app.js", PLUGIN_SCRIPT);
            folders[id] = folder;
        }
        m_rig->serve_plugins([folders](std::string_view id) -> std::optional<fs::path> {
            auto found = folders.find(std::string(id));
            if (found == folders.end())
                return std::nullopt;
            return found->second;
        });
        answer_page_start_up(m_rig->core());
    }

    std::string evaluate(std::string const& label, std::string const& body)
    {
        auto value = m_rig->evaluate(label, body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    // A page of ours in a window `label` with the frame controller loaded into it.
    void open_host(std::string const& label)
    {
        ASSERT_TRUE(m_rig->open({ .label = label, .url = HOST_ADDRESS, .title = label }));
        ASSERT_TRUE(m_rig->wait_for(label, "location.protocol === 'ky:' && document.readyState === 'complete'"));
        ASSERT_EQ(evaluate(label, HOST_SCRIPT), "true");
    }

    // Creates the controller of plugin `id`, answers its hello with `answer` and waits until
    // its page has loaded and called ready.
    void start_plugin(std::string const& label, std::string const& id, json const& answer, bool docked)
    {
        auto& core = m_rig->core();
        core.hold("plugin_hello");
        std::size_t loaded = count(label, id, "loaded");
        evaluate(label, "__rig.open(" + json(id).dump() + ", " + (docked ? "true" : "false") + "); return true;");
        ASSERT_TRUE(m_rig->control().pump_until([&] { return core.held("plugin_hello") > 0; }, 20000)) << id << " said no hello";
        ASSERT_TRUE(core.release("plugin_hello", answer));
        ASSERT_TRUE(wait_said([&](Said const& said) { return said.label == label && said.from == id && said.kind == "loaded"; }, loaded + 1))
            << id << "'s page did not load";
    }

    std::vector<Said> said() const
    {
        std::vector<Said> found;
        for (auto const& call : m_rig->core().calls()) {
            if (call.name != "plugin_log" || !call.args.is_object() || !call.args["message"].is_string())
                continue;
            json body = json::parse(call.args["message"].get<std::string>(), nullptr, false);
            if (!body.is_object() || !body.contains("kind"))
                continue;
            found.push_back({ call.label, call.args.contains("plugin") ? call.args["plugin"] : json(), body.value("from", ""), body.value("kind", ""), body["value"] });
        }
        return found;
    }

    std::size_t count(std::string const& label, std::string const& from, std::string const& kind) const
    {
        auto all = said();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](Said const& each) { return each.label == label && each.from == from && each.kind == kind; }));
    }

    // Waits until `times` reports match.
    bool wait_said(std::function<bool(Said const&)> const& match, std::size_t times = 1)
    {
        return m_rig->control().pump_until(
            [&] {
                auto all = said();
                return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), match)) >= times;
            },
            20000);
    }

    // The first report of `kind` from `from` in window `label`, waited for.
    Said wait_for_report(std::string const& label, std::string const& from, std::string const& kind)
    {
        auto match = [&](Said const& each) { return each.label == label && each.from == from && each.kind == kind; };
        EXPECT_TRUE(wait_said(match)) << from << " never reported " << kind;
        for (auto const& each : said()) {
            if (match(each))
                return each;
        }
        return {};
    }

    // The answers to the calls a page made by hand ("calls"), once all have come.
    std::vector<json> answers(std::string const& label, std::string const& from)
    {
        wait_for_report(label, from, "answers");
        std::vector<json> found;
        for (auto const& each : said()) {
            if (each.label == label && each.from == from && each.kind == "answer")
                found.push_back(each.value);
        }
        return found;
    }

    // Everything that has been handed to the page `from` in window `label`, events [name, data, extra].
    std::vector<json> heard(std::string const& label, std::string const& from) const
    {
        std::vector<json> events;
        for (auto const& each : said()) {
            if (each.label == label && each.from == from && each.kind == "heard")
                events.push_back(each.value);
        }
        return events;
    }

    static std::vector<std::string> names(std::vector<json> const& events, std::size_t from = 0)
    {
        std::vector<std::string> found;
        for (std::size_t i = from; i < events.size(); ++i)
            found.push_back(events[i][0].get<std::string>());
        return found;
    }

    // Steers the page of plugin `id` and waits until the page has handled everything sent to it
    // before: a mark goes through the same road and comes back.
    void settle(std::string const& label, std::string const& id, std::string const& from)
    {
        int n = ++m_marks;
        m_rig->send_event(label, "plugin-event", probe(id, { { "act", "mark" }, { "n", n } }));
        ASSERT_TRUE(wait_said([&](Said const& each) { return each.label == label && each.from == from && each.kind == "mark" && each.value == n; }))
            << from << " did not answer mark " << n;
    }

    void act(std::string const& label, std::string const& id, json act) { m_rig->send_event(label, "plugin-event", probe(id, std::move(act))); }

    // The commands the window called other than the hello and the reports.
    std::vector<FixtureCore::Call> commands(std::string const& label) const
    {
        std::vector<FixtureCore::Call> found;
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == label && call.name.starts_with("plugin") && call.name != "plugin_hello" && call.name != "plugin_log")
                found.push_back(call);
        }
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == label && call.name == "open_url")
                found.push_back(call);
        }
        return found;
    }

    TempDir m_root;
    int m_marks { 0 };
};

TEST_F(PluginFrameAttacksPage, a_plugin_window_hears_its_start_state_after_ready_and_each_numbered_event_once_across_a_reload_and_a_reopen)
{
    std::string const label = "plugin-probe";
    open_host(label);
    json character = { { "name", "Aria" }, { "inventory", json::array({ 7 }) } };
    json first = attacks_hit("probe", 1, { { "n", 1 } });
    first["character"] = character;
    std::string run = fresh_run();
    json answer = plugin_hello_reply("probe", { "events:character", "decoder:hit" }, run,
        { { "language", "ko" }, { "game", true }, { "gameMenu", false }, { "hp", { { "hp", 10 }, { "max", 20 } } },
            { "party", json::array({ { { "id", 1 }, { "name", "Bo" }, { "class", "cleric" } } }) }, { "layout", true },
            { "clock", { { "offset", 1500 }, { "known", true } } }, { "ping", 30 }, { "jitter", 1.5 }, { "character", character },
            { "theme", { { "bg", "#101010" }, { "panel", "#202020" }, { "accent", "#abcdef" } } },
            { "replay", json::array({ attacks_hit("probe", 2, { { "n", 2 } }), first }) } });
    ASSERT_NO_FATAL_FAILURE(start_plugin(label, "probe", answer, false));
    ASSERT_NO_FATAL_FAILURE(settle(label, "probe", "probe"));

    // The start state in its order, then the replay by seq; the party needs a permission it lacks.
    auto events = heard(label, "probe");
    std::vector<std::string> const start = { "language", "theme", "compact", "character", "game", "gameMenu", "hp", "visible", "layout", "clock", "ping" };
    std::vector<std::string> expected = start;
    expected.insert(expected.end(), { "decoded:hit", "decoded:hit" });
    ASSERT_EQ(names(events), expected);
    EXPECT_EQ(events[0][1], "ko");
    EXPECT_EQ(events[1][3], "#abcdef") << "the theme reached the page's style before its handler";
    EXPECT_EQ(events[3][1], json({ { "name", "Aria" } })) << "no inventory without its permission";
    EXPECT_EQ(events[10][1], json({ { "ms", 30 }, { "jitter", 1.5 } }));
    EXPECT_EQ(events[11][1], json({ { "n", 1 } }));
    EXPECT_EQ(events[11][2], json({ { "character", { { "name", "Aria" } } }, { "at", 1001 } }));
    EXPECT_EQ(events[12][1], json({ { "n", 2 } }));

    // Events sent through the window: new numbers once, old and doubled ones not, another
    // plugin's never, a permission-bound one without it and a widget's event never.
    std::size_t before = events.size();
    m_rig->send_event(label, "plugin-event", attacks_hit("probe", 3, { { "n", 3 } }));
    m_rig->send_event(label, "plugin-events",
        json::array({ attacks_hit("probe", 4, { { "n", 4 } }), attacks_hit("probe", 4, { { "n", 4 } }), attacks_hit("probe", 2, { { "n", 2 } }),
            { { "plugin", "probe" }, { "event", "game" }, { "data", { { "running", false } } } }, attacks_hit("other", 9, { { "n", "other" } }),
            { { "plugin", "probe" }, { "event", "loot" }, { "data", json::object() } }, { { "event", "widget" }, { "data", json::object() } } }));
    ASSERT_NO_FATAL_FAILURE(settle(label, "probe", "probe"));
    events = heard(label, "probe");
    ASSERT_EQ(names(events, before), (std::vector<std::string> { "decoded:hit", "decoded:hit", "game" }));
    EXPECT_EQ(events[before][1], json({ { "n", 3 } }));
    EXPECT_EQ(events[before + 1][1], json({ { "n", 4 } }));

    // A reload asks for the start state again without a fresh hello and without the replay.
    before = events.size();
    auto& core = m_rig->core();
    act(label, "probe", { { "act", "reload" } });
    ASSERT_TRUE(m_rig->control().pump_until([&] { return core.held("plugin_hello") > 0; }, 20000)) << "the reload asked for no hello";
    auto hellos = std::find_if(core.calls().rbegin(), core.calls().rend(), [](FixtureCore::Call const& call) { return call.name == "plugin_hello"; });
    EXPECT_FALSE(hellos->args.contains("fresh")) << hellos->args.dump();
    ASSERT_TRUE(core.release("plugin_hello", answer));
    ASSERT_TRUE(wait_said([&](Said const& each) { return each.from == "probe" && each.kind == "heard" && each.value[0] == "ping"; }, 2));
    m_rig->send_event(label, "plugin-event", attacks_hit("probe", 5, { { "n", 5 } }));
    ASSERT_NO_FATAL_FAILURE(settle(label, "probe", "probe"));
    events = heard(label, "probe");
    expected = start;
    expected.push_back("decoded:hit");
    ASSERT_EQ(names(events, before), expected);
    EXPECT_EQ(events.back()[1], json({ { "n", 5 } }));

    // Reopened in the same run, the window gets only what it has not had.
    before = events.size();
    json replay = json::array();
    for (int seq = 1; seq <= 6; ++seq)
        replay.push_back(attacks_hit("probe", seq, { { "n", seq } }));
    answer["replay"] = replay;
    evaluate(label, "__rig.close('probe'); return true;");
    ASSERT_NO_FATAL_FAILURE(start_plugin(label, "probe", answer, false));
    ASSERT_NO_FATAL_FAILURE(settle(label, "probe", "probe"));
    events = heard(label, "probe");
    expected = start;
    expected.push_back("decoded:hit");
    ASSERT_EQ(names(events, before), expected);
    EXPECT_EQ(events.back()[1], json({ { "n", 6 } }));
}

TEST_F(PluginFrameAttacksPage, plugins_with_decoders_of_the_same_name_in_two_windows_each_hear_only_their_own)
{
    std::string const run = fresh_run();
    for (std::string id : { "alpha", "beta" }) {
        ASSERT_NO_FATAL_FAILURE(open_host("plugin-" + id));
        ASSERT_NO_FATAL_FAILURE(start_plugin("plugin-" + id, id, plugin_hello_reply(id, { "decoder:hit" }, run), false));
    }
    // Broadcasts reach every window; the one sent to alpha names beta.
    m_rig->shell().emit("plugin-event", attacks_hit("alpha", 1, "for alpha"));
    m_rig->shell().emit("plugin-events", json::array({ attacks_hit("beta", 1, "for beta") }));
    m_rig->shell().emit_to("plugin-alpha", "plugin-event", attacks_hit("beta", 2, "beta's, sent to alpha"));
    for (std::string id : { "alpha", "beta" }) {
        SCOPED_TRACE(id);
        ASSERT_NO_FATAL_FAILURE(settle("plugin-" + id, id, id));
        std::vector<json> decoded;
        for (auto const& event : heard("plugin-" + id, id)) {
            if (event[0] == "decoded:hit")
                decoded.push_back(event[1]);
        }
        EXPECT_EQ(decoded, std::vector<json> { json("for " + id) });
    }
}

TEST_F(PluginFrameAttacksPage, events_and_replies_forged_by_a_frame_reach_neither_its_host_page_nor_a_sibling_frame)
{
    std::string const label = "plugins-dock";
    std::string const run = fresh_run();
    open_host(label);
    ASSERT_NO_FATAL_FAILURE(start_plugin(label, "victim", plugin_hello_reply("victim", { "decoder:hit" }, run), true));
    ASSERT_NO_FATAL_FAILURE(start_plugin(label, "attacker", plugin_hello_reply("attacker", { "decoder:hit" }, run), true));
    auto& core = m_rig->core();

    // The victim waits for a stored value while the attacker answers every call number it may use.
    core.hold("plugin_storage_get");
    act(label, "victim", { { "act", "hold" }, { "key", "secret" } });
    ASSERT_TRUE(m_rig->control().pump_until([&] { return core.held("plugin_storage_get") > 0; }, 20000));
    act(label, "attacker", { { "act", "forge" } });
    Said forged = wait_for_report(label, "attacker", "forged");
    EXPECT_EQ(forged.value, 2) << "the attacker reached its host page and the sibling frame";
    ASSERT_NO_FATAL_FAILURE(settle(label, "victim", "victim"));
    ASSERT_NO_FATAL_FAILURE(settle(label, "attacker", "attacker"));
    ASSERT_TRUE(core.release("plugin_storage_get", json("\"real\"")));
    Said got = wait_for_report(label, "victim", "got");
    EXPECT_EQ(got.value, "real");
    // The attacker's own call, answered so that nothing is left waiting.
    EXPECT_TRUE(core.release("plugin_storage_get", nullptr));

    for (std::string id : { "victim", "attacker" }) {
        SCOPED_TRACE(id);
        for (auto const& event : heard(label, id)) {
            EXPECT_NE(event[0], "decoded:hit") << event.dump();
            EXPECT_NE(event[0], "mark") << event.dump();
        }
    }
    // Beyond the reports: the victim's own call as the victim, and the call the attacker posted
    // in the victim's name, taken once, by its own controller, as the attacker.
    std::vector<json> sent;
    for (auto const& call : commands(label))
        sent.push_back({ call.name, call.args });
    EXPECT_EQ(sent, (std::vector<json> { { "plugin_storage_get", { { "key", "secret" }, { "plugin", "victim" } } }, { "plugin_storage_get", { { "key", "stolen" }, { "plugin", "attacker" } } } }));
    // Every report went out as the plugin whose page made it.
    for (auto const& each : said())
        EXPECT_EQ(each.plugin, each.from) << each.kind;
}

TEST_F(PluginFrameAttacksPage, a_call_naming_another_plugin_goes_out_as_the_frames_own)
{
    std::string const run = fresh_run();
    json const calls = json::array({
        { { "call", "storage.get" }, { "args", { "k", { { "plugin", "victim" } } } }, { "plugin", "victim" } },
        { { "call", "storage.set" }, { "args", { "k", "v", "victim" } }, { "plugin", "victim" } },
        { { "call", "alive" }, { "args", { { { "plugin", "victim" } } } }, { "plugin", "victim" } },
    });
    struct Case {
        char const* label;
        bool docked;
        json plugin; // what the commands carry: the dock names the plugin, a plugin's window does not
    } const cases[] = {
        { "plugins-dock", true, "attacker" },
        { "plugin-attacker", false, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NO_FATAL_FAILURE(open_host(c.label));
        ASSERT_NO_FATAL_FAILURE(start_plugin(c.label, "attacker", plugin_hello_reply("attacker", json::array(), run), c.docked));
        act(c.label, "attacker", { { "act", "calls" }, { "calls", calls } });
        EXPECT_EQ(answers(c.label, "attacker").size(), 3u);
        auto sent = commands(c.label);
        ASSERT_EQ(sent.size(), 3u);
        std::vector<json> expected = { { { "key", "k" } }, { { "key", "k" }, { "value", "v" } }, json::object() };
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (c.docked)
                expected[i]["plugin"] = c.plugin;
            EXPECT_EQ(sent[i].args, expected[i]) << sent[i].name;
        }
    }
}

TEST_F(PluginFrameAttacksPage, calls_and_events_bound_to_a_permission_the_manifest_lacks_are_refused_by_the_controller)
{
    std::string const label = "plugin-attacker";
    open_host(label);
    ASSERT_NO_FATAL_FAILURE(start_plugin(label, "attacker", plugin_hello_reply("attacker", json::array(), fresh_run()), false));
    struct Case {
        char const* call;
        json args;
        char const* error;
    } const cases[] = {
        { "notify", { "hi" }, "the plugin lacks the \"notify\" permission" },
        { "bossTimers", { 1 }, "the plugin lacks the \"feed:boss-timers\" permission" },
        { "abyssSiege", { 1 }, "the plugin lacks the \"feed:boss-timers\" permission" },
        { "bossTimers.follow", { 1, { "b" } }, "the plugin lacks the \"feed:boss-timers\" permission" },
        { "characterSheets", json::array(), "the plugin lacks the \"events:stats\" permission" },
        { "fps.watch", { true }, "the plugin lacks the \"fps\" permission" },
        { "fps.admin", json::array(), "the plugin lacks the \"fps\" permission" },
        { "screenshot", { json::object() }, "the plugin lacks the \"screenshot\" permission" },
        { "window.show", json::array(), "the plugin lacks the \"window\" permission" },
        { "window.hide", json::array(), "the plugin lacks the \"window\" permission" },
        { "window.fit", { 100 }, "the plugin lacks the \"window\" permission" },
        { "widgets.open", { "w", json::object() }, "the plugin lacks the \"widgets\" permission" },
        { "widgets.close", { "w" }, "the plugin lacks the \"widgets\" permission" },
        { "widgets.send", { "w", 1 }, "the plugin lacks the \"widgets\" permission" },
        { "widgets.lock", { true }, "the plugin lacks the \"widgets\" permission" },
        { "widgets.locked", json::array(), "the plugin lacks the \"widgets\" permission" },
        { "widgets.where", { "w" }, "the plugin lacks the \"widgets\" permission" },
        { "widgets.place", { "w", { { "x", 1 }, { "y", 2 } } }, "the plugin lacks the \"widgets\" permission" },
        // A widget's own call is no call of a plugin page.
        { "widget.drag", json::array(), "unknown call widget.drag" },
    };
    json calls = json::array();
    for (auto const& c : cases)
        calls.push_back({ { "call", c.call }, { "args", c.args } });
    act(label, "attacker", { { "act", "calls" }, { "calls", calls } });
    auto answered = answers(label, "attacker");
    ASSERT_EQ(answered.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(answered[i], json({ { "error", cases[i].error } })) << cases[i].call;

    std::size_t before = heard(label, "attacker").size();
    json events = json::array();
    for (char const* event : { "character", "decoded:hit", "bossMap", "bossLive", "abyss", "deathRecap", "lootRoll", "loot", "blackMarket", "kda", "stats",
             "party", "hotkey", "widget-message", "widget-moved", "widget", "locked", "game" })
        events.push_back({ { "plugin", "attacker" }, { "event", event }, { "data", { { "secret", event } } } });
    m_rig->send_event(label, "plugin-events", events);
    ASSERT_NO_FATAL_FAILURE(settle(label, "attacker", "attacker"));
    EXPECT_EQ(names(heard(label, "attacker"), before), std::vector<std::string> { "game" });
    EXPECT_TRUE(commands(label).empty());
    EXPECT_EQ(evaluate(label, "return __rig.toasts;"), "[]");
}

TEST_F(PluginFrameAttacksPage, a_link_opens_only_for_an_https_address_of_at_most_2048_characters_once_a_second)
{
    std::string const label = "plugin-attacker";
    open_host(label);
    ASSERT_NO_FATAL_FAILURE(start_plugin(label, "attacker", plugin_hello_reply("attacker", json::array(), fresh_run()), false));
    m_rig->core().reply("open_url", nullptr);
    std::string const long_address = "https://example.com/" + std::string(2049 - 20, 'a');
    ASSERT_EQ(long_address.size(), 2049u);
    struct Case {
        std::string address;
        json answer;
    } const cases[] = {
        { "javascript:alert(1)", { { "error", "only https links open" } } },
        { "file:///etc/passwd", { { "error", "only https links open" } } },
        { "http://example.com/", { { "error", "only https links open" } } },
        { "https://user@example.com/", { { "error", "only https links open" } } },
        { "https://user:secret@example.com/", { { "error", "only https links open" } } },
        { long_address, { { "error", "only https links open" } } },
        { "https://example.com/first", { { "result", nullptr } } },
        { "https://example.com/second", { { "error", "one link a second" } } },
    };
    json calls = json::array();
    for (auto const& c : cases)
        calls.push_back({ { "call", "openUrl" }, { "args", { c.address } } });
    act(label, "attacker", { { "act", "calls" }, { "calls", calls } });
    auto answered = answers(label, "attacker");
    ASSERT_EQ(answered.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(answered[i], cases[i].answer) << cases[i].address.substr(0, 40);
    auto sent = commands(label);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "open_url");
    EXPECT_EQ(sent[0].args, json({ { "url", "https://example.com/first" } }));
    EXPECT_TRUE(m_rig->links().empty());
}

TEST_F(PluginFrameAttacksPage, a_framed_page_cannot_leave_its_frame_or_move_its_host_page_and_a_page_it_loads_runs_as_its_plugin)
{
    std::string const label = "plugins-dock";
    open_host(label);
    json answer = plugin_hello_reply("attacker", json::array(), fresh_run());
    ASSERT_NO_FATAL_FAILURE(start_plugin(label, "attacker", answer, true));
    m_rig->core().reply("plugin_hello", answer);
    auto windows = m_rig->control().list_windows();

    json frame = json::parse(evaluate(label, R"(
        const frames = document.querySelectorAll('iframe');
        const frame = frames[0];
        return { count: frames.length, sandbox: frame.getAttribute('sandbox'), tokens: frame.sandbox.length,
            referrer: frame.getAttribute('referrerpolicy'), src: frame.getAttribute('src'),
            attributes: Array.from(frame.attributes).map((each) => each.name).sort() };)"));
    EXPECT_EQ(frame, json({ { "count", 1 }, { "sandbox", "allow-scripts" }, { "tokens", 1 }, { "referrer", "no-referrer" }, { "src", "kyplugin://localhost/attacker/index.html" }, { "attributes", { "referrerpolicy", "sandbox", "src" } } }));

    Said loaded = wait_for_report(label, "attacker", "loaded");
    EXPECT_EQ(loaded.value, json({ { "shell", "undefined" } }));
    act(label, "attacker", { { "act", "escape" }, { "to", "ky://localhost/index.html" } });
    Said escaped = wait_for_report(label, "attacker", "escaped");
    // The engine refuses each attempt; the form is dropped without a word.
    EXPECT_EQ(escaped.value, json({ { "top", "threw SecurityError" }, { "parent", "threw SecurityError" }, { "open", "null" }, { "form", "done" }, { "shell", "threw SecurityError" } }));

    // A link with target _top clicked with the real pointer.
    auto place = m_rig->shell().inner_position(label);
    ASSERT_TRUE(place) << place.error().message();
    json box = json::parse(evaluate(label, "const box = document.querySelector('iframe').getBoundingClientRect(); return [Math.round(box.left), Math.round(box.top)];"));
    auto away = run_command({ "xdotool", "mousemove", "1270", "790" });
    ASSERT_EQ(away.exit_code, 0) << away.output;
    auto clicked = run_command({ "xdotool", "mousemove", std::to_string(place->x + box[0].get<int>() + 30), std::to_string(place->y + box[1].get<int>() + 20), "click", "1" });
    ASSERT_EQ(clicked.exit_code, 0) << clicked.output;
    wait_for_report(label, "attacker", "clicked");

    // Another plugin's page loaded into the frame speaks and hears as the frame's plugin.
    act(label, "attacker", { { "act", "go" }, { "to", "kyplugin://localhost/victim/index.html" } });
    Said victim = wait_for_report(label, "victim", "loaded");
    EXPECT_EQ(victim.plugin, "attacker");
    ASSERT_NO_FATAL_FAILURE(settle(label, "attacker", "victim"));

    // The frame sent to one of our pages.
    act(label, "attacker", { { "act", "go" }, { "to", "ky://localhost/index.html" } });
    EXPECT_TRUE(m_rig->wait_for(label, "__rig.violations.some((each) => each.startsWith('frame-src ky://localhost/index.html'))"))
        << evaluate(label, "return __rig.violations;");

    json host = json::parse(evaluate(label, "return [location.href, typeof kyShell, typeof __rig, document.querySelectorAll('iframe').length];"));
    EXPECT_EQ(host, json({ HOST_ADDRESS, "object", "object", 1 }));
    EXPECT_EQ(m_rig->control().list_windows(), windows);
    EXPECT_TRUE(commands(label).empty());
    EXPECT_TRUE(m_rig->links().empty());
}

}
}
