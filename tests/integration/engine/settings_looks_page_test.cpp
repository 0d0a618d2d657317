// The Settings window's Meter Settings and Appearance sections in the real engine: the controls
// show the stored values as the meter reads them (and write nothing back), a slider applies and
// stores every step, a starting target mode switches the running meter, and the player limit,
// the monitor menu, the theme menu and the plugin colours follow their rules against the
// fixture core.
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

// The double braces matter: json::array keeps the outer list an array of one display, while the
// inner key and value pairs become an object. This list is the default for open_settings, so a
// test that says nothing about displays runs with a single primary one.
json one_monitor()
{
    return json::array({ { { "index", 0 }, { "name", "Display 1" }, { "x", 0 }, { "y", 0 }, { "width", 1920 }, { "height", 1080 }, { "scaleFactor", 1 }, { "isPrimary", true }, { "side", "" } } });
}

json two_monitors()
{
    // Builds on the one-display list, so index 0 is the same display in both fixtures and swapping
    // the replies reads as plugging in or unplugging index 1 alone.
    auto list = one_monitor();
    // The x of 1920 equals the first display's width, which puts this one directly to its right,
    // in agreement with its side.
    list.push_back({ { "index", 1 }, { "name", "Display 2" }, { "x", 1920 }, { "y", 0 }, { "width", 2560 }, { "height", 1440 }, { "scaleFactor", 1 }, { "isPrimary", false }, { "side", "right" } });
    return list;
}

// Shared fixture for both the plain and the parameterised tests. A test opens the window once,
// drives the page through scripts or events, then compares what the page shows with the calls the
// fixture core recorded. The recorded calls are never cleared here, so the helpers return
// everything since the start of the test.
class SettingsLooksPage : public PageRigTest {
protected:
    // Opens the Settings window with these stored settings (English texts) and these displays.
    void open_settings(json settings, json monitors = one_monitor())
    {
        // The expected labels are English, so the language is filled in only when a case leaves it
        // out; a case that sets its own, such as "de", keeps it.
        if (!settings.contains("dpsMeter.language"))
            settings["dpsMeter.language"] = "en";
        // All replies are registered before the window opens, because the page sends its first
        // requests while it loads. The settings are moved from here and must not be read
        // afterwards.
        answer_page_start_up(m_rig->core(), std::move(settings));
        m_rig->core().reply("list_monitors", std::move(monitors));
        m_rig->core().reply("overlay_lock_supported", true);
        m_rig->core().reply("game_menus_alt_readable", false);
        m_rig->core().reply("update_settings", nullptr);
        m_rig->core().reply("set_target_mode", nullptr);
        m_rig->core().reply("close_details_window", nullptr);
        m_rig->core().reply("open_details_window", nullptr);
        // A fatal assertion returns from this helper only, not from the test that called it, so a
        // failed opening is followed by further failures in the test body.
        ASSERT_TRUE(m_rig->open_tool("settings"));
        // Waits for three separate things: the form's handlers, the filled theme menu and the
        // display list. Without them a test could click a control that does nothing yet or read a
        // menu that is still empty.
        ASSERT_TRUE(m_rig->wait_for("settings", "window._dpsApp && window._dpsApp.settings.settingsFormWired && document.querySelector('[data-dropdown=\"theme\"] .settingsDropdownItem') && window._dpsApp.meterOptions.monitorList"));
    }

