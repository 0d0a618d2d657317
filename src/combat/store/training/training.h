#pragma once

#include "combat/entity_id.h"

#include <cstdint>
#include <optional>

namespace ky::combat {

struct DamageEvent;
struct StorageState;

// Training runs on dummies: the train mode, the current attempt and its
// limits (0 = off, set from the settings). Part of StorageState, reached only
// under DataStorage's main lock.
//
// Under a time limit the local player's damage on the training targets (the
// dummies and the entities whose HP rose again after 1) is measured over
// attempts of exactly that length: the first own direct hit starts one, and
// once its time is over the records are pinned to the attempt's window so
// that attempts compare. A pause of the auto-reset length between own direct
// hits starts over.
struct TrainingState {
    std::optional<std::int64_t> attempt_start;
    std::optional<std::int64_t> last_hit;
    std::int64_t time_limit_ms { 0 };
    std::int64_t auto_reset_ms { 0 };
    bool mode { false };
    bool limit_reached { false };

    // True when the limit is on, the mode is on and the attempt started more
    // than the limit before `now`, and the limit is not reached yet.
    bool limit_due(std::int64_t now) const;
    // True when the meter shows training targets under a time limit.
    bool limited() const { return mode && time_limit_ms > 0; }
    // An attempt that started, whose limit is not reached and whose time has
    // not run out at `now`.
    bool attempt_running(std::int64_t now) const;
};

// What the training gate makes of one hit.
enum class TrainGate {
    // Recording goes on.
    Record,
    // The hit is not recorded.
    Ignore,
    // The hit is not recorded, and the attempt closed on it: a data change.
    LimitReached,
};

// The training gate of the damage path, for a hit whose attacker's root owner
// is `attacker_root` (see TrainingState). Under DataStorage's write lock.
TrainGate train_gate(StorageState& state, DamageEvent const& event, EntityId attacker_root);

// Marks the limit reached and pins the training records to the attempt's
// window: each record whose first hit lies inside it spans the whole window.
// Under DataStorage's write lock.
void check_train_limit(StorageState& state);

// Drops the records and parked ticks of the training targets, so a new
// attempt starts empty; the attempt's fields are the caller's. Under
// DataStorage's write lock.
void reset_train_rows(StorageState& state);

// An entity's HP rose again after 1 for the first time at `now`: it is a
// training target now. In train mode under a time limit its damage from
// before does not belong to the attempt: without a running attempt its record
// and parked ticks go; while one runs only the local player's share stays
// (nothing without a local player). An attempt whose time ran out is not
// running, even before a hit or the meter closed it: the record's later hits
// would stretch it past the attempt's window. True when a record or parked
// tick was dropped. Under DataStorage's write lock.
bool drop_restored_target_rows(StorageState& state, EntityId entity, std::int64_t now);

}
