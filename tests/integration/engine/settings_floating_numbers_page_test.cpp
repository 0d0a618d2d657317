// The Settings window's Floating Numbers section in the real engine against the fixture core:
// the rows a style leaves out, Reset options keeping the hidden skills, the skill list with and
// without a names file, Preview switching the floating numbers on, and "Place on screen" saying
// that the desktop places the windows itself only when the layout editor refuses.
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

// This key holds the whole option set as one JSON object in text form, so tests seed it with a
// JSON string and parse it again when they read it back.
constexpr char const* OPTIONS_KEY = "dpsMeter.damageNumbersOptions";
// The on/off switch has a key of its own and is stored as the text "true" or "false", apart from
// the options.
constexpr char const* ENABLED_KEY = "dpsMeter.damageNumbers";

// Runs the real Settings page on a rig whose core is a fixture. A test sets the core's replies,
// opens the section with open_section(), works the page through script in the "settings" window,
// and then judges the result by the page's elements and by the update_settings calls the core
// recorded.
class SettingsFloatingNumbersPage : public PageRigTest {
protected:
    FixtureCore& core() { return m_rig->core(); }

    // Each case of a table after the first starts on a rig of its own.
    void fresh_rig(bool first)
    {
        // The first case uses the rig that the framework's own SetUp() has already made. Callers
        // pass &c == cases, which holds for the first element alone and needs c to be a reference
        // into the array.
        if (first)
            return;
        // A new rig per case keeps the recorded calls apart, since tests wait for a call count of
        // exactly 1. The framework's own TearDown() takes care of the last rig.
        TearDown();
        SetUp();
        // A failed ASSERT leaves this helper but not the test that called it, so callers check
        // HasFatalFailure() again.
        ASSERT_FALSE(HasFatalFailure());
    }

    // Opens the Settings window with these stored settings and shows the section once the
    // settings are read.
    void open_section(json settings = json::object())
    {
        // Set last so that it wins over any language in the given settings: the tests compare
        // English texts.
        settings["dpsMeter.language"] = "en";
        answer_page_start_up(core(), std::move(settings));
        // The replies are all in place before open_tool(), because the page may call the core as
        // soon as it starts.
        core().reply("update_settings", nullptr);
        core().reply("tool_window_ready", nullptr);
        core().reply("take_settings_section", nullptr);
        core().reply("list_monitors", json::array());
        core().reply("overlay_lock_supported", true);
        core().reply("get_hotkey_status", json::object());
        core().reply("damage_numbers_preview", nullptr);
        ASSERT_TRUE(m_rig->open_tool("settings"));
        // The first half of the condition keeps the script from failing while the page has not yet
        // created window._dpsApp.
        ASSERT_TRUE(m_rig->wait_for("settings", "window._dpsApp && window._dpsApp.settings.settingsFormWired === true"));
        evaluate("await window.kySettingsReady; document.querySelector('.settingsNavBtn[data-section=\"damageNumbers\"]').click(); return true;");
        // The style row exists only once the section's body is drawn, so later clicks find their
        // elements.
        ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.damageNumbersBody [data-option=\"style\"]') !== null"));
    }

    // Uses EXPECT because an ASSERT can't be used in a function that returns a value. A failed
    // script gives "null", which still parses as JSON, so the comparison in the caller fails
    // instead of the parser throwing.
    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("settings", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "null";
    }

    json evaluate_json(std::string const& body) { return json::parse(evaluate(body)); }

    // The selector is pasted into a script string in single quotes, so it may hold double quotes
    // but no single ones. It is searched for inside this section only, and a missing element fails
    // the test with the selector in the message.
    void click(std::string const& selector)
    {
        EXPECT_EQ(evaluate_json("const element = document.querySelector('.settingsSection[data-section=\"damageNumbers\"] " + selector
                      + "'); if (!element) return false; element.click(); return true;"),
            true)
            << selector;
    }

    void open_tab(std::string const& tab) { click(".damageNumbersTab[data-tab=\"" + tab + "\"]"); }

    // The options, the colour pickers and the groups the open tab shows.
    std::vector<std::string> shown()
    {
        // Groups get a leading '#' so that they can't be mistaken for options: the group "onYou"
        // is listed as "#onYou". An element counts when it is in the document, whether or not a
        // style hides it.
        return evaluate_json("return Array.from(document.querySelectorAll('.damageNumbersBody [data-option], .damageNumbersBody .settingsGroup[data-group]'))"
                             ".map((e) => e.dataset.option || '#' + e.dataset.group);")
            .get<std::vector<std::string>>();
    }

    // The values the page stored under a key, in order.
    std::vector<std::string> stored(std::string const& key) const
    {
        std::vector<std::string> values;
        // Calls from windows with another label are skipped, so only what the Settings page wrote
        // counts.
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == "settings" && call.name == "update_settings" && call.args.value("key", "") == key)
                values.push_back(call.args.value("value", ""));
        }
        return values;
    }

    // Gives a null JSON value when nothing was stored. Calling value() on that throws, so a test
    // has to cause a store before it reads an option this way.
    json last_options() const
    {
        auto values = stored(OPTIONS_KEY);
        return values.empty() ? json() : json::parse(values.back());
    }

    std::size_t calls_of(std::string const& name) const
    {
        std::size_t count = 0;
        for (auto const& call : m_rig->core().calls())
            count += call.label == "settings" && call.name == name;
        return count;
    }
};

