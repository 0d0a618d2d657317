// The Settings window's Connection and Advanced sections and the "Show the meter"
// switch in the real engine, against the fixture core: the connection line drawn
// from the polled capture status, the adapter menu, the typed name and id, the
// logging lock and what the page does when the core refuses a switch. Then live:
// the program capturing a fight replayed onto a network device of the test's own
// namespace shows that device and the game's port in its Settings window.
#include "support/child_process.h"
#include "support/live_harness.h"
#include "support/live_meter_test.h"
#include "support/meter_process.h"
#include "support/page_rig_test.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

// Scripts the core's replies, works the Settings page through its DOM, and compares what the page
// shows with the commands it sent. capture_status builds the polled reply: the given fields
// replace the defaults of an unlocked capture or are added to them, as pcapError is. In the
// fixture tests, replies are set before the window opens, and a later reply to the same command
// changes what the page gets next. The live test at the end uses the running program instead and
// reads the same two elements of the connection line.
json capture_status(json fields)
{
    json status = { { "locked", false }, { "device", "" }, { "ip", "127.0.0.1" }, { "port", nullptr }, { "localPlayerId", nullptr }, { "characterName", nullptr },
        { "characterNameFromGame", false }, { "serverId", 0 } };
    status.update(fields);
    return status;
}

class SettingsConnectionPage : public PageRigTest {
protected:
    FixtureCore& core() { return m_rig->core(); }

    // Accepts the commands these tests lead the page to send; `settings` holds the stored values
    // the page starts with. set_packet_logging and set_run_as_admin are left out on purpose, since
    // a command without a reply is refused and two tests depend on that refusal.
    void answer(json settings = json::object())
    {
        answer_page_start_up(core(), std::move(settings));
        core().reply("update_settings", nullptr);
        core().reply("tool_window_ready", true);
        core().reply("log_from_ui", nullptr);
        core().reply("set_character_name", nullptr);
        core().reply("bind_local_actor_id", nullptr);
        core().reply("bind_local_nickname", nullptr);
        core().reply("set_manual_device", nullptr);
        core().reply("reset_auto_detection", nullptr);
        core().reply("set_debug_logging", nullptr);
    }

    // Call answer() first, because the page asks the core as it starts. A failed ASSERT here
    // leaves only this helper, and the calling test runs on with the failure recorded.
    void open_settings(std::string const& section = "connection")
    {
        ASSERT_TRUE(m_rig->open_tool("settings"));
        ASSERT_TRUE(m_rig->wait_for("settings", "window._dpsApp && window._dpsApp.settings.settingsFormWired === true && document.readyState === 'complete'"));
        // Sets the hidden flags directly instead of using the page's own navigation. The section
        // name is pasted between single quotes, so it must be a plain word.
        evaluate("for (const section of document.querySelectorAll('.settingsSection')) section.hidden = section.dataset.section !== '" + section + "'; return true;");
    }

    // Returns the script's result as JSON text, or an empty string after recording a failure.
    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("settings", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    // An empty string from a failed evaluate() makes the parse throw, so the test ends there
    // instead of comparing a made-up value.
    json evaluate_json(std::string const& body) { return json::parse(evaluate(body)); }

    // The connection line as [adapter, port, port shown as an error, character id]. The id comes
    // from an input's value, so it is a string, and an empty one when no player is known.
    json line() { return evaluate_json("return [document.querySelector('.lockedAdapter').textContent, document.querySelector('.lockedPort').textContent, document.querySelector('.lockedPort').classList.contains('isError'), document.querySelector('.characterIdInput').value];"); }

    // The arguments of each call to the named command, oldest first. Calls from other windows are
    // filtered out by label, so a count here speaks for the settings page alone.
    std::vector<json> sent(std::string const& name) const
    {
        std::vector<json> args;
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == "settings" && call.name == name)
                args.push_back(call.args);
        }
        return args;
    }

    // Every value the page wrote under the key, in order and not just the last, so a setting
    // written and then taken back reads as { "true", "false" }. An empty list means the page never
    // wrote it.
    std::vector<std::string> stored(std::string const& key) const
    {
        std::vector<std::string> values;
        for (auto const& call : sent("update_settings")) {
            if (call.value("key", "") == key)
                values.push_back(call.value("value", ""));
        }
        return values;
    }
};

