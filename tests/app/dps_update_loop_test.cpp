/*
 * Checks when the meter's update loop builds a snapshot, when it sends one and when it sleeps. A
 * timer tick on the runtime asks whether the calculator's inputs changed; if so, or if the
 * calculator is busy, it queues a job on the pool, and handling that job's result sets the next
 * timer. Clock, runtime and pool are fakes moved by hand, so a test must run tick, job and result
 * in that order. Without a wake in the state the loop ticks every 200 ms; with one it rests until
 * the next resend, which is due two seconds after the last sending.
 */
#include "app/dps_update_loop.h"

#include "base/clock.h"
#include "combat/store/names/names_write.h"
#include "combat/store/party/party_write.h"
#include "combat/store/training/training_write.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/supporter_rosters.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace ky::app {
namespace {

using namespace std::chrono_literals;
using logging::Level;

// Runs the job of the tick that fired and then the handling of its result
// (which sets the next timer).
void handle_job(test::LoopApp& app)
{
    // Exactly one job may be waiting: the next timer is set after the result is handled, so ticks
    // cannot pile up behind a slow job.
    ASSERT_EQ(app.pool.pending(), 1u);
    app.pool.run_all();
    // The result comes back as a task due now. Without this check, run_next could move the clock
    // on to some later timer instead.
    ASSERT_EQ(app.runtime.next_due(), app.runtime.now());
    ASSERT_TRUE(app.runtime.run_next());
}

// Moves the clock to the next timer and runs the tick it fires, with its job
// when it queued one (a tick whose inputs stand still queues none).
void step(test::LoopApp& app)
{
    ASSERT_TRUE(app.runtime.run_next());
    if (app.pool.pending() > 0)
        handle_job(app);
}

std::size_t sent_updates(test::LoopApp& app)
{
    std::size_t count = 0;
    // Filtered by name, so that other events of the shell do not count as updates.
    for (auto const& event : app.shell.events())
        count += event.event == "dps-update" ? 1 : 0;
    return count;
}

// The loop on a runtime and pool that move only when the test says so.
class DpsUpdateLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state has to be there before the loop starts, or the first tick would be skipped.
        // The start time is taken before the loop runs, which makes the first tick fall at 0 ms.
        m_app.register_state();
        m_start = m_app.runtime.now();
        DpsUpdateLoop::start(m_app.handle());
    }

    void tick() { step(m_app); }
    void handle_job() { ky::app::handle_job(m_app); }
    std::size_t sent() { return sent_updates(m_app); }
    // Builds are counted apart from sendings, since a resend uses the kept value and a rebuilt
    // snapshot may equal the one already sent.
    std::uint64_t built() const { return m_app.state->calculator->snapshots_built(); }

    std::chrono::milliseconds since_start(blocking::AsyncRuntime::TimePoint at) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - m_start);
    }

    // Needs a timer to be set, so it cannot be asked between a tick that queued a job and the
    // handling of that job.
    std::chrono::milliseconds next_tick() const { return since_start(*m_app.runtime.next_due()); }

    // Declared before the app, so it catches messages from the app's first moment and is destroyed
    // after it.
    test::LogCapture m_log;
    test::LoopApp m_app;
    blocking::AsyncRuntime::TimePoint m_start;
};

TEST_F(DpsUpdateLoopTest, first_tick_comes_at_once_and_sends_even_an_empty_snapshot)
{
    EXPECT_EQ(next_tick(), 0ms);
    // Runs the bare tick instead of the helper, to look at the state between queueing the job and
    // running it.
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
    EXPECT_EQ(events[0].payload, ky::json::to_value(expected));
    EXPECT_EQ(next_tick(), 200ms);
}

TEST_F(DpsUpdateLoopTest, unchanged_snapshot_goes_out_again_after_two_whole_seconds)
{
    std::vector<std::chrono::milliseconds> sent_at;
    while (sent_at.size() < 3) {
        auto before = sent();
        tick();
        // The fake clock stands at the time of the tick that just ran, so this is the moment of
        // sending.
        if (sent() > before)
            sent_at.push_back(since_start(m_app.runtime.now()));
    }
    EXPECT_EQ(sent_at, (std::vector<std::chrono::milliseconds> { 0ms, 2000ms, 4000ms }));
}

