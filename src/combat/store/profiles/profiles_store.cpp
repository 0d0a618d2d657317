/*
 * Reads and merges player profiles held in the death recap store: both calls hand the core a
 * lambda, which it runs on the recaps.
 */
#include "combat/store/profiles/profiles_write.h"

#include "combat/store/core/store_core.h"

namespace ky::combat {

std::optional<ActorProfile> ProfilesRead::actor_profile_of(EntityId entity) const
{
    return m_core.with_death_recaps([&](DeathRecapStore const& recaps) { return recaps.profile_of(entity); });
}

void ProfilesWrite::merge_actor_info(EntityId entity, ActorProfile const& update)
{
    m_core.with_death_recaps([&](DeathRecapStore& recaps) { recaps.merge_actor_info(entity, update); });
}

}