    // The body runs as a function body, so it needs its own return to hand back a value, and it
    // may use await. The result comes back as JSON text.
    std::string evaluate(std::string const& body)
    {
        // A script error is recorded as a non-fatal failure with its message, and the text "null"
        // stands in for the result, so evaluate_json can still parse it and the test goes on to
        // its next check.
        auto value = m_rig->evaluate("settings", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "null";
    }

    // Keeps the script's types: a slider's value arrives as a string, a checkbox state as a
    // boolean and a missing attribute as null, and the expected values must match in type too.
    json evaluate_json(std::string const& body) { return json::parse(evaluate(body)); }

    // The values the page stored for a key, in order.
    std::vector<std::string> stored(std::string const& key) const
    {
        // Only writes made by the Settings window count, and repeats are kept. Comparing the whole
        // list therefore checks the order and also that no extra write happened.
        std::vector<std::string> values;
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == "settings" && call.name == "update_settings" && call.args.value("key", "") == key)
                values.push_back(call.args.value("value", ""));
        }
        return values;
    }

    std::vector<json> calls_of(std::string const& name) const
    {
        // Returns copies of the arguments in call order, again for the Settings window only, so
        // the last element is the newest request.
        std::vector<json> found;
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == "settings" && call.name == name)
                found.push_back(call.args);
        }
        return found;
    }

    // A change from another window; the page subscribes while its first requests are out, so
    // the event is sent until it lands.
    void send_until(std::string const& key, std::string const& value, std::string const& landed)
    {
        // Sends at most 40 times and stops at the first send after which the condition holds.
        // Repeating is harmless because the event carries the full new value and not a difference.
        // A condition that already holds ends the loop after the first send.
        for (int attempt = 0; attempt < 40; ++attempt) {
            m_rig->send_event("settings", "setting-changed", { { "key", key }, { "value", value } });
            if (m_rig->wait_for("settings", landed, 500))
                return;
        }
        FAIL() << key << " never landed";
    }

    // Picks an item of a drop-down as the player does: the button, then the item.
    void pick(std::string const& dropdown, std::string const& value)
    {
        // The names are pasted between quotes in the script, so they must not contain quotes
        // themselves. Items are matched by their data value and not by the visible text, which
        // depends on the language.
        auto picked = evaluate_json("const root = document.querySelector('[data-dropdown=\"" + dropdown + "\"]');"
                                                                                                          "root.querySelector('.settingsDropdownBtn').click();"
                                                                                                          "const item = Array.from(root.querySelectorAll('.settingsDropdownItem')).find((i) => i.dataset.value === '"
            + value + "');"
                      "if (!item) return false; item.click(); return true;");
        // The script returns false when the menu lacks the item, which gives a clear message here
        // instead of a script error from clicking nothing.
        ASSERT_EQ(picked, true) << dropdown << " has no item " << value;
        // Gives the click's handlers time to send their requests, since callers look at the
        // recorded calls straight after a pick.
        m_rig->control().pump_for(100);
    }
};

// Put in front of each expression of a stored case, so the rows can stay short. The helpers range
// and label are separate because a slider's position and the text beside it can differ: a stored
// opacity of 62 shows the slider at 60 and the label at 62%.
constexpr char const* LOOKS_SHOWN = "const q = (s) => document.querySelector('.settingsPanel ' + s);"
                                    "const button = (name) => q('[data-dropdown=\"' + name + '\"] .settingsDropdownBtn').textContent;"
                                    "const range = (key) => q('[data-setting=\"' + key + '\"]').value;"
                                    "const label = (name) => q(name).textContent;"
                                    "const checked = (key) => q('[data-setting=\"' + key + '\"]').checked;";

// One row of the table: the settings to start with and the expressions to check against them. The
// name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct StoredCase {
    std::string name;
    json settings;
    // Script expression → the text it shows.
    std::vector<std::pair<std::string, json>> shown;
};

// GoogleTest finds this by argument lookup, so it has to stay in the same namespace as StoredCase.
// It makes a failing row print its name rather than its whole contents.
void PrintTo(StoredCase const& c, std::ostream* out) { *out << c.name; }

// A class of its own, so that only the table test repeats for each row and the TEST_F tests on the
// base fixture run once.
class SettingsLooksStored : public SettingsLooksPage, public ::testing::WithParamInterface<StoredCase> { };

TEST_P(SettingsLooksStored, controls_show_the_stored_values_and_write_nothing_back)
{
    auto const& c = GetParam();
    // The parameter is const and shared, so the settings are copied into the call and the row
    // itself stays unchanged.
    open_settings(c.settings);
    // All expressions of a row are read from the same open window. They only read, so their order
    // has no effect on the result.
    for (auto const& [expression, want] : c.shown) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(evaluate_json(std::string(LOOKS_SHOWN) + "return " + expression + ";"), want);
    }
    // The next checks expect that nothing happened, so the page first gets time in which a late
    // write would show up.
    m_rig->control().pump_for(200);
    // Showing a value never stores it: cleaned or not, the store keeps what it had.
    for (auto const& key : { "dpsMeter.meterFillSaturation", "dpsMeter.bossNameSize", "dpsMeter.barGap", "dpsMeter.playerLimit", "dpsMeter.windowOpacity",
             "dpsMeter.titleOpacity", "dpsMeter.meterFillOpacity", "dpsMeter.theme", "dpsMeter.detailsMonitor" })
        EXPECT_TRUE(stored(key).empty()) << key;
}

