// The update pages in the real engine against the fixture core: the meter's quiet check and its
// title button, the Settings window's check button and status line, a build without the
// updater, and the What's new section of a build without online features.
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

// Shared by the refused calls and by the log line expected in the What's new test, so that the two
// can't drift apart.
constexpr char const* UPDATE_OFFLINE_REFUSAL = "not in this build: it was built without online features";

// Opens the meter ("main") and the Settings window ("settings") on one fixture core. A test sets
// the core's answers first, opens a window, then acts in the page and looks both at what it shows
// and at which calls reached the core.
class UpdatePage : public PageRigTest {
protected:
    FixtureCore& core() { return m_rig->core(); }

    // What the meter and the Settings window ask at start; `updater` as the build answers it.
    // plugin_pending_updates keeps the core's "not built yet" refusal.
    void answer_start_up(bool updater)
    {
        answer_page_start_up(core());
        core().reply("build_features", { { "online", false }, { "updater", updater }, { "parse", true }, { "meterAnchor", true }, { "meterAnchorDefault", "top" } });
        // A null answer lets these calls succeed without data. They are still recorded, which is
        // how the tests below find the log_from_ui and open_url calls.
        for (auto const* name : { "update_settings", "open_url", "log_from_ui", "tool_window_ready", "take_settings_section", "account_status_cached", "set_target_mode", "fp_pin_show" })
            core().reply(name, nullptr);
        // Refused with an error rather than answered with nothing; release_notes is the one the
        // What's new test depends on.
        for (auto const* name : { "account_status", "stream_overlay_status", "release_notes" })
            core().fail(name, UPDATE_OFFLINE_REFUSAL);
    }

    void open_meter()
    {
        ASSERT_TRUE(m_rig->open_main());
        ASSERT_TRUE(m_rig->wait_for("main", "!!window._dpsApp && !!window._dpsApp.header.headerParts && document.readyState === 'complete'"));
    }

    void open_settings()
    {
        ASSERT_TRUE(m_rig->open_tool("settings"));
        // The script object exists before the form is ready, so the wait also asks for the wired
        // flag and an open panel. A click sent earlier might find no handler.
        ASSERT_TRUE(m_rig->wait_for("settings", "window._dpsApp && window._dpsApp.settings.settingsFormWired === true && document.querySelector('.settingsPanel.isOpen') !== null"));
    }

    // Gives the parsed result of `body`, which must `return` a value. After a failed evaluation it
    // gives a JSON null, so a comparison with an expected value fails instead of throwing.
    json evaluate(std::string const& label, std::string const& body)
    {
        auto value = m_rig->evaluate(label, body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? json::parse(*value) : json();
    }

    // The arguments of every call of `name` from the window `label`, in calling order.
    std::vector<json> calls_of(std::string const& label, std::string const& name) const
    {
        // Both windows talk to the same core, so the label is needed to tell the meter's checks
        // from those of Settings.
        std::vector<json> found;
        for (auto const& call : m_rig->core().calls())
            if (call.label == label && call.name == name)
                found.push_back(call.args);
        return found;
    }
};

TEST_F(UpdatePage, the_meter_checks_quietly_after_800_ms_and_its_button_offers_the_update)
{
    answer_start_up(true);
    // Held before the window opens, so that the check stays unanswered and the page can be looked
    // at while it waits.
    core().hold("check_for_update");
    open_meter();
    ASSERT_TRUE(m_rig->control().pump_until([&] { return core().held("check_for_update") == 1; }, 10000));
    // The page started its checker after its own start: the quiet check comes 800 ms later.
    EXPECT_EQ(evaluate("main", "return performance.now() >= 800;"), true);
    EXPECT_EQ(calls_of("main", "check_for_update"), (std::vector<json> { { { "ask", false } } }));
    // Nothing is offered while the answer is outstanding.
    EXPECT_EQ(evaluate("main", "return document.querySelector('.updatesBtn').hidden;"), true);

    // Answers the held quiet check. The state "offer" is what brings the button out.
    ASSERT_TRUE(core().release("check_for_update", { { "state", "offer" }, { "latest", "1.2.3" } }));
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.updatesBtn').hidden", 5000));
    auto const button = "const b = document.querySelector('.updatesBtn'); return [b.title, b.getAttribute('aria-label'), getComputedStyle(b).color];";
    EXPECT_EQ(evaluate("main", button), json::parse(R"json(["Solvey v1.2.3 is available", "Solvey v1.2.3 is available", "rgb(61, 220, 132)"])json"));

    // A click asks with the question; the player says no and the button stays for another try.
    core().reply("check_for_update", { { "state", "update" }, { "latest", "1.2.3" } });
    evaluate("main", "document.querySelector('.updatesBtn').click(); return true;");
    // The call is awaited first because `busy` is false before the click as well. Waiting for
    // `busy` alone could end before the check had begun.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return calls_of("main", "check_for_update").size() == 2; }, 5000));
    ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp.header.updatesState.busy === false", 5000));
    EXPECT_EQ(evaluate("main", "return document.querySelector('.updatesBtn').hidden;"), false);

    // Yes: installing, and the button goes.
    core().reply("check_for_update", { { "state", "installing" }, { "latest", "1.2.3" } });
    evaluate("main", "document.querySelector('.updatesBtn').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.updatesBtn').hidden", 5000));
    // One quiet check and one asking check for each of the two clicks. An extra check from a timer
    // or a doubled handler would show here.
    EXPECT_EQ(calls_of("main", "check_for_update"), (std::vector<json> { { { "ask", false } }, { { "ask", true } }, { { "ask", true } } }));
    // The refused plugin list counted as none: nothing was offered for plugins.
    EXPECT_EQ(calls_of("main", "plugin_pending_updates").size(), 1U);
    EXPECT_TRUE(calls_of("main", "plugin_offer_updates").empty());
}

