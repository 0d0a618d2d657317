/*
 * Tells from the party state whether the party was joined recently and whether an entity's
 * nickname is in the roster.
 */
#include "combat/store/party.h"

#include "combat/store/entities.h"

namespace ky::combat {

bool PartyState::joined_recently(std::int64_t now) const
{
    if (party_recent_blocked || party_joined_ms == 0)
        return false;
    // A join at 1000 is recent at 600999 but not at 601000.
    return saturating_sub(now, party_joined_ms) < RECENT_MS;
}

bool PartyState::has_member(EntitiesState const& entities, EntityId entity) const
{
    if (roster.empty())
        return false;
    auto nickname = entities.nicknames.find(entity);
    return nickname != entities.nicknames.end() && roster.contains(nickname->second);
}

}
