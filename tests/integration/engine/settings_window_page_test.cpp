// The Settings window's frame in the real engine against the fixture core: its
// sections and their keys, the kept and sent section, the version line, the
// footer, the feedback form, the drop-down menus and sliders that every option
// row shares, and changes that come from another window.
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

// The fixture fails the online commands with this text, and the tests expect the same text on the
// page, so both sides follow one constant. The account and stream panels show it word for word;
// the feedback form shows a sentence of its own instead.
constexpr char const* OFFLINE_REFUSAL = "not in this build: it was built without online features";

// Each test follows one order: script the core's replies, open the window, drive the page with
// JavaScript, then compare the page's state with the commands the core recorded. The replies have
// to stand before the window opens, because the page sends its first requests while it loads.
class SettingsWindowPage : public PageRigTest {
protected:
    FixtureCore& core() { return m_rig->core(); }

    // What the Settings window asks at start, answered with these stored settings; the online
    // features refuse as this build does. A test answers its own commands after this.
    void answer_start_up(json settings = json::object())
    {
        answer_page_start_up(core(), std::move(settings));
        core().reply("update_settings", nullptr);
        core().reply("open_url", nullptr);
        core().reply("tool_window_ready", nullptr);
        // Null means that no section was kept. A later reply for the same command replaces this
        // one, so a test that wants a kept section calls reply again after this helper and before
        // it opens the window.
        core().reply("take_settings_section", nullptr);
        core().reply("account_status_cached", nullptr);
        for (auto const* name : { "account_status", "stream_overlay_status", "send_feedback" })
            core().fail(name, OFFLINE_REFUSAL);
    }

    // Opens the window without scripting replies, so the caller must have done that first. A
    // failed ASSERT leaves this helper only; the test that called it goes on with its next line.
    void open_settings()
    {
        ASSERT_TRUE(m_rig->open_tool("settings"));
        // Three things have to be true: the app object exists, the form's handlers are wired, and
        // the panel is open. Acting earlier could click controls that have no handler yet.
        ASSERT_TRUE(m_rig->wait_for("settings", "window._dpsApp && window._dpsApp.settings.settingsFormWired === true && document.querySelector('.settingsPanel.isOpen') !== null"));
        // The offline mark is waited for on its own, since wiring the form does not show that it
        // is set. The tests below rely on the offline sections taking no space.
        ASSERT_TRUE(m_rig->wait_for("settings", "document.documentElement.classList.contains('ky-offline')"));
    }

    // The short way for tests that need only stored settings. A test that holds a command or
    // changes a reply calls answer_start_up and the plain open_settings itself, with its own lines
    // between the two.
    void open_settings(json settings)
    {
        answer_start_up(std::move(settings));
        open_settings();
    }

    // Runs the text as a function body in the Settings page: it needs its own return, and its
    // const names are gone afterwards, so calls can reuse them. The result is JSON text, for
    // example "[false,true]". A page error is recorded as a failure and gives an empty string.
    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("settings", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    // An empty string from a failed evaluate is not valid JSON, so parse throws and the test stops
    // there instead of comparing a made-up value.
    json evaluate_json(std::string const& body) { return json::parse(evaluate(body)); }

    // The same for a window with another label. Here a failed evaluation gives a null value
    // instead of an exception, so the comparison that follows fails as well and the test goes on.
    json evaluate_in(std::string const& label, std::string const& body)
    {
        auto value = m_rig->evaluate(label, body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? json::parse(*value) : json();
    }

    // The page subscribes while its first requests are out: the event is sent until it lands.
    void send_until(std::string const& event, json const& payload, std::string const& landed)
    {
        // At most 40 sends with up to 500 ms of waiting after each, so about 20 seconds before
        // giving up. The page may receive the event several times, so the payload must be one
        // whose repetition changes nothing.
        for (int attempt = 0; attempt < 40; ++attempt) {
            m_rig->send_event("settings", event, payload);
            if (m_rig->wait_for("settings", landed, 500))
                return;
        }
        FAIL() << event << " never landed";
    }

    // Gives the arguments in the order the commands came, from the Settings window only. A command
    // sent by another window is not counted, so a test on another view has to go through the calls
    // itself.
    std::vector<json> calls_of(std::string const& name) const
    {
        std::vector<json> found;
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == "settings" && call.name == name)
                found.push_back(call.args);
        }
        return found;
    }

    // Joins the keys of the sections that are not hidden. Two sections left open would read as
    // "connection,meter", so comparing with a single key also proves that no second section is
    // shown.
    std::string shown_section() { return evaluate_json("return [...document.querySelectorAll('.settingsSection')].filter((s) => !s.hidden).map((s) => s.dataset.section).join(',');").get<std::string>(); }
};

