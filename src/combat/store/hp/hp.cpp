/*
 * Keeps current and maximum HP and life per entity, and spots targets whose HP climbs back after
 * reaching 1. Setters drop out-of-range input before touching a map, and the sets record where a
 * value came from or what has been seen, which later calls use to decide. Nothing here locks, so
 * callers must hold the store's lock across a call.
 */
#include "combat/store/hp/hp.h"

#include "combat/store/entities/entities.h"

#include <algorithm>

namespace ky::combat {

namespace {

template<typename Map>
std::optional<typename Map::mapped_type> mapped_value_of(Map const& map, EntityId entity)
{
    auto found = map.find(entity);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

}

// For an entity not in `killed`, the values 500, 1, 300, 400 return false, false, true, false: 1
// enters hp_at_one, 300 enters hp_restored, and at 400 the insert finds the entity already there.
// The insert has to stay last in the condition, or entities that fail the other tests would be
// marked as restored.
bool HpState::set_entity_hp(EntityId entity, std::int64_t hp, HashSet<EntityId> const& killed)
{
    if (hp < 0)
        return false;
    hp_now[entity] = hp;
    if (hp == 1)
        hp_at_one.insert(entity);
    // A rise after 1 on an entity no kill record named: a training dummy
    // that restores its HP. Only the first restore counts.
    bool restored_now = hp >= 2 && hp_at_one.contains(entity) && !killed.contains(entity) && hp_restored.insert(entity).second;
    // A new entity starts at 0 through operator[], so its first HP value becomes its maximum.
    std::int64_t& max = hp_max[entity];
    max = std::max(max, hp);
    return restored_now;
}

void HpState::set_spawn_max_hp(EntityId entity, std::int64_t max)
{
    if (max <= 0)
        return;
    hp_max[entity] = max;
    hp_max_from_spawn.insert(entity);
}

void HpState::set_life_max(EntityId entity, std::int32_t max)
{
    if (max < 0)
        return;
    life_max[entity] = max;
    // Without a life value, a maximum of 100 also sets the current life to 100 and marks it
    // assumed; a later maximum of 120 then moves both. A life value that is not marked assumed is
    // left alone.
    if (!life_values.contains(entity) || life_assumed.contains(entity)) {
        life_values[entity] = max;
        life_assumed.insert(entity);
    }
}

std::optional<std::int64_t> HpState::max_hp_of(EntityId entity) const { return mapped_value_of(hp_max, entity); }

std::optional<std::int64_t> HpState::current_hp_of(EntityId entity) const { return mapped_value_of(hp_now, entity); }

std::optional<std::int64_t> HpState::spawn_max_hp_of(EntityId entity) const
{
    if (!hp_max_from_spawn.contains(entity))
        return std::nullopt;
    return mapped_value_of(hp_max, entity);
}

std::optional<LocalLife> HpState::life_of(EntityId local) const
{
    std::optional<std::int32_t> life = mapped_value_of(life_values, local);
    if (!life)
        return std::nullopt;
    return LocalLife { *life, mapped_value_of(life_max, local) };
}

std::vector<LifeRow> HpState::life_rows(EntitiesState const& entities) const
{
    std::vector<LifeRow> rows;
    rows.reserve(life_values.size());
    for (auto const& [entity, life] : life_values) {
        LifeRow row;
        row.entity = entity;
        row.name = entities.nickname_of(entity);
        row.class_index = mapped_value_of(entities.classes, entity).value_or(NO_CLASS);
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [](LifeRow const& a, LifeRow const& b) {
        return static_cast<std::int32_t>(a.entity) < static_cast<std::int32_t>(b.entity);
    });
    return rows;
}

}
