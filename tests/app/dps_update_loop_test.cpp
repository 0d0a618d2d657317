#include "app/dps_update_loop.h"

#include "support/log_capture.h"
#include "support/loop_app.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <thread>

namespace ky::app {
namespace {

using namespace std::chrono_literals;
using logging::Level;

// The loop on a runtime and pool that move only when the test says so.
class DpsUpdateLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app.register_state();
        m_start = m_app.runtime.now();
        DpsUpdateLoop::start(m_app.handle());
    }

    // Moves the clock to the next timer and runs the tick it fires: its job on
    // the pool, then the handling of the job's result (which sets the next timer).
    void tick()
    {
        ASSERT_TRUE(m_app.runtime.run_next());
        handle_job();
    }

    void handle_job()
    {
        ASSERT_EQ(m_app.pool.pending(), 1u);
        m_app.pool.run_all();
        ASSERT_EQ(m_app.runtime.next_due(), m_app.runtime.now());
        ASSERT_TRUE(m_app.runtime.run_next());
    }

    std::size_t sent()
    {
        std::size_t count = 0;
        for (auto const& event : m_app.shell.events())
            count += event.event == "dps-update" ? 1 : 0;
        return count;
    }

    std::chrono::milliseconds since_start(blocking::AsyncRuntime::TimePoint at) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - m_start);
    }

    std::chrono::milliseconds next_tick() const { return since_start(*m_app.runtime.next_due()); }

    test::LogCapture m_log;
    test::LoopApp m_app;
    blocking::AsyncRuntime::TimePoint m_start;
};

TEST_F(DpsUpdateLoopTest, first_tick_comes_at_once_and_sends_even_an_empty_snapshot)
{
    EXPECT_EQ(next_tick(), 0ms);
    ASSERT_TRUE(m_app.runtime.run_next());
    ASSERT_EQ(m_app.pool.pending(), 1u);
    EXPECT_EQ(m_app.pool.next_gate(), blocking::Gate::Update);
    EXPECT_EQ(sent(), 0u) << "the snapshot is built on the pool, never on the runtime";
    handle_job();

    auto events = m_app.shell.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "");
    EXPECT_EQ(events[0].event, "dps-update");
    combat::DpsSnapshot expected = m_app.state->calculator->snapshot();
    EXPECT_EQ(events[0].payload, json::to_value(expected));
    EXPECT_EQ(next_tick(), 200ms);
}

TEST_F(DpsUpdateLoopTest, unchanged_snapshot_goes_out_again_after_two_whole_seconds)
{
    std::vector<std::chrono::milliseconds> sent_at;
    while (sent_at.size() < 3) {
        auto before = sent();
        tick();
        if (sent() > before)
            sent_at.push_back(since_start(m_app.runtime.now()));
    }
    EXPECT_EQ(sent_at, (std::vector<std::chrono::milliseconds> { 0ms, 2000ms, 4000ms }));
}

TEST_F(DpsUpdateLoopTest, changed_snapshot_goes_out_at_the_next_tick)
{
    tick();
    tick();
    EXPECT_EQ(sent(), 1u);
    m_app.state->calculator->set_target_mode("allTargets");
    tick();
    EXPECT_EQ(sent(), 2u);
    EXPECT_EQ(m_app.shell.events().back().payload["targetMode"], "allTargets");
    tick();
    EXPECT_EQ(sent(), 2u);
}

TEST_F(DpsUpdateLoopTest, rate_change_rebuilds_the_timer_with_its_first_tick_at_once)
{
    tick(); // 0 ms
    tick(); // 200 ms
    m_app.state->settings->set("dpsMeter.updateRateMs", "500");
    tick(); // 400 ms: reads 500 and rebuilds the timer
    EXPECT_EQ(next_tick(), 400ms);
    tick();
    EXPECT_EQ(next_tick(), 900ms);
    tick();
    EXPECT_EQ(next_tick(), 1400ms);

    m_app.state->settings->set("dpsMeter.updateRateMs", "oops");
    tick(); // 1400 ms: back to 200
    EXPECT_EQ(next_tick(), 1400ms);
    tick();
    EXPECT_EQ(next_tick(), 1600ms);
}

TEST_F(DpsUpdateLoopTest, late_tick_fires_once_and_the_missed_ones_are_skipped)
{
    tick(); // 0 ms
    ASSERT_TRUE(m_app.runtime.run_next()); // 200 ms
    m_app.runtime.advance(450ms); // the job waits for a pool thread
    handle_job(); // at 650 ms
    EXPECT_EQ(next_tick(), 400ms) << "the late tick is due at once";
    tick(); // fires at 650 ms
    EXPECT_EQ(next_tick(), 800ms) << "the next multiple of the period after now";
}

TEST_F(DpsUpdateLoopTest, slow_tick_counts_the_wait_for_a_pool_thread)
{
    m_app.world.hit({ .attacker = 1001, .target = 700 });
    auto generation = m_app.world.store->generation();
    ASSERT_TRUE(m_app.runtime.run_next());
    m_app.runtime.advance(300ms);
    handle_job();

    EXPECT_EQ(m_log.messages(Level::Warn), (std::vector<std::string> { fmt::format("Slow: lock=0ms calc=0ms emit=0ms total=300ms gen={}", generation) }));
    EXPECT_EQ(sent(), 1u);
}

TEST_F(DpsUpdateLoopTest, slow_tick_reports_the_wait_for_the_calculator)
{
    ASSERT_TRUE(m_app.runtime.run_next());
    std::unique_lock held(m_app.state->calculator_mutex); // as a page's snapshot query would
    auto asked = m_app.runtime.now_calls();
    std::thread pool_thread([&] { m_app.pool.run_all(); });
    m_app.runtime.wait_for_now_calls_above(asked); // the job took its start time
    m_app.runtime.advance(300ms);
    held.unlock();
    pool_thread.join();
    ASSERT_TRUE(m_app.runtime.run_next());

    EXPECT_EQ(m_log.messages(Level::Warn), (std::vector<std::string> { "Slow: lock=300ms calc=0ms emit=0ms total=300ms gen=0" }));
}

TEST_F(DpsUpdateLoopTest, tick_of_exactly_200_ms_is_not_slow)
{
    ASSERT_TRUE(m_app.runtime.run_next());
    m_app.runtime.advance(200ms);
    handle_job();
    EXPECT_TRUE(m_log.messages(Level::Warn).empty());
}

TEST_F(DpsUpdateLoopTest, failed_job_sends_nothing_and_the_next_tick_recovers)
{
    tick();
    ASSERT_EQ(sent(), 1u);
    auto calculator = std::move(m_app.state->calculator);
    tick();
    EXPECT_EQ(m_log.messages(Level::Warn), (std::vector<std::string> { "DPS update failed: the DPS calculator is not built" }));
    EXPECT_EQ(sent(), 1u);

    m_app.state->calculator = std::move(calculator);
    m_app.state->calculator->set_target_mode("allTargets");
    tick();
    EXPECT_EQ(sent(), 2u);
}

TEST(DpsUpdateLoopWithoutState, skips_ticks_until_the_state_is_registered)
{
    test::LoopApp app;
    DpsUpdateLoop::start(app.handle());
    ASSERT_TRUE(app.runtime.run_next());
    EXPECT_EQ(app.pool.pending(), 0u);
    EXPECT_TRUE(app.shell.events().empty());

    app.register_state();
    ASSERT_TRUE(app.runtime.run_next());
    app.pool.run_all();
    ASSERT_TRUE(app.runtime.run_next());
    EXPECT_EQ(app.shell.events().size(), 1u);
}

}
}
