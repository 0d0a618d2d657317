/*
 * Drives the meter by a chain of single timers on the async runtime. A tick first compares the
 * calculator's inputs with the kept ones; if they match, it may resend the old payload and rest,
 * otherwise a pool job builds a snapshot under the calculator's mutex. The job's result is posted
 * back to the runtime, where it is compared, perhaps sent, and the next timer set. Each path
 * through a tick must end in exactly one wait_for_tick, or the loop would stop or run twice.
 */
#include "app/dps_update_loop.h"
#include "combat/store/training/training_write.h"

#include "app/app_state.h"
#include "app/same_json.h"
#include "app/update_rate.h"
#include "logging/log.h"
#include "json/json.h"

#include <algorithm>
#include <mutex>

namespace ky::app {

namespace {

using std::chrono::milliseconds;

std::uint64_t whole_ms(blocking::AsyncRuntime::TimePoint from, blocking::AsyncRuntime::TimePoint to)
{
    // A negative difference cast to unsigned would turn into a huge duration.
    if (to <= from)
        return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(to - from).count());
}

}

nlohmann::json snapshot_value(combat::DpsSnapshot const& snapshot)
{
    try {
        return json::to_value(snapshot);
    } catch (...) {
        // handle_result is noexcept and calls this, so an exception passing through would end the
        // process.
        return nullptr;
    }
}

combat::DpsSnapshot live_snapshot(combat::DpsCalculator& calculator, combat::DataStorage& store)
{
    combat::DpsSnapshot snapshot = calculator.snapshot();
    // Whether the limit was reached is known only from the finished snapshot, so the store is
    // written after it.
    if (snapshot.train_limit_reached)
        store.training().close_ran_out_attempt();
    return snapshot;
}

Result<SnapshotJobResult> run_snapshot_job(AppState& state, blocking::AsyncRuntime const& clock, std::optional<combat::MeterInputs> const& kept)
{
    SnapshotJobResult result;
    auto lock_start = clock.now();
    std::unique_lock lock(state.calculator_mutex);
    // Taken once the lock is held, so waiting counts as lock time and not as calculation.
    auto calc_start = clock.now();
    result.lock_ms = whole_ms(lock_start, calc_start);
    if (!state.calculator)
        return Error("the DPS calculator is not built");
    if (!state.storage)
        return Error("the combat store is not built");
    // Read before the build: a change meanwhile only makes the next tick build again.
    result.inputs = state.calculator->meter_inputs();
    // Leaving the snapshot unset tells handle_result that nothing changed.
    if (!kept || result.inputs != *kept)
        result.snapshot = live_snapshot(*state.calculator, *state.storage);
    result.calc_ms = whole_ms(calc_start, clock.now());
    return result;
}

bool inputs_still(AppState& state, combat::MeterInputs const& kept)
{
    std::unique_lock lock(state.calculator_mutex, std::try_to_lock);
    if (!lock.owns_lock() || !state.calculator || !state.storage)
        return false;
    return state.calculator->meter_inputs() == kept;
}

void DpsUpdateLoop::start(AppHandle app)
{
    // The constructor is private, which rules out make_shared; the shared_ptr must exist before
    // wait_for_tick calls shared_from_this.
    std::shared_ptr<DpsUpdateLoop> loop(new DpsUpdateLoop(app));
    loop->wait_for_tick();
}

DpsUpdateLoop::DpsUpdateLoop(AppHandle app)
    : m_app(app)
{
    auto now = m_app.runtime.now();
    rebuild_timer(START_PERIOD_MS, now);
    m_last_send = now;
}

void DpsUpdateLoop::rebuild_timer(std::uint32_t period_ms, TimePoint now)
{
    m_period_ms = period_ms;
    m_timer_start = now;
    m_next_tick = now;
}

void DpsUpdateLoop::wait_for_tick()
{
    // The captured pointer keeps the loop alive until the timer fires, and the raised token makes
    // earlier timers stale.
    m_app.runtime.post_at(m_next_tick, [self = shared_from_this(), token = ++m_timer_token] { self->on_timer(token); });
}

void DpsUpdateLoop::on_timer(std::uint64_t token) noexcept
{
    if (token != m_timer_token)
        return; // a wake set a nearer tick meanwhile
    m_resting = false;
    m_tick_at = m_next_tick;
    // The timer moves on as a periodic timer that skips missed ticks: the next
    // tick is one period after this one, or, when that has passed already, the
    // next multiple of the period from the timer's start.
    auto now = m_app.runtime.now();
    milliseconds period(m_period_ms);
    auto next = m_next_tick + period;
    if (next <= now) {
        // With a period of 200 ms, a tick due at 400 ms and the time now 1050 ms, 600 has passed;
        // 1050 / 200 + 1 is 6, so the next tick is at 1200 ms.
        auto periods = (now - m_timer_start) / period + 1;
        next = m_timer_start + periods * period;
    }
    m_next_tick = next;
    tick();
}

