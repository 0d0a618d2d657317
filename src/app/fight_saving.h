#pragma once

// Saving finished fights into the history: the fights taken before the combat data
// is cleared wait in the finished-fight queue with the store context their evidence
// slices need, and are written by a job on the history gate; the periodic save,
// the exit hook and the orderly quit write them too. Every write into the history
// happens under the application's history write lock, taken before the queue's
// mutex.

#include "app/app_handle.h"
#include "combat/records/fight_record.h"
#include "combat/store/core/save_context.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace ky::app {

struct AppState;

// One reset's fights (never empty) with the store context taken right after them.
struct QueuedFights {
    std::vector<combat::FightRecord> fights;
    combat::SaveContext context;
};

// The fights taken before resets, in push order; unbounded.
struct FinishedFightQueue {
    std::mutex mutex;
    std::vector<QueuedFights> entries; // guarded by mutex
};

// How long the history maintenance loop waits before each of its rounds.
inline constexpr std::chrono::milliseconds HISTORY_MAINTENANCE_PERIOD { 30'000 };

// Writes one batch: re-reads the history limit (also for an empty batch), saves
// every record in order, then its evidence slice unless it is a training fight,
// and prunes orphan slices once when the batch held a record. A failed save logs
// WARN "Fight not saved: {}" and the batch goes on; a slice that could not be
// made logs "No slice for {}: {}" (DEBUG when its packets are gone, WARN
// otherwise). The caller holds the history write lock. Any
// thread; writes to disk.
void save_finished_fight(AppState& state, std::vector<combat::FightRecord> fights, combat::SaveContext const& context);

// Takes the whole finished-fight queue under the history write lock and saves
// its entries in push order. Nothing happens before the state is registered.
// Any thread; writes to disk.
void save_queued_fights(AppHandle app);

// When the combat store recorded anything, snapshots the boss fights with the
// final flag (a fight still going on included) under the calculator's mutex
// and, when there are any, logs INFO and takes the store's save context along.
// Takes no history lock. Any thread; waits for the calculator.
std::optional<QueuedFights> take_current_fight(AppHandle app);

// Before combat data is cleared: queues the fight in progress and posts the
// task save_fights_before_reset; writes nothing itself. Called by reset_combat,
// the reload key and the store's reset listener. Any thread holding no store
// lock.
void queue_fight_and_save(AppHandle app);

// The store's reset listener, before it clears itself: queues the fight in
// progress (queue_fight_and_save), then the meter shows no target at once;
// its caches go at its next snapshot. Any thread holding no store lock.
void before_store_clears(AppHandle app);

// The task a reset posts: saves the queue through the history gate; a gate
// failure logs WARN "Saving fights before a reset failed: {}" and leaves the
// queue for the next save. Runtime thread; never blocks.
void save_fights_before_reset(AppHandle app);

// One round of history maintenance: under the history write lock, when the
// store recorded anything and the calculator is free at once, snapshots the
// finished boss fights (holding back those that may still go on) and saves
// them; a busy calculator skips the round silently. The first round that finds
// the store as the round before left it, after a change, hands the free heap
// back to the system. Worker pool, history gate.
void run_history_maintenance(AppHandle app);

// Every `period` (after the previous round ended) runs one round of history
// maintenance on the history gate; a failed round logs WARN "History
// maintenance failed: {}". The first round is one period after the start; the
// loop runs until the runtime stops. Any thread.
void history_maintenance_loop(AppHandle app, std::chrono::milliseconds period = HISTORY_MAINTENANCE_PERIOD);

}
