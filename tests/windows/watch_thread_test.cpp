/*
 * Checks the polling loop and the start of a named watcher thread. The poll tests use a fake
 * clock, so waits cost no real time and the elapsed time can be compared exactly. The thread test
 * uses the real environment and learns through promises what happened on the other thread.
 */
#include "windows/watch_thread.h"

#include "support/watch_fakes.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <pthread.h>
#include <string>

namespace ky::windows {
namespace {

using namespace std::chrono_literals;

// A plan holds the first wait, the wait between passes and the highest number of passes. Stopping
// at pass 3 with 150ms and 50ms takes 150 + 2 * 50 = 250ms, and the stopping pass is counted.
TEST(Poll, runs_the_passes_of_its_plan_until_one_stops)
{
    struct Case {
        char const* name;
        PollPlan plan;
        std::uint32_t stop_at; // 0: never
        std::uint32_t passes;
        std::chrono::milliseconds elapsed;
    };
    Case const cases[] = {
        { "every pass of the plan", { 250ms, 250ms, 4 }, 0, 4, 1000ms },
        { "a pass that stops ends the poll", { 150ms, 50ms, 1'201 }, 3, 3, 250ms },
        { "one pass after its first wait", { 150ms, 0ms, 1 }, 0, 1, 150ms },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::WatchWorld world;
        auto& clock = world.clock;
        std::uint32_t seen = 0;
        // seen is at least 1 when compared, so a stop_at of 0 never matches.
        auto ran = poll(world.env(), c.plan, [&](WatchClock::TimePoint) { return ++seen == c.stop_at ? Watch::Stop : Watch::Continue; });
        EXPECT_EQ(ran, c.passes);
        EXPECT_EQ(seen, c.passes);
        EXPECT_EQ(clock.elapsed(), c.elapsed);
    }
}

TEST(Poll, a_closed_gate_ends_the_poll_before_its_next_pass)
{
    test::WatchWorld world;
    // The program closes the gate on another thread while the watcher sleeps.
    world.clock.on_sleep = [&](std::chrono::milliseconds elapsed) {
        // With 250ms waits the total reaches 1000ms in the fourth sleep. The gate closes there,
        // before the fourth pass, which leaves three.
        if (elapsed == 1000ms)
            world.gate.close();
    };
    std::uint32_t seen = 0;
    auto ran = poll(world.env(), { 250ms, 250ms, 7'200 }, [&](WatchClock::TimePoint) {
        ++seen;
        return Watch::Continue;
    });
    EXPECT_EQ(ran, 3u);
    EXPECT_EQ(seen, 3u);
    EXPECT_FALSE(world.gate.run([] { FAIL() << "no step runs after the close"; }));
}

// Tells the test the name of the thread that ran it and that it was destroyed there.
class NamingBody final : public ThreadBody {
public:
    explicit NamingBody(std::promise<std::string>& ran, std::promise<void>& destroyed)
        : m_ran(ran)
        , m_destroyed(destroyed)
    {
    }
    ~NamingBody() override { m_destroyed.set_value(); }
    void run() noexcept override
    {
        // Linux limits a thread name to 16 bytes including the closing zero.
        std::array<char, 16> name {};
        pthread_getname_np(pthread_self(), name.data(), name.size());
        m_ran.set_value(name.data());
    }

private:
    // Held by reference, so the promises in the test must outlive the body.
    std::promise<std::string>& m_ran;
    std::promise<void>& m_destroyed;
};

TEST(WatchThread, the_programs_threads_carry_their_name_and_destroy_the_body_when_done)
{
    std::promise<std::string> ran;
    std::promise<void> destroyed;
    auto name = ran.get_future();
    auto gone = destroyed.get_future();

    EXPECT_TRUE(start_watch_thread(system_watch_env(), "focus-watch", "settings", std::make_unique<NamingBody>(ran, destroyed)));

    EXPECT_EQ(name.get(), "focus-watch");
    // Waits for the body's destructor, so the test does not end while the thread still needs the
    // promises.
    gone.wait();
}

}
}
