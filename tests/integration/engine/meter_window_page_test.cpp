// The meter window's own behaviour in the real engine, against the fixture
// core: start-up, the player's name from the game's title, settings changed
// in another window, the click-through lock and the page's error report.
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

// Must run before the window is opened, because the page sends these calls while it starts. The
// shared start-up answers take the settings; this adds what the meter window asks for beyond them.
// Tests that need another reply ready at start-up, or open a window other than the meter, call it
// directly instead of going through open_main.
void answer_meter_window_start_up(FixtureCore& core, json settings)
{
    answer_page_start_up(core, std::move(settings));
    // The one question in this list with a real answer. The commands below are answered with null,
    // since the tests judge them by their recorded arguments and not by what they return.
    core.reply("overlay_lock_supported", true);
    for (auto const* name : { "update_settings", "set_overlay_locked", "set_lock_button_rect", "set_lock_button_rects", "log_from_ui", "resize_window", "set_character_name", "reset_combat", "set_language" })
        core.reply(name, nullptr);
}

// The tests share one pattern: note the current length of the core's call log, act on the page or
// send an event, pump until the effect shows, then read the calls recorded from that mark on.
// Start-up calls from before the mark therefore can't be mistaken for the effect under test.
class MeterWindowPage : public PageRigTest {
protected:
    // Returns void because the ASSERT macros need it. A failed ASSERT here leaves this helper and
    // not the calling test, which then runs on with the failure recorded.
    void open_main(json settings = json::object())
    {
        answer_meter_window_start_up(m_rig->core(), std::move(settings));
        ASSERT_TRUE(m_rig->open_main());
        // The app object may exist before its behaviour has started, so both are checked; a test
        // acting earlier could meet a page that doesn't react yet.
        ASSERT_TRUE(m_rig->wait_for("main", "!!window._dpsApp && window._dpsApp.behaviourStarted === true"));
    }

