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
// Threads: its steps run on the async runtime, one at a time: the next tick is
// awaited only after the current job's result was handled, so ticks never
// overlap and the loop's members need no lock. The job runs on the pool.
// The runtime's pending task holds the loop; it runs until the process ends.
class DpsUpdateLoop : public std::enable_shared_from_this<DpsUpdateLoop> {
public:
    using TimePoint = blocking::AsyncRuntime::TimePoint;

    static constexpr std::uint32_t START_PERIOD_MS = 200;
    static constexpr std::chrono::milliseconds SLOW_TICK { 200 };

    // Starts the loop on `app.runtime`; its first tick is due at once. Any thread.
    static void start(AppHandle app);

private:
    explicit DpsUpdateLoop(AppHandle app);

    void wait_for_tick();
    void on_timer() noexcept;
    void tick();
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
};

}
