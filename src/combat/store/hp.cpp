/*
 * Answers queries on HP and life from the maps of HpState without changing them. The single-entity
 * getters go through one lookup helper that turns a missing key into nullopt, so "not known" stays
 * apart from a stored 0. The row list joins life values with names and classes from the entities
 * state, so both states have to stay unchanged during the call.
 */
#include "combat/store/hp.h"

#include "combat/store/entities.h"

#include <algorithm>

namespace ky::combat {

namespace {

template<typename Map>
std::optional<typename Map::mapped_type> value_of(Map const& map, EntityId entity)
{
    auto found = map.find(entity);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

}

std::optional<std::int64_t> HpState::max_hp_of(EntityId entity) const { return value_of(hp_max, entity); }

std::optional<std::int64_t> HpState::current_hp_of(EntityId entity) const { return value_of(hp_now, entity); }

std::optional<std::int64_t> HpState::spawn_max_hp_of(EntityId entity) const
{
    // Membership in the set decides, because a maximum can be in hp_max without having come from a
    // spawn record.
    if (!hp_max_from_spawn.contains(entity))
        return std::nullopt;
    return value_of(hp_max, entity);
}

std::optional<LocalLife> HpState::life_of(EntityId local) const
{
    std::optional<std::int32_t> life = value_of(life_values, local);
    if (!life)
        return std::nullopt;
    return LocalLife { *life, value_of(life_max, local) };
}

std::vector<LifeRow> HpState::life_rows(EntitiesState const& entities) const
{
    std::vector<LifeRow> rows;
    rows.reserve(life_values.size());
    for (auto const& [entity, life] : life_values) {
        LifeRow row;
        row.entity = entity;
        row.name = entities.nickname_of(entity);
        row.class_index = value_of(entities.classes, entity).value_or(NO_CLASS);
        rows.push_back(std::move(row));
    }
    // Hash map order is arbitrary, so sorting gives a repeatable list. The cast makes an id of
    // 0xFFFFFFFF count as -1 and come before 1.
    std::sort(rows.begin(), rows.end(), [](LifeRow const& a, LifeRow const& b) {
        return static_cast<std::int32_t>(a.entity) < static_cast<std::int32_t>(b.entity);
    });
    return rows;
}

}