// The rows cover three kinds of bad input. Values between steps move to a step: saturation 103
// shows as 105 and a name size of 12.3 as 12.5. Values out of range stop at the limit: 203 becomes
// 200, size 7 becomes 8. Unreadable or empty ones take a default, which can depend on another
// setting: a bar gap of "abc" gives 3, but 2 in slim mode. The title opacity follows the window's
// 62 when it has no value itself, and display "3" reads as Off with one display connected.
INSTANTIATE_TEST_SUITE_P(Rows, SettingsLooksStored,
    ::testing::Values(
        StoredCase { "rounded_up_and_unreadable",
            { { "dpsMeter.meterFillSaturation", "103" }, { "dpsMeter.bossNameSize", "12.3" }, { "dpsMeter.barGap", "abc" }, { "dpsMeter.playerLimit", "0" },
                { "dpsMeter.theme", "elyos" }, { "dpsMeter.defaultMeterMode", "trainTargets" }, { "dpsMeter.pinMeToTop", "true" }, { "dpsMeter.roundDps", "0" },
                { "dpsMeter.windowOpacity", "62" } },
            {
                { "range('dpsMeter.meterFillSaturation')", "105" },
                { "label('.meterSaturationValue')", "105%" },
                { "range('dpsMeter.bossNameSize')", "12.5" },
                { "label('.bossNameSizeValue')", "12.5px" },
                { "range('dpsMeter.barGap')", "3" },
                { "label('.barGapValue')", "3px" },
                { "getComputedStyle(document.documentElement).getPropertyValue('--bar-gap').trim()", "3px" },
                { "q('.playerLimitBtn').textContent", "10" },
                { "button('theme')", "Elyos" },
                { "button('defaultMeterMode')", "TRAIN" },
                { "checked('dpsMeter.pinMeToTop')", true },
                { "checked('dpsMeter.roundDps')", true },
                { "range('dpsMeter.windowOpacity')", "60" },
                { "range('dpsMeter.titleOpacity')", "60" },
                { "label('.titleOpacityValue')", "62%" },
            } },
        StoredCase { "clamped",
            { { "dpsMeter.meterFillSaturation", "203" }, { "dpsMeter.bossNameSize", "7" }, { "dpsMeter.barGap", "abc" }, { "dpsMeter.slimMode", "true" },
                { "dpsMeter.theme", "purple" }, { "dpsMeter.font", "Comic Sans" }, { "dpsMeter.titleOpacity", "25" }, { "dpsMeter.meterFillOpacity", "3" } },
            {
                { "range('dpsMeter.meterFillSaturation')", "200" },
                { "range('dpsMeter.bossNameSize')", "8" },
                { "getComputedStyle(document.documentElement).getPropertyValue('--boss-name-size').trim()", "8px" },
                { "range('dpsMeter.barGap')", "2" },
                { "button('meterLayout')", "Slim" },
                { "button('theme')", "AION2" },
                { "button('font')", "Meter font" },
                { "range('dpsMeter.windowOpacity')", "40" },
                { "range('dpsMeter.titleOpacity')", "25" },
                { "range('dpsMeter.meterFillOpacity')", "10" },
            } },
        StoredCase { "empty",
            { { "dpsMeter.meterFillSaturation", "" }, { "dpsMeter.detailsMonitor", "3" }, { "dpsMeter.language", "de" } },
            {
                { "button('language')", "Türkçe" },
                { "window.i18n.getLanguage()", "de" },
                { "range('dpsMeter.meterFillSaturation')", "100" },
                { "label('.meterSaturationValue')", "100%" },
                { "range('dpsMeter.bossNameSize')", "15" },
                { "button('meterLayout')", "Standard" },
                { "button('detailsMonitor')", "Off" },
                { "checked('dpsMeter.mainPlayerNamesBold')", true },
                { "checked('dpsMeter.barTextureOffset')", false },
            } }),
    [](::testing::TestParamInfo<StoredCase> const& info) { return info.param.name; });

// Each step fires an input event, as a slider does while it is still being dragged, rather than
// the change event that comes on release.
TEST_F(SettingsLooksPage, dragging_the_title_size_applies_and_stores_every_step)
{
    open_settings(json::object());
    // The style property is read inside the loop, straight after each event, so a step applied
    // late would show the previous size. After the four steps come the label and the preview's
    // computed font size, which makes six entries.
    auto sizes = evaluate_json("const input = document.querySelector('.settingsPanel .bossNameSizeRange.settingsRange[data-setting=\"dpsMeter.bossNameSize\"]');"
                               "const seen = [];"
                               "for (const value of ['16', '16.5', '17', '19.5']) {"
                               "  input.value = value; input.dispatchEvent(new Event('input', { bubbles: true }));"
                               "  seen.push(getComputedStyle(document.documentElement).getPropertyValue('--boss-name-size').trim());"
                               "}"
                               "seen.push(document.querySelector('.settingsPanel .bossNameSizeValue').textContent);"
                               "seen.push(getComputedStyle(document.querySelector('.settingsPreviewBossName')).fontSize);"
                               "return seen;");
    EXPECT_EQ(sizes, json({ "16px", "16.5px", "17px", "19.5px", "19.5px", "19.5px" }));
    // Four events give four writes, so steps are neither merged nor dropped. The stored text is
    // the bare number; the px belongs only to the style and the label.
    EXPECT_EQ(stored("dpsMeter.bossNameSize"), (std::vector<std::string> { "16", "16.5", "17", "19.5" }));
}