TEST_F(DpsUpdateLoopTest, changed_snapshot_goes_out_at_the_next_tick)
{
    // The first tick sends, the second at 200 ms finds nothing new and stays silent. The change is
    // then sent at 400 ms, long before the resend would be due.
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

TEST_F(DpsUpdateLoopTest, idle_ticks_build_nothing_and_the_kept_value_goes_out_every_two_whole_seconds)
{
    m_app.state->calculator->set_target_mode("mostDamage");
    m_app.world.hit({ .attacker = 1001, .target = 700, .amount = 50 });
    tick();
    ASSERT_EQ(built(), 1u);
    auto first = m_app.shell.events().back().payload;
    ASSERT_EQ(first["map"].size(), 1u);

    std::vector<std::chrono::milliseconds> sent_at { 0ms };
    // These are the twenty ticks from 200 ms to 4,000 ms; two of them resend and none builds.
    while (next_tick() <= 4000ms) {
        auto before = sent();
        tick();
        if (sent() > before)
            sent_at.push_back(since_start(m_app.runtime.now()));
    }
    EXPECT_EQ(built(), 1u) << "nothing changed, so no tick built a snapshot";
    EXPECT_EQ(sent_at, (std::vector<std::chrono::milliseconds> { 0ms, 2000ms, 4000ms }));
    // A resend must repeat the first value exactly, not a fresh snapshot that happens to look
    // alike.
    for (auto const& event : m_app.shell.events())
        EXPECT_EQ(event.payload, first);

    m_app.world.hit({ .attacker = 1001, .target = 700, .amount = 70 });
    tick();
    EXPECT_EQ(built(), 2u);
    // Three sendings up to 4,000 ms and this one at 4,200 ms.
    EXPECT_EQ(sent(), 4u) << "a new hit goes out at the next tick";
}

TEST_F(DpsUpdateLoopTest, idle_ticks_queue_no_job_and_wake_no_pool_thread)
{
    tick();
    ASSERT_EQ(sent(), 1u);
    // Ten ticks of 200 ms end exactly at the resend. The bare run_next is enough, because an idle
    // tick sets its next timer without a job in between, and even the resend needs none.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(m_app.runtime.run_next());
        EXPECT_EQ(m_app.pool.pending(), 0u) << "tick " << i;
    }
    EXPECT_EQ(since_start(m_app.runtime.now()), 2000ms);
    EXPECT_EQ(sent(), 2u) << "the kept value still went out after two whole seconds";
    EXPECT_EQ(built(), 1u);

    m_app.state->calculator->set_target_mode("allTargets");
    ASSERT_TRUE(m_app.runtime.run_next());
    EXPECT_EQ(m_app.pool.pending(), 1u) << "a change is built on the pool";
    handle_job();
    EXPECT_EQ(built(), 2u);
    EXPECT_EQ(sent(), 3u);
}

// A busy calculator is never waited for on the runtime: the question goes to
// the pool with the job, which builds nothing while the inputs stand still.
TEST_F(DpsUpdateLoopTest, a_busy_calculator_leaves_the_idle_question_to_the_job)
{
    tick();
    {
        // The test thread holds the mutex and also runs the tick, so a tick that waited for the
        // lock could not go on. The scope ends before the job runs, because the job does need the
        // lock.
        std::unique_lock held(m_app.state->calculator_mutex);
        ASSERT_TRUE(m_app.runtime.run_next());
    }
    ASSERT_EQ(m_app.pool.pending(), 1u);
    handle_job();
    EXPECT_EQ(built(), 1u);
    // The job found the inputs unchanged and the resend was not yet due at 200 ms, so nothing went
    // out.
    EXPECT_EQ(sent(), 1u);
}