TEST_F(SettingsConnectionPage, the_connection_line_follows_each_status_poll)
{
    answer();
    core().reply("get_aion2_window_title", "AION2 - Test Server");
    core().reply("get_capture_status", capture_status({ { "locked", true }, { "device", "eth0" }, { "ip", "eth0" }, { "port", 13328 }, { "localPlayerId", 4242 } }));
    open_settings();
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.lockedPort').textContent === '13328'"));
    EXPECT_EQ(line(), json::parse(R"(["eth0", "13328", false, "4242"])"));

    struct Case {
        char const* name;
        json title;
        json status;
        json shown;
    };
    // With no port, the game's window title decides the text: a title gives "Connecting...", null
    // gives "Auto". The address ::1 reads as "Local Loopback". A capture error takes the port's
    // place and blanks the adapter, even though the device is eth0.
    Case const cases[] = {
        { "no port yet while the game runs", "AION2 - Test Server", capture_status({ { "device", "eth0" }, { "ip", "eth0" } }), json::parse(R"(["eth0", "Connecting...", false, ""])") },
        { "no port while the game is closed", nullptr, capture_status({ { "ip", "::1" } }), json::parse(R"(["Local Loopback", "Auto", false, ""])") },
        { "the capture library's error, as text", nullptr, capture_status({ { "device", "eth0" }, { "pcapError", "<b>libpcap</b> could not be loaded" } }), json::parse(R"(["", "<b>libpcap</b> could not be loaded", true, ""])") },
    };
    // The cases share one open window, so each one also checks that the state before it is gone:
    // player id 4242 from the first status must read as empty in all three.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        core().reply("get_aion2_window_title", c.title);
        core().reply("get_capture_status", c.status);
        // The bridge polls every 3 s while the window is shown.
        std::string const port = c.shown[1].get<std::string>();
        // dump() turns the text into a quoted JavaScript literal. Each case's port text differs
        // from the one before it, so a match can only come from a new poll; 10 s leaves room for
        // three of them.
        ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.lockedPort').textContent === " + json(port).dump(), 10000));
        EXPECT_EQ(line(), c.shown);
    }
    // The <b> in the capture error must not have become an element.
    EXPECT_EQ(evaluate_json("return document.querySelectorAll('.settingsPanel b').length;"), 0);
}

TEST_F(SettingsConnectionPage, auto_detect_shows_the_capture_device_and_a_picked_device_is_stored_and_sent)
{
    answer();
    core().reply("get_available_devices", json::array({ "eth0", "wlan0" }));
    core().reply("get_capture_status", capture_status({ { "device", "wlan0" }, { "ip", "wlan0" }, { "port", 13328 } }));
    open_settings();
    // No device setting is stored, so auto-detect is on: the button names the device from the
    // capture status and stays disabled.
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.deviceDropdown .settingsDropdownBtn').textContent === 'wlan0'"));
    EXPECT_EQ(evaluate_json("return [document.querySelector('.autoDetectDeviceToggle').checked, document.querySelector('.deviceDropdown .settingsDropdownBtn').disabled];"), json::parse("[true, true]"));

    evaluate("const toggle = document.querySelector('.autoDetectDeviceToggle'); toggle.click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("settings", "!document.querySelector('.deviceDropdown .settingsDropdownBtn').disabled"));
    EXPECT_EQ(stored("dpsMeter.autoDetectDevice"), std::vector<std::string> { "false" });
    // Nothing stored by hand yet: the capture stays where it is.
    EXPECT_TRUE(sent("set_manual_device").empty());

    evaluate("document.querySelector('.deviceDropdown .settingsDropdownBtn').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.deviceDropdown .settingsDropdownMenu').classList.contains('isOpen')"));
    evaluate("Array.from(document.querySelectorAll('.deviceDropdown .settingsDropdownItem')).find((item) => item.dataset.value === 'eth0').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.deviceDropdown .settingsDropdownBtn').textContent === 'eth0'"));
    // Exactly one entry: switching auto-detect off wrote no device, only the pick did.
    EXPECT_EQ(stored("dpsMeter.manualDevice"), std::vector<std::string> { "eth0" });
    EXPECT_EQ(sent("set_manual_device"), (std::vector<json> { json { { "device", "eth0" } } }));

    // Auto-detect again forgets the device and hands the choice back to the capture.
    evaluate("document.querySelector('.autoDetectDeviceToggle').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.deviceDropdown .settingsDropdownBtn').disabled"));
    EXPECT_EQ(stored("dpsMeter.manualDevice").back(), "");
    EXPECT_EQ(sent("set_manual_device").back(), (json { { "device", "" } }));
}

