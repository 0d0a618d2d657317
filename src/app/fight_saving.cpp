/*
 * Moves boss fights from the live calculator into the history on disk by two routes. Before a
 * reset, the fights and their store context are copied into a queue at once, and a posted job
 * writes them later; the maintenance loop instead snapshots finished fights and writes them in the
 * same round. Both routes meet in save_finished_fight under the history write lock. The calculator
 * and queue mutexes are held just long enough to copy or swap, so disk writes hold up neither the
 * meter nor a reset.
 */
#include "app/fight_saving.h"

#include "app/app_state.h"
#include "blocking/pool.h"
#include "config/settings_keys.h"
#include "history/fight_history.h"
#include "logging/log.h"
#include "platform/heap.h"
#include "share/fight_evidence.h"

#include <string>
#include <string_view>
#include <utility>

namespace ky::app {

namespace {

// A slice whose packets have left memory is expected and logged at DEBUG; any
// other failure is worth a warning.
bool slice_failure_expected(std::string_view text) { return text.starts_with("no packets in memory"); }

void save_slice(AppState& state, combat::FightRecord const& record, combat::SaveContext const& context)
{
    // Without an evidence store, fights are still saved, just without slices.
    if (!state.evidence)
        return;
    auto slice = state.evidence->save_fight_slice(state.app_data_dir, record, context);
    if (slice)
        return;
    if (slice_failure_expected(slice.error().message()))
        KY_DEBUG("No slice for {}: {}", record.id, slice.error().message());
    else
        KY_WARN("No slice for {}: {}", record.id, slice.error().message());
}

// A fight, a reset or a burst of packets leaves freed heap that the allocator
// would keep for the rest of the run. It goes back to the system once the store
// has stayed still for a whole round after a change: after a fight, not between
// its hits, where the pages would soon be taken again. The caller holds the
// history write lock.
void release_heap_after_a_still_round(AppState& state)
{
    std::uint64_t const generation = state.storage->generation();
    // If rounds read generations 5, 9, 9, 9, the second notes the change, the third finds 9
    // unchanged and releases the heap, and the fourth sees that 9 was already released.
    bool const still = std::exchange(state.maintenance_generation, generation) == generation;
    // The short circuit matters: the released generation is recorded only in a still round, so a
    // change seen in passing does not use up its release.
    if (still && std::exchange(state.heap_released_generation, generation) != generation)
        platform::release_free_heap();
}

void maintenance_round(AppHandle app, std::chrono::milliseconds period) noexcept
{
    blocking::run<void>(
        app.pool, blocking::HISTORY_GATE,
        [app]() -> Result<void> {
            run_history_maintenance(app);
            return {};
        },
        // Back on the runtime: a runtime that has stopped drops the next round.
        [app, period](Result<void> done) {
            app.runtime.post([app, period, done = std::move(done)] {
                if (!done)
                    KY_WARN("History maintenance failed: {}", done.error().message());
                // The next round is scheduled here, after success and failure alike, so rounds do
                // not overlap and one failure does not end the loop.
                history_maintenance_loop(app, period);
            });
        });
}

}

void save_finished_fight(AppState& state, std::vector<combat::FightRecord> fights, combat::SaveContext const& context)
{
    // With no history open, the batch is dropped after one warning per fight; it is not queued
    // again.
    if (!state.history) {
        for (auto const& record : fights)
            KY_WARN("Fight not saved: {}", "the fight history is not open: " + record.id);
        return;
    }
    std::optional<std::string> limit;
    if (state.settings)
        limit = state.settings->get(settings_keys::HISTORY_LIMIT);
    state.history->set_limit(history::fight_history::parse_history_limit(limit));

    for (auto const& record : fights) {
        // A failed save does not skip the rest of the pass, so the slice is still attempted.
        if (auto saved = state.history->save_fight(record); !saved)
            KY_WARN("Fight not saved: {}", saved.error().message());
        if (record.is_train)
            continue;
        save_slice(state, record, context);
    }
    // Runs after the batch's last slice, so one sweep covers the whole batch.
    if (!fights.empty() && state.evidence)
        state.evidence->prune_orphan_slices(state.app_data_dir);
}

void save_queued_fights(AppHandle app)
{
    auto state = app.state();
    if (!state)
        return;
    // Held until the last entry is written, so a second caller waits and batches reach the history
    // in the order they were queued.
    std::lock_guard history_lock(state->history_write_lock);
    std::vector<QueuedFights> entries;
    {
        std::lock_guard queue_lock(state->finished_fights.mutex);
        // The swap empties the queue under its own mutex, so a reset can queue more fights while
        // these go to disk.
        entries.swap(state->finished_fights.entries);
    }
    for (auto& entry : entries)
        save_finished_fight(*state, std::move(entry.fights), entry.context);
}

std::optional<QueuedFights> take_current_fight(AppHandle app)
{
    auto state = app.state();
    // Generation 0 means the store recorded nothing, so the calculator need not be locked.
    if (!state || !state->storage || state->storage->generation() == 0)
        return std::nullopt;
    std::vector<combat::FightRecord> fights;
    {
        // Released before the save context is taken, so the two are not held together.
        std::lock_guard lock(state->calculator_mutex);
        if (!state->calculator)
            return std::nullopt;
        fights = state->calculator->snapshot_boss_fights(true);
    }
    if (fights.empty())
        return std::nullopt;
    KY_INFO("Saving {} fight(s) before combat data is cleared", fights.size());
    return QueuedFights { std::move(fights), state->storage->snapshot_for_save() };
}

void queue_fight_and_save(AppHandle app)
{
    auto entry = take_current_fight(app);
    if (!entry)
        return;
    auto state = app.state();
    {
        // The fights are in the queue before this function returns, so the caller may clear the
        // store without waiting for the disk.
        std::lock_guard lock(state->finished_fights.mutex);
        state->finished_fights.entries.push_back(std::move(*entry));
    }
    app.runtime.post([app] { save_fights_before_reset(app); });
}

void before_store_clears(AppHandle app)
{
    // Must come before the store clears, because the fights and their context are read from live
    // data.
    queue_fight_and_save(app);
    if (auto state = app.state(); state && state->shown_target)
        state->shown_target->set(0);
}

void save_fights_before_reset(AppHandle app)
{
    blocking::run<void>(
        app.pool, blocking::HISTORY_GATE,
        [app]() -> Result<void> {
            save_queued_fights(app);
            return {};
        },
        [](Result<void> done) {
            if (!done)
                KY_WARN("Saving fights before a reset failed: {}", done.error().message());
        });
}

void run_history_maintenance(AppHandle app)
{
    auto state = app.state();
    if (!state || !state->storage)
        return;
    // Taken before the calculator's mutex; take_current_fight holds the calculator's alone, so the
    // two cannot deadlock.
    std::lock_guard history_lock(state->history_write_lock);
    if (state->storage->generation() == 0)
        return;
    std::vector<combat::FightRecord> fights;
    {
        // Never waits: a snapshot being built elsewhere skips this round.
        std::unique_lock calculator(state->calculator_mutex, std::try_to_lock);
        // Returning here also leaves the heap bookkeeping alone, so a skipped round does not count
        // as a still one.
        if (!calculator.owns_lock() || !state->calculator)
            return;
        fights = state->calculator->snapshot_boss_fights(false);
    }
    auto context = state->storage->snapshot_for_save();
    // The calculator is free again by now, so slow disk writes do not delay the next meter
    // snapshot.
    save_finished_fight(*state, std::move(fights), context);
    release_heap_after_a_still_round(*state);
}

void history_maintenance_loop(AppHandle app, std::chrono::milliseconds period)
{
    // Counted from the moment of this call, so a long round pushes the next one back instead of
    // shortening the pause.
    app.runtime.post_at(app.runtime.now() + period, [app, period] { maintenance_round(app, period); });
}

}
