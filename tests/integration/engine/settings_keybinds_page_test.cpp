// The Settings window's Keybinds section in the real engine, against the fixture
// core: keys typed with xdotool while a row captures are stored as the texts the
// core registers (the engine's key codes go through the bridge's key names),
// keys without a name and Escape store nothing, and the reasons a key shows.
#include "support/child_process.h"
#include "support/page_rig_test.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

// Takes the arguments without the program name. The keys go to whatever has the focus on the
// display, so the Settings window must be focused first. A failed ASSERT here doesn't stop the
// calling test, which then fails at its next wait.
void keybinds_xdotool(std::vector<std::string> args)
{
    args.insert(args.begin(), "xdotool");
    auto done = run_command(args);
    ASSERT_EQ(done.exit_code, 0) << done.output;
}

// Tests the path from a real key press to the stored text. A test opens the section, starts a
// capture on a row, types with xdotool, and then reads the update_settings calls and the row's
// button. The display and its window manager are shared by the suite, while replies are set for
// each test.
class SettingsKeybindsPage : public PageRigTest {
protected:
    // The display's window manager binds no keys of its own (openbox's stock set takes Print for a
    // screenshot tool), so every key reaches the page as on a desktop that leaves it free.
    static void SetUpTestSuite()
    {
        // The configuration has to be written before start_suite(), which passes its directory on
        // in the environment.
        s_config = std::make_unique<TempDir>();
        std::filesystem::create_directories(*s_config / "openbox");
        write_file(*s_config / "openbox" / "rc.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard></keyboard></openbox_config>
)");
        // This function hides the base class's one of the same name, so it has to start the suite
        // itself.
        start_suite({ .environment = { { "XDG_CONFIG_HOME", s_config->path().string() } } });
    }
    static void TearDownTestSuite()
    {
        // The base stops first, so the directory stays there as long as anything started with it
        // may read it.
        PageRigTest::TearDownTestSuite();
        s_config.reset();
    }

    void SetUp() override
    {
        PageRigTest::SetUp();
        // After a failed base set-up there may be no rig to use, and the ASSERT inside it returned
        // only from the base function.
        if (HasFatalFailure())
            return;
        // A missing xdotool fails the test instead of skipping it.
        ASSERT_TRUE(program_exists("xdotool"));
        answer_page_start_up(m_rig->core());
        m_rig->core().reply("update_settings", nullptr);
        m_rig->core().reply("tool_window_ready", true);
        m_rig->core().reply("log_from_ui", nullptr);
        // plugin_hotkeys gets no reply here. A test that wants plugin rows sets one before it
        // calls open_keybinds().
        m_rig->core().reply("get_hotkey_status", json::object());
    }

    // Opens the Settings window at its Keybinds section, shown and focused, so that xdotool's keys reach it.
    void open_keybinds()
    {
        ASSERT_TRUE(m_rig->open_tool("settings"));
        // The reload button is empty until the keys are drawn, so its text shows that the section
        // is ready.
        ASSERT_TRUE(m_rig->wait_for("settings", "window._dpsApp && window._dpsApp.keybinds.keyCapture === null && document.querySelector('.keybindBtn[data-keybind=\"reload\"]').textContent !== ''"));
        // Shows the section by setting "hidden" on each one directly, without going through the
        // navigation.
        evaluate("for (const section of document.querySelectorAll('.settingsSection')) section.hidden = section.dataset.section !== 'keybinds'; return true;");
        ASSERT_TRUE(m_rig->shell().show("settings"));
        ASSERT_TRUE(m_rig->shell().focus("settings"));
        // An error while asking for the focus counts as not focused, and the question is asked
        // again until the time is up.
        ASSERT_TRUE(m_rig->control().pump_until([&] { return m_rig->shell().is_focused("settings").value_or(false); }, 5000));
        // The window having the focus isn't enough: the page must have it too, or the first typed
        // key could be lost.
        ASSERT_TRUE(m_rig->wait_for("settings", "document.hasFocus()", 5000));
    }

    // A failed script gives an empty string, which evaluate_json() can't parse, so a test that
    // needs the value ends there with an exception.
    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("settings", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    json evaluate_json(std::string const& body) { return json::parse(evaluate(body)); }

    // Returns only when the row is marked as recording. A key typed before that would not be
    // captured.
    void start_capture(std::string const& row)
    {
        evaluate("document.querySelector('.keybindRow .keybindBtn[data-keybind=\"" + row + "\"]').click(); return true;");
        ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.keybindBtn[data-keybind=\"" + row + "\"]').classList.contains('isRecording')"));
    }

    std::string button_text(std::string const& row) { return evaluate_json("return document.querySelector('.keybindBtn[data-keybind=\"" + row + "\"]').textContent;"); }

