// The stall watchdog's ticks while other threads stamp their work, answer the
// probes and record page answers, and its page probes on threads of their own;
// then the host is dropped while probes may still be posted. ThreadSanitizer
// must see no race: the stamps are atomics and the page list and the host have
// their locks.

#include "logging/watchdog.h"
#include "logging/watchdog_report.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

namespace ky::logging::watchdog {
namespace {

// A thread that runs what is posted to it, in order, as the UI thread does.
class TaskThread {
public:
    TaskThread()
        : m_thread([this](std::stop_token stop) { run(stop); })
    {
    }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

private:
    void run(std::stop_token const& stop)
    {
        std::unique_lock lock(m_mutex);
        while (m_wake.wait(lock, stop, [this] { return !m_tasks.empty(); })) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex m_mutex; // guards m_tasks
    std::condition_variable_any m_wake;
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex
    std::jthread m_thread;
};

TEST(WatchdogThreads, ticks_read_what_other_threads_stamp_and_the_host_can_go_at_any_time)
{
    WatchdogStamps stamps;
    std::atomic<std::uint64_t> clock { 1 };
    HostSlot host;
    PageBeats pages;
    test::TempDir dir;
    TaskThread ui;
    TaskThread runtime;
    host.set({ [&](std::function<void()> task) {
                  ui.post(std::move(task));
                  return true;
              },
        [&](std::function<void()> task) {
            runtime.post(std::move(task));
            return true;
        },
        [] { return std::optional(std::vector<std::string> { "open" }); } });
    World world { stamps, [&] { return clock.load(); }, [] { return std::uint64_t { 1 }; }, host, pages, dir / WATCHDOG_REPORT_FILE,
        std::chrono::milliseconds(1000) };

    std::atomic<bool> done { false };
    std::jthread worker([&] {
        for (std::uint64_t round = 0; !done.load(); ++round) {
            stamps.packet_handling.phase.store(static_cast<std::uint8_t>(round % 4 + 1));
            stamps.packet_handling.start.store(clock.load());
            stamps.page_activity.store(clock.load());
            pages.beat(round % 2 == 0 ? "open" : "closed", clock.load());
            stamps.packet_handling.start.store(0);
        }
    });

    MonitorState state;
    state.last = clock.load();
    for (int i = 0; i < 200; ++i) {
        // Long steps make pages stale and brackets old, so every path of a tick runs.
        clock += i % 20 == 19 ? 30'000 : WATCHDOG_TICK_MS;
        tick(state, world, i % 50 == 49);
    }
    host.clear();
    for (int i = 0; i < 5; ++i) {
        clock += WATCHDOG_TICK_MS;
        tick(state, world, false);
    }
    done.store(true);
}

}
}
