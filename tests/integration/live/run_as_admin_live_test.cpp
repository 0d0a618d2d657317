// Run as administrator as a user meets it: the meter started as an unprivileged
// user asks for the capture right through a stand-in for pkexec (the test build's
// prompt program), and a copy of the program that holds the right as a file
// capability runs in glibc's secure mode with its pages.

#include "support/child_process.h"
#include "support/live_harness.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/virtual_display.h"

#include <csignal>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/prctl.h>
#include <unistd.h>

namespace ky {
namespace {

using namespace std::chrono_literals;
using std::filesystem::perms;

constexpr perms EVERYONE_RUNS = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;

// The arguments a process was started with, or none when it is gone.
std::optional<std::vector<std::string>> command_line(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    if (!file)
        return std::nullopt;
    std::vector<std::string> words;
    std::string word;
    while (std::getline(file, word, '\0'))
        words.push_back(word);
    return words;
}

// The processes running `program` (by the path they were started with).
std::vector<pid_t> processes_of(std::filesystem::path const& program)
{
    std::vector<pid_t> found;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = std::stoi(name);
        auto words = command_line(pid);
        if (words && !words->empty() && (*words)[0] == program.string())
            found.push_back(pid);
    }
    return found;
}

// Whether the process holds CAP_NET_RAW in its effective set.
bool holds_capture_right(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("CapEff:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> CAP_NET_RAW) & 1;
    }
    return false;
}

// Ends a meter that is no child of the test (the one a restart started).
void end_process(pid_t pid)
{
    ::kill(pid, SIGTERM);
    if (!test::eventually([&] { return !command_line(pid); }, 15s))
        ::kill(pid, SIGKILL);
}

// A page's call of a command: {"ok": value} or {"error": text}.
std::string invoke_script(std::string const& command, nlohmann::json const& args)
{
    return fmt::format("try {{ return {{ ok: await kyShell.invoke('{}', {}) }}; }} catch (e) {{ return {{ error: String(e) }}; }}", command, args.dump());
}

class RunAsAdminLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::tests_run_as_root())
            GTEST_SKIP() << "needs root to give a copy of the program its capabilities";
        // Where the bounding set lacks CAP_NET_ADMIN, no unprivileged user may start
        // a program whose file asks for it.
        if (::prctl(PR_CAPBSET_READ, CAP_NET_ADMIN, 0, 0, 0) != 1)
            GTEST_SKIP() << "the bounding set has no CAP_NET_ADMIN";
        ASSERT_TRUE(m_namespace.entered());
        ASSERT_TRUE(m_display.ready()) << m_display.error();
        std::filesystem::permissions(m_tools.path(), EVERYONE_RUNS);
        m_program = m_tools / "solvey-dps";
        std::filesystem::copy_file(KY_METER_PATH, m_program);
        std::filesystem::permissions(m_program, EVERYONE_RUNS);
        // The stand-in prompt's hand-over folder, which the meter's user writes to.
        std::filesystem::create_directories(m_asks);
        test::hand_over(m_asks);
    }

    void TearDown() override
    {
        for (pid_t pid : processes_of(m_program))
            end_process(pid);
    }

    // A stand-in for pkexec that exits with `code` at once, noting that it ran.
    std::filesystem::path prompt_answering(int code)
    {
        auto script = m_tools / ("prompt-" + std::to_string(code));
        test::write_file(script, fmt::format("#!/bin/sh\ntouch '{}/prompted'\nexit {}\n", m_asks.string(), code));
        std::filesystem::permissions(script, EVERYONE_RUNS);
        return script;
    }

    // A stand-in for pkexec that hands the command it was given to the test, which
    // runs it as root would, and exits with its exit code.
    std::filesystem::path prompt_asking_the_test()
    {
        auto script = m_tools / "prompt-granting";
        auto asks = m_asks.string();
        test::write_file(script, fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{0}/request.part' && mv '{0}/request.part' '{0}/request'\n"
                                             "while [ ! -e '{0}/answer' ]; do sleep 0.1; done\nexit \"$(cat '{0}/answer')\"\n",
                                     asks));
        std::filesystem::permissions(script, EVERYONE_RUNS);
        return script;
    }

    std::optional<test::MeterProcess> start_meter(std::filesystem::path const& prompt, bool capture_right)
    {
        auto meter = test::MeterProcess::start({ .home = m_home.path(),
            .environment = { { "KY_TEST_PROMPT_PROGRAM", prompt.string() } },
            .capture_right = capture_right,
            .program = m_program });
        EXPECT_TRUE(meter);
        if (meter)
            EXPECT_TRUE(meter->wait_for_page("main", 60000)) << meter->output();
        return meter;
    }

    nlohmann::json invoke(test::MeterProcess const& meter, std::string const& command, nlohmann::json const& args = nlohmann::json::object())
    {
        auto answer = meter.evaluate("main", invoke_script(command, args));
        EXPECT_TRUE(answer) << (answer ? "" : answer.error().message()) << meter.output();
        return answer ? *answer : nlohmann::json();
    }

    void give_program_the_right()
    {
        auto result = test::run_command({ "/usr/sbin/setcap", "cap_net_raw,cap_net_admin+ep", m_program.string() });
        ASSERT_EQ(result.exit_code, 0) << result.output;
    }

    std::optional<std::string> stored_choice() const
    {
        auto text = test::read_file(m_home / "share" / "com.solvey.dpsmeter" / "settings.json");
        auto settings = nlohmann::json::parse(text, nullptr, false);
        if (!settings.is_object() || !settings.contains("dpsMeter.runAsAdmin"))
            return std::nullopt;
        return settings["dpsMeter.runAsAdmin"].get<std::string>();
    }

    // First: the meters' single-instance names are abstract sockets, which a
    // network namespace of the test's own keeps apart from other tests' meters
    // of the same user.
    test::OwnNetworkNamespace m_namespace;
    test::VirtualDisplay m_display;
    test::TempDir m_home;
    test::TempDir m_tools;
    std::filesystem::path m_program;
    std::filesystem::path m_asks { m_tools / "asks" };
};

