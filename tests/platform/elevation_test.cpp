/*
 * Checks how the meter gets and keeps the Linux right to capture packets: whether the setting asks
 * for it, whether the program file carries it, and how a restart grants it through pkexec and
 * setcap. Decisions are tested with tables of plain values, and the restart runs against a
 * FakeLauncher that records calls and returns prepared results. The restarted program gets
 * "--after" with the old process id, which is the kind of wait the wait_for_process tests cover.
 * Those tests, the descriptor test and the capability test use real processes and the real kernel.
 */
#include "platform/elevation.h"

#include "support/child_process.h"
#include "support/fake_launcher.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ky::elevation {
namespace {

TEST(Elevation, run_as_admin_only_for_the_string_true)
{
    struct Case {
        char const* name;
        char const* text;
        // True just for a top level member with exactly this key whose value is the string "true";
        // of a repeated member the last one counts.
        bool on;
    } const cases[] = {
        { "string true", R"({"dpsMeter.runAsAdmin": "true"})", true },
        { "among other members", R"({"a": "1", "dpsMeter.runAsAdmin": "true", "b": {"c": [1]}})", true },
        { "escaped letters", R"({"dpsMeter.runAsAdmin": "\u0074rue"})", true },
        { "last of a repeated member", R"({"dpsMeter.runAsAdmin": "false", "dpsMeter.runAsAdmin": "true"})", true },
        { "white space around the document", " \n{\"dpsMeter.runAsAdmin\":\"true\"}\n ", true },
        { "boolean true", R"({"dpsMeter.runAsAdmin": true})", false },
        { "other case", R"({"dpsMeter.runAsAdmin": "True"})", false },
        { "blanks in the value", R"({"dpsMeter.runAsAdmin": " true"})", false },
        { "string false", R"({"dpsMeter.runAsAdmin": "false"})", false },
        { "missing", R"({"dpsMeter.theme": "dark"})", false },
        { "nested, not top level", R"({"dpsMeter": {"runAsAdmin": "true"}, "x": {"dpsMeter.runAsAdmin": "true"}})", false },
        { "key in another case", R"({"dpsmeter.runasadmin": "true"})", false },
        { "top level array", R"([{"dpsMeter.runAsAdmin": "true"}])", false },
        { "top level string", R"("true")", false },
        { "malformed", R"({"dpsMeter.runAsAdmin": "true")", false },
        { "trailing text", R"({"dpsMeter.runAsAdmin": "true"} x)", false },
        { "empty", "", false },
        { "invalid UTF-8 elsewhere", "{\"a\": \"\xff\", \"dpsMeter.runAsAdmin\": \"true\"}", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_as_admin_in(c.text, "dpsMeter.runAsAdmin"), c.on);
    }
}

TEST(Elevation, in_secure_mode_only_a_bus_in_the_runtime_folder_is_reached)
{
    struct Case {
        char const* name;
        bool secure_mode;
        // Empty stands for XDG_RUNTIME_DIR not being set.
        std::optional<std::filesystem::path> runtime_folder;
        bool bus_present;
        char const* warned_about; // part of the warning, or null for none
    } const cases[] = {
        { "capabilities from the file, bus in place", true, "/run/user/1000", true, nullptr },
        { "capabilities from the file, no bus there", true, "/run/user/1000", false, "/run/user/1000/bus" },
        { "capabilities from the file, no runtime folder", true, std::nullopt, false, "XDG_RUNTIME_DIR is not set" },
        { "not in secure mode", false, std::nullopt, false, nullptr },
        { "not in secure mode, no bus", false, "/run/user/1000", false, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // This overload takes the facts as arguments, so the secure mode cases run without a
        // program that really has file capabilities. With secure mode on, folder /run/user/1000
        // and no bus, the warning names /run/user/1000/bus; with secure mode off there is none,
        // bus or not.
        auto warning = session_bus_warning(c.secure_mode, c.runtime_folder, c.bus_present);
        if (!c.warned_about) {
            EXPECT_EQ(warning, std::nullopt);
            continue;
        }
        ASSERT_TRUE(warning);
        EXPECT_NE(warning->find(c.warned_about), std::string::npos) << *warning;
    }
    // The tests themselves gained nothing from a file.
    EXPECT_EQ(session_bus_warning(), std::nullopt);
}

// Points XDG_DATA_HOME at a folder of the test's own while it lives.
class DataHome {
public:
    // Null removes the variable for the lifetime of the object.
    explicit DataHome(char const* value)
    {
        // The old value is copied into a string, because the pointer from getenv may not survive
        // the setenv below.
        if (char const* old = std::getenv("XDG_DATA_HOME"))
            m_old = old;
        if (value)
            ::setenv("XDG_DATA_HOME", value, 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    // The environment belongs to the whole process, so later tests would see the changed folder if
    // this did not put it back.
    ~DataHome()
    {
        if (m_old)
            ::setenv("XDG_DATA_HOME", m_old->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

private:
    // Empty means the variable was unset, which differs from set to an empty text: the destructor
    // then removes it again.
    std::optional<std::string> m_old;
};

TEST(Elevation, reads_run_as_admin_from_the_bundle_folder)
{
    test::TempDir data;
    std::filesystem::create_directories(data / "com.solvey.dpsmeter");
    // A folder named settings.json: the path exists, but it cannot be read as a file.
    std::filesystem::create_directories(data / "other" / "settings.json");
    test::write_file(data / "com.solvey.dpsmeter" / "settings.json", R"({"dpsMeter.runAsAdmin": "true"})");
    // Declared after data and so destroyed first: the variable is restored before the folder
    // object goes away.
    DataHome home(data.path().c_str());

    EXPECT_TRUE(read_run_as_admin("com.solvey.dpsmeter", "dpsMeter.runAsAdmin"));
    // No file, and a folder where the file should be: off, silently.
    EXPECT_FALSE(read_run_as_admin("com.solvey.missing", "dpsMeter.runAsAdmin"));
    EXPECT_FALSE(read_run_as_admin("other", "dpsMeter.runAsAdmin"));
}

TEST(Elevation, file_capability_must_be_effective_with_both_rights)
{
    // Revision 2: magic and flags, then permitted and inheritable of two words.
    auto revision_2 = [](std::uint32_t flags, std::uint32_t permitted) {
        std::vector<std::uint8_t> value;
        // Five words of four bytes make 20 bytes. Bit 0 of flags is the effective flag, and the
        // two zeros after permitted are the low inheritable word and the high permitted word,
        // followed by the high inheritable one.
        for (std::uint32_t word : { 0x02000000u | flags, permitted, 0u, 0u, 0u }) {
            // Lowest byte first, whatever the byte order of the host: 0x02000001 becomes 01 00 00
            // 02. The revision therefore sits at index 3, which the variants below overwrite.
            for (int shift = 0; shift < 32; shift += 8)
                value.push_back(static_cast<std::uint8_t>(word >> shift));
        }
        return value;
    };
    // Bits 13 and 12 are CAP_NET_RAW and CAP_NET_ADMIN.
    constexpr std::uint32_t BOTH = (1u << 13) | (1u << 12);
    auto with_root_id = revision_2(1, BOTH);
    with_root_id[3] = 0x03;
    // Revision 3 appends a four-byte root id, 24 bytes in all.
    with_root_id.insert(with_root_id.end(), { 0, 0, 0, 0 });
    auto revision_1 = revision_2(1, BOTH);
    revision_1[3] = 0x01;
    // Revision 1 has one word each for permitted and inheritable: 4 + 4 + 4 = 12 bytes.
    revision_1.resize(12);
    // Keeps all 20 bytes while claiming revision 1, so the size has to match the revision and not
    // merely be large enough.
    auto revision_1_long = revision_2(1, BOTH);
    revision_1_long[3] = 0x01;
    auto unknown_revision = revision_2(1, BOTH);
    unknown_revision[3] = 0x04;
    auto short_value = revision_2(1, BOTH);
    short_value.pop_back();

    struct Case {
        char const* name;
        std::vector<std::uint8_t> value;
        bool grants;
    } const cases[] = {
        { "effective raw and admin", revision_2(1, BOTH), true },
        { "more rights too", revision_2(1, 0xFFFFFFFF), true },
        { "revision 3 with a root id", with_root_id, true },
        { "revision 1", revision_1, true },
        { "not effective", revision_2(0, BOTH), false },
        { "raw only", revision_2(1, 1u << 13), false },
        { "admin only", revision_2(1, 1u << 12), false },
        { "revision 1 of revision 2 size", revision_1_long, false },
        { "unknown revision", unknown_revision, false },
        { "one byte short", short_value, false },
        { "empty", {}, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both bits are needed but others may be set as well, so the rights are tested as a mask:
        // 0xFFFFFFFF passes, 1u << 13 alone does not.
        EXPECT_EQ(file_grants_capture(c.value), c.grants);
    }
}

TEST(Elevation, restart_arguments_always_carry_after_with_the_own_pid)
{
    struct Case {
        char const* name;
        std::vector<std::string> extra;
        std::vector<std::string> arguments;
    } const cases[] = {
        { "no extra", {}, { "--after", "77" } },
        { "already after this process", { "--after", "77" }, { "--after", "77" } },
        { "after another process", { "--after", "5" }, { "--after", "77", "--after", "5" } },
        { "other arguments", { "x" }, { "--after", "77", "x" } },
        { "quotes are kept as they are", { "a\"b" }, { "--after", "77", "a\"b" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The own process id is 77. The pair is put in front unless extra already names 77; a pair
        // for process 5 stays behind it. Arguments remain separate strings, so a quote needs no
        // escaping.
        EXPECT_EQ(restart_arguments(c.extra, 77), c.arguments);
    }
}

using test::FakeLauncher;

TEST(Elevation, restart_gives_the_right_then_starts_again_after_this_process)
{
    FakeLauncher launcher;
    // 4321 is the process id FakeLauncher reports, as the outcome table below shows with no extra
    // arguments. The pair is thus already present and must not appear twice in the start.
    std::vector<std::string> const extra { "--after", "4321" };
    auto outcome = restart_elevated(extra, launcher);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(*outcome, RestartOutcome::Started);
    ASSERT_EQ(launcher.ran.size(), 1u);
    // setcap runs through pkexec, both by full path. The suffix +ep makes the two rights effective
    // and permitted, the form file_grants_capture accepts.
    EXPECT_EQ(launcher.ran[0], (std::vector<std::string> { "/usr/bin/pkexec", "/usr/sbin/setcap", "cap_net_raw,cap_net_admin+ep", "/opt/meter/solvey-dps" }));
    ASSERT_EQ(launcher.started.size(), 1u);
    // The new program is started directly, not through pkexec.
    EXPECT_EQ(launcher.started[0], (std::vector<std::string> { "/opt/meter/solvey-dps", "--after", "4321" }));
}

TEST(Elevation, restart_outcomes)
{
    struct Case {
        char const* name;
        // Changes one answer of an otherwise willing launcher; the lambdas capture nothing, so
        // they convert to a plain function pointer.
        void (*prepare)(FakeLauncher&);
        // Empty when an error is expected; error_part is compared in that case alone.
        std::optional<RestartOutcome> outcome;
        char const* error_part;
        bool prompted;
        // Whether a start was attempted: "new start failed" has true here and still ends in an
        // error.
        bool started;
    } const cases[] = {
        { "granted", [](FakeLauncher&) {}, RestartOutcome::Started, "", true, true },
        { "prompt dismissed", [](FakeLauncher& l) { l.pkexec_status = 126; }, RestartOutcome::Refused, "", true, false },
        { "not authorised", [](FakeLauncher& l) { l.pkexec_status = 127; }, RestartOutcome::Refused, "", true, false },
        { "setcap failed", [](FakeLauncher& l) { l.pkexec_status = 1; }, std::nullopt, "setcap could not give /opt/meter/solvey-dps the capture right (exit code 1)", true, false },
        { "pkexec missing: no prompt", [](FakeLauncher& l) { l.pkexec_installed = false; }, std::nullopt, "/usr/bin/pkexec is missing (it comes with the package pkexec)", false, false },
        { "pkexec cannot start", [](FakeLauncher& l) { l.pkexec_status = Error("Could not start pkexec: Permission denied"); }, std::nullopt, "Could not start pkexec", true, false },
        { "right did not take", [](FakeLauncher& l) { l.capture_right = Error("The capture right did not take on /opt/meter/solvey-dps"); }, std::nullopt, "did not take", true, false },
        { "nosuid mount: no prompt", [](FakeLauncher& l) { l.capabilities_apply = Error("mounted nosuid"); }, std::nullopt, "mounted nosuid", false, false },
        { "setcap missing: no prompt", [](FakeLauncher& l) { l.setcap_installed = false; }, std::nullopt, "libcap2-bin", false, false },
        { "own program unknown", [](FakeLauncher& l) { l.executable = Error("Could not find the meter's own program"); }, std::nullopt, "own program", false, false },
        { "new start failed", [](FakeLauncher& l) { l.start_result = Error("Could not start it"); }, std::nullopt, "Could not start it", true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLauncher launcher;
        c.prepare(launcher);
        // Missing tools, an unknown own program and a nosuid mount are found before the prompt.
        // Exit codes 126 and 127 from pkexec count as a refusal, another nonzero code such as 1 as
        // an error. After a successful setcap the right is checked once more, so "right did not
        // take" prompts but starts nothing.
        auto outcome = restart_elevated({}, launcher);
        if (c.outcome) {
            ASSERT_TRUE(outcome) << outcome.error().message();
            EXPECT_EQ(*outcome, *c.outcome);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_NE(outcome.error().message().find(c.error_part), std::string::npos) << outcome.error().message();
        }
        // Attempts are counted, so a pkexec that cannot start still gives 1.
        EXPECT_EQ(launcher.ran.size(), c.prompted ? 1u : 0u);
        EXPECT_EQ(launcher.started.size(), c.started ? 1u : 0u);
        // Whatever is started waits for this process, so it never prompts again.
        for (auto const& argv : launcher.started)
            EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.begin() + 3), (std::vector<std::string> { "--after", "4321" }));
    }
}

TEST(Elevation, the_system_prompts_through_pkexec_by_its_full_path)
{
    EXPECT_EQ(system_launcher().prompt_program(), std::filesystem::path("/usr/bin/pkexec"));
    EXPECT_EQ(system_launcher_with_prompt("/opt/stand-in")->prompt_program(), std::filesystem::path("/opt/stand-in"));
}

TEST(Elevation, the_system_runs_programs_by_path_and_hands_on_no_stray_descriptor)
{
    test::TempDir folder;
    // Exits 1 when the descriptor named by its argument is open in it.
    auto script = folder / "has-descriptor";
    test::write_file(script, "#!/bin/sh\nif [ -e /proc/self/fd/$1 ]; then exit 1; fi\nexit 0\n");
    // The script is executed by its path and needs the execute bit.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    int stray = ::open("/dev/null", O_RDONLY); // without close-on-exec, as some libraries open theirs
    ASSERT_GE(stray, 0);
    auto status = system_launcher().run_to_end({ script.string(), std::to_string(stray) });
    // Counter-check: standard output is open in the child, so the script must answer 1. Otherwise
    // a script that finds nothing at all would make the first run look right.
    auto stdout_status = system_launcher().run_to_end({ script.string(), "1" });
    ::close(stray);
    // Checked after the close, because a failing ASSERT returns from the test and would leave the
    // descriptor open.
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(*status, 0);
    ASSERT_TRUE(stdout_status) << stdout_status.error().message();
    EXPECT_EQ(*stdout_status, 1);

    // A bare name is never looked up on the PATH.
    EXPECT_FALSE(system_launcher().run_to_end({ "true" }));
}

TEST(Elevation, wait_returns_when_the_process_ends)
{
    auto child = test::ChildProcess::start("sleep", { "0.2" });
    ASSERT_TRUE(child);
    // Running into the limit also returns success, so this result alone does not show that the
    // child ended; the reap below does.
    auto waited = wait_for_process(static_cast<std::uint32_t>(child->pid()), std::chrono::seconds(20));
    ASSERT_TRUE(waited) << waited.error().message();
    // Ended, not only no longer waited for: it can be reaped at once.
    EXPECT_TRUE(child->wait_for(0));
}

TEST(Elevation, wait_gives_up_at_the_limit)
{
    // This process outlives any limit.
    for (auto limit : { std::chrono::milliseconds(30), std::chrono::milliseconds(0), std::chrono::milliseconds(-5), std::chrono::milliseconds::min() }) {
        SCOPED_TRACE(limit.count());
        // Zero and negative limits must count as already over. Passed on unchanged to a call such
        // as poll, a negative timeout would wait forever, and milliseconds::min() overflows when
        // converted to a finer unit.
        EXPECT_TRUE(wait_for_process(static_cast<std::uint32_t>(::getpid()), limit));
    }
}

TEST(Elevation, wait_for_a_process_that_cannot_be_watched_answers_at_once)
{
    // Zero names no process, 0x7FFFFFFF lies above the highest id Linux hands out, and 0xFFFFFFFF
    // turns into -1 as a pid_t.
    for (std::uint32_t pid : { 0u, 0x7FFFFFFFu, 0xFFFFFFFFu }) {
        SCOPED_TRACE(pid);
        auto waited = wait_for_process(pid, std::chrono::seconds(20));
        // An error, unlike the success returned at the limit, so a wait that ran the full 20
        // seconds would fail here.
        ASSERT_FALSE(waited);
        EXPECT_NE(waited.error().message().find("Could not watch process"), std::string::npos);
    }
}

// The capability words of the calling thread.
struct Sets {
    // One bit per capability, at the position of its number.
    std::uint64_t effective { 0 };
    std::uint64_t permitted { 0 };
    std::uint64_t inheritable { 0 };
};

// A failed capget reads as three empty sets.
Sets read_sets()
{
    // Process id 0 means the calling thread. Version 3 spreads each set over two 32-bit words,
    // hence the array.
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return {};
    // The high word is widened before the shift, which would otherwise exceed its 32 bits: low 0
    // and high 1 give 1 << 32, capability 32.
    auto join = [](std::uint32_t low, std::uint32_t high) { return std::uint64_t(high) << 32 | low; };
    return { join(data[0].effective, data[1].effective), join(data[0].permitted, data[1].permitted), join(data[0].inheritable, data[1].inheritable) };
}

TEST(Elevation, clearing_keeps_the_right_but_nothing_to_inherit)
{
    // In a child, so that the test process keeps its own sets. The child hands
    // the capture right on as a launcher would (inheritable and ambient) and
    // then clears; exit codes name what went wrong.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on each path, so it neither goes on with the remaining tests
    // nor runs the exit handlers and flushes the buffers copied from the parent.
    if (pid == 0) {
        auto before = read_sets();
        // An ambient capability must be permitted first. Without the right the raising is skipped,
        // and the child checks just that clearing succeeds, leaves nothing inheritable and keeps
        // the other sets.
        bool may_raise = (before.permitted >> CAP_NET_RAW) & 1;
        if (may_raise) {
            __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
            __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
            ::syscall(SYS_capget, &header, data);
            // The current sets were read first, so capset writes back effective and permitted
            // unchanged and adds this one bit. CAP_NET_RAW is 13, below 32, so it belongs in the
            // first word.
            data[0].inheritable |= 1u << CAP_NET_RAW;
            if (::syscall(SYS_capset, &header, data) != 0)
                ::_exit(10);
            // Has to follow capset: the kernel raises an ambient capability only when it is both
            // permitted and inheritable.
            if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0) != 0)
                ::_exit(11);
            // Proves that there is something to clear; otherwise the check for exit code 15 could
            // pass without any effect of the call.
            if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_NET_RAW, 0, 0) != 1)
                ::_exit(12);
        }
        if (!clear_inherited_capabilities())
            ::_exit(13);
        auto after = read_sets();
        // The whole set must be empty, not just the bit raised above.
        if (after.inheritable != 0)
            ::_exit(14);
        if (may_raise && ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_NET_RAW, 0, 0) != 0)
            ::_exit(15);
        // before was read ahead of the raising, which touches inheritable and ambient alone, so
        // any difference here comes from clearing too much.
        if (after.effective != before.effective || after.permitted != before.permitted)
            ::_exit(16);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this is settled before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}
}