    // Runs the body as a function in the main window, so it needs a return and may use await. The
    // result is JSON text: a string comes back in quotes, a list as [1,2]. On failure the
    // expectation is recorded and "" returned, which equals none of the expected texts but makes
    // json::parse throw.
    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("main", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    // Returns copies of the arguments in call order, for calls from the main window alone. from is
    // an index into the whole log, not into the calls of this name, so a mark taken from
    // calls().size() fits any name.
    std::vector<json> args_of(std::string const& name, std::size_t from = 0) const
    {
        std::vector<json> found;
        auto const& calls = m_rig->core().calls();
        for (auto index = from; index < calls.size(); ++index)
            if (calls[index].label == "main" && calls[index].name == name)
                found.push_back(calls[index].args);
        return found;
    }
};

// The order is read from a second app object whose set-up methods are replaced by recorders, so
// nothing is really set up twice. Its two timers are cleared right after start(), or it would go
// on polling beside the page's own app.
TEST_F(MeterWindowPage, start_sets_up_the_sections_in_order_and_writes_what_the_meter_window_writes_once)
{
    // A mix of good and bad values: frost and 512 are to be kept, the gap of 99 and the font comic
    // are to be corrected, and betaUi starts as false so that the forced write of true can be
    // seen.
    open_main({ { "dpsMeter.betaUi", "false" }, { "dpsMeter.meterWidth", "512" }, { "dpsMeter.theme", "frost" }, { "dpsMeter.barGap", "99" }, { "dpsMeter.font", "comic" } });
    // The migration mark is one of the writes checked below, so the call log is read after the
    // page reports it as done.
    ASSERT_TRUE(m_rig->wait_for("main", "window.hostBridge.getSetting('dpsMeter.migration.opacityReset1') === 'done'"));

    // The sections' set-up runs in the page's order, then one update step.
    EXPECT_EQ(evaluate("const App = window._dpsApp.constructor; const app = new App(); const seen = [];"
                       "for (const [section, name] of [['header', 'setUpHeader'], ['hoverCard', 'setUpHoverCard'], ['rows', 'setUpRows'], ['header', 'setUpFooter'], ['rows', 'fetchDps']]) app[section][name] = () => seen.push(name);"
                       "app.start(); clearInterval(app.updateTimer); clearInterval(app.titleTimer); return seen;"),
        R"(["setUpHeader","setUpHoverCard","setUpRows","setUpFooter","fetchDps"])");

    // Each expected pair is searched for in the whole list, so the order of the writes and further
    // writes beside them don't matter.
    auto writes = args_of("update_settings");
    for (auto const& [key, value] : std::vector<std::pair<std::string, std::string>> { { "dpsMeter.betaUi", "true" }, { "dpsMeter.mainPlayerNamesBold", "true" }, { "dpsMeter.mainPlayerDpsBold", "true" }, { "dpsMeter.meterFillOpacity", "80" }, { "dpsMeter.migration.opacityReset1", "done" } }) {
        SCOPED_TRACE(key);
        EXPECT_NE(std::find(writes.begin(), writes.end(), json { { "key", key }, { "value", value } }), writes.end());
    }
    // Reads the outcome of the start settings: the gap of 99 is held to 16px, the unknown font
    // falls back to meter, and the written fill opacity of 80 becomes 0.8 in the style.
    EXPECT_EQ(evaluate("const root = document.documentElement; const style = getComputedStyle(root);"
                       "return [root.dataset.theme, root.dataset.font, style.getPropertyValue('--bar-gap').trim(), style.getPropertyValue('--fill-opacity').trim(),"
                       "  document.querySelector('.meter').getBoundingClientRect().width, document.querySelector('.bossName').textContent];"),
        R"(["frost","meter","16px","0.8",512,"Solvey"])");
    auto names = m_rig->core().names("main");
    EXPECT_NE(std::find(names.begin(), names.end(), "overlay_lock_supported"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "resize_window"), names.end()) << "the window is fitted to the meter";
}

// Two title forms are covered, the name after a space and the name after a dash. Both must give
// the bare name.
TEST_F(MeterWindowPage, the_game_title_names_the_player_within_3_s_and_a_new_title_is_a_character_switch)
{
    // open_main isn't used here because the title's reply has to be in place before the page opens
    // and starts asking for it.
    answer_meter_window_start_up(m_rig->core(), json::object());
    m_rig->core().reply("get_aion2_window_title", "AION2 Lumen");
    ASSERT_TRUE(m_rig->open_main());
    ASSERT_TRUE(m_rig->wait_for("main", "!!window._dpsApp && window._dpsApp.behaviourStarted === true"));
    ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp.userName === 'Lumen'", 3000));
    // Comparing the whole list also proves that the name was sent a single time; manual is false
    // because it came from the title and wasn't typed.
    EXPECT_EQ(args_of("set_character_name"), (std::vector<json> { { { "name", "Lumen" }, { "manual", false } } }));
    EXPECT_EQ(evaluate("return [window._dpsApp.gameRunning, localStorage.getItem('dpsMeter.userName')];"), R"([true,"Lumen"])");
    // Rows drawn by the rows section carry the player's mark.
    EXPECT_EQ(evaluate("const rows = Array.from(document.querySelectorAll('.item'));"
                       "return rows.every((row) => !row.textContent.includes('Lumen') || row.classList.contains('isUser'));"),
        "true");
    EXPECT_TRUE(args_of("reset_combat").empty()) << "naming the player is no switch";

    // Another character's title: the meter is refreshed once and the name taken.
    auto const from = m_rig->core().calls().size();
    // Replaces the earlier reply, so the page finds the new title the next time it asks.
    m_rig->core().reply("get_aion2_window_title", "AION2 - Mira");
    ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp.userName === 'Mira'", 7000));
    // Keeps the page running for over 3 s after the switch, long enough for a repeated refresh to
    // show. Without this wait the exact counts below could pass too early.
    m_rig->control().pump_for(3200);
    // One refresh: the core is reset, then the target selection restarted, each a reset_combat.
    EXPECT_EQ(args_of("reset_combat", from).size(), 2u);
    EXPECT_EQ(args_of("set_character_name", from), (std::vector<json> { { { "name", "Mira" }, { "manual", false } } }));
}

// A write back from here would turn one change into traffic between windows, so each change must
// alter the page while the core receives no command for it.
TEST_F(MeterWindowPage, a_setting_changed_elsewhere_is_applied_without_being_written_back)
{
    open_main({ { "dpsMeter.theme", "ember" } });
    // Start-up itself writes settings. Those calls must be in the log before the mark is taken, or
    // they would count as write-backs.
    m_rig->control().pump_for(300);
    auto const from = m_rig->core().calls().size();
    struct Case {
        std::string key;
        std::string value;
        std::string check;
    };
    // The cases run in order on one page and build on each other. The theme nonsense arrives while
    // frost is shown and must give aion2, neither frost nor the starting ember; saturation 150
    // gives saturate(1.5), and 100 must then remove that filter. A windowOpacity that is no number
    // gives 0.4, and the spaces around Nyx are cut. The language case has a check that passes at
    // once; its real test is the missing set_language below.
    std::vector<Case> const cases {
        { "dpsMeter.theme", "frost", "document.documentElement.dataset.theme === 'frost'" },
        { "dpsMeter.theme", "nonsense", "document.documentElement.dataset.theme === 'aion2'" },
        { "dpsMeter.barGap", "7", "document.documentElement.style.getPropertyValue('--bar-gap') === '7px'" },
        { "dpsMeter.windowOpacity", "abc", "document.documentElement.style.getPropertyValue('--window-opacity') === '0.4'" },
        { "dpsMeter.slimMode", "true", "document.documentElement.classList.contains('slimMode')" },
        // The bars are painted through a colour filter only while the colours are not the plain ones.
        { "dpsMeter.meterFillSaturation", "150", "getComputedStyle(document.querySelector('.bossHpFill')).filter.includes('saturate(1.5)')" },
        { "dpsMeter.meterFillSaturation", "100", "getComputedStyle(document.querySelector('.bossHpFill')).filter === 'none'" },
        { "dpsMeter.showSuspendBtn", "true", "!document.querySelector('.suspendBtn').hidden" },
        { "dpsMeter.userName", " Nyx ", "window._dpsApp.userName === 'Nyx'" },
        { "dpsMeter.language", "en", "true" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.value);
        m_rig->send_event("main", "setting-changed", { { "key", c.key }, { "value", c.value } });
        EXPECT_TRUE(m_rig->wait_for("main", c.check, 5000));
    }
    // An absence can't be waited for, so late calls get 300 ms to arrive before the log is
    // expected to be empty of them.
    m_rig->control().pump_for(300);
    EXPECT_TRUE(args_of("update_settings", from).empty()) << json(args_of("update_settings", from)).dump();
    EXPECT_TRUE(args_of("set_language", from).empty());
    EXPECT_TRUE(args_of("reset_combat", from).empty()) << "a name typed in Settings resets nothing";
}

// The rectangles have to reach the core before the lock does; in the other order the window would
// for a moment be locked with no known clickable area.
TEST_F(MeterWindowPage, locking_sends_the_kept_buttons_first_and_then_the_lock)
{
    open_main({ { "dpsMeter.lockKeepButtons", "true" }, { "dpsMeter.showLockBtn", "true" } });
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.lockBtn').hidden"));
    auto const from = m_rig->core().calls().size();
    evaluate("document.querySelector('.lockBtn').click(); return true;");
    // The lock is the later of the two calls, so once it is in the log the rectangles sent ahead
    // of it are there too.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !args_of("set_overlay_locked", from).empty(); }, 5000));

    // The prefix matches both the single-rectangle and the list command, so a call of the wrong
    // kind would appear in the order and fail the comparison.
    std::vector<std::string> order;
    for (auto index = from; index < m_rig->core().calls().size(); ++index) {
        auto const& name = m_rig->core().calls()[index].name;
        if (name.starts_with("set_lock_button_rect") || name == "set_overlay_locked")
            order.push_back(name);
    }
    // Fatal on purpose, since the next lines index the first two entries.
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "set_lock_button_rects");
    EXPECT_EQ(order[1], "set_overlay_locked");
    auto rects = args_of("set_lock_button_rects", from).front();
    // Every visible header button, the footer buttons and the footer's display area, where they have a size.
    auto const expected = json::parse(evaluate("return Array.from(document.querySelectorAll('.headerBtn:not([hidden]), .footerBtn, .footerDisplay'))"
                                               "  .filter((element) => element.getBoundingClientRect().width > 0).length;"))
                              .get<std::size_t>();
    EXPECT_EQ(rects["rects"].size(), expected) << rects.dump();
    EXPECT_EQ(rects["scale"], 1);
    EXPECT_EQ(args_of("set_overlay_locked", from).front(), (json { { "locked", true } }));
    // The lock must show in three places at once: the class on the root, the stored setting and
    // the button's icon.
    EXPECT_EQ(evaluate("return [document.documentElement.classList.contains('overlayLocked'), window.hostBridge.getSetting('dpsMeter.overlayLocked'), document.querySelector('.lockBtn').dataset.icon];"),
        R"([true,"true","lock"])");

