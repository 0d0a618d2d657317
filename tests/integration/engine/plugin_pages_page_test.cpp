// The plugin window page and the plugin dock page in the real engine, with the fixture core
// answering their commands and the program's own plugin file server serving a fixture plugin:
// the plugin's frame loads inside each, and a manifest whose name, version or start error holds
// markup is shown as that text, with no element made and no script run.
#include "support/page_rig_test.h"
#include "support/plugin_folders.h"
#include "support/temp_dir.h"

#include "shell/assets.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace ky::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The plugin says it loaded, and answers each "mark" event, through the one call it needs no
// permission for.
char const* const PAGES_PLUGIN_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><script src="/_sdk/ky.js"></script><script src="app.js"></script></head>
<body>probe</body></html>
)";
// The mark handler is registered before "loaded" is logged, so a test that has seen "loaded" can
// send a mark without losing it. Each load of the page logs "loaded" once, which lets the tests
// count reloads, and a mark with data 1 comes back as "mark 1".
char const* const PAGES_PLUGIN_SCRIPT = "ky.on('mark', function (n) { ky.log('mark ' + n); }); ky.ready(); ky.log('loaded');\n";

// Markup that makes an element, or runs a script, wherever it is taken as markup.
char const* const MARKUP_NAME = "<img src=x onerror=\"window.__ran=1\"><b>Bold</b>";
// The three texts set __ran to different numbers, so a failing test shows which one ran: 1 for the
// name, 2 for the version, 3 for the error.
char const* const MARKUP_VERSION = "<script>window.__ran=2</script>1.0";
char const* const MARKUP_ERROR = "<img src=y onerror=\"window.__ran=3\">refused";

// Builds the core's answer to a plugin's greeting. The manifest carries the markup name and
// version whatever the id, and the bg colour is the one a test later looks up in the page's
// styles.
json hello(std::string const& id)
{
    return plugin_hello_reply(id, json::array(), "1",
        {
            { "manifest", { { "id", id }, { "name", MARKUP_NAME }, { "version", MARKUP_VERSION }, { "permissions", json::array() } } },
            { "reviewed", false },
            { "theme", { { "bg", "#102030" }, { "panel", "#141a26" }, { "accent", "#8fc2ff" } } },
        });
}

// Serves one small plugin folder and reads results from two sides: the page's own document,
// through evaluate, and the commands the fixture core has recorded, where the framed plugin's log
// lines end up.
class PluginPagesPage : public PageRigTest {
protected:
    void SetUp() override
    {
        // The base set-up can fail fatally without leaving this function, and m_rig must not be
        // used after that.
        PageRigTest::SetUp();
        if (HasFatalFailure())
            return;
        fs::path folder = m_root / "probe";
        fs::create_directories(folder);
        write_file(folder / "index.html", PAGES_PLUGIN_PAGE);
        write_file(folder / "app.js", PAGES_PLUGIN_SCRIPT);
        // Both ids lead to the same folder, so two docked plugins run identical files and can be
        // told apart only by the plugin named in their calls. The path is captured by value
        // because the lookup outlives SetUp.
        m_rig->serve_plugins([folder](std::string_view id) -> std::optional<fs::path> {
            if (id != "probe" && id != "notes")
                return std::nullopt;
            return folder;
        });
        answer_page_start_up(m_rig->core());
        m_rig->core().reply("meter_shown", true);
        // The answer carries nothing, since the tests look at the recorded call and its message.
        m_rig->core().reply("plugin_log", nullptr);
    }

