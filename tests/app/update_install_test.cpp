/*
 * Runs the package update from address and checksum to the started helper, with the network,
 * clock, pool and helper start replaced by fakes. InstallRig holds those fakes and builds the
 * UpdateRoad whose callbacks record what the update does. A test scripts the transport first, then
 * starts the update, then reads the outcome, the counters, the download folder and the log. The
 * last test uses a real pool with one thread instead of the inline one, because only there can a
 * blocked worker show.
 */
#include "app/update_install.h"

#include "blocking/thread_pool.h"

#include "support/fake_runtime.h"
#include "support/fake_transport.h"
#include "support/inline_pool.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <unistd.h>

namespace ky::app {
namespace {

using namespace std::chrono_literals;
using logging::Level;
namespace fs = std::filesystem;

constexpr char const URL[] = "https://updates.example/kyrdane-dps-meter_1.2.3_amd64.deb";
// The SHA-256 of the eleven bytes "hello world" in lower case. The scripted bodies below are made
// of those bytes, so changing a body means changing this digest too.
constexpr char const HELLO_WORLD[] = "b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9";

TEST(UpdateInstall, digest_matches_only_64_hex_digits_ignoring_case_and_blanks)
{
    std::string const upper = "B94D27B9934D3E08A52E52D7DA7DABFAC484EFE37A5380EE9088F7ACE2EFCDE9";
    // Dropping the first digit leaves 63 of them. Putting "0" or "g" in its place brings the
    // length back to 64, so those cases can fail only on the digit itself and not on the length.
    struct Case {
        char const* name;
        std::string expected;
        bool matches;
    } const cases[] = {
        { "as computed", HELLO_WORLD, true },
        { "upper case", upper, true },
        { "blanks around", " \t" + upper + "\r\n", true },
        { "63 digits", std::string(HELLO_WORLD).substr(1), false },
        { "65 digits", std::string(HELLO_WORLD) + "0", false },
        { "another digest", "0" + std::string(HELLO_WORLD).substr(1), false },
        { "not hex", "g" + std::string(HELLO_WORLD).substr(1), false },
        { "empty", "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(digest_matches(c.expected, HELLO_WORLD), c.matches) << c.name;
}

TEST(UpdateInstall, failure_box_names_the_error_and_the_site_in_both_languages)
{
    // The text is compared whole, so the blank line and the order, Turkish before English, are
    // fixed along with the words.
    EXPECT_EQ(update_failure_text("HTTP 404 Not Found", "https://solvey.example/"),
        "İndirme başarısız: HTTP 404 Not Found\n"
        "Yeni sürümü siteden elle indirebilirsin: https://solvey.example/\n"
        "\n"
        "Download failed: HTTP 404 Not Found\n"
        "Get the new version from the site: https://solvey.example/");
}

// One update over a fake transport, helper start and clock.
struct InstallRig {
    // Must stay declared before the transport, whose initializer takes it: members are built in
    // the order of their declaration.
    test::FakeRuntime runtime;
    std::shared_ptr<test::FakeTransport> transport { std::make_shared<test::FakeTransport>(runtime) };
    test::InlinePool pool;
    test::TempDir folder;
    std::vector<std::vector<std::string>> helper_runs;
    // An empty Result<void> stands for success. A test that wants the start to fail sets an Error
    // here before it installs.
    Result<void> helper_result {};
    // An update that goes through saves twice: once by the time the helper has started and once
    // more by the time of the exit.
    int saves { 0 };
    int exits { 0 };

    // The callbacks hold a pointer to this rig, so it must stay where it is and outlive the
    // update, including the delayed exit that waits on the runtime.
    UpdateRoad road()
    {
        return {
            .transport = transport,
            .folder = folder.path(),
            .installer = { .helper = "/opt/helper/solvey-dps-update",
                .start = [this](std::vector<std::string> const& argv) -> Result<void> {
                    // The call is recorded before the result is returned, so a start that fails
                    // still counts as a run.
                    helper_runs.push_back(argv);
                    return helper_result;
                } },
            .progress = {},
            .save_settings = [this] { ++saves; },
            .exit = [this] { ++exits; },
        };
    }

    // The update over this rig with a pool that runs each job at once: with the
    // transport answering at once too, the outcome is there on return.
    Result<void> install(std::string_view url, std::string_view digest)
    {
        // Stays empty until the callback has run, which tells an update that never finished from
        // one that failed. The callback writes to this local, so it must run before install
        // returns; a transport that holds its requests does not fit here.
        std::optional<Result<void>> outcome;
        download_and_install(road(), pool, url, digest, [&outcome](Result<void> installed) { outcome = std::move(installed); });
        if (!outcome)
            return Error("the update did not finish");
        return *outcome;
    }

    // The directory order is unspecified, so callers check the number of files before they look at
    // the first.
    std::vector<fs::path> files() const
    {
        std::vector<fs::path> result;
        for (auto const& entry : fs::directory_iterator(folder.path()))
            result.push_back(entry.path());
        return result;
    }
};

TEST(UpdateInstall, a_checked_package_starts_the_helper_and_the_program_exits_two_seconds_later)
{
    test::LogCapture log;
    InstallRig rig;
    // The body comes in two pieces of 5 and 6 bytes, which add up to the announced 11, so the
    // digest and the file must cover both.
    rig.transport->script({ cdn::HttpHead { .status = 200, .content_length = 11 }, { "hello", " world" } });
    // The digest goes in with a blank before it and a line break after it; the helper must get it
    // without either.
    auto installed = rig.install(URL, std::string(" ") + HELLO_WORLD + "\n");
    ASSERT_TRUE(installed) << installed.error().message();

    auto files = rig.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex("kyrdane-update-[0-9a-f]{16}\\.deb")));
    EXPECT_EQ(test::read_file(files[0]), "hello world");
    ASSERT_EQ(rig.helper_runs.size(), 1u);
    // After its own path the helper gets the package, the trimmed digest and the id of this
    // process.
    EXPECT_EQ(rig.helper_runs[0], (std::vector<std::string> { "/opt/helper/solvey-dps-update", files[0].string(), HELLO_WORLD, std::to_string(::getpid()) }));
    EXPECT_EQ(rig.saves, 1);
    EXPECT_EQ(rig.exits, 0);
    // Still the time of the launch, as the fake clock has not been advanced. Checking at 1999 ms
    // and again at 2 s catches an exit that comes too early as well as one that comes too late.
    auto const launched = rig.runtime.now();
    rig.runtime.advance_to(launched + 1999ms);
    EXPECT_EQ(rig.exits, 0);
    rig.runtime.advance_to(launched + 2s);
    EXPECT_EQ(rig.exits, 1);
    EXPECT_EQ(rig.saves, 2);
    auto const infos = log.messages(Level::Info);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "Download complete, launching installer: " + files[0].string()), infos.end());
}