    // Without kept buttons only the lock button's own rectangle stays clickable.
    auto const later = m_rig->core().calls().size();
    // Sent while the window is still locked, so the page has to replace the clickable area at once
    // and not wait for the next lock.
    m_rig->send_event("main", "setting-changed", { { "key", "dpsMeter.lockKeepButtons" }, { "value", "false" } });
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !args_of("set_lock_button_rect", later).empty(); }, 5000));
    auto own = args_of("set_lock_button_rect", later).front();
    // Built in the shape of the command's arguments, scale included, so that the two can be
    // compared whole.
    auto box = json::parse(evaluate("const box = document.querySelector('.lockBtn').getBoundingClientRect(); return { x: box.left, y: box.top, width: box.width, height: box.height, scale: 1 };"));
    EXPECT_EQ(own, box);
}

// The saved lock overrides the button's own setting, which is left out here: a locked meter has to
// show the button that unlocks it.
TEST_F(MeterWindowPage, a_lock_saved_with_the_button_hidden_starts_locked_and_shows_the_button)
{
    open_main({ { "dpsMeter.overlayLocked", "true" } });
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !args_of("set_overlay_locked").empty(); }, 5000));
    EXPECT_EQ(args_of("set_overlay_locked").front(), (json { { "locked", true } }));
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.lockBtn').hidden", 5000));
    EXPECT_EQ(evaluate("return [window._dpsApp.lock.overlayLocked, document.documentElement.classList.contains('overlayLocked')];"), "[true,true]");

    // Unlocked by the core (the hotkey), the hidden setting hides the button again; nothing is sent back.
    auto const from = m_rig->core().calls().size();
    // The payload is the bare new state, not an object with a key. The core already knows this
    // state, so sending it again would be an echo.
    m_rig->send_event("main", "overlay-lock-changed", false);
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.lockBtn').hidden", 5000));
    EXPECT_TRUE(args_of("set_overlay_locked", from).empty());
}

