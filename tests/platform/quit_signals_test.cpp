#include "platform/quit_signals.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace ky::platform {
namespace {

// Sends the three quit signals to the whole process and answers what the
// watcher handed on, joined with commas; runs in a fresh child process, where
// the signals can be blocked before any thread starts.
std::string signals_seen_by_the_watcher()
{
    if (!block_quit_signals())
        return "not blocked";
    std::mutex mutex;
    std::condition_variable seen_changed;
    std::vector<std::string> seen;
    auto watcher = QuitSignalWatcher::start([&](std::string_view name) {
        std::lock_guard lock(mutex);
        seen.emplace_back(name);
        seen_changed.notify_all();
    });
    if (!watcher)
        return watcher.error().message();
    std::string result;
    for (int number : { SIGTERM, SIGINT, SIGHUP }) {
        ::kill(::getpid(), number);
        std::unique_lock lock(mutex);
        auto before = result.size();
        seen_changed.wait(lock, [&] { return !seen.empty(); });
        result += (before == 0 ? "" : ",") + seen.back();
        seen.clear();
    }
    watcher.value().reset();
    return result;
}

TEST(QuitSignals, reach_the_watcher_instead_of_ending_the_process)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(signals_seen_by_the_watcher() == "SIGTERM,SIGINT,SIGHUP" ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(QuitSignals, stopping_the_watcher_joins_its_thread_at_once)
{
    auto watcher = QuitSignalWatcher::start([](std::string_view) {});
    ASSERT_TRUE(watcher);
    watcher.value().reset(); // would hang here if the thread kept waiting
    SUCCEED();
}

}
}
