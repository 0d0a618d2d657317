// The update helper as the meter starts it: a program of its own that waits for
// the meter's process to end, has the install step run through the prompt, and
// starts the meter again. The test build takes stand-ins for the prompt, the
// install step and the meter from its environment; they record what they got.
#include "support/child_process.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

namespace ky {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char const HELLO_WORLD[] = "b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9";

void write_script(fs::path const& path, std::string const& body)
{
    test::write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

// Whether the process holds a pidfd: the helper's wait for the meter has begun.
bool watches_a_process(pid_t pid)
{
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(fmt::format("/proc/{}/fd", pid), error)) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path(), ignored).string() == "anon_inode:[pidfd]")
            return true;
    }
    return false;
}

TEST(UpdateHelperProgram, waits_for_the_meter_then_installs_and_starts_it_again)
{
    struct Case {
        char const* name;
        int prompt_exit; // what the stand-in prompt ends with instead of running the step; -1 runs it
        bool installed;
        std::string meter_arguments;
        int helper_exit;
    } const cases[] = {
        { "installed", -1, true, "started\n", 0 },
        { "prompt refused", 126, false, "started\n--update-failed\nthe password prompt was refused\n", 1 },
        { "install failed", 100, false, "started\n--update-failed\nthe install step failed (exit code 100)\n", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        auto const package = folder / "kyrdane-update-0123456789abcdef.deb";
        test::write_file(package, "hello world");
        auto const prompt = folder / "prompt";
        auto const step = folder / "install-step";
        auto const meter = folder / "meter";
        write_script(prompt, c.prompt_exit < 0 ? "exec \"$@\"\n" : fmt::format("exit {}\n", c.prompt_exit));
        write_script(step, fmt::format("sha256sum \"$1\" | cut -d' ' -f1 > '{0}/installed.part'\nprintf '%s\\n' \"$@\" >> '{0}/installed.part'\n"
                                       "mv '{0}/installed.part' '{0}/installed'\n",
                               folder.path().string()));
        write_script(meter, fmt::format("printf '%s\\n' started \"$@\" > '{0}/started.part'\nmv '{0}/started.part' '{0}/started'\n", folder.path().string()));

        auto old_meter = test::ChildProcess::start("/bin/sleep", { "600" });
        ASSERT_TRUE(old_meter);
        auto helper = test::ChildProcess::start("/usr/bin/env",
            { "KY_TEST_PROMPT_PROGRAM=" + prompt.string(), "KY_TEST_INSTALL_STEP=" + step.string(), "KY_TEST_METER_PROGRAM=" + meter.string(), KY_UPDATE_HELPER_PATH,
                package.string(), HELLO_WORLD, std::to_string(old_meter->pid()) });
        ASSERT_TRUE(helper);

        // While the meter runs, the helper only waits.
        ASSERT_TRUE(test::eventually([&] { return watches_a_process(helper->pid()); }, 20s));
        EXPECT_FALSE(fs::exists(folder / "installed"));
        EXPECT_FALSE(fs::exists(folder / "started"));

        old_meter->stop();
        auto const status = helper->wait_for(30'000);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), c.helper_exit);
        ASSERT_TRUE(test::eventually([&] { return fs::exists(folder / "started"); }, 20s));
        EXPECT_EQ(test::read_file(folder / "started"), c.meter_arguments);
        EXPECT_EQ(fs::exists(folder / "installed"), c.installed);
        if (c.installed)
            EXPECT_EQ(test::read_file(folder / "installed"), fmt::format("{}\n{}\n{}\n", HELLO_WORLD, package.string(), HELLO_WORLD));
    }
}

TEST(UpdateHelperProgram, refuses_arguments_it_was_not_made_for)
{
    for (std::vector<std::string> const& arguments : std::vector<std::vector<std::string>> {
             {},
             { "relative.deb", HELLO_WORLD, "1" },
             { "/tmp/x.deb", "not-a-digest", "1" },
             { "/tmp/x.deb", HELLO_WORLD, "0" },
         }) {
        auto helper = test::ChildProcess::start(KY_UPDATE_HELPER_PATH, arguments);
        ASSERT_TRUE(helper);
        auto const status = helper->wait_for(30'000);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 2);
    }
}

}
}
