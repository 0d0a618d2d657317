#pragma once

#include "combat/store/profiles/profiles_read.h"

namespace ky::combat {

// Merging what a spawn tells of a player into its profile. Any thread.
class ProfilesWrite : public ProfilesRead {
public:
    explicit ProfilesWrite(StoreCore& core)
        : ProfilesRead(core)
        , m_core(core)
    {
    }

    void merge_actor_info(EntityId entity, ActorProfile const& update);

private:
    StoreCore& m_core;
};

}