TEST_F(SettingsWindowPage, opens_at_connection_and_keys_walk_the_listed_sections)
{
    open_settings(json::object());
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.settingsNavBtn.isActive') !== null"));
    EXPECT_EQ(shown_section(), "connection");
    // Only the active button can be reached with Tab (tabIndex 0); a listed but inactive one such
    // as meter has -1 and is reached with the arrow keys.
    EXPECT_EQ(evaluate_json("const b = document.querySelector('.settingsNavBtn[data-section=\"connection\"]');"
                            "return [b.getAttribute('aria-selected'), b.tabIndex, document.querySelector('.settingsNavBtn[data-section=\"meter\"]').tabIndex];"),
        json({ "true", 0, -1 }));
    // The offline sections are not listed.
    EXPECT_EQ(evaluate_json("return ['account', 'streaming', 'privacy', 'changelog'].map((k) => document.querySelector('.settingsNavBtn[data-section=\"' + k + '\"]').getClientRects().length);"),
        json({ 0, 0, 0, 0 }));

    // One key press: the section shown before it, the key, and the section that must have both the
    // focus and the active mark after it.
    struct Case {
        char const* name;
        char const* from;
        char const* key;
        char const* lands;
    };
    // The expected landings follow the list without its hidden entries: account lies between
    // connection and meter, and streaming between damageNumbers and keybinds. With connection
    // first and feedback last, the two wrap-around cases join the ends.
    Case const cases[] = {
        { "ArrowDown on Connection skips the hidden account", "connection", "ArrowDown", "meter" },
        { "ArrowRight likewise", "connection", "ArrowRight", "meter" },
        { "ArrowUp on the first goes to the last listed", "connection", "ArrowUp", "feedback" },
        { "ArrowDown on the last wraps to the first", "feedback", "ArrowDown", "connection" },
        { "ArrowLeft from Keybinds skips the hidden streaming", "keybinds", "ArrowLeft", "damageNumbers" },
        { "End", "meter", "End", "feedback" },
        { "Home", "advanced", "Home", "connection" },
        { "another key stays", "meter", "Enter", "meter" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The section is set by a direct call, so a case does not depend on where the one before
        // it ended. The key event is made by script and so has no default action: Enter does not
        // click the button, and the case tests the key handler alone.
        auto landed = evaluate_json(std::string("const app = window._dpsApp; app.settings.showSettingsSection('") + c.from + "');"
            + "const b = document.querySelector('.settingsNavBtn[data-section=\"" + c.from + "\"]'); b.focus();"
            + "b.dispatchEvent(new KeyboardEvent('keydown', { key: '" + c.key + "', bubbles: true, cancelable: true }));"
            + "return [document.activeElement.dataset.section, document.querySelector('.settingsNavBtn.isActive').dataset.section];");
        // Focus and active mark are read separately, because moving one without the other would
        // leave the keyboard user on a button that does not match the section shown.
        EXPECT_EQ(landed, json({ c.lands, c.lands }));
        EXPECT_EQ(shown_section(), c.lands);
    }

    // A click shows its section and tells who waits for it.
    EXPECT_EQ(evaluate("const seen = []; window.addEventListener('settingsSectionShown', (e) => seen.push(e.detail));"
                       "document.querySelector('.settingsNavBtn[data-section=\"appearance\"]').click();"
                       "return [seen, document.querySelector('.settingsBody').dataset.section, document.querySelector('.settingsPreview').hidden];"),
        R"([["appearance"],"appearance",false])");
}

TEST_F(SettingsWindowPage, the_panel_fills_the_window_and_ends_inside_it)
{
    // The meter's own 380 px width must not reach the Settings window: its panel, navigation
    // and the Appearance preview beside the pane would be squeezed into a third of it.
    open_settings(json::object());
    evaluate("window._dpsApp.settings.showSettingsSection('appearance'); return true;");
    // The last value is the height of the whole page content. Compared with the window's inner
    // height, it tells whether the page itself would scroll, which the panel's own box cannot
    // show.
    auto const box = evaluate_json("const r = document.querySelector('.settingsPanel').getBoundingClientRect(); "
                                   "return { width: r.width, bottom: r.bottom, innerWidth, innerHeight, "
                                   "page: document.scrollingElement.scrollHeight };");
    // Without this the next check would prove little: in a window only 380 px wide, a panel held
    // to the meter's width would also fill it.
    EXPECT_GT(box["innerWidth"].get<double>(), 380.0);
    // One pixel of tolerance here and below takes up fractional layout sizes.
    EXPECT_NEAR(box["width"].get<double>(), box["innerWidth"].get<double>(), 1.0) << box.dump();
    EXPECT_LE(box["bottom"].get<double>(), box["innerHeight"].get<double>() + 1.0) << box.dump();
    EXPECT_LE(box["page"].get<double>(), box["innerHeight"].get<double>() + 1.0) << box.dump();
}

TEST_F(SettingsWindowPage, the_kept_section_opens_first_and_a_sent_one_while_open)
{
    answer_start_up();
    // Replaces the null from answer_start_up. It must come before open_settings, since the page
    // asks for the kept section during its start.
    core().reply("take_settings_section", "keybinds");
    open_settings();
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.settingsNavBtn.isActive').dataset.section === 'keybinds'"));
    EXPECT_EQ(shown_section(), "keybinds");
    // The kept section is asked for once per page start; the later changes in this test arrive as
    // events and not through this command.
    EXPECT_EQ(calls_of("take_settings_section").size(), 1U);

    send_until("settings-section", "advanced", "document.querySelector('.settingsNavBtn.isActive').dataset.section === 'advanced'");
    // An unknown key, or one whose case differs, leaves the section.
    for (auto const* key : { "nope", "Plugins", "__proto__" }) {
        // Sent once and not through send_until: the event above has already landed, so the page is
        // known to be subscribed.
        m_rig->send_event("settings", "settings-section", key);
        // A change that must not happen gives nothing to wait for, so the page gets a fixed 150 ms
        // in which a wrong switch would show.
        m_rig->control().pump_for(150);
        EXPECT_EQ(shown_section(), "advanced") << key;
    }
    // The same word in its right case does switch. This proves that "Plugins" was refused for its
    // spelling alone, and that the refused keys did not stop the page from listening.
    m_rig->send_event("settings", "settings-section", "plugins");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.settingsNavBtn.isActive').dataset.section === 'plugins'"));
}

TEST_F(SettingsWindowPage, an_unknown_kept_section_is_ignored)
{
    answer_start_up();
    // Close to a real key but not equal to it: the section's key is damageNumbers, and the page
    // does not convert between the two spellings.
    core().reply("take_settings_section", "damage-numbers");
    open_settings();
    // Time for the reply to arrive and be handled. Checking at once could pass merely because the
    // answer was still on its way.
    m_rig->control().pump_for(300);
    EXPECT_EQ(shown_section(), "connection");
}

TEST_F(SettingsWindowPage, the_version_waits_for_its_text_and_the_footer_opens_links)
{
    answer_start_up();
    // Keeps the version request unanswered until the test releases it, so the waiting state can be
    // looked at. It has to be set before the window opens, or the request could be answered first.
    core().hold("get_app_version");
    open_settings();
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.settingsVersion').textContent === '-'"));
    // The dash must stay for as long as no answer has come; 700 ms shows that the page does not
    // replace it by itself.
    m_rig->control().pump_for(700);
    EXPECT_EQ(evaluate_json("return document.querySelector('.settingsVersion').textContent;"), "-");
    // A true result also shows that the page had asked and was waiting. The capital V is
    // deliberate input: the page shows the same version with a small v.
    ASSERT_TRUE(core().release("get_app_version", "V2.3.1"));
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.settingsVersion').textContent === 'v2.3.1'", 3000));

    // A build with the updater shows the update button; its status stays hidden while empty.
    EXPECT_EQ(evaluate("await window.kyBuildReady; return [document.querySelector('.settingsUpdateBtn').hidden, document.querySelector('.settingsUpdateStatus').hidden];"), "[false,true]");

    evaluate("document.querySelector('.settingsVersion').click(); document.querySelector('.settingsSourceBtn').click(); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return calls_of("open_url").size() == 2; }, 5000));
    // Comparing the whole list checks the order as well: the version's link first, then the source
    // button's, as they were clicked, with no third call.
    EXPECT_EQ(calls_of("open_url"), (std::vector<json> { { { "url", "https://solvey.app/" } }, { { "url", "https://solvey.app/kaynak-kodu.zip" } } }));
    EXPECT_EQ(evaluate_json("return [document.querySelector('.settingsCredit').textContent, document.querySelector('.quitButton').textContent];"),
        json({ "Solvey DPS Meter", "Quit" }));
}

TEST_F(SettingsWindowPage, the_hidden_online_panels_take_their_refusals_and_stay_hidden)
{
    open_settings(json::object());
    // The two refusals answer separate commands and may arrive at different times, so both texts
    // must be there before they are compared.
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.accountStatus').textContent !== '' && document.querySelector('.streamOverlayStatus').textContent !== ''"));
    // textContent can be read even from an element that is not drawn, while an empty list of
    // client rectangles shows that it takes no space. Together they prove that the refusal was
    // stored but is not visible.
    EXPECT_EQ(evaluate_json("return ['.accountStatus', '.streamOverlayStatus'].map((s) => [document.querySelector(s).textContent, document.querySelector(s).getClientRects().length]);"),
        json::array({ json::array({ OFFLINE_REFUSAL, 0 }), json::array({ OFFLINE_REFUSAL, 0 }) }));
    EXPECT_EQ(calls_of("account_status_cached").size(), 1U);
}

TEST_F(SettingsWindowPage, feedback_counts_sends_and_shows_the_refusal)
{
    open_settings(json::object());
    // Setting value from script fires no event, so the input event is sent by hand to run the
    // page's counter. Dumping the value as JSON makes a quoted JavaScript string of it, with
    // quotes and control characters escaped.
    auto type = [&](std::string const& selector, std::string const& value) {
        return evaluate_json("const f = document.querySelector('" + selector + "'); f.value = " + json(value).dump() + ";"
            + "f.dispatchEvent(new Event('input', { bubbles: true }));"
            + "return [document.querySelector('.feedbackCounter').textContent, document.querySelector('.feedbackCounter').classList.contains('isOver'),"
            + " document.querySelector('.feedbackSend').disabled];");
    };
    EXPECT_EQ(evaluate_json("return [document.querySelector('.feedbackCounter').textContent, document.querySelector('.feedbackSend').disabled];"), json({ "0 / 4000", true }));
    // One character past the limit. The counter shows the real length instead of cutting the text,
    // marks itself as over, and the button stays disabled.
    EXPECT_EQ(type(".feedbackMessage", std::string(4001, 'a')), json({ "4001 / 4000", true, true }));
    // Spaces at the ends do not count, so three spaces are an empty message: not over the limit,
    // yet not sendable.
    EXPECT_EQ(type(".feedbackMessage", "   "), json({ "0 / 4000", false, true }));
    // Trimmed, the text has 17 characters: "The pin " is 8, the emoji 1, " is late" 8.
    // JavaScript's length would say 18, because the emoji takes two UTF-16 units, so the counter
    // must count code points.
    EXPECT_EQ(type(".feedbackMessage", "  The pin \xF0\x9F\x98\x80 is late  "), json({ "17 / 4000", false, false }));

    // Holding the answer makes the time between click and result visible; with an immediate
    // refusal the disabled button could not be observed reliably.
    core().hold("send_feedback");
    evaluate("document.querySelector('.feedbackSend').click(); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return core().held("send_feedback") == 1; }, 5000));
    // The button is off while the request is out, so a second click cannot send the same message
    // twice.
    EXPECT_EQ(evaluate_json("return document.querySelector('.feedbackSend').disabled;"), true);
    ASSERT_TRUE(core().release_error("send_feedback", OFFLINE_REFUSAL));
    ASSERT_TRUE(m_rig->wait_for("settings", "!document.querySelector('.feedbackResult').hidden"));
    // The message leaves trimmed like the counted text, and a contact field left empty is sent as
    // null, not as an empty string.
    EXPECT_EQ(calls_of("send_feedback"), (std::vector<json> { { { "message", "The pin \xF0\x9F\x98\x80 is late" }, { "contact", nullptr } } }));
    // After a refusal the message is still in its field and the button works again, so the user
    // can retry without typing it anew.
    EXPECT_EQ(evaluate_json("const r = document.querySelector('.feedbackResult'); return [r.textContent, r.classList.contains('isFailed'), document.querySelector('.feedbackSend').disabled,"
                            " document.querySelector('.feedbackMessage').value.trim()];"),
        json({ "This build cannot send feedback.", true, false, "The pin \xF0\x9F\x98\x80 is late" }));

    // Editing either field clears the result.
    type(".feedbackContact", "me@example.org");
    EXPECT_EQ(evaluate_json("return document.querySelector('.feedbackResult').hidden;"), true);
}

// A drop-down of the shared markup, as a section builds it; the choices come from the
// page's choice table and the form's selection.
constexpr char const* HISTORY_DROPDOWN = R"JS(
  const app = window._dpsApp;
  const root = document.createElement('div');
  root.className = 'settingsDropdown';
  root.dataset.dropdown = 'historyLimit';
  root.innerHTML = '<button type="button" class="settingsDropdownBtn"></button><div class="settingsDropdownMenu"></div>';
  root.style.cssText = 'position: fixed; left: 40px; top: 60px;';
  document.querySelector('.settingsSection[data-section="connection"]').appendChild(root);
  window.picked = [];
  app.settings.registerSettingsDropdown({
    name: 'historyLimit',
    root,
    options: () => window.ky.settingsPanel.SETTING_CHOICES.historyLimit.values.map((v) => ({ value: v, label: v })),
    current: () => app.settings.settingSelection('historyLimit'),
    onSelect: (value) => { window.picked.push(value); app.settings.settingSelections.historyLimit = value; app.settings.safeSetSetting('dpsMeter.historyLimit', value); },
  });
)JS";

TEST_F(SettingsWindowPage, a_stored_choice_off_the_list_reads_as_its_fallback_and_picks_rebuild_the_menu)
{
    // "750" is not among the choices, so the selection reads as the fallback, "500".
    open_settings({ { "dpsMeter.historyLimit", "750" } });
    evaluate(std::string(HISTORY_DROPDOWN) + "return true;");
    // Button text, marked values and open state in one reading. The marked values come as a list,
    // so a second mark left behind by an earlier choice would show.
    auto state = [&] {
        return evaluate_json("const root = document.querySelector('[data-dropdown=\"historyLimit\"]');"
                             "return [root.querySelector('.settingsDropdownBtn').textContent, [...root.querySelectorAll('.settingsDropdownItem.isActive')].map((i) => i.dataset.value),"
                             " root.querySelector('.settingsDropdownMenu').classList.contains('isOpen')];");
    };
    EXPECT_EQ(state(), json({ "500", { "500" }, false }));
    // Gives a stray write time to reach the core; without the wait the empty list would prove
    // nothing.
    m_rig->control().pump_for(200);
    EXPECT_TRUE(calls_of("update_settings").empty()) << "nothing is written back for a value off the list";

    evaluate("document.querySelector('[data-dropdown=\"historyLimit\"] .settingsDropdownBtn').click(); return true;");
    EXPECT_EQ(state()[2], true);
    // A second click on the button closes it; so does a click outside.
    evaluate("document.querySelector('[data-dropdown=\"historyLimit\"] .settingsDropdownBtn').click(); return true;");
    EXPECT_EQ(state()[2], false);
    evaluate("document.querySelector('[data-dropdown=\"historyLimit\"] .settingsDropdownBtn').click(); document.querySelector('.settingsTitle').click(); return true;");
    EXPECT_EQ(state()[2], false);

    evaluate("const root = document.querySelector('[data-dropdown=\"historyLimit\"]'); root.querySelector('.settingsDropdownBtn').click();"
             "[...root.querySelectorAll('.settingsDropdownItem')].find((i) => i.dataset.value === '2000').click(); return true;");
    // After the pick the text and the only mark have moved to "2000", and the menu has closed
    // without another click.
    EXPECT_EQ(state(), json({ "2000", { "2000" }, false }));
    EXPECT_EQ(evaluate_json("return window.picked;"), json({ "2000" }));
    ASSERT_TRUE(m_rig->control().pump_until([&] { return calls_of("update_settings").size() == 1; }, 5000));
    EXPECT_EQ(calls_of("update_settings")[0], json({ { "key", "dpsMeter.historyLimit" }, { "value", "2000" } }));

    // A remote change moves the mark and the text without drawing the menu again: an open
    // menu stays the same nodes under the pointer.
    EXPECT_EQ(evaluate_json("const root = document.querySelector('[data-dropdown=\"historyLimit\"]'); root.querySelector('.settingsDropdownBtn').click();"
                            "const before = root.querySelector('.settingsDropdownItem');"
                            "window._dpsApp.settings.syncSettingsDropdownSelection('historyLimit', 'unlimited');"
                            "return [root.querySelector('.settingsDropdownItem') === before, root.querySelector('.settingsDropdownMenu').classList.contains('isOpen')];"),
        json({ true, true }));
    // The menu is still open after the remote change, which the resize below needs in order to
    // have something to close.
    EXPECT_EQ(state(), json({ "unlimited", { "unlimited" }, true }));
    evaluate("window.dispatchEvent(new Event('resize')); return true;");
    EXPECT_EQ(state()[2], false) << "a window resize closes the menus";
}

TEST_F(SettingsWindowPage, escape_closes_an_open_list_and_only_then_the_window)
{
    // The shared start-up answers do not include this command, so the test that closes the window
    // supplies the reply itself.
    core().reply("close_settings_window", nullptr);
    open_settings({});
    auto closes = [&] { return calls_of("close_settings_window").size(); };
    // The key starts at the focused element and bubbles up, as a real key press does. The 100 ms
    // afterwards let a close command reach the core before it is counted.
    auto escape = [&] {
        evaluate("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })); return true;");
        m_rig->control().pump_for(100);
    };
    // open is a statement that opens the list; shown is an expression that is true while the list
    // is open, written to fit each kind of markup.
    struct Case {
        char const* name;
        char const* open;
        char const* shown;
    };
    Case const cases[] = {
        { "a drop-down menu", "document.querySelector('[data-dropdown=\"historyLimit\"] .settingsDropdownBtn').click();",
            "document.querySelector('[data-dropdown=\"historyLimit\"] .settingsDropdownMenu').classList.contains('isOpen')" },
        { "the player limit list", "document.querySelector('.playerLimitBtn').click();", "!document.querySelector('.playerLimitMenu').hidden" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        evaluate(std::string(c.open) + "return true;");
        // The list must really be open before Escape. Otherwise "not shown" afterwards would be
        // true from the start, and the key would go to the window instead.
        ASSERT_EQ(evaluate_json(std::string("return ") + c.shown + ";"), true);
        escape();
        EXPECT_EQ(evaluate_json(std::string("return ") + c.shown + ";"), false);
        EXPECT_EQ(closes(), 0u) << "the window stays while a list was open";
    }
    // The same key once more, now with both lists closed: this time it sends the close command.
    escape();
    EXPECT_TRUE(m_rig->control().pump_until([&] { return closes() == 1; }, 5000));
}

TEST_F(SettingsWindowPage, a_menu_near_the_bottom_opens_upwards_and_scrolls_when_even_that_is_short)
{
    open_settings(json::object());
    // Builds a fresh drop-down at the given distance from the window's bottom, opens it and
    // answers five facts: menu above the button, right edges aligned, at least 4 px below the
    // window's top, content taller than the menu, and menu no narrower than the button. The
    // earlier fixture is removed first so that only one exists.
    auto place = [&](int bottom_gap, int options) {
        return evaluate_json(std::string("const app = window._dpsApp; document.querySelectorAll('.fixtureDropdown').forEach((n) => n.remove());"
                                         "const root = document.createElement('div'); root.className = 'settingsDropdown fixtureDropdown';"
                                         "root.innerHTML = '<button type=\"button\" class=\"settingsDropdownBtn\"></button><div class=\"settingsDropdownMenu\"></div>';"
                                         "root.style.cssText = 'position: fixed; right: 30px; bottom: ")
            + std::to_string(bottom_gap) + "px;'; document.querySelector('.settingsPane').appendChild(root);"
            + "const options = Array.from({ length: " + std::to_string(options) + " }, (_, i) => ({ value: i, label: 'Option ' + i }));"
            + "app.settings.registerSettingsDropdown({ name: 'fixture', root, options: () => options, current: () => 0, onSelect() {} });"
            + "const button = root.querySelector('.settingsDropdownBtn'); button.click();"
            + "const menu = root.querySelector('.settingsDropdownMenu').getBoundingClientRect(); const b = button.getBoundingClientRect();"
            + "return [menu.bottom <= b.top, Math.round(menu.right) === Math.round(b.right), menu.top >= 4, menu.height < root.querySelector('.settingsDropdownMenu').scrollHeight, menu.width >= b.width];");
    };
    EXPECT_EQ(place(20, 6), json({ true, true, true, false, true })) << "opens upwards, right edges aligned";
    // Eighty options do not fit above the button. The menu must still keep its 4 px at the top, so
    // its height is cut and the content scrolls, which is the only fact that differs from the
    // six-option case.
    EXPECT_EQ(place(20, 80), json({ true, true, true, true, true })) << "taller than the room above: limited and scrolling";
}

// Controls of the shared markup carry their key in data-setting; their handlers store
// through safeSetSetting as a user's change does.
constexpr char const* FIXTURE_CONTROLS = R"JS(
  const app = window._dpsApp;
  const section = document.querySelector('.settingsSection[data-section="connection"]');
  const pin = document.createElement('input');
  pin.type = 'checkbox';
  pin.dataset.setting = 'dpsMeter.pinMeToTop';
  const size = document.createElement('input');
  size.type = 'range'; size.min = '8'; size.max = '20'; size.step = '0.5'; size.value = '15';
  size.dataset.setting = 'dpsMeter.bossNameSize';
  section.append(pin, size);
  window.handled = [];
  pin.addEventListener('change', () => { window.handled.push(['pin', pin.checked]); app.settings.safeSetSetting('dpsMeter.pinMeToTop', String(pin.checked)); });
  size.addEventListener('input', () => { window.handled.push(['size', size.value]); app.settings.safeSetSetting('dpsMeter.bossNameSize', size.value); });
  app.settings.wireSettingsRange(size);
)JS";

TEST_F(SettingsWindowPage, a_remote_change_replays_the_control_and_sends_nothing_back)
{
    open_settings({ { "dpsMeter.userName", "Lumen" } });
    evaluate(std::string(FIXTURE_CONTROLS) + "return true;");
    // The slider's filled share is kept as an inline custom property. It is rounded to two places,
    // so it can be compared as text.
    auto range_pct = [&] {
        return evaluate_json("return parseFloat(document.querySelector('[data-setting=\"dpsMeter.bossNameSize\"]').style.getPropertyValue('--range-pct')).toFixed(2);");
    };
    // The share is measured from the minimum, not from zero: (15 - 8) / (20 - 8) = 7 / 12, or
    // 58.33 percent.
    EXPECT_EQ(range_pct(), "58.33");

    // "0" is on: only "false" is off.
    send_until("setting-changed", { { "key", "dpsMeter.pinMeToTop" }, { "value", "0" } }, "document.querySelector('[data-setting=\"dpsMeter.pinMeToTop\"]').checked");
    // The box is already checked, so this changes nothing and must not run the handler again; the
    // handled list further down holds a single entry for the pin.
    m_rig->send_event("settings", "setting-changed", { { "key", "dpsMeter.pinMeToTop" }, { "value", "true" } });
    m_rig->send_event("settings", "setting-changed", { { "key", "dpsMeter.bossNameSize" }, { "value", "14" } });
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('[data-setting=\"dpsMeter.bossNameSize\"]').value === '14'"));
    // (14 - 8) / 12 is exactly half, so the fill has followed the remote value and not just the
    // input's number.
    EXPECT_EQ(range_pct(), "50.00");
    // A slider under the pointer ignores the echo.
    evaluate("document.querySelector('[data-setting=\"dpsMeter.bossNameSize\"]').focus(); return true;");
    m_rig->send_event("settings", "setting-changed", { { "key", "dpsMeter.bossNameSize" }, { "value", "19" } });
    // A key that names the prototype must not be written through to it; Object.prototype.x is read
    // below and has to be missing.
    m_rig->send_event("settings", "setting-changed", { { "key", "__proto__" }, { "value", "x" } });
    // The name is trimmed on arrival. It is also the last of the three events, so waiting for it
    // gives the two that must be ignored their chance to land first.
    m_rig->send_event("settings", "setting-changed", { { "key", "dpsMeter.userName" }, { "value", "  Mira " } });
    ASSERT_TRUE(m_rig->wait_for("settings", "window._dpsApp.userName === 'Mira'"));
    m_rig->control().pump_for(200);
    // The handlers ran once for each real change, the focused slider kept 14, the flag for remote
    // changes is not left set, and the prototype has no x.
    EXPECT_EQ(evaluate_json("return [window.handled, document.querySelector('[data-setting=\"dpsMeter.bossNameSize\"]').value, window._dpsApp.applyingRemote === true, Object.prototype.x];"),
        json::array({ json::array({ json::array({ "pin", true }), json::array({ "size", "14" }) }), "14", false, nullptr }));
    // The handlers listed above call safeSetSetting, yet no command went out: a remote change is
    // replayed on the page without being stored again. Otherwise two windows could send the same
    // change back and forth.
    EXPECT_TRUE(calls_of("update_settings").empty());
    EXPECT_TRUE(calls_of("set_character_name").empty());

    // The same handlers store a user's own change.
    evaluate("document.querySelector('[data-setting=\"dpsMeter.pinMeToTop\"]').click(); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return calls_of("update_settings").size() == 1; }, 5000));
    // The remote values left the box checked, so the click turns it off. With the remote flag
    // cleared, the same handler now does send the value.
    EXPECT_EQ(calls_of("update_settings")[0], json({ { "key", "dpsMeter.pinMeToTop" }, { "value", "false" } }));
    EXPECT_EQ(evaluate_json("return localStorage.getItem('dpsMeter.pinMeToTop');"), "false");
}

TEST_F(SettingsWindowPage, a_remote_choice_is_cleaned_and_moves_its_menu)
{
    open_settings({ { "dpsMeter.historyLimit", "1000" } });
    // Two menus stand side by side because the page treats their settings differently: a remote
    // update rate moves its menu at once, a remote history limit does not.
    evaluate(std::string(HISTORY_DROPDOWN)
        + "const other = document.createElement('div'); other.className = 'settingsDropdown'; other.dataset.dropdown = 'updateRateMs';"
          "other.innerHTML = '<button type=\"button\" class=\"settingsDropdownBtn\"></button><div class=\"settingsDropdownMenu\"></div>';"
          "document.querySelector('.settingsSection[data-section=\"connection\"]').appendChild(other);"
          "app.settings.registerSettingsDropdown({ name: 'updateRateMs', root: other, options: () => ['100', '200', '250', '500'].map((v) => ({ value: v, label: v + ' ms' })),"
          " current: () => app.settings.settingSelection('updateRateMs'), onSelect() {} }); return true;");
    send_until("setting-changed", { { "key", "dpsMeter.updateRateMs" }, { "value", "100" } },
        "document.querySelector('[data-dropdown=\"updateRateMs\"] .settingsDropdownBtn').textContent === '100 ms'");
    // 130 is not offered. The page falls back to 200 and does not take the nearest choice, which
    // would be 100; starting from 100 makes this fallback visible.
    m_rig->send_event("settings", "setting-changed", { { "key", "dpsMeter.updateRateMs" }, { "value", "130" } });
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('[data-dropdown=\"updateRateMs\"] .settingsDropdownBtn').textContent === '200 ms'"));
    // The cleaned value reaches the style as well: the glide time of the bars follows the update
    // rate, so it must be 200ms and not the 130 that was sent.
    EXPECT_EQ(evaluate_json("return [window._dpsApp.settings.settingSelection('updateRateMs'), getComputedStyle(document.documentElement).getPropertyValue('--bar-glide').trim()];"),
        json({ "200", "200ms" }));
    // The history limit is only cached: its menu keeps its mark until the form is read again.
    m_rig->send_event("settings", "setting-changed", { { "key", "dpsMeter.historyLimit" }, { "value", "5000" } });
    m_rig->control().pump_for(200);
    // The two readings differ on purpose: the new limit is already in the page's settings cache,
    // while the button still shows the one it was opened with.
    EXPECT_EQ(evaluate_json("return [document.querySelector('[data-dropdown=\"historyLimit\"] .settingsDropdownBtn').textContent, window.hostBridge.getSetting('dpsMeter.historyLimit')];"),
        json({ "1000", "5000" }));
    EXPECT_TRUE(calls_of("update_settings").empty());
}

TEST_F(SettingsWindowPage, every_view_holds_the_wired_settings_markup_and_asks_for_the_kept_section)
{
    answer_start_up();
    core().reply("take_settings_section", "keybinds");
    // A different tool window is opened here, so the class's Settings helpers do not apply and the
    // waits name the history label.
    ASSERT_TRUE(m_rig->open_tool("history"));
    ASSERT_TRUE(m_rig->wait_for("history", "window._dpsApp && window._dpsApp.settings.settingsFormWired === true"));
    ASSERT_TRUE(m_rig->wait_for("history", "window._dpsApp.settings.settingsSection === 'keybinds'"));
    // Counted by hand, because calls_of looks at the Settings window only.
    std::size_t asked = 0;
    for (auto const& call : core().calls())
        asked += call.label == "history" && call.name == "take_settings_section" ? 1 : 0;
    EXPECT_EQ(asked, 1U);

    // Clicks inside the settings panel and menus go to the page console, and nowhere else.
    EXPECT_EQ(evaluate_in("history",
                  "const seen = []; const log = console.log; console.log = (...parts) => seen.push(parts.join(' '));"
                  "try { document.querySelector('.settingsNavBtn[data-section=\"meter\"]').click(); document.querySelector('.settingsClose').click();"
                  " document.querySelector('.historyTitle').click(); } finally { console.log = log; }"
                  "return seen;"),
        json({ "[UI Menu Click] settingsPanel settings.meterSettings", "[UI Menu Click] settingsPanel Close" }));
    // The panel is in this view's markup but not drawn. Clicks made by script reach such elements
    // all the same, which is why the log lines above could be produced.
    EXPECT_EQ(evaluate_in("history", "return getComputedStyle(document.querySelector('.settingsPanel')).display;"), "none");
}

TEST_F(SettingsWindowPage, reset_all_settings_empties_the_store_and_starts_the_page_again)
{
    open_settings(json::object());
    core().reply("clear_settings", nullptr);
    // Fills both places a setting can be read from, the browser's storage and the host's cache.
    // The extra variable lives only in this page's memory, so its absence later shows that the
    // page has started again.
    evaluate("localStorage.setItem('dpsMeter.theme', 'ember'); window.hostBridge.setSetting('dpsMeter.font', 'inter'); window.beforeReset = true;"
             "window._dpsApp.settings.resetAllSettings(); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return calls_of("clear_settings").size() == 1; }, 5000));
    // Waiting for the form alone could succeed on the old page, which is wired too; the missing
    // marker makes sure that it is the new one.
    ASSERT_TRUE(m_rig->wait_for("settings", "window.beforeReset === undefined && window._dpsApp && window._dpsApp.settings.settingsFormWired === true"));
    // Both seeded values are gone, and the new page opens at connection as on a first start.
    EXPECT_EQ(evaluate_json("return [localStorage.getItem('dpsMeter.theme'), window.hostBridge.getSetting('dpsMeter.font'), document.querySelector('.settingsNavBtn.isActive').dataset.section];"),
        json({ nullptr, nullptr, "connection" }));
}

}
}