bool contains(std::vector<std::string> const& list, std::string const& item) { return std::find(list.begin(), list.end(), item) != list.end(); }

// Looks for each row twice, before and after the style changes. The first pass proves that the
// names in the table are right, without which the second pass would succeed for a misspelt row.
TEST_F(SettingsFloatingNumbersPage, style_single_leaves_out_the_rows_it_has_no_use_for)
{
    // No style is seeded, so the page starts on its default. The numbers on you are switched on so
    // that their rows are there to disappear.
    open_section({ { OPTIONS_KEY, R"({"incoming": true})" } });
    struct Case {
        char const* tab;
        char const* row;
    };
    Case const gone[] = {
        { "display", "motion" },
        { "display", "side" },
        { "display", "distance" },
        { "display", "curve" },
        { "display", "gap" },
        { "display", "count" },
        { "display", "sticky" },
        { "skills", "#onYou" },
        { "skills", "incoming" },
        { "skills", "incomingHits" },
        { "appearance", "incomingColor" },
    };
    // With the arc and the numbers on you, every one of them shows.
    for (auto const& c : gone) {
        SCOPED_TRACE(std::string(c.tab) + " " + c.row);
        open_tab(c.tab);
        EXPECT_TRUE(contains(shown(), c.row));
    }

    // The loop ended on the appearance tab, while the style row is on the display tab.
    open_tab("display");
    click("[data-option=\"style\"] .damageNumbersChoice[data-value=\"single\"]");
    EXPECT_EQ(last_options().value("style", ""), "single");
    // Leaving the rows out doesn't clear their values: "incoming" is still true in the stored
    // options.
    EXPECT_TRUE(last_options().value("incoming", false));
    EXPECT_EQ(evaluate_json("return document.querySelector('[data-option=\"style\"] .damageNumbersChoice.isActive').dataset.value;"), "single");
    for (auto const& c : gone) {
        SCOPED_TRACE(std::string(c.tab) + " " + c.row);
        open_tab(c.tab);
        EXPECT_FALSE(contains(shown(), c.row));
    }
    // What stays: the style itself, the show time and the other colours.
    open_tab("display");
    EXPECT_TRUE(contains(shown(), "style"));
    EXPECT_TRUE(contains(shown(), "duration"));
    open_tab("appearance");
    EXPECT_TRUE(contains(shown(), "color"));
}