TEST_F(RunAsAdminLive, a_dismissed_prompt_answers_false_and_stores_nothing)
{
    for (int code : { 126, 127 }) {
        SCOPED_TRACE(code);
        std::filesystem::remove(m_asks / "prompted");
        auto meter = start_meter(prompt_answering(code), false);
        ASSERT_TRUE(meter);
        EXPECT_EQ(invoke(*meter, "is_admin"), (nlohmann::json { { "ok", false } }));
        EXPECT_EQ(invoke(*meter, "set_run_as_admin", { { "enabled", true } }), (nlohmann::json { { "ok", false } }));
        EXPECT_TRUE(std::filesystem::exists(m_asks / "prompted"));
        // Still the one meter, running on.
        EXPECT_EQ(invoke(*meter, "get_app_version"), (nlohmann::json { { "ok", "1.0.0" } }));
        EXPECT_EQ(processes_of(m_program).size(), 1u);
        EXPECT_EQ(meter->terminate(), 0) << meter->output();
        EXPECT_EQ(stored_choice(), std::nullopt);
        EXPECT_EQ(meter->output().find("Restarting as administrator"), std::string::npos);
    }
}

TEST_F(RunAsAdminLive, a_granted_prompt_hands_over_to_a_meter_with_the_right)
{
    auto meter = start_meter(prompt_asking_the_test(), false);
    ASSERT_TRUE(meter);
    pid_t const first = meter->pid();
    // The meter is about to end: the page's call may never be answered.
    ASSERT_TRUE(meter->evaluate("main", "kyShell.invoke('set_run_as_admin', { enabled: true }); return true;"));

    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(m_asks / "request"); }, 20s)) << meter->output();
    std::vector<std::string> asked;
    std::istringstream request(test::read_file(m_asks / "request"));
    for (std::string line; std::getline(request, line);)
        asked.push_back(line);
    ASSERT_EQ(asked, (std::vector<std::string> { "/usr/sbin/setcap", "cap_net_raw,cap_net_admin+ep", m_program.string() }));
    give_program_the_right();
    test::write_file(m_asks / "answer", "0");

    EXPECT_EQ(meter->wait_for_exit(20000), 0) << meter->output();
    EXPECT_NE(meter->output().find("Restarting as administrator"), std::string::npos) << meter->output();
    EXPECT_EQ(stored_choice(), "true");

    // The new meter waited for the old one, then came up with the right.
    std::vector<pid_t> running;
    ASSERT_TRUE(test::eventually([&] { running = processes_of(m_program); return running.size() == 1; }, 10s));
    EXPECT_EQ(command_line(running[0]), (std::vector<std::string> { m_program.string(), "--after", std::to_string(first) }));
    EXPECT_TRUE(meter->wait_for_page("main", 30000)) << meter->output();
    EXPECT_TRUE(holds_capture_right(running[0]));
    EXPECT_EQ(invoke(*meter, "is_admin"), (nlohmann::json { { "ok", true } }));
    EXPECT_NE(meter->output().find("Started as administrator: waiting for the meter before to close"), std::string::npos);
    EXPECT_EQ(processes_of(m_program).size(), 1u);
}