TEST(UpdateInstall, failures_leave_no_download_and_start_nothing)
{
    // The first two cases script no response, since the refusal needs nothing from the network.
    // The large package announces 268435457 bytes, one more than the limit, and has no body, so
    // the announced length alone must stop it.
    struct Case {
        char const* name;
        std::string url;
        std::string digest;
        std::vector<test::ScriptedResponse> responses;
        std::string error;
        std::string warning; // empty: none; "{path}" stands for the download
    } const cases[] = {
        { "no digest", URL, "  ", {}, "the update manifest has no checksum for this package",
            std::string("Update manifest has no SHA-256 for ") + URL + "; not installing it" },
        { "no package", "https://updates.example/setup.zip", HELLO_WORLD, {}, "not a package the meter installs", "" },
        { "bad digest", URL, "0" + std::string(HELLO_WORLD).substr(1), { { cdn::HttpHead { .status = 200, .content_length = 11 }, { "hello world" } } },
            "the downloaded package does not match the checksum in the update manifest",
            std::string("Update package {path} has SHA-256 ") + HELLO_WORLD + ", the manifest says 0" + std::string(HELLO_WORLD).substr(1) + "; deleted, not installed" },
        { "too large", URL, HELLO_WORLD, { { cdn::HttpHead { .status = 200, .content_length = 268'435'457 }, {} } }, "the update package is larger than 268435456 bytes", "" },
    };
    // Each case gets its own log and rig, so the counts, the folder and the warnings start empty.
    for (auto const& c : cases) {
        test::LogCapture log;
        InstallRig rig;
        for (auto const& response : c.responses)
            rig.transport->script(response);
        auto installed = rig.install(c.url, c.digest);
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error().message(), c.error) << c.name;
        EXPECT_TRUE(rig.files().empty()) << c.name;
        EXPECT_TRUE(rig.helper_runs.empty()) << c.name;
        EXPECT_EQ(rig.saves, 0) << c.name;
        auto const warnings = log.messages(Level::Warn);
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << c.name;
        auto expected = c.warning;
        // The hex digits in the file name are not known beforehand. The text before and after
        // "{path}", which is 6 characters long, is compared exactly, and the path only by its
        // folder and the fixed start of its name.
        if (auto at = expected.find("{path}"); at != std::string::npos) {
            auto const prefix = expected.substr(0, at);
            auto const suffix = expected.substr(at + 6);
            EXPECT_TRUE(warnings[0].starts_with(prefix)) << warnings[0];
            EXPECT_TRUE(warnings[0].ends_with(suffix)) << warnings[0];
            EXPECT_NE(warnings[0].find((rig.folder / "kyrdane-update-").string()), std::string::npos) << warnings[0];
        } else {
            EXPECT_EQ(warnings[0], expected) << c.name;
        }
    }
}