TEST_F(SettingsConnectionPage, a_name_typed_just_before_the_window_hides_is_saved_as_the_players_own)
{
    answer();
    open_settings();
    // Only an input event is sent, not a change event, so the name is still waiting for the typing
    // delay when the window hides. The blanks around it must be trimmed before saving.
    evaluate("const field = document.querySelector('.characterNameInput'); field.focus(); field.value = '  Lumen '; field.dispatchEvent(new Event('input')); return true;");
    // Less than 800 ms later the window is closed.
    evaluate("window.dispatchEvent(new Event('settings-hidden')); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !sent("set_character_name").empty(); }, 3000));
    EXPECT_EQ(sent("set_character_name"), (std::vector<json> { json { { "name", "Lumen" }, { "manual", true } } }));
    EXPECT_EQ(stored("dpsMeter.userName"), std::vector<std::string> { "Lumen" });
    // The same name again is no change.
    evaluate("const field = document.querySelector('.characterNameInput'); field.value = 'Lumen'; field.dispatchEvent(new Event('change')); return true;");
    // A call that must not happen cannot be waited for, so the page gets a fixed time in which a
    // second save would show up.
    m_rig->control().pump_for(200);
    EXPECT_EQ(sent("set_character_name").size(), 1u);

    // The id keeps digits only, and binds the player with the name the page has.
    evaluate("const field = document.querySelector('.characterIdInput'); field.focus(); field.value = '12ab3'; field.dispatchEvent(new Event('input')); field.dispatchEvent(new Event('change')); return true;");
    // '12ab3' loses its letters and becomes "123"; the command below carries it as the number 123.
    EXPECT_EQ(evaluate_json("return document.querySelector('.characterIdInput').value;"), "123");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !sent("bind_local_actor_id").empty(); }, 3000));
    EXPECT_EQ(sent("bind_local_actor_id").front(), (json { { "actorId", 123 }, { "manual", true } }));
    // This time the name goes along with the id and was not typed, so it is sent with manual
    // false.
    EXPECT_EQ(sent("set_character_name").back(), (json { { "name", "Lumen" }, { "manual", false } }));
}