void DpsUpdateLoop::tick()
{
    auto state = m_app.state();
    if (!state || !state->settings) {
        wait_for_tick();
        return;
    }

    auto rate = update_rate_ms(*state->settings);
    // This moves the next tick to now, so another tick follows this one without waiting a period.
    if (rate != m_period_ms)
        rebuild_timer(rate, m_app.runtime.now());

    auto tick_start = m_app.runtime.now();
    std::optional<combat::MeterInputs> kept = m_last_payload ? m_kept_inputs : std::nullopt;
    bool const resting = kept && may_rest(*state, *kept, tick_start);
    // Armed before the inputs are read: a change after the reading wakes the rest.
    if (resting) {
        hear_wakes(*state);
        state->meter_wake->arm();
    }
    if (kept && inputs_still(*state, *kept)) {
        if (resend_due(tick_start))
            send(*m_last_payload);
        // No job ran, so lock and calc log as 0 and the whole tick counts as emit time.
        warn_if_slow({}, *state, tick_start, tick_start);
        if (resting)
            rest();
        wait_for_tick();
        return;
    }
    // The inputs changed or the calculator was busy, so this tick goes on to the job and must not
    // rest.
    if (resting)
        state->meter_wake->disarm();

    auto self = shared_from_this();
    blocking::run<SnapshotJobResult>(
        m_app.pool, blocking::Gate::Update,
        [state, &runtime = m_app.runtime, kept = std::move(kept)] { return run_snapshot_job(*state, runtime, kept); },
        [self, state, tick_start](Result<SnapshotJobResult> result) {
            // Posting back keeps the loop's members on the runtime, although the job finishes
            // elsewhere.
            self->m_app.runtime.post([self, state, tick_start, result = std::move(result)]() mutable {
                self->handle_result(std::move(result), state, tick_start);
            });
        });
}

bool DpsUpdateLoop::may_rest(AppState const& state, combat::MeterInputs const& kept, TimePoint now) const
{
    return state.meter_wake && now >= m_awake_until && !kept.party_recent && !kept.training_limited;
}

DpsUpdateLoop::TimePoint DpsUpdateLoop::grid_tick_at_or_after(TimePoint when) const
{
    if (when <= m_timer_start)
        return m_timer_start;
    milliseconds period(m_period_ms);
    // Rounds up to a whole period: with 200 ms, 401 ms after the start gives 3 periods (600 ms),
    // while exactly 400 ms stays at 2.
    auto periods = (when - m_timer_start + period - std::chrono::nanoseconds(1)) / period;
    return m_timer_start + periods * period;
}

void DpsUpdateLoop::hear_wakes(AppState& state)
{
    if (m_waker_set)
        return;
    m_waker_set = true;
    // The waker holds the loop weakly and touches no member itself; it only posts on_wake to the
    // runtime.
    state.meter_wake->set_waker([weak = weak_from_this(), &runtime = m_app.runtime] {
        if (auto self = weak.lock())
            runtime.post([self] { self->on_wake(); });
    });
}

void DpsUpdateLoop::rest()
{
    m_resting = true;
    // The resend is due 2 whole seconds after the last sending.
    m_next_tick = std::max(m_next_tick, grid_tick_at_or_after(m_last_send + std::chrono::seconds(2)));
}

void DpsUpdateLoop::on_wake() noexcept
{
    // A posted wake can arrive after the rest has ended; setting another timer then would disturb
    // the tick in progress.
    if (!m_resting)
        return;
    m_resting = false;
    auto now = m_app.runtime.now();
    m_awake_until = now + WAKE_GRACE;
    // Never sooner than a period after the tick that rested: a wake at that very
    // moment would otherwise have it tick twice at once.
    m_next_tick = std::max(grid_tick_at_or_after(now), m_tick_at + milliseconds(m_period_ms));
    wait_for_tick();
}

bool DpsUpdateLoop::should_send(nlohmann::json const& value, TimePoint now) const
{
    if (!m_last_payload || !same_json(value, *m_last_payload))
        return true;
    return resend_due(now);
}

// An unchanged snapshot goes out again once 2 whole seconds have passed.
bool DpsUpdateLoop::resend_due(TimePoint now) const { return std::chrono::duration_cast<std::chrono::seconds>(now - m_last_send).count() > 1; }

// Taken by value, so a resend works on a copy while m_last_payload is being replaced.
void DpsUpdateLoop::send(nlohmann::json value)
{
    m_app.shell.emit("dps-update", value);
    m_last_payload = std::move(value);
    m_last_send = m_app.runtime.now();
}

void DpsUpdateLoop::handle_result(Result<SnapshotJobResult> result, std::shared_ptr<AppState> const& state, TimePoint tick_start) noexcept
{
    if (!result) {
        KY_WARN("DPS update failed: {}", result.error().message());
        // The kept payload and inputs stay as they were, so the next tick simply tries again.
        wait_for_tick();
        return;
    }

    auto emit_start = m_app.runtime.now();
    if (!result->snapshot) {
        if (m_last_payload && resend_due(emit_start))
            send(*m_last_payload);
    } else {
        auto value = snapshot_value(*result->snapshot);
        // Updated even when the JSON turns out equal and is not sent; otherwise later ticks would
        // keep rebuilding the same snapshot.
        m_kept_inputs = result->inputs;
        if (should_send(value, m_app.runtime.now()))
            send(std::move(value));
    }

    warn_if_slow(*result, *state, tick_start, emit_start);
    wait_for_tick();
}

// The total also covers time spent queued for the pool and the runtime, so it can exceed lock,
// calc and emit together.
void DpsUpdateLoop::warn_if_slow(SnapshotJobResult const& result, AppState const& state, TimePoint tick_start, TimePoint emit_start) const
{
    auto end = m_app.runtime.now();
    auto total = whole_ms(tick_start, end);
    if (total > static_cast<std::uint64_t>(SLOW_TICK.count())) {
        auto generation = state.storage ? state.storage->generation() : 0;
        KY_WARN("Slow: lock={}ms calc={}ms emit={}ms total={}ms gen={}", result.lock_ms, result.calc_ms, whole_ms(emit_start, end), total,
            generation);
    }
}

}