TEST_F(SettingsFloatingNumbersPage, a_switch_and_a_slider_store_the_whole_options)
{
    // Size 40 differs from the default of 26, so reading 40 later proves the stored value was
    // used. "oldKey" is not an option the page knows.
    open_section({ { OPTIONS_KEY, R"({"size": 40, "oldKey": 1})" } });
    open_tab("skills");
    EXPECT_FALSE(contains(shown(), "hots"));
    click("[data-option=\"heals\"] input");
    EXPECT_TRUE(last_options().value("heals", false));
    // The page writes back only options it knows, so the unknown key is gone after the first
    // store.
    EXPECT_FALSE(last_options().contains("oldKey"));
    // Heals on: their ticks' row shows.
    EXPECT_TRUE(contains(shown(), "hots"));

    open_tab("appearance");
    EXPECT_EQ(evaluate_json("return document.querySelector('[data-option=\"size\"] .settingsRangeValue').textContent;"), "40 px");
    // The value beside the slider follows it; the option is stored when the slider is let go.
    auto before = stored(OPTIONS_KEY).size();
    // Setting a slider's value from script fires no event, so the test sends "input" itself, as a
    // drag would. The text goes from "40 px" to "50 px" while the number of stores stays the same.
    EXPECT_EQ(evaluate_json("const input = document.querySelector('[data-option=\"size\"] input'); input.value = '50';"
                            "input.dispatchEvent(new Event('input')); return document.querySelector('[data-option=\"size\"] .settingsRangeValue').textContent;"),
        "50 px");
    EXPECT_EQ(stored(OPTIONS_KEY).size(), before);
    // "change" is the event a slider sends when it is let go, and the one that stores.
    evaluate("document.querySelector('[data-option=\"size\"] input').dispatchEvent(new Event('change')); return true;");
    EXPECT_EQ(last_options().value("size", 0), 50);
    // The second store builds on the first: heals, switched on earlier, is still there beside the
    // new size.
    EXPECT_TRUE(last_options().value("heals", false));
}