// Repeats are dropped and the count is capped, so an error raised again and again can't fill the
// log.
TEST_F(MeterWindowPage, the_error_report_logs_20_distinct_lines_cut_at_240_characters)
{
    open_main();
    auto const from = m_rig->core().calls().size();
    // 25 different lines, each reported twice, make 50 reports, enough to test both the repeat
    // check and the cap.
    evaluate("for (let i = 0; i < 25; i += 1) { window.reportUiError('Probe', 'line ' + i); window.reportUiError('Probe', 'line ' + i); } return true;");
    m_rig->control().pump_for(300);
    auto lines = args_of("log_from_ui", from);
    // The cap is checked over the log lines of any origin, while the probes are picked out by
    // prefix. Another report from the page may take a place in the 20, hence an upper bound and no
    // exact count.
    EXPECT_LE(lines.size(), 20u);
    std::vector<std::string> probes;
    for (auto const& line : lines)
        if (line["message"].get<std::string>().starts_with("Probe: "))
            probes.push_back(line["message"]);
    ASSERT_FALSE(probes.empty());
    EXPECT_EQ(probes.front(), "Probe: line 0");
    EXPECT_EQ(std::set<std::string>(probes.begin(), probes.end()).size(), probes.size()) << "each line once";

    // A fresh report: the cut is 240 characters, never inside one.
    auto cut = evaluate("const App = window._dpsApp.constructor; const app = new App(); const sent = [];"
                        "const log = window.hostBridge.logToDebug; window.hostBridge.logToDebug = (line) => sent.push(line);"
                        "app.reportUiError('Long', '\\u{1F525}'.repeat(300)); window.hostBridge.logToDebug = log;"
                        "return [sent.length, Array.from(sent[0]).length, sent[0].endsWith('\\u{1F525}')];");
    // The 246 is the 6 characters of "Long: " plus 240 of the message, so the prefix isn't part of
    // the cut. Array.from counts whole characters; each of these takes two UTF-16 units, so a cut
    // made by units could leave half of one at the end.
    EXPECT_EQ(cut, "[1,246,true]");
}