    // The values the page stored under a setting key, in order.
    std::vector<std::string> stored(std::string const& key) const
    {
        std::vector<std::string> values;
        // Only the Settings window's own writes under this key count. A call without a value is
        // listed as an empty string, the same as a cleared key.
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == "settings" && call.name == "update_settings" && call.args.value("key", "") == key)
                values.push_back(call.args.value("value", ""));
        }
        return values;
    }

    // Shared by the whole suite, since the window manager reads it once at the start and not for
    // each test.
    static inline std::unique_ptr<TempDir> s_config;
};

// All cases use the reload row of one open window, so every text replaces the one before it.
TEST_F(SettingsKeybindsPage, typed_keys_are_stored_as_the_texts_the_core_registers)
{
    open_keybinds();
    struct Case {
        // The key combination in xdotool's own names, such as "ctrl+KP_Multiply", against the text
        // the page should store for it, here "Ctrl+NumMul".
        char const* keys;
        char const* text;
    };
    // Letters, F-keys, the numpad (NumLock is off on this display) and the punctuation keys.
    Case const cases[] = {
        { "ctrl+alt+k", "Ctrl+Alt+K" },
        { "F9", "F9" },
        { "shift+F12", "Shift+F12" },
        { "alt+KP_5", "Alt+Num5" },
        { "ctrl+KP_1", "Ctrl+Num1" },
        { "ctrl+KP_Multiply", "Ctrl+NumMul" },
        { "ctrl+KP_Add", "Ctrl+NumAdd" },
        { "ctrl+KP_Subtract", "Ctrl+NumSub" },
        { "ctrl+KP_Divide", "Ctrl+NumDiv" },
        { "ctrl+semicolon", "Ctrl+;" },
        { "ctrl+equal", "Ctrl+=" },
        { "ctrl+comma", "Ctrl+," },
        { "ctrl+minus", "Ctrl+-" },
        { "ctrl+period", "Ctrl+." },
        { "ctrl+slash", "Ctrl+/" },
        { "ctrl+grave", "Ctrl+`" },
        { "ctrl+bracketleft", "Ctrl+[" },
        { "ctrl+backslash", "Ctrl+\\" },
        { "ctrl+bracketright", "Ctrl+]" },
        { "ctrl+apostrophe", "Ctrl+'" },
        { "alt+Home", "Alt+Home" },
        { "shift+Insert", "Shift+Insert" },
        { "ctrl+space", "Ctrl+Space" },
    };
    // The number of stores seen so far. Waiting for more than this keeps a case from passing on
    // the previous one's value: the first case waits for 1 store, the second for 2.
    std::size_t saved = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.keys);
        start_capture("reload");
        keybinds_xdotool({ "key", c.keys });
        ASSERT_TRUE(m_rig->control().pump_until([&] { return stored("dpsMeter.hotkey").size() > saved; }, 5000));
        // Counted afresh instead of adding one, so that a key stored twice doesn't satisfy the
        // next case's wait.
        saved = stored("dpsMeter.hotkey").size();
        EXPECT_EQ(stored("dpsMeter.hotkey").back(), c.text);
        // The capture must be over before the button shows its final text and before the next case
        // clicks the row again.
        ASSERT_TRUE(m_rig->wait_for("settings", "window._dpsApp.keybinds.keyCapture === null"));
        EXPECT_EQ(button_text("reload"), c.text);
    }
}

// One capture runs through all three inputs, which shows that the two refused ones leave it open
// and that only Escape ends it.
TEST_F(SettingsKeybindsPage, keys_without_a_name_too_many_keys_and_escape_store_nothing)
{
    open_keybinds();
    start_capture("toggle");
    keybinds_xdotool({ "key", "Print" });
    // This message is shown for a short time only, so it has to be waited for right after the key.
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.keybindBtn[data-keybind=\"toggle\"]').textContent === 'Pick another key'", 3000));
    // The message goes back to the prompt, and the row still captures.
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.keybindBtn[data-keybind=\"toggle\"]').textContent === 'Press keys...'", 5000));
    // Three modifiers and a letter make four keys, one more than the limit.
    keybinds_xdotool({ "key", "ctrl+alt+shift+k" });
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.keybindBtn[data-keybind=\"toggle\"]').textContent === 'Up to 3 keys'", 3000));
    EXPECT_EQ(evaluate_json("return window._dpsApp.keybinds.keyCapture !== null;"), true);
    keybinds_xdotool({ "key", "Escape" });
    ASSERT_TRUE(m_rig->wait_for("settings", "window._dpsApp.keybinds.keyCapture === null", 5000));
    // Escape brings back the key the row had before the capture.
    EXPECT_EQ(button_text("toggle"), "Ctrl+Alt+Up");
    // Checked once at the end, so it covers the refused keys as well as Escape.
    EXPECT_TRUE(stored("dpsMeter.toggleWindowHotkey").empty());
}

