/*
 * Reads and changes the training state through StoreCore, for callers outside the hit path. Times
 * from the settings are bounded before they are stored, and the setters clear the attempt or
 * last-hit fields that belong to the old value. close_ran_out_attempt ends an attempt that no
 * further hit closes. A data change is counted only after the write call has returned.
 */
#include "combat/store/training/training_write.h"

#include "base/clock.h"
#include "combat/store/core/store_core.h"
#include "combat/store/training/training.h"

#include <algorithm>

namespace ky::combat {

namespace {

// A training time from the settings: off below 1 ms, at most a day.
std::int64_t training_setting_ms(std::int64_t ms)
{
    constexpr std::int64_t DAY_MS = 86'400'000;
    // The gate reads 0 as off; -5 gives 0 and 90,000,000 gives 86,400,000.
    return ms < 1 ? 0 : std::min(ms, DAY_MS);
}

}

bool TrainingRead::is_training_dummy(EntityId entity) const
{
    return m_core.read([&](StorageState const& state) { return state.entities.dummies.contains(entity) || state.hp.hp_restored.contains(entity); });
}

bool TrainingRead::train_limit_reached() const
{
    std::int64_t const now = event_time_ms();
    // limit_due is false once the flag is set, so both are asked.
    return m_core.read([&](StorageState const& state) { return state.training.limit_reached || state.training.limit_due(now); });
}

void TrainingWrite::close_ran_out_attempt()
{
    // Tested again under the write lock at a fresh time, so a hit that closed
    // the attempt in between leaves it pinned once.
    bool const closed = m_core.write([&](StorageState& state) {
        if (!state.training.limit_due(event_time_ms()))
            return false;
        check_train_limit(state);
        return true;
    });
    if (closed)
        m_core.count_change();
}

void TrainingWrite::set_train_mode(bool train)
{
    bool dropped = m_core.write([&](StorageState& state) {
        TrainingState& training = state.training;
        // Setting the same mode again leaves a running attempt alone.
        if (training.mode == train)
            return false;
        training.mode = train;
        training.attempt_start.reset();
        training.limit_reached = false;
        if (!train || training.time_limit_ms <= 0)
            return false;
        reset_train_rows(state);
        return true;
    });
    if (dropped)
        m_core.count_change();
}

void TrainingWrite::set_train_time_limit_ms(std::int64_t ms)
{
    m_core.write([&](StorageState& state) {
        state.training.time_limit_ms = training_setting_ms(ms);
        // The old rows stay for now; in train mode under a limit the next own direct hit drops
        // them.
        state.training.attempt_start.reset();
        state.training.limit_reached = false;
    });
}

void TrainingWrite::set_train_auto_reset_ms(std::int64_t ms)
{
    m_core.write([&](StorageState& state) {
        state.training.auto_reset_ms = training_setting_ms(ms);
        // last_hit stands still while the rule is off, so an old one would count as a long pause
        // and drop the rows on the next own direct hit.
        state.training.last_hit.reset();
    });
}

void TrainingWrite::restart_attempt()
{
    m_core.write([](StorageState& state) {
        // last_hit is left alone, so the auto-reset pause keeps counting.
        state.training.attempt_start.reset();
        state.training.limit_reached = false;
    });
}

}