    // Returns the result as JSON text. A failed evaluation is recorded and gives "null", which
    // still parses, so the caller's comparison fails instead of the parse throwing.
    std::string evaluate(std::string const& label, std::string const& body)
    {
        auto value = m_rig->evaluate(label, body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "null";
    }

    // Whether the probe plugin's page, framed in window `label`, said it loaded.
    bool plugin_loaded(std::string const& label)
    {
        // Pumps the loop between checks so that the page's calls can arrive, and looks through the
        // whole record each time. The command's name is tested before its arguments, so a message
        // is only looked for in plugin_log calls.
        return m_rig->control().pump_until(
            [&] {
                auto const& calls = m_rig->core().calls();
                return std::any_of(calls.begin(), calls.end(), [&](auto const& call) {
                    return call.label == label && call.name == "plugin_log" && call.args.value("message", "") == "loaded";
                });
            },
            20000);
    }

    // What the page shows of the markup: elements made from it and scripts it ran.
    json markup_traces(std::string const& label)
    {
        // Elements are counted as well as runs, because a script element inserted through
        // innerHTML does not run but is still there. Only scripts without a src count, which
        // leaves out those the page loads by address. An unset __ran is turned into null because
        // JSON drops undefined, and the comparison needs all four keys. The search does not reach
        // into the plugin's frame.
        return json::parse(evaluate(label, "return { images: document.querySelectorAll('img').length, bold: document.querySelectorAll('b').length,"
                                           " scripts: Array.from(document.scripts).filter((each) => !each.src).length, ran: window.__ran === undefined ? null : window.__ran };"));
    }

    // How often a docked plugin's page logged `message`.
    std::size_t docked_said(std::string const& id, std::string const& message = "loaded") const
    {
        // Counts the calls instead of looking for one, so that a reloaded frame shows up as 2.
        auto const& calls = m_rig->core().calls();
        return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](auto const& call) {
            return call.label == "plugins-dock" && call.name == "plugin_log" && call.args.value("plugin", "") == id && call.args.value("message", "") == message;
        }));
    }

    // Holds the served folder for as long as the fixture lives, since the lookup given to the rig
    // points into it.
    TempDir m_root;
};

TEST_F(PluginPagesPage, the_plugin_window_frames_its_plugin_and_shows_a_name_of_markup_as_text)
{
    // The startup script tells the page which plugin it hosts; the address is the same for every
    // plugin.
    ASSERT_TRUE(m_rig->open({ .label = "plugin-probe", .url = shell::asset_url("plugin-host.html"), .startup_script = "window.__KY_PLUGIN_ID__ = 'probe';", .title = "probe" }));
    m_rig->core().reply("plugin_hello", hello("probe"));
    ASSERT_TRUE(plugin_loaded("plugin-probe")) << "the plugin's page never loaded in its window";
    // The log line proves only that the frame loaded. The window's own title is waited for
    // separately before the page is read.
    ASSERT_TRUE(m_rig->wait_for("plugin-probe", "document.title !== 'Plugin'"));
    // Reading textContent tells the two cases apart: had the name been taken as markup, the tags
    // would be gone and only "Bold" would be left of it. A missing frame gives null for its
    // address and sandbox, so the comparisons below fail cleanly.
    json shown = json::parse(evaluate("plugin-probe", "const frame = document.querySelector('.pluginStage iframe');"
                                                      "return { title: document.title, name: document.querySelector('.pluginName').textContent,"
                                                      " frame: frame && frame.getAttribute('src'), sandbox: frame && frame.getAttribute('sandbox'),"
                                                      " bg: getComputedStyle(document.documentElement).getPropertyValue('--theme-bg').trim() };"));
    EXPECT_EQ(shown["title"], MARKUP_NAME);
    EXPECT_EQ(shown["name"], std::string(MARKUP_NAME) + " " + MARKUP_VERSION);
    EXPECT_EQ(shown["frame"], "kyplugin://localhost/probe/index.html");
    EXPECT_EQ(shown["sandbox"], "allow-scripts");
    // The theme's #102030 as decimal channels: hex 10 is 16, 20 is 32 and 30 is 48.
    EXPECT_EQ(shown["bg"], "16, 32, 48");
    EXPECT_EQ(markup_traces("plugin-probe"), (json { { "images", 0 }, { "bold", 0 }, { "scripts", 0 }, { "ran", nullptr } }));
}

TEST_F(PluginPagesPage, a_plugin_window_whose_plugin_cannot_start_shows_the_error_as_text)
{
    ASSERT_TRUE(m_rig->open({ .label = "plugin-probe", .url = shell::asset_url("plugin-host.html"), .startup_script = "window.__KY_PLUGIN_ID__ = 'probe';", .title = "probe" }));
    m_rig->core().fail("plugin_hello", MARKUP_ERROR);
    ASSERT_TRUE(m_rig->wait_for("plugin-probe", "document.querySelector('.pluginFailure')"));
    // The evaluated text is a quoted JSON string and has to be parsed before comparing, while the
    // frame count below is compared as raw JSON text.
    EXPECT_EQ(json::parse(evaluate("plugin-probe", "return document.querySelector('.pluginFailure').textContent;")), std::string("This plugin could not start: ") + MARKUP_ERROR);
    // A plugin whose greeting was refused must not get a frame at all.
    EXPECT_EQ(evaluate("plugin-probe", "return document.querySelectorAll('iframe').length;"), "0");
    EXPECT_EQ(markup_traces("plugin-probe"), (json { { "images", 0 }, { "bold", 0 }, { "scripts", 0 }, { "ran", nullptr } }));
}