TEST_F(SettingsKeybindsPage, a_layout_key_equal_to_the_reload_key_shows_the_shared_reason_on_both_rows)
{
    open_keybinds();
    // The layout action starts without a key, so the conflict below comes only from the key typed
    // here.
    EXPECT_EQ(button_text("layout"), "Not set");
    start_capture("layout");
    // The same keys the reload action has by default.
    keybinds_xdotool({ "key", "ctrl+alt+r" });
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !stored("dpsMeter.layoutHotkey").empty(); }, 5000));
    // A conflict is reported but doesn't stop the key from being stored.
    EXPECT_EQ(stored("dpsMeter.layoutHotkey"), std::vector<std::string> { "Ctrl+Alt+R" });
    std::string const shared = "Another action uses these keys. Pick different keys.";
    // Reads the rows afresh on each call and gives one entry each for reload, toggle and layout,
    // in that order: the visible reason, the conflict mark and the tooltip. So [1][0] is the
    // toggle row's reason. A missing or hidden reason line reads as an empty string.
    auto const reasons = [&] {
        return evaluate_json("return ['reload', 'toggle', 'layout'].map((name) => { const row = document.querySelector('.keybindRow[data-keybind=\"' + name + '\"]');"
                             " const line = row.querySelector('.keybindStatus'); const button = row.querySelector('.keybindBtn');"
                             " return [line && !line.hidden ? line.textContent : '', button.classList.contains('isConflict'), button.title]; });");
    };
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.keybindRow[data-keybind=\"layout\"] .keybindStatus') !== null"));
    // The toggle row in the middle stays clean, so the reason reaches only the two rows that share
    // the keys.
    EXPECT_EQ(reasons(), json::parse(R"([[")" + shared + R"(", true, ")" + shared + R"("], ["", false, ""], [")" + shared + R"(", true, ")" + shared + R"("]])"));

    // The core's status: the toggle key is held by another program; the shared reason still wins on the others.
    m_rig->send_event("settings", "hotkey-status", { { "reload", "taken" }, { "toggle", "taken" }, { "layout", "ok" } });
    std::string const taken = "Another program already uses these keys. Pick different keys.";
    // Waits on the toggle row because the other two are marked already and would tell nothing
    // about the event having arrived.
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.keybindRow[data-keybind=\"toggle\"] .keybindBtn').classList.contains('isConflict')", 5000));
    auto const after = reasons();
    // The core reported this key as taken too, yet the row keeps the shared reason.
    EXPECT_EQ(after[0][0], shared);
    EXPECT_EQ(after[1][0], taken);
    EXPECT_EQ(after[2][0], shared);
    // Only the desktop's own notes bring "Desktop shortcuts": this meter grabs its keys itself.
    EXPECT_EQ(evaluate_json("return document.querySelector('.keybindDesktopBtn').hidden;"), true);

    // Restore defaults clears the layout key and with it both reasons.
    evaluate("document.querySelector('.keybindRestoreBtn').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.keybindBtn[data-keybind=\"layout\"]').textContent === 'Not set'", 5000));
    // A cleared key is stored as an empty string, not left out.
    EXPECT_EQ(stored("dpsMeter.layoutHotkey").back(), "");
    // Restoring writes the reload key as well, although this test never changed it.
    EXPECT_EQ(stored("dpsMeter.hotkey").back(), "Ctrl+Alt+R");
    EXPECT_EQ(reasons()[2][0], "");
}

