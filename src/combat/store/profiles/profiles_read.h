#pragma once

#include "combat/entity_id.h"
#include "combat/store/profiles/actor_profile.h"

#include <optional>

namespace ky::combat {

class StoreCore;

// Profiles of the players the spawns described (the death recaps' side store;
// no main lock is taken). Any thread.
class ProfilesRead {
public:
    explicit ProfilesRead(StoreCore const& core)
        : m_core(core)
    {
    }

    std::optional<ActorProfile> actor_profile_of(EntityId entity) const;

private:
    StoreCore const& m_core;
};

}
