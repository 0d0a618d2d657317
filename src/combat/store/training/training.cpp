/*
 * Decides whether a hit on a training target is recorded, and keeps those targets' rows in line
 * with the current attempt. train_gate lets hits through outside train mode or on other targets,
 * then applies the auto-reset and after it the time limit. Both work on the attempt fields in
 * StorageState::training, which carry over from hit to hit. Closing an attempt stretches its
 * records to the full window, while the dropping functions empty or trim rows.
 */
#include "combat/store/training/training.h"

#include "combat/store/core/storage_state.h"
#include "combat/store/recording/damage_event.h"

#include <algorithm>

namespace ky::combat {

namespace {

bool is_training_target(StorageState const& state, EntityId entity)
{
    return state.entities.dummies.contains(entity) || state.hp.hp_restored.contains(entity);
}

bool is_own(StorageState const& state, EntityId attacker_root)
{
    // Without a known local player no hit is own, so under a time limit train_gate ignores every
    // hit on a training target.
    std::optional<EntityId> local = state.identity.local_player();
    return local && attacker_root == *local;
}

// An own direct hit after a pause of the auto-reset length starts over: the
// training rows go and the next hit starts a new attempt.
void apply_auto_reset(StorageState& state, DamageEvent const& event)
{
    TrainingState& training = state.training;
    std::int64_t const now = event.time_ms;
    // No earlier hit means no pause to measure. With auto_reset_ms at 10,000 and the last hit at
    // 5,000, a hit at 15,000 resets and one at 14,999 does not.
    if (training.last_hit && saturating_sub(now, *training.last_hit) >= training.auto_reset_ms) {
        reset_train_rows(state);
        training.attempt_start.reset();
        training.limit_reached = false;
    }
    // Noted even for a hit the time limit then ignores, so hitting on after the limit keeps the
    // pause from building up.
    training.last_hit = now;
}

// Under a time limit only the local player's hits inside the attempt count.
TrainGate apply_time_limit(StorageState& state, DamageEvent const& event, bool own)
{
    TrainingState& training = state.training;
    if (!own)
        return TrainGate::Ignore;
    std::int64_t const now = event.time_ms;
    if (training.attempt_start) {
        // The limit is inclusive: with a start at 1,000 and a limit of 60,000, a hit at 61,000 is
        // recorded and one at 61,001 closes the attempt.
        if (saturating_sub(now, *training.attempt_start) <= training.time_limit_ms)
            return TrainGate::Record;
        if (training.limit_reached)
            return TrainGate::Ignore;
        check_train_limit(state);
        return TrainGate::LimitReached;
    }
    // Only a direct hit starts an attempt.
    if (event.is_dot)
        return TrainGate::Ignore;
    reset_train_rows(state);
    training.attempt_start = now;
    return TrainGate::Record;
}

// Removes the attackers of a record that are not the local player's (all of
// them without one); true when one went.
bool keep_local_share(StorageState& state, TargetRecord& record, std::optional<EntityId> local)
{
    bool dropped = false;
    std::erase_if(record.actors, [&](auto const& actor) {
        if (local && state.entities.root(actor.first) == *local)
            return false;
        // Taken off here, while the actor's own total can still be read.
        record.total -= actor.second.total;
        dropped = true;
        return true;
    });
    return dropped;
}

}

bool TrainingState::limit_due(std::int64_t now) const
{
    return !limit_reached && time_limit_ms > 0 && mode && attempt_start && saturating_sub(now, *attempt_start) > time_limit_ms;
}

bool TrainingState::attempt_running(std::int64_t now) const
{
    // Tests neither the mode nor whether a limit is set; drop_restored_target_rows asks limited()
    // first.
    return attempt_start && !limit_reached && saturating_sub(now, *attempt_start) <= time_limit_ms;
}

TrainGate train_gate(StorageState& state, DamageEvent const& event, EntityId attacker_root)
{
    TrainingState const& training = state.training;
    if (!training.mode || !is_training_target(state, event.target_id))
        return TrainGate::Record;
    bool const own = is_own(state, attacker_root);
    // Runs before the time limit because it clears attempt_start, which lets this same hit open
    // the new attempt.
    if (training.auto_reset_ms > 0 && !event.is_dot && own)
        apply_auto_reset(state, event);
    if (training.time_limit_ms > 0)
        return apply_time_limit(state, event, own);
    return TrainGate::Record;
}

void check_train_limit(StorageState& state)
{
    TrainingState& training = state.training;
    training.limit_reached = true;
    if (!training.attempt_start)
        return;
    std::int64_t const start = *training.attempt_start;
    std::int64_t const end = saturating_sum(start, training.time_limit_ms);
    auto pin = [&](EntityId entity) {
        auto record = state.targets.records.find(entity);
        if (record == state.targets.records.end() || record->second.first_ms > end)
            return;
        record->second.first_ms = start;
        // In a window of 1,000 to 61,000, a record from 3,000 to 40,000 ends up as 1,000 to
        // 61,000; a last hit past the window is kept.
        record->second.last_ms = std::max(record->second.last_ms, end);
    };
    for (EntityId dummy : state.entities.dummies)
        pin(dummy);
    // An entity in both sets is pinned twice, which gives the same values.
    for (EntityId restored : state.hp.hp_restored)
        pin(restored);
}

void reset_train_rows(StorageState& state)
{
    TargetsState& targets = state.targets;
    std::erase_if(targets.records, [&](auto const& record) { return is_training_target(state, record.first); });
    std::erase_if(targets.dummy_dot_buffer, [&](auto const& parked) { return is_training_target(state, parked.first.first); });
}

bool drop_restored_target_rows(StorageState& state, EntityId entity, std::int64_t now)
{
    if (!state.training.limited())
        return false;
    TargetsState& targets = state.targets;
    if (!state.training.attempt_running(now)) {
        bool dropped = targets.records.erase(entity) > 0;
        // The |= still runs the erase when a record was dropped, so the entity's parked ticks go
        // with it.
        dropped |= std::erase_if(targets.dummy_dot_buffer, [&](auto const& parked) { return parked.first.first == entity; }) > 0;
        return dropped;
    }
    std::optional<EntityId> local = state.identity.local_player();
    bool dropped = false;
    if (auto record = targets.records.find(entity); record != targets.records.end())
        dropped = keep_local_share(state, record->second, local);
    // The key holds the target first and the attacker second; the attacker is compared by its root
    // owner, as for the record's actors.
    dropped |= std::erase_if(targets.dummy_dot_buffer, [&](auto const& parked) {
        return parked.first.first == entity && !(local && state.entities.root(parked.first.second) == *local);
    }) > 0;
    return dropped;
}

}