TEST_F(PluginPagesPage, the_dock_frames_a_docked_plugin_names_its_tab_as_text_and_shows_another_one_failing)
{
    // Only the first tab's name holds markup. The second has a plain name, as its part is to fail
    // while the first one works.
    json tabs = json::array({ { { "id", "probe" }, { "name", MARKUP_NAME }, { "version", MARKUP_VERSION }, { "shown", true } },
        { { "id", "broken" }, { "name", "Broken" }, { "version", "1.0" }, { "shown", true } } });
    m_rig->core().reply("dock_hello", { { "tabs", tabs }, { "language", "en" }, { "theme", hello("probe")["theme"] } });
    m_rig->core().reply("dock_fold", nullptr);
    // Both plugins send the same command but need different answers, so the greetings are held
    // until both have arrived and are then answered one by one.
    m_rig->core().hold("plugin_hello");
    ASSERT_TRUE(m_rig->open({ .label = "plugins-dock", .url = shell::asset_url("plugin-dock.html"), .title = "Kyrdane Plugins" }));
    ASSERT_TRUE(m_rig->control().pump_until([&] { return m_rig->core().held("plugin_hello") == 2; }, 20000)) << "the dock did not greet both plugins";
    // The frames greet the core in the dock's order: the probe first, then the broken one.
    ASSERT_TRUE(m_rig->core().release("plugin_hello", hello("probe")));
    // Answers the greeting still held, which is the broken plugin's. Releasing these two in the
    // other order would swap which plugin fails.
    ASSERT_TRUE(m_rig->core().release_error("plugin_hello", MARKUP_ERROR));
    ASSERT_TRUE(plugin_loaded("plugins-dock")) << "the docked plugin's page never loaded";
    // The first log call is enough here, because the only plugin that gets a frame is the probe.
    auto const& calls = m_rig->core().calls();
    auto said = std::find_if(calls.begin(), calls.end(), [](auto const& call) { return call.name == "plugin_log"; });
    ASSERT_NE(said, calls.end());
    EXPECT_EQ(said->args.value("plugin", ""), "probe") << "a docked plugin's calls name it";
    // The error may be drawn after the probe has logged, so both tabs and the failure text are
    // waited for before the page is read.
    ASSERT_TRUE(m_rig->wait_for("plugins-dock", "document.querySelectorAll('.dockTab').length === 2 && document.querySelector('.pluginFailure')"));
    json shown = json::parse(evaluate("plugins-dock", "const panels = Array.from(document.querySelectorAll('.dockPanel'));"
                                                      "return { tabs: Array.from(document.querySelectorAll('.dockTab')).map((tab) => tab.getAttribute('title')),"
                                                      " names: panels.map((panel) => panel.querySelector('.dockPanelName').textContent),"
                                                      " frames: panels.map((panel) => Array.from(panel.querySelectorAll('iframe')).map((frame) => frame.getAttribute('src'))),"
                                                      " failure: document.querySelector('.pluginFailure').textContent, title: document.title };"));
    EXPECT_EQ(shown["tabs"], (json { MARKUP_NAME, "Broken" }));
    EXPECT_EQ(shown["names"], (json { MARKUP_NAME, "Broken" }));
    // One list of frames per panel, in tab order: the probe's panel holds its single frame and the
    // broken one's is empty.
    EXPECT_EQ(shown["frames"], (json { json { "kyplugin://localhost/probe/index.html" }, json::array() }));
    EXPECT_EQ(shown["failure"], std::string("This plugin could not start: ") + MARKUP_ERROR);
    // Unlike the window of a single plugin, the dock keeps its own title and does not take a
    // plugin's name.
    EXPECT_EQ(shown["title"], "Kyrdane Plugins");
    EXPECT_EQ(markup_traces("plugins-dock"), (json { { "images", 0 }, { "bold", 0 }, { "scripts", 0 }, { "ran", nullptr } }));
}

