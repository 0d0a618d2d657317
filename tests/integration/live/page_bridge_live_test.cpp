// The page bridge of index.html in the real engine, in the windows the program
// builds, against the fixture core.
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace ky::test {
namespace {

// What the core answers at start, so that nothing waits.
void answer_bridge_start_up(FixtureCore& core)
{
    answer_page_start_up(core);
}

// Pages run in real windows while their commands go to the fixture core, which records each call
// with its window and can answer it, hold it back or release it later. Tests read the page through
// evaluate and the core through its record, and pump the control so that both sides move on.
class PageBridgeLive : public PageRigTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp ends only that function, so it is asked for here
        // before the rig is used.
        PageRigTest::SetUp();
        if (HasFatalFailure())
            return;
        // The answers are in place before a test opens its first window, as a page sends its
        // requests as soon as it starts.
        answer_bridge_start_up(m_rig->core());
    }

    // Gives the script's result as JSON text, so a string comes with its quotes and a missing
    // element as "null". A failed evaluation is reported and gives an empty string, and the test
    // goes on.
    std::string evaluate(std::string const& label, std::string const& body)
    {
        auto value = m_rig->evaluate(label, body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    // The arguments of every call of `name`, in calling order.
    std::vector<nlohmann::json> calls_of(std::string const& name) const
    {
        // Calls of all windows are counted together here, unlike names(label), which keeps to one
        // window.
        std::vector<nlohmann::json> found;
        for (auto const& call : m_rig->core().calls()) {
            if (call.name == name)
                found.push_back(call.args);
        }
        return found;
    }

    // The bridge's start-up ends with debug_status.
    void wait_started(std::string const& label)
    {
        ASSERT_TRUE(m_rig->control().pump_until(
            [&] {
                auto names = m_rig->core().names(label);
                return std::find(names.begin(), names.end(), "debug_status") != names.end();
            },
            20000))
            << label;
    }
};

TEST_F(PageBridgeLive, start_up_requests_go_out_in_order_per_view)
{
    ASSERT_TRUE(m_rig->open_main());
    ASSERT_TRUE(m_rig->open_tool("settings"));
    wait_started("main");
    wait_started("settings");
    m_rig->control().pump_for(300);

    // The bridge's requests end with debug_status; the meter's own scripts follow.
    auto bridge_requests = [&](std::string const& label) {
        // Keeps the names up to and including the first debug_status. That name has to be in the
        // list, which is why wait_started comes first.
        auto names = m_rig->core().names(label);
        names.erase(std::find(names.begin(), names.end(), "debug_status") + 1, names.end());
        return names;
    };
    EXPECT_EQ(bridge_requests("main"),
        (std::vector<std::string> { "build_features", "is_capture_suspended", "get_app_version", "get_settings", "get_dps_snapshot", "get_aion2_window_title", "get_capture_status", "get_available_devices", "get_fight_history", "default_screenshot_folder", "debug_status" }));
    // The settings window asks for no fight snapshot, device list, fight history or screenshot
    // folder. The lists are compared whole, so an added, lost or swapped request fails the test.
    EXPECT_EQ(bridge_requests("settings"),
        (std::vector<std::string> { "build_features", "is_capture_suspended", "get_app_version", "get_settings", "get_aion2_window_title", "get_capture_status", "debug_status" }));
    EXPECT_EQ(evaluate("main", "return [window.KY_VIEW, document.documentElement.classList.contains('ky-offline')];"), R"(["main",true])");
}

TEST_F(PageBridgeLive, events_reach_the_cache_and_the_snapshot)
{
    // Held before the window opens, so that the page's first settings read stays unanswered while
    // the change arrives.
    m_rig->core().hold("get_settings");
    ASSERT_TRUE(m_rig->open_main());
    ASSERT_TRUE(m_rig->control().pump_until([&] { return m_rig->core().held("get_settings") == 1; }, 20000));

    // A change from another window while the read is in flight survives the read.
    // The page subscribes while its first requests are out, and an event sent
    // before that reaches nobody: the change is sent again until it lands.
    bool landed = false;
    // At most 40 sends with 500 ms of waiting after each, about 20 s in all.
    for (int attempt = 0; attempt < 40 && !landed; ++attempt) {
        m_rig->send_event("main", "setting-changed", { { "key", "dpsMeter.theme" }, { "value", "frost" } });
        landed = m_rig->wait_for("main", "window.hostBridge.getSetting('dpsMeter.theme') === 'frost'", 500);
    }
    ASSERT_TRUE(landed);
    // The late answer carries the old theme "ember" and a font that no event has sent. Once the
    // font shows up, the answer has been merged, and only then does a theme of "frost" prove that
    // the newer change won.
    ASSERT_TRUE(m_rig->core().release("get_settings", { { "dpsMeter.theme", "ember" }, { "dpsMeter.font", "inter" } }));
    ASSERT_TRUE(m_rig->wait_for("main", "window.hostBridge.getSetting('dpsMeter.font') === 'inter'"));
    EXPECT_EQ(evaluate("main", "await window.kySettingsReady; return [window.hostBridge.getSetting('dpsMeter.theme'), localStorage.getItem('dpsMeter.theme')];"), R"(["frost","frost"])");

    m_rig->send_event("main", "dps-update", { { "targetId", 9 }, { "map", nlohmann::json::object() } });
    ASSERT_TRUE(m_rig->wait_for("main", "window.dpsData.getDpsData() !== null"));
    // Parsed twice: evaluate gives the JSON form of a string, and that string is itself the JSON
    // text of the snapshot.
    EXPECT_EQ(nlohmann::json::parse(nlohmann::json::parse(evaluate("main", "return window.dpsData.getDpsData();")).get<std::string>())["targetId"], 9);
    // Marks the end of the record before the event, so that the loop below looks only at calls
    // made after it.
    auto calls_before = m_rig->core().calls().size();
    m_rig->send_event("main", "combat-reset", nullptr);
    ASSERT_TRUE(m_rig->wait_for("main", "window.dpsData.getDpsData() === null"));
    // Leaves time for a late call. The page must drop its snapshot on this event without asking
    // the core for a reset in turn.
    m_rig->control().pump_for(100);
    for (auto index = calls_before; index < m_rig->core().calls().size(); ++index)
        EXPECT_NE(m_rig->core().calls()[index].name, "reset_combat");
}

TEST_F(PageBridgeLive, missing_capture_says_so_under_the_meter_header_and_ok_allows_capture)
{
    m_rig->core().reply("get_capture_status",
        { { "locked", false }, { "port", nullptr }, { "device", "" }, { "ip", "127.0.0.1" },
            { "pcapError", "Packet capture needs root or the capture capability (cap_net_raw) for this program" }, { "pcapMissing", "captureRight" } });
    // Without an answer the request stays open, so the line shown during the password prompt can
    // be read before each outcome is released.
    m_rig->core().hold("set_run_as_admin");
    ASSERT_TRUE(m_rig->open_main());
    wait_started("main");
    // Sent twice on purpose: the count of 1 below shows that a second event adds no second notice.
    m_rig->send_event("main", "npcap-missing", nullptr);
    m_rig->send_event("main", "npcap-missing", nullptr);
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.kyConfirm')"));
    // One notice, in the meter right under its header, naming the capture right; the page runs on.
    EXPECT_EQ(evaluate("main",
                  "const n = document.querySelector('.kyConfirm'); return [document.querySelectorAll('.kyConfirm').length,"
                  " n.parentElement.classList.contains('meter') && n.previousElementSibling.classList.contains('header'),"
                  " n.querySelector('.kyConfirmText').textContent.includes('capture right (cap_net_raw)'), !!n.querySelector('.kyConfirmCancel')];"),
        "[1,true,true,true]");
    evaluate("main", "document.querySelector('.kyConfirmCancel').click(); return true;");
    EXPECT_EQ(evaluate("main", "return document.querySelector('.kyConfirm');"), "null");

    // OK runs the settings switch's step; each outcome has its own line and the notice stays.
    m_rig->send_event("main", "npcap-missing", nullptr);
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.kyConfirm')"));
    auto line = [&] { return evaluate("main", "const l = document.querySelector('.kyConfirmLine'); return [l.hidden, l.textContent];"); };
    // One outcome of the request: answer releases the held call with it, and line is the expected
    // result of the line() script, a JSON pair of the hidden flag and the text.
    struct Step {
        std::function<bool()> answer;
        std::string line;
    };
    // A plain false means the prompt was refused, while an error is shown with its own message
    // after a fixed beginning. The last two texts hold a bracket followed by a quote, which would
    // end a plain raw string, hence the x delimiter.
    std::vector<Step> const steps {
        { [&] { return m_rig->core().release("set_run_as_admin", false); }, R"([false,"The password prompt was cancelled or refused. Capture stays off."])" },
        { [&] { return m_rig->core().release_error("set_run_as_admin", "/usr/bin/pkexec is missing (it comes with the package pkexec)"); },
            R"x([false,"Capture could not be allowed: /usr/bin/pkexec is missing (it comes with the package pkexec)"])x" },
        { [&] { return m_rig->core().release_error("set_run_as_admin", "setcap could not give /opt/m the capture right (exit code 1)"); },
            R"x([false,"Capture could not be allowed: setcap could not give /opt/m the capture right (exit code 1)"])x" },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.line);
        // Read before the click and compared as one more, so the wait ends when this click's own
        // request has reached the core.
        auto const asked = m_rig->core().held("set_run_as_admin");
        evaluate("main", "document.querySelector('.kyConfirmOk').click(); return true;");
        ASSERT_TRUE(m_rig->control().pump_until([&] { return m_rig->core().held("set_run_as_admin") == asked + 1; }, 5000));
        EXPECT_EQ(line(), R"([false,"The system asks for your password…"])");
        ASSERT_TRUE(step.answer());
        // The button is disabled while the request runs. Once it is enabled again the outcome has
        // been handled, and the line can be read without catching the waiting text.
        ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.kyConfirmOk').disabled"));
        EXPECT_EQ(line(), step.line);
    }
    // Exactly one request for each of the three steps, each asking to enable. The Cancel click
    // before them sent none.
    EXPECT_EQ(calls_of("set_run_as_admin"), (std::vector<nlohmann::json>(3, nlohmann::json { { "enabled", true } })));
    // Escape closes it too.
    evaluate("main", "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
    EXPECT_EQ(evaluate("main", "return document.querySelector('.kyConfirm');"), "null");

    // Without libpcap nothing here fixes it: the notice says what to install and OK only closes it.
    m_rig->core().reply("get_capture_status", { { "locked", false }, { "port", nullptr }, { "pcapError", "Failed to load libpcap.so.1" }, { "pcapMissing", "library" } });
    // The core's answer has changed since start-up, so the notice is right only if the page reads
    // the capture status again on the event.
    m_rig->send_event("main", "npcap-missing", nullptr);
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.kyConfirm')"));
    EXPECT_EQ(evaluate("main",
                  "const n = document.querySelector('.kyConfirm'); return [n.querySelector('.kyConfirmText').textContent.includes('libpcap0.8'), !!n.querySelector('.kyConfirmCancel')];"),
        "[true,false]");
    evaluate("main", "document.querySelector('.kyConfirmOk').click(); return true;");
    EXPECT_EQ(evaluate("main", "return document.querySelector('.kyConfirm');"), "null");
    // Still the three requests from the steps above: OK on this notice asked the core for nothing.
    EXPECT_EQ(calls_of("set_run_as_admin").size(), 3u);
}

TEST_F(PageBridgeLive, tool_windows_open_their_panel_and_show_uncaught_errors)
{
    // A window label with the class its root element must carry and the selector that matches its
    // panel only when open. "details-17" shares both with "details", so a numbered details window
    // must be treated as the same view.
    struct Case {
        std::string label;
        std::string window_class;
        std::string panel;
    };
    std::vector<Case> const cases {
        { "settings", "settingsWindow", ".settingsPanel.isOpen" },
        { "details", "detailsWindow", ".detailsPanel.open" },
        { "details-17", "detailsWindow", ".detailsPanel.open" },
        { "history", "historyWindow", ".historyPanel.open" },
    };
    // All windows are opened before the first is checked, so they run side by side and each must
    // keep to its own view.
    for (auto const& c : cases)
        ASSERT_TRUE(m_rig->open_tool(c.label)) << c.label;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        wait_started(c.label);
        ASSERT_TRUE(m_rig->wait_for(c.label, "document.querySelector('" + c.panel + "')"));
        EXPECT_EQ(evaluate(c.label, "return document.documentElement.classList.contains('" + c.window_class + "');"), "true");
        // No bar yet, so the one found later comes from the error thrown below.
        EXPECT_EQ(evaluate(c.label, "return document.querySelector('.kyErrorBar');"), "null");

        // Outside text reaches the bar as text only.
        m_rig->run_as_own_script(c.label, "setTimeout(() => { throw new Error('<b>broken</b> ' + kyShell.window.label); }, 0);");
        // The error is thrown from a timer, after the script itself has ended, so nothing catches
        // it and it reaches the page's handler for uncaught errors.
        ASSERT_TRUE(m_rig->wait_for(c.label, "document.querySelector('.kyErrorBar')"));
        auto bar = nlohmann::json::parse(evaluate(c.label, "const bar = document.querySelector('.kyErrorBar'); const style = getComputedStyle(bar); return { text: bar.textContent, bold: bar.querySelector('b') !== null, position: style.position, bottom: style.bottom, zIndex: style.zIndex, background: style.backgroundColor };"));
        EXPECT_NE(bar["text"].get<std::string>().find("<b>broken</b> " + c.label + "\n    at ky://localhost/page-rig.js:1:"), std::string::npos) << bar.dump();
        // The tag is in the text but no b element exists in the bar, so the message was not parsed
        // as markup.
        EXPECT_EQ(bar["bold"], false);
        EXPECT_EQ(bar["position"], "fixed");
        EXPECT_EQ(bar["bottom"], "0px");
        EXPECT_EQ(bar["zIndex"], "99999");
        EXPECT_EQ(bar["background"], "rgb(74, 18, 32)");
    }
}

TEST_F(PageBridgeLive, the_settings_view_carries_no_meter_and_loads_no_game_dictionary)
{
    ASSERT_TRUE(m_rig->open_tool("settings"));
    wait_started("settings");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.readyState === 'complete'"));
    // The checks below are about things that must be absent, so late scripts and requests get time
    // to show up first.
    m_rig->control().pump_for(300);
    // The settings panel must be the only child left in the meter element, which a list with a
    // single class name shows.
    EXPECT_EQ(evaluate("settings", "return Array.from(document.querySelector('.meter').children).map((child) => child.className);"), R"(["settingsPanel isOpen"])");
    EXPECT_EQ(evaluate("settings", "return document.getElementById('rows');"), "null");
    // The browser's own list of loaded resources is filtered for the skill, NPC and dungeon
    // dictionaries. Backslashes are doubled for C++, so the page sees an ordinary escaped slash.
    EXPECT_EQ(evaluate("settings", "return performance.getEntriesByType('resource').map((entry) => entry.name).filter((name) => /\\/i18n\\/(skills|npcs|dungeons)\\//.test(name));"), "[]");
    auto names = m_rig->core().names("settings");
    // The full record is searched here, including calls after debug_status, which the start-up
    // comparison cuts off.
    EXPECT_EQ(std::count(names.begin(), names.end(), "get_dps_snapshot"), 0);
}

TEST_F(PageBridgeLive, read_resource_answers_at_once_and_never_with_the_page_fallback)
{
    ASSERT_TRUE(m_rig->open_main());
    wait_started("main");
    // The calls are not awaited, so each answer must be there at once. A null answer becomes an
    // empty string before the text is tested, which gives false instead of an exception, while the
    // missing file is passed on as it is.
    auto answers = nlohmann::json::parse(evaluate("main",
        "const bridge = window.hostBridge;"
        "return { own: (bridge.readResource('/src/js/views/settings/settingsBootstrap.js') || '').includes('stripMeterMarkup'),"
        "  missing: bridge.readResource('/i18n/skills/tr.json'),"
        "  page: (bridge.readResource('/index.html') || '').startsWith('<!DOCTYPE html>') };"));
    // The missing dictionary must give null, not the text of index.html, and the third key shows
    // that the page's text does come back when asked for by name. Both sides are parsed, so
    // spacing and key order do not matter.
    EXPECT_EQ(answers, nlohmann::json::parse(R"({"own":true,"missing":null,"page":true})"));
}
}
}
