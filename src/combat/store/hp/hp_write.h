#pragma once

#include "combat/store/hp/hp_read.h"

namespace ky::combat {

// HP values from the records (capture dispatcher's thread).
class HpWrite : public HpRead {
public:
    explicit HpWrite(StoreCore& core)
        : HpRead(core)
        , m_core(core)
    {
    }

    // An HP value from the records outside messages; negative ones are ignored.
    // The first rise after an HP of 1 makes the entity a training target and,
    // in train mode under a time limit, drops the damage on it that does not
    // belong to the attempt (see drop_restored_target_rows), counting a change.
    void set_entity_hp(EntityId entity, std::int64_t hp);
    // An HP maximum from a spawn or HP-update record; 0 or less is ignored.
    void set_spawn_max_hp(EntityId entity, std::int64_t max);
    // One entry of the stat-values message: a current life (deaths and revives
    // are detected) or a maximum. Negative values are ignored.
    void set_life_value(EntityId entity, std::int32_t value, bool is_max);
    // A plain life value: a drop to 0 from above is a death, a rise from 0 a revive.
    void track_death(EntityId entity, std::int32_t value);

private:
    StoreCore& m_core;
};

}
