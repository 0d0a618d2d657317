#pragma once

// Saving finished fights into the history: the fights taken before the combat data
// is cleared wait in the finished-fight queue with the store context their evidence
// slices need, and are written by a job on the history gate; the periodic save,
// the exit hook and the orderly quit write them too. Every write into the history
// happens under the application's history write lock, taken before the queue's
// mutex.

#include "app/app_handle.h"
#include "combat/records/fight_record.h"
#include "combat/store/save_context.h"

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

}
