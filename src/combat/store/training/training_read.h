#pragma once

#include "combat/entity_id.h"

namespace ky::combat {

class StoreCore;

// Training dummies. Any thread.
class TrainingRead {
public:
    explicit TrainingRead(StoreCore const& core)
        : m_core(core)
    {
    }

    // Whether the entity counts as a training dummy: spawned as one, or its HP
    // rose again after 1.
    bool is_training_dummy(EntityId entity) const;
    // Whether the training attempt's time limit is reached, or its time ran
    // out without a further hit and close_ran_out_attempt has not closed it yet.
    bool train_limit_reached() const;

private:
    StoreCore const& m_core;
};

}
