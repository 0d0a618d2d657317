/*
 * Exercises the two steps of the update helper: parse_arguments turns an argument vector into a
 * request or refuses it, and run carries such a request through waiting, installing and starting
 * the meter. The system is replaced by a fake launcher and a wait callback, so a test sets the
 * exit status going in and reads back the recorded argument vectors. The outcome in the report and
 * the arguments handed to the meter are checked together, since both must tell the same story.
 */
#include "platform/update_helper.h"

#include "support/fake_launcher.h"

#include <gtest/gtest.h>

namespace ky::update_helper {
namespace {

constexpr char const DIGEST[] = "b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9";
constexpr char const PACKAGE[] = "/home/u/.cache/com.solvey.dpsmeter/updates/kyrdane-update-0123456789abcdef.deb";

TEST(UpdateHelper, takes_exactly_a_full_path_a_digest_and_a_process_id)
{
    // Element 0 is the program itself, so the accepted vector has exactly four elements. A refused
    // row departs from the accepted one in a single point, so a failing row names the broken rule.
    // 4294967296 is 2 to the power 32: cut to 32 bits it would become 0 instead of being refused.
    struct Case {
        char const* name;
        std::vector<std::string> argv;
        bool accepted;
    } const cases[] = {
        { "as the meter starts it", { "/h", PACKAGE, DIGEST, "4321" }, true },
        { "a relative package", { "/h", "kyrdane-update-0123456789abcdef.deb", DIGEST, "4321" }, false },
        { "an upper-case digest", { "/h", PACKAGE, "B94D27B9934D3E08A52E52D7DA7DABFAC484EFE37A5380EE9088F7ACE2EFCDE9", "4321" }, false },
        { "a digest cut short", { "/h", PACKAGE, std::string(DIGEST).substr(1), "4321" }, false },
        { "a process id with a sign", { "/h", PACKAGE, DIGEST, "+4321" }, false },
        { "process id 0", { "/h", PACKAGE, DIGEST, "0" }, false },
        { "a process id past 32 bits", { "/h", PACKAGE, DIGEST, "4294967296" }, false },
        { "an argument too many", { "/h", PACKAGE, DIGEST, "4321", "--after" }, false },
        { "too few", { "/h", PACKAGE, DIGEST }, false },
    };
    for (auto const& c : cases) {
        auto request = parse_arguments(c.argv);
        EXPECT_EQ(request.has_value(), c.accepted) << c.name;
        // EXPECT_EQ lets the loop go on after a mismatch, so the request must be tested again
        // before it is read.
        if (request) {
            EXPECT_EQ(request->package, PACKAGE);
            EXPECT_EQ(request->digest, DIGEST);
            EXPECT_EQ(request->meter_pid, 4321u);
        }
    }
}

// The whole helper against a fake system: it waits for the meter first, runs the
// install step through the prompt, then starts the meter as the user, never with
// "--after", and tells an old meter why nothing was installed.
TEST(UpdateHelper, installs_then_starts_the_meter_new_or_old)
{
    Programs const programs { .prompt = "/usr/bin/pkexec", .install_step = "/usr/libexec/solvey-dps/install-update", .meter = "/usr/bin/solvey-dps" };
    Request const request { PACKAGE, DIGEST, 4321 };
    // The status is what the prompt program returned. pkexec itself uses 126 for a dismissed
    // prompt and 127 for a missing authorisation, so these become Refused; another non-zero code
    // such as 3 belongs to the install step and is quoted in the text. An Error in place of a
    // number means that no exit code exists at all.
    struct Case {
        char const* name;
        Result<int> status;
        Outcome outcome;
        std::vector<std::string> meter;
    } const cases[] = {
        { "installed", 0, Outcome::Installed, { "/usr/bin/solvey-dps" } },
        { "prompt dismissed", 126, Outcome::Refused, { "/usr/bin/solvey-dps", "--update-failed", "the password prompt was refused" } },
        { "not authorised", 127, Outcome::Refused, { "/usr/bin/solvey-dps", "--update-failed", "the password prompt was refused" } },
        { "install failed", 3, Outcome::Failed, { "/usr/bin/solvey-dps", "--update-failed", "the install step failed (exit code 3)" } },
        { "could not run", Result<int>(Error("Could not start /usr/bin/pkexec: No such file or directory")), Outcome::Failed,
            { "/usr/bin/solvey-dps", "--update-failed", "the install step could not run: Could not start /usr/bin/pkexec: No such file or directory" } },
    };
    for (auto const& c : cases) {
        test::FakeLauncher launcher;
        launcher.pkexec_status = c.status;
        std::vector<std::string> order;
        auto report = run(request, programs, launcher, [&](std::uint32_t pid, std::chrono::milliseconds limit) -> Result<void> {
            EXPECT_EQ(pid, 4321u);
            EXPECT_EQ(limit, METER_EXIT_LIMIT);
            // Nothing ran before the meter was waited for.
            EXPECT_TRUE(launcher.ran.empty());
            order.push_back("waited");
            // The wait fails in all rows, yet the install step is still expected below: a meter
            // that is already gone must not stop the update.
            return Error("Could not watch process 4321: No such process");
        });
        EXPECT_EQ(report.outcome, c.outcome) << c.name;
        EXPECT_EQ(order, std::vector<std::string> { "waited" }) << c.name;
        // The size is asserted, not just expected, because element 0 is read next.
        ASSERT_EQ(launcher.ran.size(), 1u) << c.name;
        EXPECT_EQ(launcher.ran[0], (std::vector<std::string> { "/usr/bin/pkexec", "/usr/libexec/solvey-dps/install-update", PACKAGE, DIGEST })) << c.name;
        ASSERT_EQ(launcher.started.size(), 1u) << c.name;
        EXPECT_EQ(launcher.started[0], c.meter) << c.name;
    }
}

TEST(UpdateHelper, a_meter_that_cannot_start_after_the_install_is_reported)
{
    test::FakeLauncher launcher;
    launcher.start_result = Error("Could not start /usr/bin/solvey-dps: Permission denied");
    // Here the wait succeeds, so the Failed outcome can't be blamed on it; the reason has to carry
    // the launcher's own error text.
    auto report = run({ PACKAGE, DIGEST, 4321 }, { .install_step = "/i", .meter = "/usr/bin/solvey-dps" }, launcher,
        [](std::uint32_t, std::chrono::milliseconds) -> Result<void> { return {}; });
    EXPECT_EQ(report.outcome, Outcome::Failed);
    EXPECT_NE(report.reason.find("Permission denied"), std::string::npos);
}

}
}
