/*
 * Tests download_package alone, with scripted answers and a clock that moves when a timer runs. A
 * script holds a response head, the body's pieces and sometimes an error that breaks the transfer
 * off. DownloadRig starts the download, runs the waiting timers until an outcome arrives and keeps
 * the waits, percentages and requested ranges. The outcome is the SHA-256 of the whole package or
 * the last error, and the bytes themselves are read back from the file.
 */
#include "app/update_download.h"

#include "support/fake_runtime.h"
#include "support/fake_transport.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace ky::app {
namespace {

using namespace std::chrono_literals;
using logging::Level;

constexpr char const URL[] = "https://updates.example/kyrdane-dps-meter_1.2.3_amd64.deb";
// The SHA-256 of "hello world". A download that was resumed or started over must still end with
// it, so the running hash has to follow the file.
constexpr char const HELLO_WORLD[] = "b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9";

// The length is that of this answer's body, not of the package: the last 6 of 11 bytes go with
// "bytes 5-10/11".
cdn::HttpHead head(int status, std::optional<std::uint64_t> length, std::optional<std::string> range = std::nullopt)
{
    return { .status = status, .content_length = length, .content_range = std::move(range) };
}

// One download into a fresh file with a fake transport on a fake clock.
struct DownloadRig {
    test::FakeRuntime runtime;
    std::shared_ptr<test::FakeTransport> transport { std::make_shared<test::FakeTransport>(runtime) };
    test::TempDir folder;
    std::filesystem::path path { folder / "kyrdane-update-0123456789abcdef.deb" };
    // The members are initialised in the order they are declared, so folder and path must stay
    // above this line, and the runtime above the transport. The rig opens the file and closes it;
    // the download gets just the descriptor.
    int fd { ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) };
    std::vector<std::uint64_t> percents;
    // Empty until the download answers, which is how run tells a finished download from one that
    // waits for a timer.
    std::optional<Result<std::string>> outcome;
    // The pause before each request after the first, as the clock saw it.
    std::vector<std::chrono::steady_clock::duration> waits;

    ~DownloadRig() { ::close(fd); }

    // The fake transport answers within the call, so a download without a break is finished before
    // the loop. After a break each turn runs one timer, and the clock's jump is the length of that
    // wait. If nothing is left to run, the loop ends with the outcome empty, and the tests' ASSERT
    // reports it where the loop would otherwise spin on.
    void run()
    {
        download_package(
            transport, URL, fd, [this](std::uint64_t percent) { percents.push_back(percent); },
            [this](Result<std::string> result) { outcome = std::move(result); });
        while (!outcome) {
            auto const before = runtime.now();
            if (!runtime.run_next())
                break;
            waits.push_back(runtime.now() - before);
        }
    }

    // An empty entry is a request for the whole package; a number is the byte from which a resume
    // asked to go on.
    std::vector<std::optional<std::uint64_t>> ranges() const
    {
        std::vector<std::optional<std::uint64_t>> result;
        for (auto const& request : transport->requests())
            result.push_back(request.range_start);
        return result;
    }

    std::string content() const { return test::read_file(path); }
};

using Ranges = std::vector<std::optional<std::uint64_t>>;

TEST(UpdateDownload, drops_on_every_request_resume_four_times_then_fail)
{
    test::LogCapture log;
    DownloadRig rig;
    rig.transport->script({ head(200, 100), { std::string(10, 'a') }, Error("Connection reset by peer") });
    // Each resumed answer declares what is left and breaks off after ten more bytes. For i = 2
    // that is a length of 80 with "bytes 20-99/100".
    for (int i = 1; i <= 4; ++i)
        rig.transport->script({ head(206, 90 - 10 * (i - 1), fmt::format("bytes {}-99/100", 10 * i)), { std::string(10, 'a') }, Error("Connection reset by peer") });
    rig.run();

    ASSERT_TRUE(rig.outcome);
    ASSERT_FALSE(*rig.outcome);
    EXPECT_EQ(rig.outcome->error().message(), "Connection reset by peer");
    EXPECT_EQ(rig.ranges(), (Ranges { std::nullopt, 10, 20, 30, 40 }));
    // The wait grows by two seconds with each resume. After the fifth break there is no further
    // wait, and the error is passed on.
    EXPECT_EQ(rig.waits, (std::vector<std::chrono::steady_clock::duration> { 2s, 4s, 6s, 8s }));
    std::vector<std::string> resumes;
    for (auto const& line : log.messages(Level::Info))
        if (line.find("resuming") != std::string::npos)
            resumes.push_back(line);
    EXPECT_EQ(resumes,
        (std::vector<std::string> {
            "Download: Connection reset by peer at 10 bytes; resuming (1 of 4)",
            "Download: Connection reset by peer at 20 bytes; resuming (2 of 4)",
            "Download: Connection reset by peer at 30 bytes; resuming (3 of 4)",
            "Download: Connection reset by peer at 40 bytes; resuming (4 of 4)",
        }));
    // Percentages count all bytes held out of the package's 100, not those of the single answer,
    // so they go on rising across resumes.
    EXPECT_EQ(rig.percents, (std::vector<std::uint64_t> { 10, 20, 30, 40, 50 }));
}