TEST_F(MeterWindowPage, uncaught_errors_and_rejections_reach_the_debug_log)
{
    open_main();
    auto const from = m_rig->core().calls().size();
    // Run as a script of its own so that the errors stay uncaught and don't become the failure of
    // an evaluation. The throw sits in a timer because thrown directly it would end the script
    // before the rejection is made.
    m_rig->run_as_own_script("main", "setTimeout(() => { throw new Error('probe thrown'); }, 0); Promise.reject(new Error('probe rejected'));");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return args_of("log_from_ui", from).size() >= 2; }, 5000));
    std::string thrown;
    std::string rejected;
    // The two lines may come in either order, and both prefix and probe text must match, so an
    // unrelated page error isn't taken for one of them.
    for (auto const& line : args_of("log_from_ui", from)) {
        auto text = line["message"].get<std::string>();
        if (text.starts_with("Page error: ") && text.find("probe thrown") != std::string::npos)
            thrown = text;
        if (text.starts_with("Unhandled rejection: ") && text.find("probe rejected") != std::string::npos)
            rejected = text;
    }
    EXPECT_NE(thrown.find(" (ky://localhost/page-rig.js:1:"), std::string::npos) << json(args_of("log_from_ui", from)).dump();
    EXPECT_FALSE(rejected.empty()) << json(args_of("log_from_ui", from)).dump();
}

// The question about the window's position is counted by putting a counting getter over screenX
// for 1200 ms and then restoring the browser's own.
TEST_F(MeterWindowPage, the_window_size_is_sent_once_per_size_and_again_after_force_resize)
{
    m_rig->core().reply("start_drag", nullptr);
    open_main();
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !args_of("resize_window").empty(); }, 5000));
    // Lets the sizing that follows start-up come to rest, so that the size last sent is the
    // current one when the mark is taken.
    m_rig->control().pump_for(700);
    auto const from = m_rig->core().calls().size();
    // false means that no size was sent. Two calls in a row show that asking again doesn't change
    // that.
    EXPECT_EQ(evaluate("return [await window.hostBridge.updateOverlaySize(), await window.hostBridge.updateOverlaySize()];"), "[false,false]");
    EXPECT_TRUE(args_of("resize_window", from).empty()) << "the same size sends nothing";
    // With no tooltip the checks never ask where the window is (each asking is a round trip to X).
    EXPECT_EQ(evaluate("let asked = 0; const screenX = Object.getOwnPropertyDescriptor(window, 'screenX');"
                       "Object.defineProperty(window, 'screenX', { configurable: true, get() { asked += 1; return screenX.get.call(window); } });"
                       "await window.hostBridge.updateOverlaySize(); await new Promise((done) => setTimeout(done, 1200));"
                       "Object.defineProperty(window, 'screenX', screenX); return asked;"),
        "0");

    // Makes the page send its size again although nothing has changed, which the two calls above
    // refused to do.
    m_rig->send_event("main", "force-resize", nullptr);
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !args_of("resize_window", from).empty(); }, 5000));
    auto const sent = args_of("resize_window", from).front();
    // The window is the meter rounded up plus a margin of 16 in width and 10 in height; a meter
    // 512 wide gives 528. scrollHeight counts when the content is taller than the box.
    auto const content = json::parse(evaluate("const box = document.querySelector('.meter').getBoundingClientRect();"
                                              "return [Math.ceil(box.width) + 16, Math.ceil(Math.max(box.height, document.querySelector('.meter').scrollHeight)) + 10];"));
    EXPECT_EQ(sent, (json { { "width", content[0] }, { "height", content[1] }, { "scale", 1 }, { "preserveAnchor", true } }));

    // An open panel: 1540 wide and at least 820 high.
    auto const later = m_rig->core().calls().size();
    // The class alone is enough to trigger the new size; no details need to be loaded for it.
    evaluate("document.querySelector('.detailsPanel').classList.add('open'); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !args_of("resize_window", later).empty(); }, 5000));
    EXPECT_EQ(args_of("resize_window", later).front(), (json { { "width", 1540 }, { "height", 820 }, { "scale", 1 }, { "preserveAnchor", false } }));
}