TEST_F(UpdatePage, the_settings_button_shows_checking_then_the_line_of_the_state)
{
    answer_start_up(true);
    // One hold serves all the rounds below: each round's check is held afresh, and a release
    // answers the one that is waiting.
    core().hold("check_for_update");
    open_settings();
    ASSERT_TRUE(m_rig->wait_for("settings", "!document.querySelector('.settingsUpdateBtn').hidden", 5000));
    // With no check made yet there is nothing to report, so the line stays out of sight.
    EXPECT_EQ(evaluate("settings", "return document.querySelector('.settingsUpdateStatus').hidden;"), true);

    // One round of the button: how the core answers and the line the page must then show.
    struct Case {
        char const* name;
        // Used only when `error` is null.
        json reply;
        // When set, the check fails with this text. The page shows its own wording instead of this
        // one.
        char const* error;
        char const* line;
    };
    // The rounds run in order in the same window, so each starts with the line the one before left
    // behind. The last two expect the same line: a reply without a state counts as a failed check.
    std::vector<Case> const cases {
        { "up to date", { { "state", "current" }, { "latest", "1.0.0" } }, nullptr, "Up to date" },
        { "a newer release it does not install", { { "state", "update" }, { "latest", "1.2.3" } }, nullptr, "1.2.3 is out" },
        { "installing", { { "state", "installing" }, { "latest", "1.2.3" } }, nullptr, "Updating…" },
        { "the site unreachable", nullptr, "Could not connect to server", "Couldn't check. Try again later." },
        { "a reply without a state", json::object(), nullptr, "Couldn't check. Try again later." },
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        auto const& c = cases[index];
        SCOPED_TRACE(c.name);
        evaluate("settings", "document.querySelector('.settingsUpdateBtn').click(); return true;");
        // The old line, such as "Up to date" in the second round, has to give way before the
        // answer is released. Otherwise a stale line could pass for a new one.
        ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.settingsUpdateStatus').textContent === 'Checking…'", 5000));
        EXPECT_EQ(evaluate("settings", "const b = document.querySelector('.settingsUpdateBtn'); return [b.classList.contains('isChecking'), document.querySelector('.settingsUpdateStatus').hidden];"),
            json::parse("[true,false]"));
        // A second click while checking is ignored.
        evaluate("settings", "document.querySelector('.settingsUpdateBtn').click(); return true;");
        // Two clicks, one waiting call. The count after the release confirms it: in the third
        // round the total is 3, not 4 or more.
        ASSERT_TRUE(m_rig->control().pump_until([&] { return core().held("check_for_update") == 1; }, 5000));
        if (c.error)
            ASSERT_TRUE(core().release_error("check_for_update", c.error));
        else
            ASSERT_TRUE(core().release("check_for_update", c.reply));
        // The class goes when the check is over, so the line read next is the final one.
        ASSERT_TRUE(m_rig->wait_for("settings", "!document.querySelector('.settingsUpdateBtn').classList.contains('isChecking')", 5000));
        EXPECT_EQ(evaluate("settings", "return document.querySelector('.settingsUpdateStatus').textContent;"), c.line);
        EXPECT_EQ(calls_of("settings", "check_for_update").size(), index + 1);
    }
    // Every check from Settings allowed the question; the Settings window never checks quietly.
    auto const checks = calls_of("settings", "check_for_update");
    // An empty list would satisfy all_of as well; the counts in the loop are what show that there
    // were calls to look at.
    EXPECT_TRUE(std::all_of(checks.begin(), checks.end(), [](json const& args) { return args == json { { "ask", true } }; }));
}