// Each input of the snapshot, changed with no new hit, has the next tick build
// one; a change the pages see goes out at once.
TEST(DpsUpdateLoopInputs, a_changed_input_is_built_at_the_next_tick)
{
    struct Case {
        std::string_view name;
        std::function<void(test::LoopApp&)> change;
        // False where the input forces a new snapshot whose content equals the last one sent, so
        // the pages are told nothing.
        bool sent;
    };
    Case const cases[] = {
        { "target mode", [](test::LoopApp& app) { app.state->calculator->set_target_mode("allTargets"); }, true },
        { "all-targets window", [](test::LoopApp& app) { app.state->calculator->apply_window_setting("60000"); }, false },
        { "local player", [](test::LoopApp& app) { app.world.set_local(1001); }, true },
        { "a new hit", [](test::LoopApp& app) { app.world.hit({ .attacker = 1001, .target = 700 }); }, true },
        { "a name", [](test::LoopApp& app) { app.world.store->names().register_player(1001, "Alice"); }, true },
        { "supporter roster",
            [](test::LoopApp& app) {
                test::StoreSetup(*app.world.store)
                    .supporters(test::shared_supporter_roster(supporters::RosterKind::Name, { { .name = "Alice" } }));
            },
            false },
        { "forgotten fight", [](test::LoopApp& app) { app.state->calculator->forget_fight(); }, false },
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(each.name);
        test::LoopApp app;
        app.register_state();
        app.state->calculator->set_target_mode("mostDamage");
        app.world.hit({ .attacker = 1001, .target = 700, .amount = 50 });
        DpsUpdateLoop::start(app.handle());
        // The first step builds and sends, the second shows the loop is idle. What follows runs at
        // 400 ms and 600 ms, well before the resend at 2,000 ms, so a second sending can come from
        // the change alone.
        step(app);
        step(app);
        auto built = app.state->calculator->snapshots_built();
        ASSERT_EQ(built, 1u);
        ASSERT_EQ(sent_updates(app), 1u);

        each.change(app);
        step(app);
        // The build is expected even where nothing is sent: the loop learns that the content is
        // the same by building it.
        EXPECT_EQ(app.state->calculator->snapshots_built(), built + 1);
        EXPECT_EQ(sent_updates(app), each.sent ? 2u : 1u);
        step(app);
        EXPECT_EQ(app.state->calculator->snapshots_built(), built + 1) << "the change was taken in once";
    }
}

