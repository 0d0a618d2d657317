/*
 * Drives the application's commands as a page would: a call goes through dispatch, the waiting
 * tasks are run, and the answer is compared as text. The invoke helper does this over a bare
 * harness, while the RunAsAdmin fixture adds settings, a launcher whose answers the test sets, and
 * a log capture. Successes and errors are folded into one string, so a table can hold both in one
 * column. Besides the answer, the tests check side effects such as opened links, stored settings,
 * started programs, the exit code and log lines.
 */
#include "app/commands/app_commands.h"

#include "app/commands/command_table.h"
#include "app/hotkey_state.h"
#include "shell/link_rule.h"
#include "support/app_world.h"
#include "support/fake_launcher.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::app::commands {
namespace {

using logging::Level;
using nlohmann::json;

std::string const OFFLINE = "not in this build: it was built without online features";
// Serves twice: as the error the page gets and as the only warning in the log.
std::string const REFUSED_LINK = "open_url: refused a link that isn't http(s) or mailto";

// The error for an absent key names both the key and the command twice. For open_url and url it
// reads: invalid args `url` for command `open_url`: command open_url missing required key url.
std::string missing(std::string const& command, std::string const& key)
{
    return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " + key;
}

// The field is the name the command gives the state in its error, for example hotkeys.
std::string unmanaged(std::string const& field, std::string const& command)
{
    return "state not managed for field `" + field + "` on command `" + command + "`. You must call `.manage()` before using this command";
}

// Plays the call through the command entry, as a page would, and runs its task.
std::shared_ptr<test::CommandOutcome> invoke(test::CommandHarness& harness, std::string const& name, json args = json::object())
{
    // Shared between the test and the call: the reply records its answer here, and the test reads
    // it once the tasks have run.
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = harness.shell_call(name, std::move(args), outcome);
    // Yes means that the command was recognised, not that it succeeded; a command that answers
    // with an error is handled as well.
    EXPECT_EQ(dispatch(harness.app(), call), shell::Handled::Yes);
    // A command may leave its work to a task, so the runtime has to run before the outcome is
    // read; otherwise such a call would still be unanswered.
    harness.runtime.run_ready();
    return outcome;
}

// What the page sees: "=" and the JSON of a success, or the error text.
std::string seen(test::CommandOutcome const& outcome)
{
    // The sign keeps a JSON string apart from an error with the same words: a success reads ="x",
    // quotes included, and an error reads x.
    return outcome.succeeded() ? "=" + outcome.value().dump() : outcome.error();
}

TEST(AppCommands, the_offline_build_answers_with_fixed_values)
{
    // Checks the constant itself, so that changing the command's text and the expected text
    // together still shows up.
    EXPECT_EQ(OFFLINE.size(), 55u);
    // Objects are dumped with their keys sorted, so the expected ones are written in alphabetical
    // order. Most of these commands ignore what they are sent: guest_status answers false even
    // when told hasGuest is true. stream_overlay_look does need its key, though a null under it
    // counts as present, while an array has no keys and so reads as missing.
    struct Case {
        char const* command;
        json args;
        std::string expected;
    } const cases[] = {
        { "get_app_version", json::object(), R"(="1.0.0")" },
        // The test build has no update site or key of its own.
        { "build_features", json::object(), R"(={"meterAnchor":true,"meterAnchorDefault":"top","online":false,"parse":true,"updater":false})" },
        { "dev_logs_preview", json::object(), "=[]" },
        { "account_sign_out", json::object(), "=null" },
        { "guest_stop_sharing", json::object(), "=null" },
        { "account_status_cached", json::object(), "=null" },
        { "guest_status", json::object(), R"(={"hasGuest":false})" },
        { "guest_status", { { "hasGuest", true } }, R"(={"hasGuest":false})" },
        { "stream_overlay_status", json::object(), OFFLINE },
        { "stream_overlay_status", { { "enabled", true } }, OFFLINE },
        { "stream_overlay_look", { { "look", { { "opacity", 0.5 } } } }, "=null" },
        { "stream_overlay_look", { { "look", nullptr } }, "=null" },
        { "stream_overlay_look", json::object(), missing("stream_overlay_look", "look") },
        { "stream_overlay_look", json::array(), missing("stream_overlay_look", "look") },
        { "send_logs_to_dev", json::object(), OFFLINE },
        { "send_logs_to_dev", { { "days", 3 } }, OFFLINE },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        // No application state: none of them needs one.
        test::CommandHarness harness;
        EXPECT_EQ(seen(*invoke(harness, c.command, c.args)), c.expected);
    }
}

TEST(AppCommands, updater_is_offered_only_with_a_site_and_a_key)
{
    struct Case {
        char const* name;
        update_check::UpdateSite site;
        bool updater;
    } const cases[] = {
        { "site and key", { "https://updates.example/", std::string(64, 'a') }, true },
        { "no key", { "https://updates.example/", "" }, false },
        { "no site", { "", std::string(64, 'a') }, false },
        { "neither", {}, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::CommandHarness harness;
        // build_features takes the site from the managed state, so it is set before the call. With
        // no state at all, as in the test above, updater is false.
        harness.manage_state()->update_site = c.site;
        auto outcome = invoke(harness, "build_features");
        ASSERT_TRUE(outcome->succeeded());
        EXPECT_EQ(outcome->value().at("updater"), c.updater);
    }
}

TEST(AppCommands, hotkey_commands_need_the_hotkey_state)
{
    // The harness starts without a hotkey state, so the first two calls are refused. Managing the
    // state halfway through is enough for the same harness to answer them.
    test::CommandHarness harness;
    EXPECT_EQ(seen(*invoke(harness, "get_hotkey_status")), unmanaged("hotkeys", "get_hotkey_status"));
    EXPECT_EQ(seen(*invoke(harness, "open_desktop_shortcuts")), unmanaged("hotkeys", "open_desktop_shortcuts"));

    auto hotkeys = std::make_shared<HotkeyState>();
    (void)harness.shell.state().manage(hotkeys);
    // Empty until hotkeys are registered.
    EXPECT_EQ(seen(*invoke(harness, "get_hotkey_status")), "={}");
    // Still an error, with no sign in front: even with its state present this command only tells
    // the user where the keys are set.
    EXPECT_EQ(seen(*invoke(harness, "open_desktop_shortcuts")), "the keys are set in the meter's Settings here");

    // Each name keeps its last status. A given key combination adds a second entry, as in
    // reload.assigned, and a later status without one removes it: lock is first ok with
    // Ctrl+Alt+L, then taken, and no lock.assigned is left.
    hotkeys->set_status("toggle", "taken", std::nullopt);
    hotkeys->set_status("reload", "ok", "Ctrl+Alt+R");
    hotkeys->set_status("lock", "ok", "Ctrl+Alt+L");
    hotkeys->set_status("lock", "taken", std::nullopt);
    EXPECT_EQ(seen(*invoke(harness, "get_hotkey_status")), R"(={"lock":"taken","reload":"ok","reload.assigned":"Ctrl+Alt+R","toggle":"taken"})");
}

TEST(AppCommands, open_url_opens_only_web_and_mail_links_as_sent)
{
    // The part before the letters has 20 bytes: 8 for the scheme with its slashes, 11 for the host
    // and 1 for the slash. With 2048 - 20 letters the link is exactly 2,048 bytes, the longest
    // accepted; one more letter is refused.
    std::string const longest = "https://example.com/" + std::string(2048 - 20, 'a');
    // An at sign is refused only where it could belong to the host, so one after the first slash
    // or the question mark passes. Control and space characters are judged as code points, not
    // bytes: U+0085 and U+3000 are refused in their UTF-8 form, while the two bytes of an accented
    // letter pass. A backslash is refused because URL parsers disagree on it: some end the host
    // there, others read on to the at sign.
    struct Case {
        char const* name;
        std::string url;
        bool opened;
    } const cases[] = {
        { "https", "https://example.com/path?q=1#top", true },
        { "http", "http://example.com", true },
        { "scheme in upper case, kept as sent", "HTTPS://Example.com/A", true },
        { "at sign after the first slash", "https://example.com/user@host", true },
        { "query right after the host", "https://example.com?x=@", true },
        { "mailto with one character", "mailto:x", true },
        { "2,048 bytes", longest, true },
        { "non-ASCII path", "https://example.com/caf\xc3\xa9", true },
        { "empty", "", false },
        { "2,049 bytes", longest + "a", false },
        { "tab", "https://example.com/\tx", false },
        { "space", "https://example.com/a b", false },
        { "newline", "https://example.com/\n", false },
        { "delete", "https://example.com/\x7f", false },
        { "C1 control U+0085", "https://example.com/\xc2\x85", false },
        { "no-break space U+00A0", "https://example.com/\xc2\xa0", false },
        { "ideographic space U+3000", "https://example.com/\xe3\x80\x80", false },
        { "line separator U+2028", "https://example.com/\xe2\x80\xa8", false },
        { "backslash", "https://example.com\\@evil.com/", false },
        { "not UTF-8", "https://example.com/\xff", false },
        { "scheme alone", "https://", false },
        { "empty host before a slash", "https:///x", false },
        { "user before the host", "https://u@h/", false },
        { "mailto alone", "mailto:", false },
        { "file", "file:///etc/passwd", false },
        { "script", "javascript:alert(1)", false },
        { "our page scheme", "ky://localhost/index.html", false },
        { "our plugin scheme", "kyplugin://example/index.html", false },
        { "tel, which only the link opener allows", "tel:+123456", false },
        { "a host the link opener refuses", "https://:443/", false },
        { "scheme without slashes", "https:example.com", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::CommandHarness harness;
        // A new capture for each link, so that a warning from an earlier one is not counted again.
        test::LogCapture log;
        EXPECT_EQ(seen(*invoke(harness, "open_url", { { "url", c.url } })), c.opened ? "=null" : REFUSED_LINK);
        // An accepted link reaches the shell byte for byte, with an upper-case scheme left alone;
        // a refused one never gets there.
        EXPECT_EQ(harness.shell.opened_links(), c.opened ? std::vector<std::string> { c.url } : std::vector<std::string> {});
        // The refusal names no link: the address may hold what the user typed.
        auto warnings = log.messages(Level::Warn);
        EXPECT_EQ(warnings, c.opened ? std::vector<std::string> {} : std::vector<std::string> { REFUSED_LINK });
    }
}

TEST(AppCommands, open_url_checks_both_rules)
{
    // Each rule alone lets one of these through; together they refuse both.
    EXPECT_TRUE(shell::link_allowed("tel:+123456"));
    EXPECT_FALSE(url_may_open("tel:+123456"));
    // Nothing stands before the port here: the command's own rule lets the link through, the
    // shell's rule does not.
    EXPECT_TRUE(url_may_open("https://:443/"));
    EXPECT_FALSE(shell::link_allowed("https://:443/"));
}

TEST(AppCommands, open_url_needs_a_text_url)
{
    // The argument is read before the link rules apply, so a missing or wrongly typed url gets the
    // reader's error and not the refusal text.
    test::CommandHarness harness;
    EXPECT_EQ(seen(*invoke(harness, "open_url")), missing("open_url", "url"));
    EXPECT_EQ(seen(*invoke(harness, "open_url", { { "url", 5 } })), "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string");
    EXPECT_TRUE(harness.shell.opened_links().empty());
}

// set_run_as_admin over a world with settings and a launcher that answers as told.
class RunAsAdmin : public testing::Test {
protected:
    // Sends one call and runs it to its end. The outcome must be empty until the runtime runs,
    // which shows that the work, password prompt included, is not done inside dispatch.
    std::shared_ptr<test::CommandOutcome> set(json args)
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = m_world.harness.shell_call("set_run_as_admin", std::move(args), outcome);
        auto app = m_world.harness.app();
        // Set before dispatch, so that the command asks this launcher and starts no real program.
        app.launcher = &m_launcher;
        EXPECT_EQ(dispatch(app, call), shell::Handled::Yes);
        // Asynchronous: nothing is answered before the task runs.
        EXPECT_EQ(outcome->count(), 0);
        m_world.harness.runtime.run_ready();
        return outcome;
    }

    // The text for an absent key tells a setting that was never written from one stored as false.
    std::string stored() const { return m_world.state->settings->get("dpsMeter.runAsAdmin").value_or("<missing>"); }

    test::AppWorld m_world;
    test::FakeLauncher m_launcher;
    // Collects lines for the whole test, so a test that counts them case by case has to clear it
    // first.
    test::LogCapture m_log;
};

TEST_F(RunAsAdmin, on_while_holding_the_right_stores_true_and_restarts_nothing)
{
    // The launcher reports that the right is already held, so there is nothing to ask for and no
    // new process is needed.
    m_launcher.elevated = true;
    EXPECT_EQ(seen(*set({ { "enabled", true } })), "=true");
    EXPECT_EQ(stored(), "true");
    EXPECT_TRUE(m_launcher.ran.empty());
    EXPECT_TRUE(m_launcher.started.empty());
    EXPECT_EQ(m_world.harness.shell.exit_code(), std::nullopt);
}

TEST_F(RunAsAdmin, on_gives_the_right_and_hands_over_to_a_new_meter)
{
    EXPECT_EQ(seen(*set({ { "enabled", true } })), "=true");
    EXPECT_EQ(stored(), "true");
    ASSERT_EQ(m_launcher.ran.size(), 1u);
    // The +ep gives both capabilities to the program file as effective and permitted, so a meter
    // started from it holds them without running as root. Linux applies file capabilities when a
    // program is executed, so the process already running gains nothing, which is why a new one
    // has to take over.
    EXPECT_EQ(m_launcher.ran[0], (std::vector<std::string> { "/usr/bin/pkexec", "/usr/sbin/setcap", "cap_net_raw,cap_net_admin+ep", "/opt/meter/solvey-dps" }));
    ASSERT_EQ(m_launcher.started.size(), 1u);
    // Started directly and not through pkexec: the new meter gets the right from its file.
    EXPECT_EQ(m_launcher.started[0], (std::vector<std::string> { "/opt/meter/solvey-dps", "--after", "4321" }));
    EXPECT_EQ(m_log.count_containing("INFO app - Restarting as administrator"), 1u);
    // The orderly exit: the exit hook saves on its way out.
    EXPECT_EQ(m_world.harness.shell.exit_code(), 0);
    EXPECT_EQ(m_world.harness.pool.spawned(), 1u);
}

TEST_F(RunAsAdmin, a_refused_or_failed_prompt_stores_nothing)
{
    // pkexec itself returns 126 when the prompt is dismissed and 127 when authorisation fails.
    // Both count as the user's answer, so the call succeeds with false. Other failures reject the
    // call with a text and log a warning. The row without pkexec has status 0, so its error can
    // only come from the check that the program is installed.
    struct Case {
        char const* name;
        Result<int> status;
        bool pkexec_installed;
        std::string expected;
        std::string log_line;
    } const cases[] = {
        { "dismissed", 126, true, "=false", "INFO app - The capture right was not given: the password prompt was cancelled or refused" },
        { "not authorised", 127, true, "=false", "INFO app - The capture right was not given: the password prompt was cancelled or refused" },
        { "setcap failed", 1, true, "setcap could not give /opt/meter/solvey-dps the capture right (exit code 1)",
            "WARN app - The capture right could not be given: setcap could not give /opt/meter/solvey-dps the capture right (exit code 1)" },
        { "pkexec missing", 0, false, "/usr/bin/pkexec is missing (it comes with the package pkexec)",
            "WARN app - The capture right could not be given: /usr/bin/pkexec is missing" },
        { "pkexec could not start", Error("Could not start /usr/bin/pkexec: No such file or directory"), true, "Could not start /usr/bin/pkexec: No such file or directory",
            "WARN app - The capture right could not be given: Could not start /usr/bin/pkexec" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so the log, the launcher's answers and the list of started
        // programs are set anew. The setting goes back to false, so that a true stored by mistake
        // would show.
        m_log.clear();
        m_launcher.pkexec_status = c.status;
        m_launcher.pkexec_installed = c.pkexec_installed;
        m_launcher.started.clear();
        m_world.state->settings->set("dpsMeter.runAsAdmin", "false");
        EXPECT_EQ(seen(*set({ { "enabled", true } })), c.expected);
        EXPECT_EQ(stored(), "false");
        EXPECT_TRUE(m_launcher.started.empty());
        EXPECT_EQ(m_world.harness.shell.exit_code(), std::nullopt);
        // One line in the log for each outcome, the player's own line being the answer.
        EXPECT_EQ(m_log.count_containing(c.log_line), 1u);
        // The information line and the warning both contain these words, so a count of one also
        // rules out a second line of the other kind.
        EXPECT_EQ(m_log.count_containing("The capture right"), 1u);
    }
    EXPECT_EQ(m_log.count_containing("Restarting as administrator"), 0u);
}

TEST_F(RunAsAdmin, off_only_records_the_choice)
{
    // With the right already held, turning the option on only stores it, which gives the rounds
    // below a true to change.
    m_launcher.elevated = true;
    EXPECT_EQ(seen(*set({ { "enabled", true } })), "=true");
    // The second round turns off what is already off. The answer is true both times: it says that
    // the call went through, not that the option is on.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(seen(*set({ { "enabled", false } })), "=true");
        EXPECT_EQ(stored(), "false");
    }
    // Covers all three calls: turning the option off does not run setcap to take the right away.
    EXPECT_TRUE(m_launcher.ran.empty());
    EXPECT_EQ(m_world.harness.shell.exit_code(), std::nullopt);
}

TEST_F(RunAsAdmin, without_a_boolean_enabled_nothing_happens)
{
    EXPECT_EQ(seen(*set(json::object())), missing("set_run_as_admin", "enabled"));
    EXPECT_EQ(seen(*set({ { "enabled", "true" } })), "invalid args `enabled` for command `set_run_as_admin`: invalid type: string \"true\", expected a boolean");
    // Not even false was written: the argument is read before the settings are touched.
    EXPECT_EQ(stored(), "<missing>");
    EXPECT_TRUE(m_launcher.ran.empty());
}

}
}
