#pragma once

#include "combat/store/stagger/stagger_read.h"

namespace ky::combat {

// Stagger gauges and the hits that deplete them (capture dispatcher's thread);
// see stagger_tracker.h. Each takes the stagger mutex alone, on the capture's
// clock; end_stagger then takes the write lock.
class StaggerWrite : public StaggerRead {
public:
    explicit StaggerWrite(StoreCore& core)
        : StaggerRead(core)
        , m_core(core)
    {
    }

    // A gauge report: current of max, status 2 or 3 active.
    void stagger_gauge(EntityId entity, std::uint32_t max, std::uint32_t current, std::uint8_t status);
    void stagger_broken(EntityId entity);
    // Gauge values a spawn carries.
    void stagger_update(EntityId entity, std::uint32_t max, std::uint32_t value);
    void record_stagger_hit(EntityId entity, EntityId actor, std::uint32_t skill, bool dot);
    // A hit record without damage confirms the actor's pending hit.
    void confirm_stagger_entry(EntityId entity, EntityId actor, std::uint32_t skill);
    // The entity vanished: its run ends as a despawn; an owned summon joins the
    // ended summons, whose ticks are dropped.
    void end_stagger(EntityId entity);

private:
    StoreCore& m_core;
};

}
