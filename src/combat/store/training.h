#pragma once

#include <cstdint>
#include <optional>

namespace ky::combat {

struct TargetsState;
struct EntitiesState;
struct HpState;

// Training runs on dummies: the train mode, the current attempt and its
// limits (0 = off, set from the settings). Part of StorageState, reached only
// under DataStorage's main lock.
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
};

// Drops the records of the training targets (dummies and entities whose HP rose
// after 1), so a new training run starts empty.
void reset_train_rows(TargetsState& targets, EntitiesState const& entities, HpState const& hp);

}