// An idle page measures nothing; what changes the meter's size sizes the window.
TEST_F(MeterWindowPage, an_idle_page_measures_nothing_and_a_new_row_sizes_the_window)
{
    open_main();
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !args_of("resize_window").empty(); }, 5000));
    // Measuring during start-up is expected, so the count begins after it has settled.
    m_rig->control().pump_for(700);
    // The counting function is set on the element itself and hides the browser's method; deleting
    // it brings that method back, so later measurements are the normal ones.
    EXPECT_EQ(evaluate("const meter = document.querySelector('.meter'); const own = meter.getBoundingClientRect; let looked = 0;"
                       "meter.getBoundingClientRect = function () { looked += 1; return own.call(this); };"
                       "await new Promise((done) => setTimeout(done, 1200)); delete meter.getBoundingClientRect; return looked;"),
        "0");

    auto const from = m_rig->core().calls().size();
    auto const before = json::parse(evaluate("return document.querySelector('.meter').getBoundingClientRect().height;"));
    // The rows go straight into the page without the app being told, so the resize must come from
    // the change of size itself.
    evaluate("for (let i = 0; i < 3; i += 1) { const row = document.createElement('div'); row.className = 'item'; row.style.height = '30px';"
             "  document.querySelector('.list').appendChild(row); } return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !args_of("resize_window", from).empty(); }, 5000));
    auto const grown = json::parse(evaluate("return Math.ceil(document.querySelector('.meter').getBoundingClientRect().height) + 10;"));
    // 10 is the window's margin, so this compares the new window height with the one before the
    // rows.
    EXPECT_GT(grown.get<double>(), before.get<double>() + 10);
    // The last call is taken because the page may send more than one size while the rows settle.
    EXPECT_EQ(args_of("resize_window", from).back()["height"], grown);
}

TEST_F(MeterWindowPage, presses_are_routed_to_the_native_drag_the_page_or_the_resize_handle)
{
    m_rig->core().reply("start_drag", nullptr);
    open_main();
    // Puts a row in the list so that the .item selector finds something to press.
    evaluate("const row = document.createElement('div'); row.className = 'item'; row.textContent = 'Row'; document.querySelector('.list').appendChild(row); return true;");
    // Sends a made-up left-button event that bubbles, so handlers on outer elements see it too.
    // The result, "true" or "false", tells whether the page prevented the default action. Press
    // and release use the same point, so the pointer doesn't move between them.
    auto press = [&](std::string const& selector, std::string const& type = "pointerdown") {
        return evaluate("const target = document.querySelector('" + selector + "'); const event = new PointerEvent('" + type
            + "', { button: 0, buttons: 1, bubbles: true, cancelable: true, clientX: 5, clientY: 5 });"
              "target.dispatchEvent(event); return event.defaultPrevented;");
    };
    struct Case {
        std::string selector;
        bool drags;
    };
    // Bare areas of the title and footer move the window; rows, buttons, the logo and the tooltip
    // keep their presses for the page, which must then leave the default action alone.
    for (auto const& c : std::vector<Case> { { ".title", true }, { ".footer", true }, { ".item", false }, { ".resetBtn", false }, { ".logo", false }, { ".hoverDetailsTooltip", false } }) {
        SCOPED_TRACE(c.selector);
        auto const from = m_rig->core().calls().size();
        EXPECT_EQ(press(c.selector), c.drags ? "true" : "false");
        // The call reaches the core some time after the event, and the cases that expect none need
        // the same wait to mean anything.
        m_rig->control().pump_for(100);
        EXPECT_EQ(args_of("start_drag", from).size(), c.drags ? 1u : 0u);
        // Ends the press, so that one case's state doesn't carry over into the next.
        press(c.selector, "pointerup");
    }
    // A press on a row is the page's own: a drag is in progress until the release.
    press(".item");
    EXPECT_EQ(evaluate("return window._dpsApp.dragInProgress;"), "true");
    press(".item", "pointerup");
    EXPECT_EQ(evaluate("return window._dpsApp.dragInProgress;"), "false");
    // Drag-and-drop of page content is cancelled.
    EXPECT_EQ(evaluate("const event = new DragEvent('dragstart', { bubbles: true, cancelable: true }); document.querySelector('.title').dispatchEvent(event); return event.defaultPrevented;"), "true");

    // The handle grows the window to the screen room (at most 2000 x 1200) for the player's resize.
    auto const from = m_rig->core().calls().size();
    press(".resizeHandle");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !args_of("resize_window", from).empty(); }, 5000));
    auto const grown = args_of("resize_window", from).front();
    // The room runs from the window's top left corner to the far edge of the usable screen. With
    // the window at x 100 on a screen 1920 wide from 0, that is 1820; a larger screen is held to
    // 2000.
    auto const room = json::parse(evaluate("return [Math.min(2000, Math.floor(screen.availLeft + screen.availWidth - window.screenX)), Math.min(1200, Math.floor(screen.availTop + screen.availHeight - window.screenY))];"));
    EXPECT_EQ(grown, (json { { "width", room[0] }, { "height", room[1] }, { "scale", 1 }, { "preserveAnchor", false }, { "playerResize", true } }));
    EXPECT_EQ(evaluate("return window.hostBridge.updateOverlaySize();"), "false") << "no automatic size during the resize";
    press(".resizeHandle", "pointerup");
    // Waits for a second call after the mark: the first was the growth, the second is the fit
    // after the release.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return args_of("resize_window", from).size() >= 2; }, 5000));
    EXPECT_EQ(args_of("resize_window", from).back()["preserveAnchor"], true) << "fitted to the content again";
}