TEST_F(SettingsLooksPage, the_background_slider_carries_the_title_bar_until_that_is_moved)
{
    open_settings(json::object());
    // Moves whichever slider is named but always returns the title bar's slider and label, since
    // the question is how the title reacts to either one.
    auto move = [&](std::string const& cls, std::string const& value) {
        return evaluate_json("const input = document.querySelector('.settingsPanel ." + cls + "');"
                                                                                              "input.value = '"
            + value + "'; input.dispatchEvent(new Event('input', { bubbles: true }));"
                      "const title = document.querySelector('.settingsPanel .titleOpacityRange');"
                      "return [title.value, document.querySelector('.settingsPanel .titleOpacityValue').textContent];");
    };
    // Nothing is stored for the title yet, so it goes along with the background to 70.
    EXPECT_EQ(move("windowOpacityRange", "70"), json({ "70", "70%" }));
    // This gives the title a value of its own, which is why the background's later move to 90
    // leaves it at 20.
    EXPECT_EQ(move("titleOpacityRange", "20"), json({ "20", "20%" }));
    EXPECT_EQ(move("windowOpacityRange", "90"), json({ "20", "20%" }));
    EXPECT_EQ(stored("dpsMeter.windowOpacity"), (std::vector<std::string> { "70", "90" }));
    // While following, the title was only displayed at 70 and not written. Storing that 70 would
    // have given it a value of its own and ended the following.
    EXPECT_EQ(stored("dpsMeter.titleOpacity"), (std::vector<std::string> { "20" }));
}

TEST_F(SettingsLooksPage, changes_from_another_window_move_the_sliders_and_store_nothing)
{
    // Starts at 9 so that the later unreadable gap, shown as 3, is a visible change and not the
    // value that was there already.
    open_settings({ { "dpsMeter.barGap", "9" } });
    // The key that changes and the controls that are checked are named separately, because a
    // window opacity event is judged by the title bar's slider.
    struct Case {
        std::string key;
        std::string value;
        std::string input;
        std::string label;
        std::string shown_value;
        std::string shown_label;
    };
    // The order matters, since each event acts on the state left by the ones before. Window
    // opacity 55 carries the title along; title 130 is then limited to 100 and counts as the
    // title's own value, so window opacity 15 leaves it at 100. Likewise the unreadable gap shows
    // 3 first and drops to 2 once slim mode is on.
    std::vector<Case> const cases {
        { "dpsMeter.meterFillSaturation", "203", "meterSaturationRange", "meterSaturationValue", "200", "200%" },
        { "dpsMeter.meterFillSaturation", "", "meterSaturationRange", "meterSaturationValue", "100", "100%" },
        { "dpsMeter.meterFillOpacity", "abc", "meterOpacityRange", "meterOpacityValue", "100", "100%" },
        { "dpsMeter.windowOpacity", "55", "titleOpacityRange", "titleOpacityValue", "55", "55%" },
        { "dpsMeter.titleOpacity", "130", "titleOpacityRange", "titleOpacityValue", "100", "100%" },
        { "dpsMeter.windowOpacity", "15", "titleOpacityRange", "titleOpacityValue", "100", "100%" },
        { "dpsMeter.barGap", "abc", "barGapRange", "barGapValue", "3", "3px" },
        { "dpsMeter.slimMode", "true", "barGapRange", "barGapValue", "2", "2px" },
        { "dpsMeter.bossNameSize", "12.3", "bossNameSizeRange", "bossNameSizeValue", "12.5", "12.5px" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key + " = " + c.value);
        std::string const shown = "document.querySelector('.settingsPanel ." + c.label + "').textContent";
        // The label serves as the sign that the event has landed; the slider's own value is then
        // read once.
        send_until(c.key, c.value, shown + " === '" + c.shown_label + "'");
        EXPECT_EQ(evaluate_json("return document.querySelector('.settingsPanel ." + c.input + "').value;"), c.shown_value);
    }
    // Checks the document after the whole sequence: the bar gap is slim mode's 2px, though no
    // event ever carried a 2.
    EXPECT_EQ(evaluate_json("const style = getComputedStyle(document.documentElement);"
                            "return [style.getPropertyValue('--bar-gap').trim(), style.getPropertyValue('--boss-name-size').trim(),"
                            "  document.documentElement.classList.contains('slimMode')];"),
        json({ "2px", "12.5px", true }));
    // A change that came from another window is already stored. An empty list for each key shows
    // that moving the sliders by script did not send it back as a new write.
    for (auto const& key : { "dpsMeter.meterFillSaturation", "dpsMeter.meterFillOpacity", "dpsMeter.windowOpacity", "dpsMeter.titleOpacity", "dpsMeter.barGap",
             "dpsMeter.slimMode", "dpsMeter.bossNameSize" })
        EXPECT_TRUE(stored(key).empty()) << key;
}

