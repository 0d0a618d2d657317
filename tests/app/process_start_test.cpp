/*
 * Checks the decisions made at program start: whether to go on or exit, and with which code. The
 * two parsing tests feed texts and argument lists straight to the helpers that read the process id
 * after "--after". The rest run start_process against FakeStart, whose fields set the system's
 * answers and whose records show which steps were taken and in what order. Messages are compared
 * word for word by log level, so a changed text or level needs a change here as well.
 */
#include "app/process_start.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace ky::app {
namespace {

using elevation::RestartOutcome;

// One leading plus is allowed, then digits to the very end, with a value that fits 32 bits:
// 4294967295 passes and 4294967296 does not. A minus is refused even for "-0", and spaces, hex and
// the full-width digit are refused as well.
TEST(ProcessStart, process_id_rule)
{
    struct Case {
        char const* text;
        std::optional<std::uint32_t> pid;
    } const cases[] = {
        { "1234", 1234 },
        { "+42", 42 },
        { "0", 0 },
        { "007", 7 },
        { "4294967295", 4294967295u },
        { "4294967296", std::nullopt },
        { "99999999999999999999", std::nullopt },
        { "-1", std::nullopt },
        { "-0", std::nullopt },
        { "", std::nullopt },
        { "+", std::nullopt },
        { "-", std::nullopt },
        { "++1", std::nullopt },
        { "+-1", std::nullopt },
        { " 1", std::nullopt },
        { "1 ", std::nullopt },
        { "12a", std::nullopt },
        { "0x10", std::nullopt },
        { "１", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_process_id(c.text), c.pid);
    }
}

// The search starts behind the program path and ends at the first "--after", whatever follows it.
// In "--after --after 6" the value is the second "--after", which is no number, so the 6 is not
// tried.
TEST(ProcessStart, only_the_first_after_counts)
{
    struct Case {
        char const* name;
        std::vector<std::string> arguments;
        std::optional<std::uint32_t> pid;
    } const cases[] = {
        { "none", { "meter" }, std::nullopt },
        { "empty command line", {}, std::nullopt },
        { "after a pid", { "meter", "--after", "1234" }, 1234 },
        { "plus sign", { "meter", "--after", "+42" }, 42 },
        { "among other arguments", { "meter", "x", "--after", "9", "y" }, 9 },
        { "last argument", { "meter", "--after" }, std::nullopt },
        { "negative", { "meter", "--after", "-1" }, std::nullopt },
        { "too large", { "meter", "--after", "4294967296" }, std::nullopt },
        { "first of two", { "meter", "--after", "5", "--after", "6" }, 5 },
        { "invalid first, second not tried", { "meter", "--after", "x", "--after", "6" }, std::nullopt },
        { "after followed by after", { "meter", "--after", "--after", "6" }, std::nullopt },
        { "program path is no option", { "--after", "7" }, std::nullopt },
        { "other spelling", { "meter", "--after=7" }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(after_process_id(c.arguments), c.pid);
    }
}

// A system that answers as told and records what was asked of it.
class FakeStart final : public StartSystem {
public:
    // The defaults describe a plain start: clearing works, the user is not root, the setting is
    // off and the bus has nothing to report. A test changes just the answers it is about.
    Result<void> cleared {};
    bool root { false };
    bool run_as_admin { false };
    bool elevated { false };
    Result<RestartOutcome> restart { RestartOutcome::Started };
    std::optional<std::string> bus_warning;

    // Holds the clear, wait, read and restart steps in the order they happen. The questions about
    // root, elevation, the bus and the program path are not recorded, so they do not show up in
    // the expected lists.
    std::vector<std::string> calls;
    // Stays empty unless a wait was asked for, which lets tests tell no wait from a wait with some
    // limit.
    std::optional<std::pair<std::uint32_t, std::chrono::milliseconds>> waited;
    std::vector<std::string> printed;

    Result<void> clear_inherited_capabilities() override
    {
        calls.push_back("clear");
        return cleared;
    }
    bool effective_user_is_root() override { return root; }
    // The wait fails in each test that reaches it, as if the process were already gone; the start
    // has to go on regardless.
    Result<void> wait_for_process(std::uint32_t pid, std::chrono::milliseconds limit) override
    {
        calls.push_back("wait");
        waited = { pid, limit };
        return Error("No such process");
    }
    bool read_run_as_admin() override
    {
        calls.push_back("read setting");
        return run_as_admin;
    }
    bool is_elevated() override { return elevated; }
    Result<RestartOutcome> restart_elevated() override
    {
        calls.push_back("restart");
        return restart;
    }
    std::optional<std::string> session_bus_warning() override { return bus_warning; }
    // A fixed path, so the refusal text with its setcap command can be compared exactly.
    std::string program_path() override { return "/opt/meter/solvey-dps"; }
    void print_error(std::string_view line) override { printed.emplace_back(line); }
};

std::vector<std::string> const PLAIN { "meter" };

// Both the setting and "--after" are given to show that neither is acted on: clearing the
// capabilities is the one recorded step before the exit with code 1.
TEST(ProcessStart, root_is_refused_before_anything_else)
{
    FakeStart system;
    system.root = true;
    system.run_as_admin = true;
    test::LogCapture log;
    std::vector<std::string> const arguments { "meter", "--after", "12" };
    auto decision = start_process(arguments, system);
    EXPECT_EQ(decision, (StartDecision { StartNext::Exit, 1 }));
    EXPECT_EQ(system.calls, (std::vector<std::string> { "clear" }));
    ASSERT_EQ(system.printed.size(), 1u);
    EXPECT_EQ(system.printed[0], root_refusal_text("/opt/meter/solvey-dps"));
    // The same text goes to the error output and to the log.
    EXPECT_EQ(log.messages(logging::Level::Error), system.printed);
    EXPECT_NE(system.printed[0].find("plugin pages it shows would run with root rights"), std::string::npos);
    EXPECT_NE(system.printed[0].find("scripts/run-meter.sh"), std::string::npos);
    EXPECT_NE(system.printed[0].find("setcap cap_net_raw,cap_net_admin+ep /opt/meter/solvey-dps"), std::string::npos);
}

// The setting is on, yet "read setting" is missing from the calls: a valid "--after" takes the
// place of that check, so this start cannot ask for another elevated restart.
TEST(ProcessStart, after_waits_twenty_seconds_and_skips_the_run_as_admin_check)
{
    FakeStart system;
    system.run_as_admin = true;
    test::LogCapture log;
    // The process before has already ended: the wait fails, the start goes on.
    std::vector<std::string> const arguments { "meter", "--after", "+1234" };
    auto decision = start_process(arguments, system);
    EXPECT_EQ(decision, (StartDecision { StartNext::GoOn, 0 }));
    EXPECT_EQ(system.calls, (std::vector<std::string> { "clear", "wait" }));
    ASSERT_TRUE(system.waited);
    EXPECT_EQ(system.waited->first, 1234u);
    EXPECT_EQ(system.waited->second, std::chrono::seconds(20));
    EXPECT_EQ(log.messages(logging::Level::Info), (std::vector<std::string> { "Started as administrator: waiting for the meter before to close" }));
}

// An unusable "--after" counts as none at all: no wait, no message about waiting, and the setting
// is read as in a plain start.
TEST(ProcessStart, invalid_after_runs_the_run_as_admin_check)
{
    for (auto const& arguments : std::vector<std::vector<std::string>> { { "meter", "--after", "-1" }, { "meter", "--after" }, { "meter", "--after", "4294967296" } }) {
        SCOPED_TRACE(arguments.back());
        FakeStart system;
        test::LogCapture log;
        auto decision = start_process(arguments, system);
        EXPECT_EQ(decision, (StartDecision { StartNext::GoOn, 0 }));
        EXPECT_EQ(system.calls, (std::vector<std::string> { "clear", "read setting" }));
        EXPECT_TRUE(log.messages(logging::Level::Info).empty());
    }
}

// The program exits, with code 0, just when the elevated copy has started, since that one takes
// over. A refused prompt or an error keeps this process running without the extra rights, and the
// reason goes to the log.
TEST(ProcessStart, run_as_administrator)
{
    struct Case {
        char const* name;
        bool setting;
        bool elevated;
        Result<RestartOutcome> restart;
        StartDecision decision;
        std::vector<std::string> info;
        // Whether a restart must have been asked for; it separates a refused or failed restart
        // from cases that go on without trying one.
        bool restarted;
    } const cases[] = {
        { "started", true, false, RestartOutcome::Started, { StartNext::Exit, 0 }, { "Set to run as administrator: started again elevated" }, true },
        { "refused", true, false, RestartOutcome::Refused, { StartNext::GoOn, 0 }, { "Set to run as administrator, but the prompt was refused: running as is" }, true },
        { "failed", true, false, Error("setcap could not give it the capture right (exit code 1)"), { StartNext::GoOn, 0 }, { "Set to run as administrator, but could not start elevated: setcap could not give it the capture right (exit code 1)" }, true },
        { "already elevated", true, true, RestartOutcome::Started, { StartNext::GoOn, 0 }, {}, false },
        { "setting off", false, false, RestartOutcome::Started, { StartNext::GoOn, 0 }, {}, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStart system;
        system.run_as_admin = c.setting;
        system.elevated = c.elevated;
        system.restart = c.restart;
        test::LogCapture log;
        EXPECT_EQ(start_process(PLAIN, system), c.decision);
        EXPECT_EQ(log.messages(logging::Level::Info), c.info);
        EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "restart"), c.restarted ? 1 : 0);
        EXPECT_FALSE(system.waited);
    }
}

// The error's text becomes the warning unchanged, and the start goes on.
TEST(ProcessStart, a_failed_capability_clearing_is_a_warning)
{
    FakeStart system;
    system.cleared = Error("Could not clear the inheritable capabilities: Operation not permitted");
    test::LogCapture log;
    EXPECT_EQ(start_process(PLAIN, system), (StartDecision { StartNext::GoOn, 0 }));
    EXPECT_EQ(log.messages(logging::Level::Warn), (std::vector<std::string> { "Could not clear the inheritable capabilities: Operation not permitted" }));
}

TEST(ProcessStart, a_session_bus_out_of_reach_is_a_warning)
{
    FakeStart system;
    system.bus_warning = "no bus";
    test::LogCapture log;
    EXPECT_EQ(start_process(PLAIN, system), (StartDecision { StartNext::GoOn, 0 }));
    EXPECT_EQ(log.messages(logging::Level::Warn), (std::vector<std::string> { "no bus" }));
}

// The update helper starts an old meter with the reason nothing was installed.
TEST(ProcessStart, a_failed_update_is_logged_as_the_helper_tells_it)
{
    // Control characters become question marks and the reason is cut to the limit, not counting
    // the fixed words before it. "a\nb\x1b" turns into the four characters "a?b?", so the limit
    // less 4 is left for the letters c out of the 300 given.
    struct Case {
        char const* name;
        std::vector<std::string> arguments;
        std::vector<std::string> warnings;
    } const cases[] = {
        { "no reason", { "meter" }, {} },
        { "a reason", { "meter", "--update-failed", "the password prompt was refused" }, { "The update was not installed: the password prompt was refused" } },
        { "the option last", { "meter", "--update-failed" }, {} },
        { "control characters and a long text", { "meter", "--update-failed", "a\nb\x1b" + std::string(300, 'c') },
            { "The update was not installed: a?b?" + std::string(UPDATE_FAILURE_REASON_LIMIT - 4, 'c') } },
    };
    for (auto const& c : cases) {
        // A new system and capture for each case keep the warnings of one from showing up in the
        // next.
        FakeStart system;
        test::LogCapture log;
        EXPECT_EQ(start_process(c.arguments, system), (StartDecision { StartNext::GoOn, 0 })) << c.name;
        EXPECT_EQ(log.messages(logging::Level::Warn), c.warnings) << c.name;
        EXPECT_FALSE(system.waited) << c.name;
    }
}

// The overload for main takes a count and an argv array and must reach the same result as the one
// for a vector.
TEST(ProcessStart, main_arguments_are_read_whole)
{
    FakeStart system;
    char program[] = "meter";
    char option[] = "--after";
    char pid[] = "77";
    // Laid out as main receives it: writable strings and a null pointer at the end, which the
    // count of 3 leaves out.
    char* argv[] = { program, option, pid, nullptr };
    EXPECT_EQ(start_process(3, argv, system), (StartDecision { StartNext::GoOn, 0 }));
    ASSERT_TRUE(system.waited);
    EXPECT_EQ(system.waited->first, 77u);
}

}
}