// args_of looks at the main window alone, so this test searches the call log by the history label
// itself.
TEST_F(MeterWindowPage, the_history_window_says_it_is_ready_and_closes_on_escape)
{
    answer_meter_window_start_up(m_rig->core(), json::object());
    m_rig->core().reply("tool_window_ready", nullptr);
    m_rig->core().reply("close_tool_window", nullptr);
    ASSERT_TRUE(m_rig->open_tool("history"));
    ASSERT_TRUE(m_rig->control().pump_until(
        [&] {
            // The first ready call decides: if its arguments are wrong the condition stays false
            // and the wait runs out, even if a right one follows.
            for (auto const& call : m_rig->core().calls())
                if (call.label == "history" && call.name == "tool_window_ready")
                    return call.args == json { { "label", "history" } };
            return false;
        },
        20000));
    // The class is read in the same evaluation as the key press, since the window may be gone once
    // it has asked to close.
    auto value = m_rig->evaluate("history", "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); return document.documentElement.classList.contains('historyWindow');");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, "true");
    EXPECT_TRUE(m_rig->control().pump_until(
        [&] {
            auto names = m_rig->core().names("history");
            return std::find(names.begin(), names.end(), "close_tool_window") != names.end();
        },
        5000));
}

// Hiding the button while capture is suspended has to resume it, or the player would be left
// without the button that turns it on again.
TEST_F(MeterWindowPage, the_suspend_button_turns_capture_over_and_hiding_it_resumes)
{
    // Not among the start-up answers, so it is added before the page can send it.
    m_rig->core().reply("suspend_capture", nullptr);
    open_main({ { "dpsMeter.showSuspendBtn", "true" } });
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.suspendBtn').hidden"));
    evaluate("document.querySelector('.suspendBtn').click(); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !args_of("suspend_capture").empty(); }, 5000));
    EXPECT_EQ(args_of("suspend_capture").front(), (json { { "suspended", true } }));
    EXPECT_EQ(evaluate("return [window._dpsApp.header.captureSuspended, document.querySelector('.suspendBtn').dataset.icon];"), R"([true,"power-off"])");

    m_rig->send_event("main", "setting-changed", { { "key", "dpsMeter.showSuspendBtn" }, { "value", "false" } });
    // Counts from the start of the test, without a mark: one call for the click and one for the
    // hidden button.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return args_of("suspend_capture").size() == 2; }, 5000));
    EXPECT_EQ(args_of("suspend_capture").back(), (json { { "suspended", false } }));
    EXPECT_EQ(evaluate("return [window._dpsApp.header.captureSuspended, document.querySelector('.suspendBtn').hidden];"), "[false,true]");
}

}
}