TEST_F(SettingsLooksPage, switches_store_their_value_and_some_do_more)
{
    // Rounding starts switched off, so the click below turns it on and the expected value is
    // "true".
    open_settings({ { "dpsMeter.roundDps", "false" } });
    // Registered before the clicks, because the pause button's switch can send this request.
    m_rig->core().reply("suspend_capture", nullptr);
    struct Case {
        std::string key;
        std::vector<std::string> stored;
    };
    // Each expected value is the opposite of the state at opening. Bold names are on when nothing
    // is stored, so their first click stores "false".
    std::vector<Case> const cases {
        { "dpsMeter.pinMeToTop", { "true" } },
        { "dpsMeter.roundDps", { "true" } },
        { "dpsMeter.hideForGameMenus", { "true" } },
        // Stored once as a setting and once more through the bridge's own operation for it.
        { "dpsMeter.autoHideMeter", { "true", "true" } },
        { "dpsMeter.showSuspendBtn", { "true" } },
        { "dpsMeter.barTextureMine", { "true" } },
        { "dpsMeter.mainPlayerNamesBold", { "false" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        // A real click goes through the page's own handler; setting the checked property by script
        // would fire no event and store nothing.
        evaluate("document.querySelector('.settingsPanel [data-setting=\"" + c.key + "\"]').click(); return true;");
        m_rig->control().pump_for(100);
        EXPECT_EQ(stored(c.key), c.stored);
    }
    // Both effects appear on the root element: the texture switch adds an attribute, and turning
    // bold names off removes the class.
    EXPECT_EQ(evaluate_json("const root = document.documentElement; return [root.hasAttribute('data-texture-mine'), root.classList.contains('boldNames')];"), json({ true, false }));
    // Hiding the pause button resumes capture: nothing would be left to turn it back on.
    EXPECT_TRUE(calls_of("suspend_capture").empty());
    // The loop has already switched the button on, so this second click on the same control
    // switches it off.
    evaluate("document.querySelector('.settingsPanel [data-setting=\"dpsMeter.showSuspendBtn\"]').click(); return true;");
    m_rig->control().pump_for(100);
    EXPECT_EQ(calls_of("suspend_capture"), std::vector<json> { json({ { "suspended", false } }) });
}

TEST_F(SettingsLooksPage, appearance_picks_mark_the_document_and_are_stored)
{
    // Starting with a texture set gives the later pick of "none" something to remove.
    open_settings({ { "dpsMeter.barTexture", "galaxy" } });
    m_rig->core().reply("set_language", nullptr);
    struct Case {
        std::string dropdown;
        std::string value;
        std::string key;
        std::string mark;
        json shown;
    };
    // Picking "none" must remove the attribute altogether, so the script returns null, which is
    // compared with nullptr and not with an empty string. The order of the two texture picks shows
    // that a texture can be set again after that.
    std::vector<Case> const cases {
        { "font", "jetbrains", "dpsMeter.font", "document.documentElement.getAttribute('data-font')", "jetbrains" },
        { "barTexture", "none", "dpsMeter.barTexture", "document.documentElement.getAttribute('data-bar-texture')", nullptr },
        { "barTexture", "aura", "dpsMeter.barTexture", "document.documentElement.getAttribute('data-bar-texture')", "aura" },
        { "meterLayout", "betaSlim", "dpsMeter.slimMode", "document.documentElement.classList.contains('slimMode')", true },
        { "settingsTheme", "onyx", "dpsMeter.settingsTheme", "document.documentElement.getAttribute('data-settings-theme')", "onyx" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.dropdown + " " + c.value);
        pick(c.dropdown, c.value);
        EXPECT_EQ(evaluate_json("return " + c.mark + ";"), c.shown);
    }
    EXPECT_EQ(stored("dpsMeter.barTexture"), (std::vector<std::string> { "none", "aura" }));
    // One layout pick writes two settings: betaSlim turns on both this key and the slim mode key
    // checked next.
    EXPECT_EQ(stored("dpsMeter.betaUi"), (std::vector<std::string> { "true" }));
    EXPECT_EQ(stored("dpsMeter.slimMode"), (std::vector<std::string> { "true" }));
    // The texture menu: None first, the rest by name.
    EXPECT_EQ(evaluate_json("return Array.from(document.querySelectorAll('[data-dropdown=\"barTexture\"] .settingsDropdownItem')).map((i) => i.dataset.value);"),
        json({ "none", "aura", "feathers", "flames", "crystal", "galaxy", "glacier", "nebula", "storm", "wing" }));
    // A language is kept in the page's storage and sent to the core.
    pick("language", "tr");
    // The full list holds a single call, so opening the window with a stored language sent none of
    // its own.
    EXPECT_EQ(calls_of("set_language"), std::vector<json> { json({ { "language", "tr" } }) });
    EXPECT_EQ(evaluate_json("return localStorage.getItem('dpsMeter.language');"), "tr");
}

TEST_F(SettingsLooksPage, a_starting_target_mode_switches_the_running_meter)
{
    // The stored mode is the same as the first pick below, so that pick changes nothing in this
    // window's own view.
    open_settings({ { "dpsMeter.defaultMeterMode", "trainTargets" } });
    pick("defaultMeterMode", "trainTargets");
    pick("defaultMeterMode", "bossTargets");
    auto modes = calls_of("set_target_mode");
    // The checks below count from the end of the list, so earlier calls would not disturb them.
    // With fewer than two entries, size minus 2 would wrap around to a huge index.
    ASSERT_GE(modes.size(), 2U);
    // Picked again though the page already read TRAIN: the meter may show another mode.
    EXPECT_EQ(modes[modes.size() - 2], json({ { "mode", "trainTargets" } }));
    EXPECT_EQ(modes.back(), json({ { "mode", "bossTargets" } }));
    // The repeated pick is stored as well, so both values appear even though the first equals the
    // one at opening.
    EXPECT_EQ(stored("dpsMeter.defaultMeterMode"), (std::vector<std::string> { "trainTargets", "bossTargets" }));
    EXPECT_EQ(evaluate_json("return [localStorage.getItem('dpsMeter.targetSelection'), document.querySelector('[data-dropdown=\"defaultMeterMode\"] .settingsDropdownBtn').textContent];"),
        json({ "bossTargets", "BOSS" }));
}

TEST_F(SettingsLooksPage, the_player_limit_reads_10_at_start_and_6_for_a_later_unreadable_value)
{
    open_settings({ { "dpsMeter.playerLimit", "0" } });
    // Runs a step and reads the result in the same script, so the menu has to react to a click at
    // once. Passing "0" is a step that does nothing and only reads. The active item comes back as
    // null if none is marked.
    auto shown = [&](std::string const& step) {
        return evaluate_json(step + "; const wrapper = document.querySelector('.settingsPanel .playerLimitDropdown');"
                                    "const active = wrapper.querySelector('.playerLimitItem.isActive');"
                                    "return [wrapper.querySelector('.playerLimitBtn').textContent, active ? active.textContent : null, wrapper.querySelector('.playerLimitMenu').hidden];");
    };
    EXPECT_EQ(shown("0"), json({ "10", "10", true }));
    // The menu opens on its button and a pick closes it and stores the value.
    EXPECT_EQ(shown("document.querySelector('.settingsPanel .playerLimitBtn').click()"), json({ "10", "10", false }));
    // Items are found by their text here, so "7" has to match exactly. The final true says that
    // the menu is hidden again.
    EXPECT_EQ(shown("Array.from(document.querySelectorAll('.settingsPanel .playerLimitItem')).find((i) => i.textContent === '7').click()"), json({ "7", "7", true }));
    EXPECT_EQ(stored("dpsMeter.playerLimit"), (std::vector<std::string> { "7" }));
    // As another window's change, unstored.
    send_until("dpsMeter.playerLimit", "0", "document.querySelector('.settingsPanel .playerLimitBtn').textContent === '6'");
    // The same stored text "0" that read as 10 at opening reads as 6 when it arrives as a change.
    // The marked item has to move along with the button's text.
    EXPECT_EQ(shown("0"), json({ "6", "6", true }));
    // Still just the 7 from the pick, so the fallback of 6 was shown but not written.
    EXPECT_EQ(stored("dpsMeter.playerLimit").size(), 1U);
}

TEST_F(SettingsLooksPage, one_display_offers_off_and_itself_with_the_hint)
{
    open_settings(json::object(), one_monitor());
    auto menu = evaluate_json("const root = document.querySelector('[data-dropdown=\"detailsMonitor\"]');"
                              "return [Array.from(root.querySelectorAll('.settingsDropdownItem')).map((i) => i.textContent),"
                              "  document.querySelector('.settingsPanel .detailsMonitorHint').textContent,"
                              "  document.querySelector('.settingsPanel .detailsMonitorHint').hidden];");
    // Displays are numbered from 1 in the menu although their index starts at 0. The last value is
    // the hint's hidden flag, so false means that the hint can be seen.
    EXPECT_EQ(menu, json({ json({ "Off", "1 — 1920×1080 (primary)" }), "Only one display detected — connect a second screen to use this.", false }));
}

TEST_F(SettingsLooksPage, a_display_unplugged_since_the_menu_was_drawn_turns_the_choice_off)
{
    open_settings(json::object(), two_monitors());
    // The second label is put together from index 1, the size and the side, where the primary
    // display has its own word instead.
    EXPECT_EQ(evaluate_json("return Array.from(document.querySelectorAll('[data-dropdown=\"detailsMonitor\"] .settingsDropdownItem')).map((i) => i.textContent);"),
        json({ "Off", "1 — 1920×1080 (primary)", "2 — 2560×1440 (right)" }));
    // Only the core's answer changes here. The menu was drawn from the earlier list and still
    // offers the second display, which is what lets the next pick succeed.
    m_rig->core().reply("list_monitors", one_monitor());
    pick("detailsMonitor", "1");
    // The hint appears only after the page has asked for the displays again, so waiting for it
    // makes the checks of the recorded calls below meaningful.
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.settingsPanel .detailsMonitorHint').textContent === 'That display is not connected.'"));
    // The choice is written first and taken back once the new list lacks the display: "1", then
    // "off".
    EXPECT_EQ(stored("dpsMeter.detailsMonitor"), (std::vector<std::string> { "1", "off" }));
    EXPECT_FALSE(calls_of("close_details_window").empty());
    EXPECT_TRUE(calls_of("open_details_window").empty());
    EXPECT_EQ(evaluate_json("return document.querySelector('[data-dropdown=\"detailsMonitor\"] .settingsDropdownBtn').textContent;"), "Off");

    // Plugged in again and read again: a connected display opens the details window there, and
    // a refusal's text stays under the label.
    m_rig->core().reply("list_monitors", two_monitors());
    // The page has to read the displays again before the pick, and await makes the script return
    // only when that is done.
    evaluate("await window._dpsApp.meterOptions.readMonitors(); return true;");
    // Replaces the earlier successful reply, so the next request to open the window is refused
    // with this text.
    m_rig->core().fail("open_details_window", "the details window could not be placed");
    pick("detailsMonitor", "1");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.settingsPanel .detailsMonitorHint').textContent === 'the details window could not be placed'"));
    // The request carries the index as a number while the setting holds it as text. The wait above
    // shows that a refusal came back, so the list has at least one call and back() is valid.
    EXPECT_EQ(calls_of("open_details_window").back(), json({ { "monitorIndex", 1 } }));
    // A refusal differs from a missing display: the choice stays at "1" and is not turned off.
    EXPECT_EQ(stored("dpsMeter.detailsMonitor").back(), "1");
}

TEST_F(SettingsLooksPage, the_hints_and_the_lock_rows_follow_the_core)
{
    open_settings(json::object());
    // open_settings answers that the alternative reading of game menus is not available, so this
    // hint must become visible.
    ASSERT_TRUE(m_rig->wait_for("settings", "!document.querySelector('.settingsPanel .hideForGameMenusAltHint').hidden"));
    // The lock rows depend on the other answer, that locking the overlay is supported; every one
    // of them has to be shown.
    ASSERT_TRUE(m_rig->wait_for("settings", "Array.from(document.querySelectorAll('.settingsPanel .lockSettingRow')).every((row) => !row.hidden)"));
    // The layout editor comes later: the button takes its refusal.
    evaluate("document.querySelector('.settingsPanel .editLayoutBtn').click(); return true;");
    // The button becomes disabled only after the click has been answered, hence the wait. The
    // reason is then found in its tooltip.
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.settingsPanel .editLayoutBtn').disabled"));
    EXPECT_EQ(evaluate_json("return document.querySelector('.settingsPanel .editLayoutBtn').title;"), "This desktop places the meter's windows itself, so the layout can't be edited here.");
}

TEST_F(SettingsLooksPage, the_theme_menu_draws_each_theme_in_its_colours)
{
    open_settings({ { "dpsMeter.theme", "elyos" } });
    // Collects five results in one script: the order of the values, a gradient background for a
    // theme of several colours, a plain background for a single-colour one, the theme marked on
    // the document, and whether the readingThemes class is still there.
    auto items = evaluate_json("const items = Array.from(document.querySelectorAll('[data-dropdown=\"theme\"] .settingsDropdownItem'));"
                               "const of = (value) => items.find((i) => i.dataset.value === value);"
                               "return [items.map((i) => i.dataset.value), of('aion2-spectrum').style.backgroundImage.startsWith('linear-gradient'),"
                               "  of('elyos').style.backgroundColor !== '', document.documentElement.getAttribute('data-theme'),"
                               "  document.documentElement.classList.contains('readingThemes')];");
    EXPECT_EQ(items[0], json({ "aion2", "aion2-classes", "aion2-classes-vivid", "asmodian", "aion2-aurora", "cogni", "elyos", "ember", "fera", "frost", "natura", "obsidian", "aion2-spectrum", "aion2-sunset", "varian" }));
    EXPECT_EQ(items[1], true);
    EXPECT_EQ(items[2], true);
    EXPECT_EQ(items[3], "elyos");
    // The class must be gone once the menu is drawn; it may not stay on the document.
    EXPECT_EQ(items[4], false);
    pick("theme", "frost");
    // A single entry also shows that opening with the stored elyos theme wrote nothing.
    EXPECT_EQ(stored("dpsMeter.theme"), (std::vector<std::string> { "frost" }));
    EXPECT_EQ(evaluate_json("return document.documentElement.getAttribute('data-theme');"), "frost");
}

TEST_F(SettingsLooksPage, the_plugin_colours_follow_the_settings_colours)
{
    open_settings(json::object());
    pick("settingsTheme", "midnight");
    // The attribute shows that the pick was applied. The extra time after it lets the resulting
    // set_plugin_theme call reach the core.
    ASSERT_TRUE(m_rig->wait_for("settings", "document.documentElement.getAttribute('data-settings-theme') === 'midnight'"));
    m_rig->control().pump_for(200);
    auto themes = calls_of("set_plugin_theme");
    ASSERT_FALSE(themes.empty());
    // Only the newest call counts, since colours may have been sent before the pick.
    EXPECT_EQ(themes.back(), json({ { "theme", { { "bg", "#0b1322" }, { "panel", "#0e182b" }, { "accent", "#22b8cf" } } } }));
    EXPECT_EQ(stored("dpsMeter.settingsTheme"), (std::vector<std::string> { "midnight" }));
    // The meter's colours: no navigation colour of their own, the accent the theme's own row.
    pick("settingsTheme", "meter");
    m_rig->control().pump_for(200);
    // Copies the object out of the temporary list. The list cannot be empty, because the earlier
    // assertion found a call and records are not removed.
    auto meter = calls_of("set_plugin_theme").back()["theme"];
    EXPECT_EQ(meter["bg"], "#0a0e16");
    EXPECT_EQ(meter["panel"], "#0a0e16");
    // The expected accent is worked out by the browser instead of being written down, so it
    // follows the theme. A temporary element resolves the variable to red, green and blue, and
    // each number becomes two hex digits: 34, 184, 207 would give #22b8cf. The padding keeps a
    // small number such as 5 as "05".
    EXPECT_EQ(meter["accent"], evaluate_json("const s = document.createElement('span'); s.style.color = 'var(--isUser-fill)'; document.body.append(s);"
                                             "const [r, g, b] = getComputedStyle(s).color.match(/\\d+/g).map(Number); s.remove();"
                                             "return '#' + [r, g, b].map((n) => n.toString(16).padStart(2, '0')).join('');"));
}

TEST_F(SettingsLooksPage, the_preview_shows_five_rows_and_the_chosen_figure)
{
    open_settings({ { "dpsMeter.partyStat", "both" } });
    // Counts only the rows that are not hidden, and waits because the preview may be filled after
    // the form is ready.
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelectorAll('.settingsPreview .item:not([hidden])').length === 5"));
    auto rows = evaluate_json("const items = Array.from(document.querySelectorAll('.settingsPreview .item'));"
                              "return [items[0].classList.contains('isUser'), items[0].querySelector('.partyStat').textContent,"
                              "  items.map((i) => i.querySelector('.rank').textContent)];");
    EXPECT_EQ(rows[0], true);
    // With "both" the two figures share one text, divided by a dot; the gear score event below
    // leaves just the second, "4,210".
    EXPECT_EQ(rows[1], "312k · 4,210");
    // This list takes in hidden rows too, so it also shows that there is no sixth row behind the
    // five.
    EXPECT_EQ(rows[2], json({ "1", "2", "3", "4", "5" }));
    // Chosen in the meter's own menu, it reaches the preview as a change from that window.
    send_until("dpsMeter.partyStat", "gearScore", "document.querySelector('.settingsPreview .item .partyStat').textContent === '4,210'");
    // For "off" the element is hidden rather than emptied, so the condition looks at the flag and
    // not at the text.
    send_until("dpsMeter.partyStat", "off", "document.querySelector('.settingsPreview .item .partyStat').hidden");
    // Neither the value at opening nor the two events led to a write from this window.
    EXPECT_TRUE(stored("dpsMeter.partyStat").empty());
}

}
}
