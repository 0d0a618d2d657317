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

private:
    StoreCore const& m_core;
};

}