TEST_F(SettingsConnectionPage, packet_logging_locks_debug_logging_and_a_refusal_puts_both_back)
{
    answer();
    open_settings("advanced");
    // Reads [packet logging ticked, debug logging ticked, debug logging disabled, the debug row's
    // tooltip] in one script, so the four values belong to the same moment.
    auto const switches = [&] {
        return evaluate_json("const d = document.querySelector('.debugLoggingToggle'), p = document.querySelector('.saveRawPacketsToggle');"
                             " return [p.checked, d.checked, d.disabled, document.querySelector('.debugLoggingRow').title];");
    };
    std::string const locked = "On while packet logging is on: packet logs need the debug log to be read.";

    // set_packet_logging has no row: the core refuses it.
    evaluate("document.querySelector('.saveRawPacketsToggle').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("settings", "!document.querySelector('.saveRawPacketsError').hidden"));
    EXPECT_EQ(switches(), json::parse(R"([false, false, false, ""])"));
    EXPECT_EQ(evaluate_json("return document.querySelector('.saveRawPacketsError').textContent;"), "set_packet_logging is not built yet");
    // The page stores "true" at the click, before the core has answered, and writes "false" after
    // the refusal. The debug switch goes through the same two writes because packet logging pulls
    // it along.
    EXPECT_EQ(stored("dpsMeter.saveRawPackets"), (std::vector<std::string> { "true", "false" }));
    EXPECT_EQ(stored("dpsMeter.debugLoggingEnabled"), (std::vector<std::string> { "true", "false" }));

    // From here on the core accepts the command, so the same click now has to stick.
    core().reply("set_packet_logging", nullptr);
    evaluate("document.querySelector('.saveRawPacketsToggle').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.debugLoggingToggle').disabled"));
    // Gives a late rollback time to appear before the switches are read.
    m_rig->control().pump_for(200);
    // The tooltip is spliced into the JSON text unescaped, which works because it holds no quotes
    // or backslashes.
    EXPECT_EQ(switches(), json::parse(R"([true, true, true, ")" + locked + R"("])"));
    // The message left by the refused attempt must be gone after the accepted one.
    EXPECT_EQ(evaluate_json("return document.querySelector('.saveRawPacketsError').hidden;"), true);

    // Switching packet logging off releases the lock and also turns off the debug logging it had
    // turned on; the core is told of both.
    evaluate("document.querySelector('.saveRawPacketsToggle').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("settings", "!document.querySelector('.debugLoggingToggle').disabled"));
    EXPECT_EQ(switches(), json::parse(R"([false, false, false, ""])"));
    EXPECT_EQ(sent("set_packet_logging").back(), (json { { "enabled", false } }));
    EXPECT_EQ(sent("set_debug_logging").back(), (json { { "enabled", false } }));
}

TEST_F(SettingsConnectionPage, stored_packet_logging_turns_debug_logging_on_at_start)
{
    // The stored pair contradicts itself: packet logging on, debug logging off. The page has to
    // settle it at start without a click.
    answer({ { "dpsMeter.saveRawPackets", "true" }, { "dpsMeter.debugLoggingEnabled", "false" }, { "dpsMeter.watchdogEnabled", "true" } });
    open_settings("advanced");
    EXPECT_EQ(evaluate_json("return [document.querySelector('.debugLoggingToggle').checked, document.querySelector('.debugLoggingToggle').disabled, document.querySelector('.watchdogToggle').checked];"), json::parse("[true, true, true]"));
    // A single write and a single command below: the page corrects the setting once and does not
    // repeat it.
    EXPECT_EQ(stored("dpsMeter.debugLoggingEnabled"), std::vector<std::string> { "true" });
    EXPECT_EQ(sent("set_debug_logging"), (std::vector<json> { json { { "enabled", true } } }));
}

TEST_F(SettingsConnectionPage, run_as_administrator_shows_in_its_linux_form_and_goes_back_when_refused)
{
    answer();
    open_settings("advanced");
    // Visible means neither the hidden attribute nor a style rule takes the row away, so both are
    // checked.
    EXPECT_EQ(evaluate_json("const row = document.querySelector('.runAsAdminRow'); return [row.hidden || getComputedStyle(row).display === 'none', row.querySelector('.runAsAdminLabel').textContent];"),
        json::parse(R"([false, "Allow the meter to capture game traffic"])"));
    // set_run_as_admin has no row: the core refuses it.
    evaluate("document.querySelector('.runAsAdminToggle').click(); return true;");
    // The toggle is enabled before the click as well, so its state alone would not show that a
    // request was made. Wait for the call first, then for the toggle to be released by the answer.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !sent("set_run_as_admin").empty(); }, 3000));
    ASSERT_TRUE(m_rig->wait_for("settings", "!document.querySelector('.runAsAdminToggle').disabled"));
    EXPECT_EQ(evaluate_json("return document.querySelector('.runAsAdminToggle').checked;"), false);
    // The system's prompt refused: the reply false unticks it too.
    core().reply("set_run_as_admin", false);
    evaluate("document.querySelector('.runAsAdminToggle').click(); return true;");
    // sent() keeps the first request too, so the second one is recognised by the count.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return sent("set_run_as_admin").size() == 2; }, 3000));
    ASSERT_TRUE(m_rig->wait_for("settings", "!document.querySelector('.runAsAdminToggle').disabled"));
    EXPECT_EQ(evaluate_json("return document.querySelector('.runAsAdminToggle').checked;"), false);
    // Asking for true again proves the first refusal had really unticked the box; from a ticked
    // box the click would have asked for false.
    EXPECT_EQ(sent("set_run_as_admin").back(), (json { { "enabled", true } }));
}

TEST_F(SettingsConnectionPage, the_advanced_menus_store_their_choice)
{
    // 750 is not one of the menu's choices, which are read below.
    answer({ { "dpsMeter.historyLimit", "750" } });
    open_settings("advanced");
    // A stored value outside the list reads as the fallback.
    EXPECT_EQ(evaluate_json("return document.querySelector('[data-dropdown=\"historyLimit\"] .settingsDropdownBtn').textContent;"), "500");
    EXPECT_EQ(evaluate_json("return Array.from(document.querySelectorAll('[data-dropdown=\"historyLimit\"] .settingsDropdownItem')).map((item) => item.textContent);"),
        json::parse(R"(["500", "1,000", "2,000", "5,000", "No limit"])"));
    // Opens the menu and picks the item in one script; items are found by data-value, since the
    // visible text is formatted: '100' reads as "0.1 s".
    evaluate("document.querySelector('[data-dropdown=\"updateRateMs\"] .settingsDropdownBtn').click();"
             " Array.from(document.querySelectorAll('[data-dropdown=\"updateRateMs\"] .settingsDropdownItem')).find((item) => item.dataset.value === '100').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('[data-dropdown=\"updateRateMs\"] .settingsDropdownBtn').textContent === '0.1 s'"));
    EXPECT_EQ(stored("dpsMeter.updateRateMs"), std::vector<std::string> { "100" });
    // The chosen rate also sets the length of the bar animation: 100 gives 100ms. The trim drops
    // the blank a custom property's value may keep in front.
    EXPECT_EQ(evaluate_json("return getComputedStyle(document.documentElement).getPropertyValue('--bar-glide').trim();"), "100ms");
}