TEST_F(UpdatePage, the_status_line_is_hidden_in_a_window_narrower_than_561_px)
{
    answer_start_up(true);
    // Answered at once, since this test needs a finished line and not the checking state.
    core().reply("check_for_update", { { "state", "current" }, { "latest", "1.0.0" } });
    open_settings();
    ASSERT_TRUE(m_rig->shell().show("settings"));
    ASSERT_TRUE(m_rig->wait_for("settings", "!document.querySelector('.settingsUpdateBtn').hidden", 5000));
    evaluate("settings", "document.querySelector('.settingsUpdateBtn').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.settingsUpdateStatus').textContent === 'Up to date'", 5000));

    // Narrowed and widened again: the line follows the width, its text stays.
    struct Case {
        // The inner width of the page in CSS pixels, as the wait below compares it.
        int width;
        bool shown;
    };
    // 560 and 561 stand on either side of the limit. Going from 560 back up to 561 shows that the
    // line returns, and 520 that it can go again.
    for (auto const& c : { Case { 760, true }, Case { 560, false }, Case { 561, true }, Case { 520, false } }) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(m_rig->shell().set_size("settings", { c.width, 600 }));
        // The page learns of a new size some time after the call, so reading the style at once
        // could still give the result for the old width.
        ASSERT_TRUE(m_rig->wait_for("settings", "window.innerWidth === " + std::to_string(c.width), 5000));
        auto const line = evaluate("settings",
            "const s = document.querySelector('.settingsUpdateStatus'); "
            "return [getComputedStyle(s).display !== 'none', s.getClientRects().length > 0, s.hidden, s.textContent];");
        // For 560 this is [false, false, false, "Up to date"]. The `hidden` property stays false
        // throughout: the width acts through the style alone, and the text is kept for when there
        // is room again.
        EXPECT_EQ(line, (json { c.shown, c.shown, false, "Up to date" }));
    }
}

TEST_F(UpdatePage, a_build_without_the_updater_shows_no_button_and_never_checks)
{
    answer_start_up(false);
    // An update is ready to be offered, so a check made by mistake would get an answer that brings
    // the button out.
    core().reply("check_for_update", { { "state", "offer" }, { "latest", "1.2.3" } });
    open_meter();
    open_settings();
    // Past the quiet check's moment in both windows, with the build's features known.
    for (auto const* label : { "main", "settings" })
        ASSERT_TRUE(m_rig->wait_for(label, "window.kyBuild.updater === false && performance.now() > 1600", 10000)) << label;
    // The wait above ran to 1600 ms, twice the quiet check's delay, so a hidden button here isn't
    // one that is merely late.
    EXPECT_EQ(evaluate("main", "return document.querySelector('.updatesBtn').hidden;"), true);
    EXPECT_EQ(evaluate("settings", "return document.querySelector('.settingsUpdateBtn').hidden;"), true);
    // Hidden buttons alone would not rule out a check in the background, hence the look at the
    // calls themselves.
    for (auto const* label : { "main", "settings" })
        EXPECT_TRUE(calls_of(label, "check_for_update").empty()) << label;
}

TEST_F(UpdatePage, whats_new_says_the_notes_did_not_load_and_links_the_releases)
{
    answer_start_up(true);
    open_settings();
    // answer_start_up made the core refuse release_notes, so opening this section leads to the
    // failure text.
    evaluate("settings", "window._dpsApp.settings.showSettingsSection('changelog'); return true;");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.changelogStatus').textContent.startsWith(\"Couldn't load\")", 5000));
    // No entries stand beside the message: the list is empty after a refusal.
    EXPECT_EQ(evaluate("settings", "return [document.querySelector('.changelogStatus').textContent, document.querySelector('.changelogList').childElementCount];"),
        json::parse(R"(["Couldn't load the release notes. They are also on GitHub, below.", 0])"));
    EXPECT_EQ(calls_of("settings", "release_notes").size(), 1U);
    // The log line is a call of its own and may reach the core after the text has changed, so it
    // is waited for.
    ASSERT_TRUE(m_rig->control().pump_until(
        [&] {
            auto const lines = calls_of("settings", "log_from_ui");
            return std::find(lines.begin(), lines.end(), json { { "message", std::string("release notes: ") + UPDATE_OFFLINE_REFUSAL } }) != lines.end();
        },
        5000));

    // Shown again: asked again.
    evaluate("settings", "window._dpsApp.settings.showSettingsSection('meter'); window._dpsApp.settings.showSettingsSection('changelog'); return true;");
    // The section has to be left first, so that coming back counts as showing it again. The failed
    // answer isn't kept: the count goes from 1 to 2.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return calls_of("settings", "release_notes").size() == 2; }, 5000));

    evaluate("settings", "document.querySelector('.changelogAllLink').click(); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !calls_of("settings", "open_url").empty(); }, 5000));
    // With no "url" argument this gives an empty string, and the check below fails with a message
    // instead of an exception.
    auto const url = calls_of("settings", "open_url").front().value("url", "");
    // Only the start of the address is fixed, so the path of the releases page may change without
    // touching this test.
    EXPECT_TRUE(url.starts_with("https://github.com/")) << url;
}

}
}