// Each case: the first request drops after "hello", the server then answers the
// resumed requests as scripted; the file and digest end as "hello world".
TEST(UpdateDownload, resumes_append_only_where_the_bytes_held_end)
{
    struct Case {
        char const* name;
        std::vector<test::ScriptedResponse> after_drop;
        // An empty third entry means that the 206 was thrown away and the package asked for anew
        // without a range. A 200 needs no third request, because its body is already the whole
        // package.
        Ranges ranges;
        // Five of eleven bytes give 45, rounded down. A restart passes 45 again without announcing
        // it a second time.
        std::vector<std::uint64_t> percents;
    } const cases[] = {
        { "206 at the bytes held is appended", { { head(206, 6, "bytes 5-10/11"), { " world" } } }, { std::nullopt, 5 }, { 45, 100 } },
        { "200 to a resumed request starts over", { { head(200, 11), { "hello", " world" } } }, { std::nullopt, 5 }, { 45, 100 } },
        { "206 from elsewhere starts over",
            { { head(206, 8, "bytes 3-10/11"), { "lo world" } }, { head(200, 11), { "hello world" } } },
            { std::nullopt, 5, std::nullopt }, { 45, 100 } },
        { "206 without Content-Range starts over", { { head(206, 6), { " world" } }, { head(200, 11), { "hello world" } } }, { std::nullopt, 5, std::nullopt }, { 45, 100 } },
    };
    for (auto const& c : cases) {
        DownloadRig rig;
        rig.transport->script({ head(200, 11), { "hello" }, Error("Connection reset by peer") });
        for (auto const& response : c.after_drop)
            rig.transport->script(response);
        rig.run();
        ASSERT_TRUE(rig.outcome) << c.name;
        ASSERT_TRUE(*rig.outcome) << c.name << ": " << rig.outcome->error().message();
        EXPECT_EQ(**rig.outcome, HELLO_WORLD) << c.name;
        // Catches bytes put in the wrong place: appending the answer that starts at byte 3 would
        // give "hellolo world", and a restart that kept the old bytes "hellohello world".
        EXPECT_EQ(rig.content(), "hello world") << c.name;
        EXPECT_EQ(rig.ranges(), c.ranges) << c.name;
        EXPECT_EQ(rig.percents, c.percents) << c.name;
    }
}

// The declared length alone decides. 268,435,456 bytes pass and one more is refused, after a
// single request and with no resume logged, since asking again would not make the package smaller.
TEST(UpdateDownload, size_limits_end_the_download_without_a_resume)
{
    struct Case {
        char const* name;
        test::ScriptedResponse response;
        char const* error; // null: accepted
    } const cases[] = {
        { "declared one byte past the limit", { head(200, LARGEST_PACKAGE + 1), { "x" } }, "the update package is larger than 268435456 bytes" },
        { "declared far past the limit", { head(200, std::uint64_t(1) << 62), {} }, "the update package is larger than 268435456 bytes" },
        { "declared exactly the limit", { head(200, LARGEST_PACKAGE), { "x" } }, nullptr },
    };
    for (auto const& c : cases) {
        test::LogCapture log;
        DownloadRig rig;
        rig.transport->script(c.response);
        rig.run();
        ASSERT_TRUE(rig.outcome) << c.name;
        EXPECT_EQ(rig.transport->requests().size(), 1u) << c.name;
        if (c.error) {
            ASSERT_FALSE(*rig.outcome) << c.name;
            EXPECT_EQ(rig.outcome->error().message(), c.error) << c.name;
        } else {
            EXPECT_TRUE(*rig.outcome) << c.name;
        }
        for (auto const& line : log.messages(Level::Info))
            EXPECT_EQ(line.find("resuming"), std::string::npos) << c.name << ": " << line;
    }
}

TEST(UpdateDownload, a_bad_status_is_retried_with_its_text)
{
    DownloadRig rig;
    // The statuses run 404, 500, 404, 500, 404, so the answer is the text of the fifth. The error
    // pages' bodies must not reach the file, which stays empty.
    for (int i = 0; i < 5; ++i)
        rig.transport->script({ head(i % 2 ? 500 : 404, 9), { "not found" } });
    rig.run();
    ASSERT_TRUE(rig.outcome);
    ASSERT_FALSE(*rig.outcome);
    EXPECT_EQ(rig.outcome->error().message(), "HTTP 404 Not Found");
    EXPECT_EQ(rig.transport->requests().size(), 5u);
    EXPECT_EQ(rig.content(), "");
}

TEST(UpdateDownload, without_a_declared_length_no_progress_is_announced)
{
    DownloadRig rig;
    // Without a length there is no total to take a percentage of. The three pieces still have to
    // give the digest of the joined text.
    rig.transport->script({ head(200, std::nullopt), { "hello", " ", "world" } });
    rig.run();
    ASSERT_TRUE(rig.outcome);
    ASSERT_TRUE(*rig.outcome);
    EXPECT_EQ(**rig.outcome, HELLO_WORLD);
    EXPECT_TRUE(rig.percents.empty());
}

// A resume whose timer is dropped (the program ends meanwhile) still answers, so
// that the task waiting for the download is not left waiting.
TEST(UpdateDownload, a_dropped_resume_answers_that_the_download_stopped)
{
    test::TempDir folder;
    auto const path = folder / "kyrdane-update-0123456789abcdef.deb";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Declared outside the block because the callback writes to it while the runtime inside is
    // being destroyed.
    std::optional<Result<std::string>> outcome;
    {
        test::FakeRuntime runtime;
        auto transport = std::make_shared<test::FakeTransport>(runtime);
        transport->script({ head(200, 11), { "hello" }, Error("Connection reset by peer") });
        // The progress function is empty although the answer declares a length, so the download
        // has to check it before calling.
        download_package(transport, URL, fd, {}, [&](Result<std::string> result) { outcome = std::move(result); });
        EXPECT_FALSE(outcome);
        // The one pending entry is the timer of the first resume. It is not run; the end of the
        // block destroys it with the runtime, and that must bring the answer. The file is closed
        // after that, so the descriptor stays open for as long as the download exists.
        EXPECT_EQ(runtime.pending(), 1u);
    }
    ::close(fd);
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().message(), "the download was stopped");
}

}
}
