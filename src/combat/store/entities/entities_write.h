#pragma once

#include "combat/store/entities/entities_read.h"

namespace ky::combat {

// What an NPC's code makes of it.
struct NpcMarks {
    bool boss { false };
    bool dummy { false };
};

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
    // An id 1 to 99 that a spawn announced; other ids change nothing.
    void add_spawned_small_id(EntityId entity);
    // The marks a spawn's NPC code gives: a boss, a training dummy, or both;
    // neither changes nothing.
    void mark_npc(EntityId entity, NpcMarks marks);

private:
    StoreCore& m_core;
};

}