TEST_F(PluginPagesPage, switching_the_docks_tabs_never_reloads_a_frame_and_folding_fits_the_dock_to_its_bar)
{
    json tabs = json::array({ { { "id", "probe" }, { "name", "Probe" }, { "version", "1.0" }, { "shown", true } },
        { { "id", "notes" }, { "name", "Notes" }, { "version", "1.0" }, { "shown", true } } });
    m_rig->core().reply("dock_hello", { { "tabs", tabs }, { "language", "en" }, { "theme", hello("probe")["theme"] } });
    m_rig->core().reply("dock_fold", nullptr);
    // One answer serves both greetings, so the notes plugin also receives the probe's manifest
    // with its markup name. The panels checked below are still called Probe and Notes, the names
    // given in the dock's tab list.
    m_rig->core().reply("plugin_hello", hello("probe"));
    ASSERT_TRUE(m_rig->open({ .label = "plugins-dock", .url = shell::asset_url("plugin-dock.html"), .title = "Kyrdane Plugins" }));
    // Exactly one load each is the starting point for the reload check after the tabs have been
    // switched.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return docked_said("probe") == 1 && docked_said("notes") == 1; }, 20000)) << "both docked plugins load";
    // The names of the panels on view.
    std::string const panels = "return Array.from(document.querySelectorAll('.dockPanel')).filter((panel) => !panel.hidden)"
                               ".map((panel) => panel.querySelector('.dockPanelName').textContent);";
    // A single value in braces makes a JSON array of one, so this also fails if a second panel is
    // on view.
    EXPECT_EQ(json::parse(evaluate("plugins-dock", panels)), (json { "Probe" })) << "the first tab of the layout opens first";
    // Two rounds open Probe, Notes, Probe, Notes, so each panel is hidden and then shown again at
    // least once, and Notes is left on view.
    for (int round = 0; round < 2; ++round) {
        for (char const* shown : { "Probe", "Notes" }) {
            // The name is pasted between single quotes in the script, so it must not contain one.
            // A tab that cannot be found makes the script throw, which evaluate records as a
            // failure.
            evaluate("plugins-dock", std::string("Array.from(document.querySelectorAll('.dockTab')).find((tab) => tab.title === '") + shown + "').click(); return true;");
            EXPECT_EQ(json::parse(evaluate("plugins-dock", panels)), (json { shown }));
        }
    }
    // A frame moved in the page would have reloaded and lost this event.
    for (char const* id : { "probe", "notes" })
        m_rig->send_event("plugins-dock", "plugin-event", { { "plugin", id }, { "event", "mark" }, { "data", 1 } });
    // The probe's panel is hidden by now, so its answer also shows that a frame out of view keeps
    // running and receives events.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return docked_said("probe", "mark 1") == 1 && docked_said("notes", "mark 1") == 1; }, 20000));
    EXPECT_EQ(docked_said("probe"), 1U);
    EXPECT_EQ(docked_said("notes"), 1U);

    // The bar is measured in the same script as the click, so folding must have hidden the stage
    // by the time click returns. The expected height is the bar's, rounded up, plus 2: a bar of
    // 35.2 would give 38.
    json bar = json::parse(evaluate("plugins-dock", "document.querySelector('[data-part=\"fold\"]').click();"
                                                    "return { height: Math.ceil(document.querySelector('.dockBar').getBoundingClientRect().height) + 2,"
                                                    " stage: getComputedStyle(document.querySelector('.dockStage')).display };"));
    EXPECT_EQ(bar["stage"], "none");
    // The marks were logged just before the click, so a dock_fold at the end of the dock's calls
    // can only come from this fold. The empty check guards back(), which needs at least one
    // element.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !m_rig->core().names("plugins-dock").empty() && m_rig->core().names("plugins-dock").back() == "dock_fold"; }, 5000));
    auto const& calls = m_rig->core().calls();
    // Searches from the end to get the newest dock_fold, as the dock may have sent others earlier.
    // The wait above guarantees that one is found.
    auto fold = std::find_if(calls.rbegin(), calls.rend(), [](auto const& call) { return call.name == "dock_fold"; });
    EXPECT_EQ(fold->args, (json { { "height", bar["height"] } }));
}

}
}
