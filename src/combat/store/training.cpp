/*
 * Decides when a timed training attempt has run out, and removes the target records and parked
 * ticks that belong to training targets.
 */
#include "combat/store/training.h"

#include "combat/store/entities.h"
#include "combat/store/hp.h"
#include "combat/store/targets.h"

namespace ky::combat {

bool TrainingState::limit_due(std::int64_t now) const
{
    // The start is tested before it is dereferenced, and a limit of 0 or less never falls due.
    return !limit_reached && time_limit_ms > 0 && mode && attempt_start && saturating_sub(now, *attempt_start) > time_limit_ms;
}

void reset_train_rows(TargetsState& targets, EntitiesState const& entities, HpState const& hp)
{
    auto training = [&](EntityId target) { return entities.dummies.contains(target) || hp.hp_restored.contains(target); };
    std::erase_if(targets.records, [&](auto const& record) { return training(record.first); });
    std::erase_if(targets.dummy_dot_buffer, [&](auto const& parked) { return training(parked.first.first); });
}

}
