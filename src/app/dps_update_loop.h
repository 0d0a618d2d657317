#pragma once

#include "app/app_handle.h"
#include "base/result.h"
#include "blocking/async_runtime.h"
#include "combat/records/meter_snapshot.h"
#include "combat/views/dps_calculator.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

namespace ky::app {

struct AppState;

// The payload of "dps-update"; null when the snapshot cannot be turned into JSON.
nlohmann::json snapshot_value(combat::DpsSnapshot const& snapshot);

// The live meter's snapshot, then the write step it leaves to its caller: a
// snapshot that shows the training limit reached closes an attempt whose time
// ran out (once; see DataStorage::close_ran_out_attempt). The caller holds the
// calculator's mutex. Blocking pool only.
combat::DpsSnapshot live_snapshot(combat::DpsCalculator& calculator, combat::DataStorage& store);

// What one snapshot job hands back: the wait for the calculator's mutex and the
// time the snapshot took to build, both in whole milliseconds, the inputs it
// read and the snapshot, none when they read as `kept`.
struct SnapshotJobResult {
    std::uint64_t lock_ms { 0 };
    std::optional<combat::DpsSnapshot> snapshot;
    combat::MeterInputs inputs;
    std::uint64_t calc_ms { 0 };
};

// Locks the calculator (measuring the wait on `clock`), reads its inputs and,
// unless they equal `kept` (those of the snapshot last sent), builds its live
// snapshot; then unlocks. Fails when the state has no calculator or no store.
// Blocking pool only.
Result<SnapshotJobResult> run_snapshot_job(AppState& state, blocking::AsyncRuntime const& clock, std::optional<combat::MeterInputs> const& kept);

// Whether the calculator's inputs still read as `kept`, asked without waiting:
// false when the calculator's mutex is held elsewhere (the caller then leaves
// the question to the snapshot job) or the state has no calculator or store.
// Reads only counters and a few fields under short store locks, so the async
// runtime may ask it.
bool inputs_still(AppState& state, combat::MeterInputs const& kept);

// Keeps the meter pages live. On a periodic timer of `app::update_rate_ms` it
// has a snapshot built on the worker pool under the update gate and emits it to
// every window as "dps-update", but only when the JSON value differs from the
// last one sent (same_json) or the last sending is 2 whole seconds old or more.
// While the calculator's inputs read as those of the kept value, nothing is
// built: a tick only sends the kept value again once 2 whole seconds passed.
// The tick asks that on the runtime itself, so an idle tick queues no job and
// wakes no pool thread; only when the calculator is busy does the job ask.
// A change of the rate rebuilds the timer, its first tick due at once. Late
// ticks fire once; the ticks missed meanwhile are dropped. Every tick over
// 200 ms in total logs a "Slow: …" warning.
//
// With the state's MeterWake the loop rests while nothing changes: a tick that
// finds the inputs still sets its next tick on the period's grid at the kept
// value's resend (2 whole seconds after the last sending) instead of one period
// on. A wake brings the next tick back to the grid's next step and keeps the
// period for WAKE_GRACE, so a change that lands a moment after its wake (a
// command's job on the pool) is still taken at a tick. It never rests while an
// input can change with time alone (a party joined within 600 s, a training
// attempt with a time limit): those ticks keep the period. The timer a wake
// overtook fires later and does nothing.
//
// Threads: its steps run on the async runtime, one at a time: the next tick is
// awaited only after the current job's result was handled, so ticks never
// overlap and the loop's members need no lock. The job runs on the pool.
// The runtime's pending task holds the loop; it runs until the process ends.
class DpsUpdateLoop : public std::enable_shared_from_this<DpsUpdateLoop> {
public:
    using TimePoint = blocking::AsyncRuntime::TimePoint;

    static constexpr std::uint32_t START_PERIOD_MS = 200;
    static constexpr std::chrono::milliseconds SLOW_TICK { 200 };
    static constexpr std::chrono::milliseconds WAKE_GRACE { 1000 };

    // Starts the loop on `app.runtime`; its first tick is due at once. Any thread.
    static void start(AppHandle app);

private:
    explicit DpsUpdateLoop(AppHandle app);

    void wait_for_tick();
    void on_timer(std::uint64_t token) noexcept;
    void tick();
    // Whether this idle tick may rest: the state wakes it and no input changes with time.
    bool may_rest(AppState const& state, combat::MeterInputs const& kept, TimePoint now) const;
    // The grid's first tick at or after `when`.
    TimePoint grid_tick_at_or_after(TimePoint when) const;
    // Once: a wake of the state's MeterWake posts on_wake to the runtime.
    void hear_wakes(AppState& state);
    void rest();
    void on_wake() noexcept;
    void handle_result(Result<SnapshotJobResult> result, std::shared_ptr<AppState> const& state, TimePoint tick_start) noexcept;
    void warn_if_slow(SnapshotJobResult const& result, AppState const& state, TimePoint tick_start, TimePoint emit_start) const;
    bool should_send(nlohmann::json const& value, TimePoint now) const;
    bool resend_due(TimePoint now) const;
    void send(nlohmann::json value);
    void rebuild_timer(std::uint32_t period_ms, TimePoint now);

    AppHandle m_app;
    std::uint32_t m_period_ms { START_PERIOD_MS };
    TimePoint m_timer_start;
    TimePoint m_next_tick;
    std::optional<nlohmann::json> m_last_payload;
    // The inputs m_last_payload was built from; none before the first build.
    std::optional<combat::MeterInputs> m_kept_inputs;
    TimePoint m_last_send;
    // When the last tick was due.
    TimePoint m_tick_at;
    // The timer set last; an older one that fires does nothing.
    std::uint64_t m_timer_token { 0 };
    // Resting until the resend; a wake ends it.
    bool m_resting { false };
    bool m_waker_set { false };
    // A wake keeps the period until then.
    TimePoint m_awake_until;
};

}
