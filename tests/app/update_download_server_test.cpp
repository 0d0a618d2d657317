// The update's download over the real HTTP client against the loopback HTTPS
// server: resumes, restarts, the size limit, the digest, and the memory a large
// package costs.
#include "app/update_install.h"

#include "blocking/io_runtime.h"
#include "blocking/thread_pool.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/update_server.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <sodium.h>

namespace ky::app {
namespace {

using logging::Level;
namespace fs = std::filesystem;

// The waits between requests (2 to 8 s) pass a hundred times faster.
constexpr unsigned DELAY_DIVISOR = 100;

// Gives lower-case hex, high half of the byte first: 0xb9 becomes "b9". The tests pass it as the
// digest the manifest would carry.
std::string sha256_hex(std::string_view bytes)
{
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest {};
    crypto_hash_sha256(digest.data(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (auto byte : digest) {
        text += HEX[byte >> 4];
        text += HEX[byte & 15];
    }
    return text;
}

// Runs whole updates against one HTTPS server shared by the suite. Runtime, client, pool, folder
// and recorded helper runs are new for each test, while the server's files and its list of
// requests carry over. Tests therefore compare request counts as differences, or look at a list
// that must start empty.
class UpdateDownloadServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Held as a raw pointer from here on, and deleted in TearDownTestSuite. SetUp checks it
        // again, so a server that failed to start is not used.
        s_server = test::UpdateServer::start().release();
        ASSERT_NE(s_server, nullptr) << "the loopback HTTPS server did not start";
        s_package.resize(1000);
        // The alphabet repeats every 26 bytes, and 300, where some tests cut the transfer, is no
        // multiple of 26. Bytes resumed at the wrong place therefore change the content.
        for (std::size_t i = 0; i < s_package.size(); ++i)
            s_package[i] = static_cast<char>('a' + i % 26);
        s_server->put_file("solvey.deb", s_package);
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(s_server, nullptr);
        // A route set by an earlier test would otherwise still shape this one's answers.
        s_server->clear_routes();
        auto runtime = blocking::IoRuntime::create();
        ASSERT_TRUE(runtime);
        m_runtime = std::move(*runtime);
        // The client works on m_runtime, so the runtime has to exist first and is stopped after
        // the client. With the divisor a wait of 2 s takes 20 ms.
        m_http = cdn::HttpClient::start(s_server->client_config(), cdn::Delay(*m_runtime, DELAY_DIVISOR));
        auto pool = blocking::ThreadPool::create(1);
        ASSERT_TRUE(pool);
        m_pool = std::move(*pool);
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp stopped at a failed ASSERT, so client and
        // runtime may still be null.
        if (m_http)
            m_http->stop();
        if (m_runtime)
            m_runtime->stop();
        // Last: a timer the install left (the pause before the exit) spawns on it.
        m_pool.reset();
    }

    // The whole update, waited for: the download runs on the client's thread and
    // its file steps on a pool of one.
    Result<void> install(std::string_view url, std::string_view digest)
    {
        std::promise<Result<void>> finished;
        download_and_install(road(), *m_pool, url, digest, [&finished](Result<void> outcome) { finished.set_value(std::move(outcome)); });
        // Blocks the test's thread until the callback has set the outcome. A download that didn't
        // answer would hang here and not fail.
        return finished.get_future().get();
    }

    UpdateRoad road()
    {
        return {
            .transport = m_http,
            .folder = m_folder.path(),
            .installer = { .helper = "/opt/helper/solvey-dps-update",
                .start = [this](std::vector<std::string> const& argv) -> Result<void> {
                    // Records the command line and reports success without starting anything, so
                    // the update runs to its end and the test can look at the arguments.
                    m_helper_runs.push_back(argv);
                    return {};
                } },
            .progress = {},
            .save_settings = [] {},
            .exit = [] {},
        };
    }

    // Lists whatever is in the folder, under any name, so a partial download left behind shows up
    // too.
    std::vector<fs::path> files() const
    {
        std::vector<fs::path> result;
        for (auto const& entry : fs::directory_iterator(m_folder.path()))
            result.push_back(entry.path());
        return result;
    }

    static test::UpdateServer* s_server;
    static std::string s_package;
    std::unique_ptr<blocking::IoRuntime> m_runtime;
    std::unique_ptr<blocking::ThreadPool> m_pool;
    std::shared_ptr<cdn::HttpClient> m_http;
    test::TempDir m_folder;
    std::vector<std::vector<std::string>> m_helper_runs;
};

test::UpdateServer* UpdateDownloadServer::s_server = nullptr;
std::string UpdateDownloadServer::s_package;

TEST_F(UpdateDownloadServer, drops_on_every_request_give_four_resumes_and_no_file)
{
    test::LogCapture log;
    // The server cuts every answer after 100 bytes. Five requests bring 500 of the 1000 bytes, so
    // the download uses up its four resumes and fails.
    s_server->set_route("/solvey.deb", { { "drop", 100 } });
    auto installed = install(s_server->url("/solvey.deb"), sha256_hex(s_package));
    ASSERT_FALSE(installed);
    std::vector<std::string> resumes;
    for (auto const& line : log.messages(Level::Info))
        if (line.find("resuming") != std::string::npos)
            resumes.push_back(std::regex_replace(line, std::regex("^Download: .* at "), "at "));
    EXPECT_EQ(resumes,
        (std::vector<std::string> {
            "at 100 bytes; resuming (1 of 4)",
            "at 200 bytes; resuming (2 of 4)",
            "at 300 bytes; resuming (3 of 4)",
            "at 400 bytes; resuming (4 of 4)",
        }));
    auto const requests = s_server->requests_to("/solvey.deb");
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_FALSE(requests[0].range);
    EXPECT_EQ(requests[4].range, "bytes=400-");
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(m_helper_runs.empty());
}

// The first answer breaks off after 300 bytes. A server that ignores Range sends the whole package
// to the second request, and that body is used from its start. A wrong Content-Range makes the
// second answer useless, so a third request fetches everything again. An honoured Range just adds
// the remaining 700 bytes.
TEST_F(UpdateDownloadServer, a_server_that_resumes_wrongly_gets_the_package_again_from_its_start)
{
    struct Case {
        char const* name;
        nlohmann::json route;
        std::size_t requests;
    } const cases[] = {
        { "Range ignored", { { "range", "ignore" }, { "drop", { 300, nullptr } } }, 2 },
        { "Content-Range from the wrong place", { { "range", "wrong" }, { "drop", { 300, nullptr } } }, 3 },
        { "Range honoured", { { "drop", { 300, nullptr } } }, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_helper_runs.clear();
        s_server->set_route("/solvey.deb", c.route);
        auto const before = s_server->requests_to("/solvey.deb").size();
        auto installed = install(s_server->url("/solvey.deb"), sha256_hex(s_package));
        ASSERT_TRUE(installed) << installed.error().message();
        EXPECT_EQ(s_server->requests_to("/solvey.deb").size() - before, c.requests);
        ASSERT_EQ(m_helper_runs.size(), 1u);
        EXPECT_EQ(test::read_file(m_helper_runs[0][1]), s_package);
        // A successful install leaves the package for the helper, so the row removes it before the
        // next one runs.
        fs::remove(m_helper_runs[0][1]);
    }
}

// The declared length is one byte past 256 MiB and is refused after one request, as is a wrong
// digest. A redirect is not followed but retried like other bad statuses: one request and four
// more, all to the same address.
TEST_F(UpdateDownloadServer, refusals_leave_no_file)
{
    struct Case {
        char const* name;
        nlohmann::json route;
        std::string digest;
        std::string error;
        std::size_t requests;
    } const cases[] = {
        { "a declared length past the limit", { { "length", 268'435'457 } }, sha256_hex(s_package), "the update package is larger than 268435456 bytes", 1 },
        { "a digest of another package", {}, sha256_hex("another"), "the downloaded package does not match the checksum in the update manifest", 1 },
        { "a redirect", { { "status", 301 }, { "location", "https://elsewhere.invalid/solvey.deb" } }, sha256_hex(s_package), "HTTP 301 Moved Permanently", 5 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        s_server->set_route("/solvey.deb", c.route);
        auto const before = s_server->requests_to("/solvey.deb").size();
        auto installed = install(s_server->url("/solvey.deb"), c.digest);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message(), c.error);
        EXPECT_EQ(s_server->requests_to("/solvey.deb").size() - before, c.requests);
        // The rows share one folder, so this also shows that no earlier row left a file.
        EXPECT_TRUE(files().empty());
        EXPECT_TRUE(m_helper_runs.empty());
    }
}

}
}
