// The update's download streams the package to its file: a package of 128 MiB
// over the real HTTP client raises the process's peak memory by far less than
// its size. Its CTest test runs without AddressSanitizer's quarantine, which
// would keep every freed chunk resident.
#include "app/update_install.h"

#include "blocking/io_runtime.h"
#include "blocking/thread_pool.h"
#include "support/temp_dir.h"
#include "support/update_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sodium.h>

namespace ky::app {
namespace {

namespace fs = std::filesystem;

// 134,217,728 bytes, half of the largest package the download accepts and eight times the growth
// allowed below. A download that held the whole package in memory would go far past that limit.
constexpr std::size_t PACKAGE_SIZE = std::size_t(128) << 20;
constexpr long GROWTH_LIMIT_KIB = 16 * 1024;

// Reads the peak resident size from a line such as "VmHWM:   5120 kB". The label takes six
// characters; stol then skips the blanks and stops before the unit. The -1 for a missing line is
// caught by the test's ASSERT_GT.
long peak_resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}

// Without ASAN_OPTIONS the sanitizer's default quarantine applies, hence true. A build without the
// sanitizer, or a compiler without __has_feature, falls through to false.
bool quarantine_keeps_freed_memory()
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    char const* options = std::getenv("ASAN_OPTIONS");
    return !options || std::string_view(options).find("quarantine_size_mb=0") == std::string_view::npos;
#endif
#endif
    return false;
}

TEST(UpdateDownloadMemory, a_large_package_is_streamed_not_held)
{
    if (quarantine_keeps_freed_memory())
        GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed chunks resident; run with ASAN_OPTIONS=quarantine_size_mb=0";
    auto server = test::UpdateServer::start();
    ASSERT_NE(server, nullptr);
    std::string digest;
    {
        // The inner block frees this copy before the measurement starts. One byte in every 4096 is
        // set to its block's number, which wraps after 256 blocks, so neighbouring blocks differ
        // and swapping them would change the digest.
        std::string big(PACKAGE_SIZE, '\0');
        for (std::size_t i = 0; i < big.size(); i += 4096)
            big[i] = static_cast<char>(i / 4096);
        server->put_file("big.deb", big);
        std::array<unsigned char, crypto_hash_sha256_BYTES> hash {};
        crypto_hash_sha256(hash.data(), reinterpret_cast<unsigned char const*>(big.data()), big.size());
        static constexpr char HEX[] = "0123456789abcdef";
        for (auto byte : hash)
            digest += { HEX[byte >> 4], HEX[byte & 15] };
    }
    auto runtime = blocking::IoRuntime::create();
    ASSERT_TRUE(runtime);
    auto http = cdn::HttpClient::start(server->client_config(), cdn::Delay(**runtime, 100));
    test::TempDir folder;
    std::vector<std::string> helper;
    UpdateRoad const road {
        .transport = http,
        .folder = folder.path(),
        .installer = { .helper = "/opt/helper/solvey-dps-update",
            .start = [&](std::vector<std::string> const& argv) -> Result<void> {
                helper = argv;
                return {};
            } },
        .progress = {},
        .save_settings = [] {},
        .exit = [] {},
    };

    auto pool = blocking::ThreadPool::create(1);
    // The temporary stream is flushed and closed at the end of this statement, so the peak is
    // reset before the next line reads it.
    ASSERT_TRUE(pool);
    // The test's own copy is gone; the peak starts again at what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    auto const before = peak_resident_kib();
    ASSERT_GT(before, 0);
    std::promise<Result<void>> finished;
    download_and_install(road, **pool, server->url("/big.deb"), digest, [&finished](Result<void> outcome) { finished.set_value(std::move(outcome)); });
    auto installed = finished.get_future().get();
    auto const grown = peak_resident_kib() - before;
    // Client and runtime are stopped before the assertions, because a failing ASSERT leaves the
    // test at once.
    http->stop();
    (*runtime)->stop();
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_LT(grown, GROWTH_LIMIT_KIB) << "the peak grew by " << grown << " KiB";
    ASSERT_EQ(helper.size(), 4u);
    // The second argument is the package's path. The file must still be there after the install
    // has answered, since the helper needs it.
    EXPECT_EQ(fs::file_size(helper[1]), PACKAGE_SIZE);
}

}
}