TEST(UpdateInstall, a_helper_that_cannot_start_keeps_the_program_running)
{
    InstallRig rig;
    rig.helper_result = Error("Could not start /opt/helper/solvey-dps-update: No such file or directory");
    // Body and digest agree here, so the update gets as far as starting the helper and the error
    // can come only from there.
    rig.transport->script({ cdn::HttpHead { .status = 200, .content_length = 11 }, { "hello world" } });
    auto installed = rig.install(URL, HELLO_WORLD);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "Could not start /opt/helper/solvey-dps-update: No such file or directory");
    // Ten seconds is well past the two-second delay, so an exit that had been scheduled anyway
    // would show.
    rig.runtime.advance_to(rig.runtime.now() + 10s);
    EXPECT_EQ(rig.exits, 0);
}

TEST(UpdateInstall, the_download_waits_on_the_network_without_holding_a_pool_thread)
{
    // A guard against a hang, never a measure: every wait below is for an event.
    constexpr auto GUARD = 60s;
    // With a single worker, a job that blocked on the network would keep any later job from
    // running.
    auto pool = blocking::ThreadPool::create(1);
    ASSERT_TRUE(pool) << pool.error().message();
    InstallRig rig;
    // Must come before the download starts, or the transport would answer at once and there would
    // be no wait to look at.
    rig.transport->hold_requests();
    rig.transport->script({ cdn::HttpHead { .status = 200, .content_length = 11 }, { "hello world" } });
    // The outcome can arrive on another thread, so it is handed over through a promise instead of
    // a plain variable.
    std::promise<Result<void>> installed;
    download_and_install(rig.road(), **pool, URL, HELLO_WORLD, [&installed](Result<void> outcome) { installed.set_value(std::move(outcome)); });
    // Returns once the request is held, so the job spawned next meets the download in the middle
    // of its wait.
    rig.transport->wait_for_held(1);

    // The pool's one worker is free while the package has not begun to arrive.
    std::promise<void> other;
    (*pool)->spawn([&other] { other.set_value(); });
    ASSERT_EQ(other.get_future().wait_for(GUARD), std::future_status::ready) << "the download holds the only pool thread";

    rig.transport->answer_held();
    auto outcome = installed.get_future();
    ASSERT_EQ(outcome.wait_for(GUARD), std::future_status::ready);
    auto const result = outcome.get();
    ASSERT_TRUE(result) << result.error().message();
    // The helper ran before the outcome was set, and the future makes those writes visible here,
    // so the plain vector can be read without a lock.
    EXPECT_EQ(rig.helper_runs.size(), 1u);
    (*pool)->join();
}

}
}