TEST_F(SettingsFloatingNumbersPage, reset_puts_every_option_back_but_the_hidden_skills)
{
    // The seeded size, style and colour all differ from the defaults checked below, so each check
    // shows a real change.
    open_section({ { OPTIONS_KEY, R"({"size": 40, "style": "column", "color": "#000000", "hidden": [12010000, 13020000]})" } });
    open_tab("appearance");
    EXPECT_EQ(evaluate_json("return document.querySelector('[data-option=\"size\"] .settingsRangeValue').textContent;"), "40 px");
    click(".damageNumbersResetBtn");
    auto options = last_options();
    EXPECT_EQ(options.value("size", 0), 26);
    EXPECT_EQ(options.value("style", ""), "arc");
    EXPECT_EQ(options.value("color", ""), "#ffffff");
    // Two numbers in braces make a JSON array, and the comparison covers the order as well.
    EXPECT_EQ(options["hidden"], json({ 12010000, 13020000 }));
    // The body is drawn again from what was stored.
    EXPECT_EQ(evaluate_json("return document.querySelector('[data-option=\"size\"] .settingsRangeValue').textContent;"), "26 px");
}

TEST_F(SettingsFloatingNumbersPage, the_skill_list_groups_the_class_and_a_switch_hides_a_skill)
{
    // Set before the page opens, so that the list starts at the class with prefix 12 and not at
    // the first one.
    core().reply("damage_numbers_class", 12);
    open_section({ { OPTIONS_KEY, R"({"hidden": [12110000]})" } });
    // The page reads the names file as it would from the game's data folder.
    evaluate("const own = window.fetch.bind(window);"
             "window.fetch = (url, init) => String(url).endsWith('i18n/skills/en.json')"
             "  ? Promise.resolve(new Response(JSON.stringify({ 12010000: 'Shield Bash', 12010042: 'Shield Bash II', 12020000: 'Charge',"
             "      12110000: 'Mending', 12500000: 'Stance', 11010000: 'Slash', 12030042: 'No family entry' })))"
             "  : own(url, init);"
             "window.localStorage.setItem('dpsMeter.damageNumbersSkillsSeen2', JSON.stringify([[12020000, 1700000000000]]));"
             "return true;");
    // Opened only after the replaced fetch and the stored "seen" entry are in place, as the list
    // is built from both.
    open_tab("skills");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.damageNumbersFamilyGroup') !== null"));
    EXPECT_EQ(evaluate_json("return document.querySelector('.damageNumbersClass.isActive').dataset.prefix;"), "12");
    EXPECT_EQ(evaluate_json("return document.querySelectorAll('.damageNumbersClass').length;"), 9);
    // Seven names go in and four rows come out. 12010042 gets no row beside its family 12010000,
    // 11010000 belongs to another class, and 12030042 has no 12030000 to stand under. Charge is
    // marked as used because of the seeded entry, and Mending is unchecked because 12110000 is
    // hidden.
    EXPECT_EQ(evaluate_json("return Array.from(document.querySelectorAll('.damageNumbersFamilyGroup')).map((g) => [g.dataset.group,"
                            "  Array.from(g.querySelectorAll('.damageNumbersSkill')).map((row) => [row.dataset.family, row.querySelector('.settingsLabel').textContent,"
                            "    !!row.querySelector('.damageNumbersUsed'), row.querySelector('input').checked])]);"),
        json::parse(R"([["active", [["12010000", "Shield Bash", false, true], ["12020000", "Charge", true, true]]],
                        ["healing", [["12110000", "Mending", false, false]]],
                        ["other", [["12500000", "Stance", false, true]]]])"));

    // Switching a skill off adds its id at the end of the list, so [12110000] becomes [12110000,
    // 12010000].
    evaluate("const input = document.querySelector('.damageNumbersSkill[data-family=\"12010000\"] input'); input.click(); return true;");
    EXPECT_EQ(last_options()["hidden"], json({ 12110000, 12010000 }));
    // Switching a hidden skill on takes out its id alone and leaves [12010000].
    evaluate("const input = document.querySelector('.damageNumbersSkill[data-family=\"12110000\"] input'); input.click(); return true;");
    EXPECT_EQ(last_options()["hidden"], json({ 12010000 }));

    // Another class: the Gladiator has one skill in the file.
    click(".damageNumbersClass[data-prefix=\"11\"]");
    // Waits for the new class's row, so that the count below isn't taken from the old list.
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.damageNumbersSkill[data-family=\"11010000\"]') !== null"));
    EXPECT_EQ(evaluate_json("return document.querySelectorAll('.damageNumbersSkill').length;"), 1);
}

TEST_F(SettingsFloatingNumbersPage, without_a_names_file_no_skills_are_listed)
{
    // Neither a names file nor a reply for damage_numbers_class is set up here, so both requests
    // come to nothing.
    open_section();
    open_tab("skills");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.damageNumbersNoSkills') !== null"));
    EXPECT_EQ(evaluate_json("return document.querySelector('.damageNumbersNoSkills').textContent;"), "No skills listed for this class.");
    // The class asked for failed: the list opens at the first class.
    EXPECT_EQ(evaluate_json("return document.querySelector('.damageNumbersClass.isActive').dataset.prefix;"), "11");
    // The failed request is not repeated.
    EXPECT_EQ(calls_of("damage_numbers_class"), 1u);
}

TEST_F(SettingsFloatingNumbersPage, preview_switches_the_numbers_on_first_and_asks_for_samples)
{
    struct Case {
        char const* name;
        char const* enabled;
        // The values expected under ENABLED_KEY, in order; empty when the page should store
        // nothing.
        std::vector<std::string> stores;
    };
    Case const cases[] = {
        { "off: switched on", "false", { "true" } },
        { "on already: nothing stored", "true", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_rig(&c == cases);
        ASSERT_FALSE(HasFatalFailure());
        open_section({ { ENABLED_KEY, c.enabled } });
        // The text "true" or "false" is pasted in as a script literal. The click must wait until
        // the switch shows the stored state, since Preview acts on it.
        ASSERT_TRUE(m_rig->wait_for("settings", std::string("document.querySelector('.damageNumbersEnabledToggle').checked === ") + c.enabled));
        // Read from the page's clock, the same one its time stamp is compared with.
        auto before = evaluate_json("return Date.now();").get<double>();
        click(".damageNumbersPreviewBtn");
        ASSERT_TRUE(m_rig->control().pump_until([&] { return calls_of("damage_numbers_preview") == 1; }, 5000));
        // Checked as soon as the preview call is seen, with no further wait, so the store must
        // have reached the core by then.
        EXPECT_EQ(stored(ENABLED_KEY), c.stores);
        EXPECT_EQ(evaluate_json("return document.querySelector('.damageNumbersEnabledToggle').checked;"), true);
        // Local storage holds text, so the time in milliseconds is converted. It has to lie 10 to
        // 20 seconds after the moment before the click, which leaves room for a slow run.
        auto until = std::stod(evaluate_json("return window.localStorage.getItem('dpsMeter.damageNumbersPreviewUntil');").get<std::string>());
        EXPECT_GE(until, before + 10000);
        EXPECT_LE(until, before + 20000);
    }
}

TEST_F(SettingsFloatingNumbersPage, the_switch_stores_and_follows_other_windows)
{
    open_section({ { ENABLED_KEY, "false" } });
    click(".damageNumbersEnabledToggle");
    EXPECT_EQ(stored(ENABLED_KEY), std::vector<std::string>({ "true" }));
    // Sends the event again in each round and waits up to half a second for the switch, so a
    // single event the page misses doesn't fail the test.
    for (int attempt = 0; attempt < 40; ++attempt) {
        m_rig->send_event("settings", "setting-changed", { { "key", ENABLED_KEY }, { "value", "false" } });
        if (m_rig->wait_for("settings", "document.querySelector('.damageNumbersEnabledToggle').checked === false", 500))
            break;
    }
    // The loop ends quietly even when the switch never followed, so this check decides.
    EXPECT_EQ(evaluate_json("return document.querySelector('.damageNumbersEnabledToggle').checked;"), false);
    // Following another window stores nothing: the only value is still the one from the click. A
    // write here would send the change back and forth between windows.
    EXPECT_EQ(stored(ENABLED_KEY), std::vector<std::string>({ "true" }));
}

TEST_F(SettingsFloatingNumbersPage, place_on_screen_says_why_only_when_the_layout_editor_refuses)
{
    struct Case {
        char const* name;
        bool refuses;
    };
    Case const cases[] = { { "refused", true }, { "started", false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_rig(&c == cases);
        ASSERT_FALSE(HasFatalFailure());
        if (c.refuses)
            core().fail("layout_edit_start", "unsupported");
        else
            core().reply("layout_edit_start", nullptr);
        open_section();
        click(".damageNumbersPlaceBtn");
        ASSERT_TRUE(m_rig->control().pump_until([&] { return calls_of("layout_edit_start") == 1; }, 5000));
        // The call count shows only that the request arrived. The pause lets the page handle the
        // answer, which matters most for the started case, where nothing visible changes that
        // could be waited for.
        m_rig->control().pump_for(200);
        if (c.refuses) {
            ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.damageNumbersPlaceBtn').disabled"));
            // A second refusal adds no second hint.
            evaluate("window._dpsApp.damageNumbers.placeDamageNumbers(); return true;");
            // Called directly above because a disabled button ignores clicks. The pause lets the
            // second refusal arrive before the hints are counted.
            m_rig->control().pump_for(200);
        }
        // Collects whether the button is disabled, its tooltip, the text of each hint, and whether
        // a hint follows the button directly.
        auto seen = evaluate_json("const button = document.querySelector('.damageNumbersPlaceBtn');"
                                  "return [button.disabled, button.title, Array.from(document.querySelectorAll('.damageNumbersPlaceHint')).map((h) => h.textContent),"
                                  "  !!button.nextElementSibling && button.nextElementSibling.classList.contains('damageNumbersPlaceHint')];");
        std::string const why = "This desktop places the meter's windows itself, so the layout can't be edited here.";
        if (c.refuses)
            EXPECT_EQ(seen, json({ true, why, json::array({ why }), true }));
        else
            EXPECT_EQ(seen, json({ false, "", json::array(), false }));
    }
}

}
}
