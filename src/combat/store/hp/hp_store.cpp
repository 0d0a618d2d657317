/*
 * Puts the HP state behind the store core: reads run as callbacks inside m_core.read, changes
 * inside m_core.write. Out-of-range values are turned away before the write lock is taken. Life
 * entries split by kind, a maximum going to the HP state and a current value to death tracking,
 * which also updates the deaths state.
 */
#include "combat/store/hp/hp_write.h"

#include "base/clock.h"
#include "combat/store/core/store_core.h"
#include "combat/store/training/training.h"

namespace ky::combat {

std::optional<std::int64_t> HpRead::spawn_max_hp_of(EntityId entity) const
{
    return m_core.read([&](StorageState const& state) { return state.hp.spawn_max_hp_of(entity); });
}

std::optional<std::int64_t> HpRead::max_hp_of(EntityId entity) const
{
    return m_core.read([&](StorageState const& state) { return state.hp.max_hp_of(entity); });
}

std::optional<std::int64_t> HpRead::current_hp_of(EntityId entity) const
{
    return m_core.read([&](StorageState const& state) { return state.hp.current_hp_of(entity); });
}

bool HpRead::is_hp_restored(EntityId entity) const
{
    return m_core.read([&](StorageState const& state) { return state.hp.hp_restored.contains(entity); });
}

std::optional<LocalLife> HpRead::local_life() const
{
    // The local player and its life are looked up in one read, so the binding can't change between
    // the two steps.
    return m_core.read([](StorageState const& state) -> std::optional<LocalLife> {
        std::optional<EntityId> local = state.identity.local_player();
        if (!local)
            return std::nullopt;
        return state.hp.life_of(*local);
    });
}

std::vector<LifeRow> HpRead::life_rows() const
{
    return m_core.read([](StorageState const& state) { return state.hp.life_rows(state.entities); });
}

void HpWrite::set_entity_hp(EntityId entity, std::int64_t hp)
{
    if (hp < 0)
        return;
    std::int64_t const now = event_time_ms();
    // The restore test and the dropping of rows share one write, so no reader sees a restored
    // target with its rows still waiting to be dropped. The && runs the drop only on the entity's
    // first restore.
    bool dropped = m_core.write([&](StorageState& state) {
        return state.hp.set_entity_hp(entity, hp, state.targets.killed) && drop_restored_target_rows(state, entity, now);
    });
    // A restore alone is not counted; the change counter moves only when the drop reports true.
    if (dropped)
        m_core.count_change();
}

void HpWrite::set_spawn_max_hp(EntityId entity, std::int64_t max)
{
    if (max <= 0)
        return;
    m_core.write([&](StorageState& state) { state.hp.set_spawn_max_hp(entity, max); });
}

void HpWrite::set_life_value(EntityId entity, std::int32_t value, bool is_max)
{
    if (value < 0)
        return;
    if (!is_max) {
        track_death(entity, value);
        return;
    }
    m_core.write([&](StorageState& state) { state.hp.set_life_max(entity, value); });
}

void HpWrite::track_death(EntityId entity, std::int32_t value)
{
    std::int64_t const now = event_time_ms();
    // The combat:: prefix is needed because the member of the same name hides the free function.
    m_core.write([&](StorageState& state) { combat::track_death(state.hp, state.deaths, entity, value, now); });
}

}
