#pragma once

#include "combat/store/entities_read.h"

namespace ky::combat {

// Spawn facts, summons and owners (capture dispatcher's thread).
class EntitiesWrite : public EntitiesRead {
public:
    explicit EntitiesWrite(StoreCore& core)
        : EntitiesRead(core)
        , m_core(core)
    {
    }

    // A spawn showed the entity is an ordinary NPC of this code: it leaves the
    // dummies and the HP watch, and a former player loses its rows (the
    // targets' totals lowered by them).
    void reclassify_as_mob(EntityId entity, std::uint32_t code);
    // The id names a player now: when it was a summon, its figures move to its
    // old owner's root and its summon marks go.
    void fold_summon_into_owner(EntityId entity);
    // The link a summon record announces; refused silently when either side is
    // known as something else (see link_announced_summon).
    void link_summon(EntityId owner, EntityId summon);
    // A confirmed link; counts a data change when it was made (see bind_owner).
    void confirm_summon(EntityId summon, EntityId owner);
    // A spawn announced the entity again: it stops being anyone's summon.
    void unlink_summon(EntityId entity);
    // Small values that other records carry about an entity; at most 16 kept.
    void add_entity_tag(EntityId entity, std::int32_t value);

private:
    StoreCore& m_core;
};

}