TEST_F(RunAsAdminLive, holding_the_right_on_stores_true_without_a_second_meter)
{
    auto meter = start_meter(prompt_answering(0), true);
    ASSERT_TRUE(meter);
    EXPECT_EQ(invoke(*meter, "is_admin"), (nlohmann::json { { "ok", true } }));
    EXPECT_EQ(invoke(*meter, "set_run_as_admin", { { "enabled", true } }), (nlohmann::json { { "ok", true } }));
    EXPECT_FALSE(std::filesystem::exists(m_asks / "prompted"));
    EXPECT_EQ(processes_of(m_program).size(), 1u);
    EXPECT_EQ(invoke(*meter, "get_app_version"), (nlohmann::json { { "ok", "1.0.0" } }));
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
    EXPECT_EQ(stored_choice(), "true");
}

TEST_F(RunAsAdminLive, a_copy_holding_the_file_capability_runs_with_its_pages)
{
    give_program_the_right();
    // A device to capture on, in the test's own namespace.
    ASSERT_TRUE(test::ip("link set lo up"));
    // No ambient capabilities: the right comes from the file alone, and the
    // program runs in glibc's secure mode.
    auto meter = start_meter(prompt_answering(0), false);
    ASSERT_TRUE(meter);
    EXPECT_TRUE(holds_capture_right(meter->pid()));
    EXPECT_TRUE(meter->wait_for_output("Capture active on lo", 30000)) << meter->output();
    EXPECT_EQ(invoke(*meter, "is_admin"), (nlohmann::json { { "ok", true } }));
    EXPECT_EQ(invoke(*meter, "build_features")["ok"]["online"], false);
    auto drawn = meter->snapshot_png("main");
    ASSERT_TRUE(drawn) << drawn.error().message();
    EXPECT_GT(drawn->size(), 100u);
    // The test's desktop has no session bus where GLib looks for one in secure
    // mode; the meter says so and runs on.
    EXPECT_NE(meter->output().find("looks for the session bus only at " + (m_home / "runtime" / "bus").string()), std::string::npos) << meter->output();
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

TEST_F(RunAsAdminLive, a_copy_holding_the_file_capability_finds_the_session_bus_in_its_runtime_folder)
{
    give_program_the_right();
    auto const runtime = m_home / "runtime";
    std::filesystem::create_directories(runtime);
    test::hand_over(m_home.path());
    // The user's session bus where a desktop session of systemd keeps it.
    auto bus = test::ChildProcess::start("/usr/bin/setpriv",
        { "--reuid", "65534", "--regid", "65534", "--clear-groups", "--", "/usr/bin/dbus-daemon", "--session", "--nofork",
            "--address=unix:path=" + (runtime / "bus").string() });
    ASSERT_TRUE(bus);
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(runtime / "bus"); }, 10s));
    auto meter = start_meter(prompt_answering(0), false);
    ASSERT_TRUE(meter);
    EXPECT_TRUE(holds_capture_right(meter->pid()));
    EXPECT_EQ(meter->output().find("looks for the session bus"), std::string::npos) << meter->output();
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