TEST_F(DpsUpdateLoopTest, party_rows_go_at_600_s_without_a_hit)
{
    std::int64_t const joined = 1'700'000'000'000;
    auto at = [&](std::int64_t after_join) {
        // The replay time is what the party rows age by; it is set for the length of one tick. The
        // runtime's clock is separate and moves just 200 ms per tick.
        ky::ScopedReplayTime now(static_cast<std::uint64_t>(joined + after_join));
        tick();
    };
    {
        // The roster has to be applied under the replay time as well, so that the join falls at
        // the moment the ticks count from.
        ky::ScopedReplayTime now(joined);
        test::StoreSetup(*m_app.world.store).local_name("Alice");
        m_app.world.store->party().apply_party_roster(41,
            { { "Alice", combat::RosterEntry { .party_slot = 1 } }, { "Gina", combat::RosterEntry { .party_slot = 2 } } }, true);
    }
    at(0);
    EXPECT_EQ(m_app.shell.events().back().payload["map"].size(), 2u);
    at(1'000);
    // One millisecond before the limit the rows still stand. The runtime has reached 400 ms, so no
    // resend has happened and the last event is still the first sending.
    at(599'999);
    EXPECT_EQ(built(), 1u);
    EXPECT_EQ(m_app.shell.events().back().payload["map"].size(), 2u);

    // The limit itself already counts as expired: 600 s after joining the rows are gone, with time
    // as the only input that changed.
    at(600'000);
    EXPECT_EQ(built(), 2u);
    EXPECT_EQ(m_app.shell.events().back().payload["map"].size(), 0u) << "the party rows went without a hit";
}

TEST_F(DpsUpdateLoopTest, a_training_attempt_that_runs_out_with_no_hit_is_closed_at_the_next_tick)
{
    std::int64_t const start = 1'700'000'000'000;
    auto at = [&](std::int64_t after_start) {
        ky::ScopedReplayTime now(static_cast<std::uint64_t>(start + after_start));
        tick();
    };
    // The hit below starts the attempt at the time given to it, so the 60,000 ms limit runs from
    // there.
    test::StoreSetup(*m_app.world.store).local(1001).dummy(7200);
    m_app.world.store->training().set_train_time_limit_ms(60'000);
    m_app.world.store->training().set_train_mode(true);
    m_app.state->calculator->set_target_mode("trainTargets");
    m_app.world.hit({ .attacker = 1001, .target = 7200, .amount = 100, .at = start });
    at(1'000);
    at(30'000);
    EXPECT_EQ(built(), 1u);
    EXPECT_EQ(m_app.shell.events().back().payload["trainLimitReached"], false);

    // Read just before the tick, so that the step of one below can come from the tick alone.
    auto generation = m_app.world.store->generation();
    // One millisecond past the limit. At 30,000 ms the same tick built nothing, so time has to be
    // watched as an input here.
    at(60'001);
    EXPECT_EQ(m_app.shell.events().back().payload["trainLimitReached"], true);
    EXPECT_EQ(m_app.world.store->generation(), generation + 1) << "the attempt was closed";
}

TEST_F(DpsUpdateLoopTest, rate_change_rebuilds_the_timer_with_its_first_tick_at_once)
{
    tick(); // 0 ms
    tick(); // 200 ms
    m_app.state->settings->set("dpsMeter.updateRateMs", "500");
    tick(); // 400 ms: reads 500 and rebuilds the timer
    // The rebuilt timer is due at the very moment of the tick that rebuilt it; from there the new
    // period counts: 400, 900, 1,400 ms.
    EXPECT_EQ(next_tick(), 400ms);
    tick();
    EXPECT_EQ(next_tick(), 900ms);
    tick();
    EXPECT_EQ(next_tick(), 1400ms);

    // Text that is no number falls back to the default of 200 ms, and that change rebuilds the
    // timer in the same way.
    m_app.state->settings->set("dpsMeter.updateRateMs", "oops");
    tick(); // 1400 ms: back to 200
    EXPECT_EQ(next_tick(), 1400ms);
    tick();
    EXPECT_EQ(next_tick(), 1600ms);
}

TEST_F(DpsUpdateLoopTest, late_tick_fires_once_and_the_missed_ones_are_skipped)
{
    tick(); // 0 ms
    m_app.state->calculator->set_target_mode("allTargets"); // so that the next tick has a job
    ASSERT_TRUE(m_app.runtime.run_next()); // 200 ms
    // No timer is set while the job waits, so the ticks meant for 400 ms and 600 ms pass by.
    m_app.runtime.advance(450ms); // the job waits for a pool thread
    handle_job(); // at 650 ms
    EXPECT_EQ(next_tick(), 400ms) << "the late tick is due at once";
    // The tick due at 400 ms runs at 650 ms and stands for the one at 600 ms too. The next is 800
    // ms, not 850 ms, so the loop keeps to its original grid.
    tick(); // fires at 650 ms
    EXPECT_EQ(next_tick(), 800ms) << "the next multiple of the period after now";
}

TEST_F(DpsUpdateLoopTest, slow_tick_counts_the_wait_for_a_pool_thread)
{
    m_app.world.hit({ .attacker = 1001, .target = 700 });
    auto generation = m_app.world.store->generation();
    ASSERT_TRUE(m_app.runtime.run_next());
    // The job has not begun yet, so the delay shows in the total alone; the lock, calc and emit
    // times are measured inside the job and stay at 0.
    m_app.runtime.advance(300ms);
    handle_job();

    EXPECT_EQ(m_log.messages(Level::Warn), (std::vector<std::string> { fmt::format("Slow: lock=0ms calc=0ms emit=0ms total=300ms gen={}", generation) }));
    EXPECT_EQ(sent(), 1u);
}

TEST_F(DpsUpdateLoopTest, slow_tick_reports_the_wait_for_the_calculator)
{
    ASSERT_TRUE(m_app.runtime.run_next());
    std::unique_lock held(m_app.state->calculator_mutex); // as a page's snapshot query would
    // Read before the thread starts. Taken later, the count could already include the job's own
    // call, and the wait below would never end.
    auto asked = m_app.runtime.now_calls();
    std::thread pool_thread([&] { m_app.pool.run_all(); });
    m_app.runtime.wait_for_now_calls_above(asked); // the job took its start time
    // The clock moves while the job is blocked on the mutex, so all 300 ms fall between its start
    // time and getting the lock.
    m_app.runtime.advance(300ms);
    held.unlock();
    // The job must be finished before its result is run, or there might be no result to run yet.
    pool_thread.join();
    ASSERT_TRUE(m_app.runtime.run_next());

    EXPECT_EQ(m_log.messages(Level::Warn), (std::vector<std::string> { "Slow: lock=300ms calc=0ms emit=0ms total=300ms gen=0" }));
}

TEST_F(DpsUpdateLoopTest, tick_of_exactly_200_ms_is_not_slow)
{
    ASSERT_TRUE(m_app.runtime.run_next());
    // The border itself does not warn, while the 300 ms of the tests above do.
    m_app.runtime.advance(200ms);
    handle_job();
    EXPECT_TRUE(m_log.messages(Level::Warn).empty());
}

TEST_F(DpsUpdateLoopTest, failed_job_sends_nothing_and_the_next_tick_recovers)
{
    tick();
    ASSERT_EQ(sent(), 1u);
    // Leaves a null calculator in the state. The tick must survive this, warn and still set the
    // next timer, or the recovery below could not happen.
    auto calculator = std::move(m_app.state->calculator);
    tick();
    EXPECT_EQ(m_log.messages(Level::Warn), (std::vector<std::string> { "DPS update failed: the DPS calculator is not built" }));
    EXPECT_EQ(sent(), 1u);

    m_app.state->calculator = std::move(calculator);
    // Gives the recovered loop something new to send; without a change it would stay silent until
    // the resend.
    m_app.state->calculator->set_target_mode("allTargets");
    tick();
    EXPECT_EQ(sent(), 2u);
}

// The loop as the program runs it: the state carries the wake that the capture
// dispatcher and the commands call, so an idle loop rests between resends.
class DpsUpdateLoopRestingTest : public DpsUpdateLoopTest {
protected:
    // Does not call the base version, which would start the loop before the wake is in place.
    void SetUp() override
    {
        m_app.register_state();
        m_app.state->meter_wake = std::make_shared<MeterWake>();
        m_start = m_app.runtime.now();
        DpsUpdateLoop::start(m_app.handle());
    }

    // Moves the clock, firing the timers on the way, and then wakes the loop. The wake merely
    // queues a task, so the caller has to run it before looking at the next tick.
    void wake_at(std::chrono::milliseconds at)
    {
        m_app.runtime.advance_to(m_start + at);
        m_app.state->meter_wake->wake();
    }
};

TEST_F(DpsUpdateLoopRestingTest, an_idle_loop_sets_no_timer_between_its_resends)
{
    std::vector<std::chrono::milliseconds> sends;
    std::vector<std::chrono::milliseconds> ticks;
    // The due time is noted before the step, so the list shows when timers were set, including
    // those that send nothing.
    while (next_tick() <= 6000ms) {
        auto const at = next_tick();
        auto const before = sent();
        step(m_app);
        ticks.push_back(at);
        if (sent() > before)
            sends.push_back(at);
    }
    // The first tick builds; the next finds nothing changed and rests until the resend.
    EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds> { 0ms, 200ms, 2000ms, 4000ms, 6000ms }));
    EXPECT_EQ(sends, (std::vector<std::chrono::milliseconds> { 0ms, 2000ms, 4000ms, 6000ms }));
    EXPECT_EQ(built(), 1u);
    EXPECT_EQ(m_app.pool.pending(), 0u);
}

TEST_F(DpsUpdateLoopRestingTest, a_wake_brings_the_next_tick_to_the_period_and_keeps_it_for_a_second)
{
    struct Case {
        char const* name;
        std::function<void(test::LoopApp&)> change; // before the wake
        // Counts the build at 0 ms, so 2 means that the change caused one more.
        std::size_t built;
        std::size_t sent_by_1900; // dps-updates sent up to 1,900 ms
        std::chrono::milliseconds resend; // 2 s after the last sending
    };
    // A change is sent at 800 ms, which moves the resend to 2,800 ms. A wake without a change
    // sends nothing and leaves the resend at 2,000 ms, two seconds after the first sending.
    Case const cases[] = {
        { "a hit", [](test::LoopApp& app) { app.world.hit({ .attacker = 1001, .target = 700, .amount = 70 }); }, 2, 2, 2800ms },
        { "a mode change", [](test::LoopApp& app) { app.state->calculator->set_target_mode("allTargets"); }, 2, 2, 2800ms },
        { "nothing", [](test::LoopApp&) {}, 1, 1, 2000ms },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        app.register_state();
        app.state->meter_wake = std::make_shared<MeterWake>();
        app.state->calculator->set_target_mode("mostDamage");
        app.world.hit({ .attacker = 1001, .target = 700, .amount = 50 });
        auto const start = app.runtime.now();
        DpsUpdateLoop::start(app.handle());
        step(app); // 0 ms: built and sent
        step(app); // 200 ms: rests until 2,000 ms
        ASSERT_EQ(app.runtime.next_due(), start + 2000ms);

        // Between two steps of the period on purpose: the wake must round up to 800 ms, not tick
        // at once or at 930 ms.
        app.runtime.advance_to(start + 730ms);
        c.change(app);
        app.state->meter_wake->wake();
        ASSERT_EQ(app.runtime.run_ready(), 1u) << "the wake is a task on the runtime";
        EXPECT_EQ(app.runtime.next_due(), start + 800ms) << "the period's next step";

        std::vector<std::chrono::milliseconds> ticks;
        // The bound lies after the last awake tick and before the old timer at 2,000 ms, which is
        // looked at separately below.
        while (*app.runtime.next_due() < start + 1900ms) {
            ticks.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(*app.runtime.next_due() - start));
            step(app);
        }
        // Awake until 1,730 ms; the tick at 1,800 ms rests again until the resend.
        EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds> { 800ms, 1000ms, 1200ms, 1400ms, 1600ms, 1800ms }));
        EXPECT_EQ(app.state->calculator->snapshots_built(), c.built);
        EXPECT_EQ(sent_updates(app), c.sent_by_1900);
        // The timer set for 2,000 ms before the wake is still in the runtime. After a change it
        // fires among these steps and must do nothing, so the sending has to come at the moved
        // resend time.
        while (sent_updates(app) == c.sent_by_1900)
            step(app);
        EXPECT_EQ(app.runtime.now(), start + c.resend) << "the overtaken timer sent nothing";
        EXPECT_EQ(app.state->calculator->snapshots_built(), c.built);
    }
}

TEST_F(DpsUpdateLoopRestingTest, a_change_that_lands_after_its_wake_is_taken_within_the_second)
{
    step(m_app); // 0 ms
    step(m_app); // 200 ms: rests
    wake_at(730ms); // a command's wake; its job changes the mode a little later
    m_app.runtime.run_ready();
    m_app.runtime.advance_to(m_start + 950ms);
    // The change comes with no wake of its own. It is found because the wake at 730 ms keeps the
    // loop ticking until 1,730 ms; a loop that rested again at once would not see it before 2,000
    // ms.
    m_app.state->calculator->set_target_mode("allTargets");
    step(m_app); // 800 ms was run by advance_to already; this is 1,000 ms
    EXPECT_EQ(built(), 2u);
    EXPECT_EQ(sent(), 2u);
    EXPECT_EQ(m_app.shell.events().back().payload["targetMode"], "allTargets");
}

TEST_F(DpsUpdateLoopRestingTest, the_timer_a_wake_overtook_sends_nothing_twice)
{
    step(m_app); // 0 ms
    step(m_app); // 200 ms: rests until 2,000 ms
    wake_at(1500ms);
    m_app.runtime.run_ready();
    // Two timers meet at 2,000 ms, the one set before the wake and the one of the awake loop, and
    // just one may send. Nothing has changed, so none of these ticks needs a pool job.
    m_app.runtime.advance_to(m_start + 2000ms); // the 1,600 ms and 1,800 ms ticks, the overtaken timer, the 2,000 ms tick
    EXPECT_EQ(sent(), 2u) << "one resend at 2,000 ms";
    // The loop is awake until 2,500 ms and then rests again, still aiming at two seconds after the
    // last sending.
    m_app.runtime.advance_to(m_start + 3999ms);
    EXPECT_EQ(sent(), 2u);
    m_app.runtime.advance_to(m_start + 4000ms);
    // Exactly one more, so the overtaken timer has not left a second chain of ticks behind.
    EXPECT_EQ(sent(), 3u);
}

TEST_F(DpsUpdateLoopRestingTest, a_wake_at_the_moment_of_a_resting_tick_waits_a_period)
{
    step(m_app); // 0 ms
    step(m_app); // 200 ms: rests until 2,000 ms
    step(m_app); // 2,000 ms: the resend, rests until 4,000 ms
    ASSERT_EQ(sent(), 2u);
    m_app.world.hit({ .attacker = 1001, .target = 700, .amount = 50 });
    // The clock already stands at 2,000 ms, so nothing moves. The tick of this moment has run, and
    // the wake must choose the next step of the period rather than the same one again.
    wake_at(2000ms);
    m_app.runtime.run_ready();
    EXPECT_EQ(next_tick(), 2200ms) << "never two ticks at once";
}

// Inputs that change with time alone are never waited out.
TEST_F(DpsUpdateLoopRestingTest, no_rest_while_an_input_changes_with_time)
{
    struct Case {
        char const* name;
        std::function<void(test::LoopApp&)> set_up;
    };
    // Neither case has a hit. A recent join or a running time limit is enough to keep the loop
    // from resting, since no wake would announce the moment when it runs out.
    Case const cases[] = {
        { "a party joined within 600 s",
            [](test::LoopApp& app) {
                test::StoreSetup(*app.world.store).local_name("Alice");
                app.world.store->party().apply_party_roster(41,
                    { { "Alice", combat::RosterEntry { .party_slot = 1 } }, { "Gina", combat::RosterEntry { .party_slot = 2 } } }, true);
            } },
        { "a training attempt with a time limit",
            [](test::LoopApp& app) {
                app.world.store->training().set_train_time_limit_ms(60'000);
                app.world.store->training().set_train_mode(true);
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        app.register_state();
        app.state->meter_wake = std::make_shared<MeterWake>();
        c.set_up(app);
        auto const start = app.runtime.now();
        DpsUpdateLoop::start(app.handle());
        step(app); // 0 ms
        step(app); // 200 ms
        // One ordinary period after the second tick. An idle loop with a wake would have gone to
        // 2,000 ms here.
        EXPECT_EQ(app.runtime.next_due(), start + 400ms);
    }
}

TEST(DpsUpdateLoopWithoutState, skips_ticks_until_the_state_is_registered)
{
    test::LoopApp app;
    DpsUpdateLoop::start(app.handle());
    // The tick finds no state, queues no job and sends nothing, but must still set the next timer:
    // the loop gets no second start once the state arrives.
    ASSERT_TRUE(app.runtime.run_next());
    EXPECT_EQ(app.pool.pending(), 0u);
    EXPECT_TRUE(app.shell.events().empty());

    app.register_state();
    // The next tick picks up the new state by itself; its job and the handling of the result then
    // bring the first sending.
    ASSERT_TRUE(app.runtime.run_next());
    app.pool.run_all();
    ASSERT_TRUE(app.runtime.run_next());
    EXPECT_EQ(app.shell.events().size(), 1u);
}

}
}
