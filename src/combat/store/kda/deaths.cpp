/*
 * Turns a stream of life values into a bounded list of deaths and revives. track_death compares
 * each value with the last one held in HpState and calls add or revive when it crosses zero;
 * in_window hands out copies.
 */
#include "combat/store/kda/deaths.h"

#include "combat/store/hp/hp.h"

namespace ky::combat {

void DeathsState::add(EntityId entity, std::int64_t at)
{
    ring.push_back(DeathRecord { entity, at, std::nullopt });
    while (ring.size() > LIMIT)
        ring.pop_front();
}

void DeathsState::revive(EntityId entity, std::int64_t at)
{
    for (auto death = ring.rbegin(); death != ring.rend(); ++death) {
        if (death->entity == entity && !death->revived_ms) {
            death->revived_ms = at;
            return;
        }
    }
}

void track_death(HpState& hp, DeathsState& deaths, EntityId entity, std::int32_t value, std::int64_t now)
{
    hp.life_assumed.erase(entity);
    // try_emplace leaves a known entity's value alone, so life->second still holds the previous
    // one here: 300 then 0 is a death, 0 then 0 is nothing.
    auto [life, first] = hp.life_values.try_emplace(entity, value);
    std::int32_t const old = life->second;
    life->second = value;
    if (first)
        return;
    if (value == 0 && old > 0)
        deaths.add(entity, now);
    else if (value > 0 && old == 0)
        deaths.revive(entity, now);
}

std::vector<DeathRecord> DeathsState::in_window(std::int64_t start, std::int64_t end) const
{
    std::vector<DeathRecord> found;
    for (DeathRecord const& death : ring) {
        if (death.at >= start && death.at <= end)
            found.push_back(death);
    }
    return found;
}

}