TEST_F(SettingsConnectionPage, show_the_meter_follows_the_core_and_asks_it)
{
    answer();
    core().reply("meter_shown", false);
    core().reply("set_meter_shown", nullptr);
    open_settings("plugins");
    // An unticked box proves nothing until the page has wired it, so this wait has to come before
    // the check for false.
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.showMeterToggle').dataset.wired === 'true'"));
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.showMeterToggle').checked === false"));
    // The core reports the change by event, and the switch must follow without a click. The click
    // after it then starts from a ticked box, so it asks for shown false.
    m_rig->send_event("settings", "meter-shown", true);
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.showMeterToggle').checked === true", 5000));
    evaluate("document.querySelector('.showMeterToggle').click(); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !sent("set_meter_shown").empty(); }, 3000));
    EXPECT_EQ(sent("set_meter_shown").back(), (json { { "shown", false } }));
    // The core holds this state: the page sends a command and writes no setting of its own.
    EXPECT_TRUE(stored("dpsMeter.showMeter").empty());
}

// Tests on real devices, with the program running as a process of its own. Loopback is up beside
// the veth pair, so the test also shows that the capture does not end up on it.
class SettingsConnectionLive : public LiveMeterTest {
protected:
    // The namespace's loopback device is up, as on a desktop.
    static void SetUpTestSuite() { start_suite({ .loopback = true }); }
};

TEST_F(SettingsConnectionLive, the_connection_section_shows_the_capture_device_and_the_locked_port)
{
    auto const fight = m_work / "fight.pcap";
    ASSERT_TRUE(write_synthetic_fight(fight));
    auto meter = MeterProcess::start({ .home = m_home.path() });
    ASSERT_TRUE(meter);
    // The replay must wait for this line, because frames sent before the capture is open would be
    // missed and the port never locked.
    ASSERT_TRUE(meter->wait_for_output("Capture active on veth1", 15000)) << meter->output();
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    auto replaying = replay(fight);
    ASSERT_TRUE(replaying);
    EXPECT_TRUE(finished_well(replaying));

    // Opens the window through the main page's own bridge call, the way the interface asks for it.
    ASSERT_TRUE(meter->evaluate("main", "kyShell.invoke('open_settings_window', {}); return true;"));
    ASSERT_TRUE(meter->wait_for_page("settings")) << meter->output();
    // The page polls the capture status every 3 s; the game's port shows once the capture has locked it.
    nlohmann::json shown;
    // 20 s spans about six polls; the steady clock keeps the limit true if the system time is
    // changed.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        // Gives null while the elements are not there yet, so a page still loading counts as "try
        // again" and not as an error.
        auto value = meter->evaluate("settings", "const a = document.querySelector('.lockedAdapter'), p = document.querySelector('.lockedPort');"
                                                 " return a && p ? [a.textContent, p.textContent] : null;");
        // A failed evaluation is kept as a string: it is not an array, so the loop goes on, and
        // the last message is printed if the time runs out.
        shown = value ? *value : nlohmann::json(value.error().message());
        // The array test must come first, since indexing a json string throws and indexing a null
        // would turn it into an array.
        if (shown.is_array() && shown[1] == "7777")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The loop may also have ended by timeout. This stops the test before the indexing below if no
    // line was ever read.
    ASSERT_TRUE(shown.is_array()) << shown.dump() << meter->output();
    // tcpreplay's frames show on both ends of the pair; either may carry the lock.
    EXPECT_TRUE(shown[0] == "veth0" || shown[0] == "veth1") << shown.dump();
    EXPECT_EQ(shown[1], "7777") << meter->output();
    // Leaving with exit code 0 when asked to stop is part of what is tested.
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