TEST_F(SettingsKeybindsPage, plugin_keys_are_listed_by_name_and_stored_through_the_core)
{
    // The first row has markup in its name and no key. The second has the reload action's default
    // keys, so it must show the shared reason.
    json const rows = json::array({
        { { "plugin", "timers" }, { "pluginName", "<b>Boss</b> Timers" }, { "id", "next" }, { "label", "Next boss" }, { "key", "" }, { "default", "" } },
        { { "plugin", "notes" }, { "pluginName", "Notes" }, { "id", "open" }, { "label", "Open" }, { "key", "Ctrl+Alt+R" }, { "default", "" } },
    });
    m_rig->core().reply("plugin_hotkeys", rows);
    // The core answers a change with the full list of rows, so the reply is a copy of the first
    // list with the new key filled in.
    json answered = rows;
    answered[0]["key"] = "F8";
    m_rig->core().reply("plugin_hotkey_set", answered);
    open_keybinds();
    ASSERT_TRUE(m_rig->wait_for("settings", "!document.querySelector('.pluginKeybinds').hidden"));
    // For each row: its label, its key, whether the clear button is hidden, its reason, and the
    // number of b elements. A count of 0 shows that the name's markup stayed text. The clear
    // button is hidden only on the row without a key.
    auto const shown = evaluate_json("return Array.from(document.querySelectorAll('.pluginKeybindRow')).map((row) => [row.querySelector('.keybindLabel span').textContent,"
                                     " row.querySelector('.keybindBtn').textContent, row.querySelector('.keybindClear').hidden,"
                                     " (row.querySelector('.keybindStatus') || { textContent: '' }).textContent, row.querySelectorAll('b').length]);");
    EXPECT_EQ(shown, json::parse(R"([["<b>Boss</b> Timers: Next boss", "Not set", true, "", 0],)"
                                 R"( ["Notes: Open", "Ctrl+Alt+R", false, "Another action uses these keys. Pick different keys.", 0]])"));

    // The first match is the row of the "timers" plugin, the one whose key the prepared answer
    // changes.
    evaluate("document.querySelector('.pluginKeybindRow .keybindBtn').click(); return true;");
    // The kind tells a plugin key's capture from that of a built-in action.
    ASSERT_TRUE(m_rig->wait_for("settings", "window._dpsApp.keybinds.keyCapture !== null && window._dpsApp.keybinds.keyCapture.kind === 'plugin'"));
    keybinds_xdotool({ "key", "F8" });
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.pluginKeybindRow .keybindBtn').textContent === 'F8' && !document.querySelector('.pluginKeybindRow .keybindClear').hidden", 5000));
    json sent;
    // Keeps the arguments of the last matching call. Without one, sent stays null and the
    // comparison fails.
    for (auto const& call : m_rig->core().calls()) {
        if (call.name == "plugin_hotkey_set")
            sent = call.args;
    }
    // The plugin and the key's id travel together, as an id alone doesn't say whose key it is. The
    // outer parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(sent, (json { { "plugin", "timers" }, { "id", "next" }, { "key", "F8" } }));
}

// A plugin's name, its key's label and the key text come from its manifest
// and the settings: markup in any of them is shown as text, makes no element
// and runs nothing, on the row, its key button and its clear button.
TEST_F(SettingsKeybindsPage, plugin_key_rows_show_markup_in_names_labels_and_keys_as_text)
{
    // Each of the three texts would set window.pwned to a different number, so a failure tells
    // which one ran.
    std::string const name = "<img src=x onerror=\"window.pwned=1\">Timers";
    std::string const label = "<script>window.pwned=2</script><b>Next</b>";
    std::string const key = "<svg onload=\"window.pwned=3\"></svg>";
    m_rig->core().reply("plugin_hotkeys",
        json::array({ { { "plugin", "timers" }, { "pluginName", name }, { "id", "next" }, { "label", label }, { "key", key }, { "default", "" } } }));
    open_keybinds();
    ASSERT_TRUE(m_rig->wait_for("settings", "!document.querySelector('.pluginKeybinds').hidden"));
    // A broken image reports its error some time after it is inserted, so the page gets a moment
    // before window.pwned is read.
    m_rig->control().pump_for(200);
    // The page's own icons are svg elements with the class "lucide" and are left out of the count.
    // An unset window.pwned is turned into null because JSON has no undefined.
    auto const shown = evaluate_json(R"(
        const box = document.querySelector('.pluginKeybinds');
        const row = box.querySelector('.pluginKeybindRow');
        return {
            label: row.querySelector('.keybindLabel span').textContent,
            key: row.querySelector('.keybindBtn').textContent,
            clear: row.querySelector('.keybindClear').getAttribute('aria-label'),
            made: box.querySelectorAll('img, script, b, svg:not(.lucide)').length,
            pwned: window.pwned === undefined ? null : window.pwned,
        };)");
    EXPECT_EQ(shown.at("label"), name + ": " + label);
    EXPECT_EQ(shown.at("key"), key);
    EXPECT_EQ(shown.at("clear"), "Clear: " + name + ": " + label);
    EXPECT_EQ(shown.at("made"), 0);
    EXPECT_EQ(shown.at("pwned"), nullptr);
}

TEST_F(SettingsKeybindsPage, without_plugin_keys_the_plugin_box_stays_hidden)
{
    // plugin_hotkeys has no row: the core refuses it.
    open_keybinds();
    // Announces the section as shown, so the box has another occasion to appear before it is
    // checked.
    evaluate("window.dispatchEvent(new CustomEvent('settingsSectionShown', { detail: 'keybinds' })); return true;");
    // Nothing is expected to change, so there is no condition to wait for, only a fixed pause.
    m_rig->control().pump_for(300);
    EXPECT_EQ(evaluate_json("return [document.querySelector('.pluginKeybinds').hidden, document.querySelectorAll('.pluginKeybindRow').length];"), json::parse("[true, 0]"));
}

}
}
