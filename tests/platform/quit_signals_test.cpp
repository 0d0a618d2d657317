/*
 * Sends real signals to the test process and checks that a watcher hands on their names, that a
 * second watcher is refused, and that stopping the first restores the default action. The callback
 * runs on the watcher's thread, so the names pass to the test through a locked list.
 */
#include "platform/quit_signals.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace ky::platform {
namespace {

// What a watcher handed on, for a test thread to wait for.
class SeenSignals {
public:
    void add(std::string_view name)
    {
        std::lock_guard lock(m_mutex);
        m_names.emplace_back(name);
        m_changed.notify_all();
    }

    std::vector<std::string> wait_for(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // The condition is tested under the lock before sleeping, so a name added earlier is not
        // missed. There is no time limit: a signal that never arrives blocks the test.
        m_changed.wait(lock, [&] { return m_names.size() >= count; });
        return m_names;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_names; // guarded by m_mutex
};

TEST(QuitSignals, reach_the_watcher_instead_of_ending_the_process)
{
    // Declared before the watcher and so destroyed after it, because the callback holds a
    // reference to it.
    SeenSignals seen;
    auto watcher = QuitSignalWatcher::start([&](std::string_view name) { seen.add(name); });
    ASSERT_TRUE(watcher) << watcher.error().message();
    std::vector<std::string> expected;
    for (auto [number, name] : { std::pair { SIGTERM, "SIGTERM" }, std::pair { SIGINT, "SIGINT" }, std::pair { SIGHUP, "SIGHUP" } }) {
        // A signal is sent only after the one before it was seen, which fixes the order of the
        // names.
        ASSERT_EQ(::kill(::getpid(), number), 0);
        expected.emplace_back(name);
        EXPECT_EQ(seen.wait_for(expected.size()), expected);
    }
}

TEST(QuitSignals, only_one_watcher_at_a_time_and_a_stopped_one_frees_the_place)
{
    auto first = QuitSignalWatcher::start([](std::string_view) {});
    ASSERT_TRUE(first);
    auto second = QuitSignalWatcher::start([](std::string_view) {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "the quit signals are watched already");

    first.value().reset(); // joins at once; would hang if the thread kept waiting
    struct sigaction current { };
    // A null new action only reads the current one and changes nothing.
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL) << "a stopped watcher gives the signal its default action back";

    auto again = QuitSignalWatcher::start([](std::string_view) {});
    EXPECT_TRUE(again);
}

}
}
