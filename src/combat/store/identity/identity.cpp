/*
 * Derives the local player's id, combat power and name-based server from the stored identity
 * records, giving none or 0 when nothing usable is held.
 */
#include "combat/store/identity/identity.h"

#include "base/text.h"
#include "combat/store/names/names.h"

#include <limits>

namespace ky::combat {

std::optional<EntityId> IdentityState::local_player() const
{
    if (!local_entity || *local_entity < 0 || *local_entity > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<EntityId>(*local_entity);
}

std::optional<std::int64_t> IdentityState::local_combat_power(std::int64_t now) const
{
    std::string_view name = local_name ? trim_whitespace(*local_name) : std::string_view {};
    std::optional<std::int64_t> power;
    // With a power held at 4,000, a `now` of 19,000 still uses the record, since the age must
    // exceed 15,000; 19,001 uses the held power. A held power of 0 or less then gives none,
    // without falling back to the record.
    if (held_combat_power && saturating_sub(now, held_combat_power->at) > HELD_POWER_AGE_MS)
        power = held_combat_power->power;
    else if (combat_power_record.name && trim_whitespace(*combat_power_record.name) == name)
        power = combat_power_record.value;
    if (power && *power <= 0)
        return std::nullopt;
    return power;
}

std::uint16_t IdentityState::server_of_name(std::string_view name) const
{
    // The lookup trims the name, so keys must be stored trimmed the same way to be found.
    auto found = servers.find(std::string(trimmed_name(name)));
    return found == servers.end() ? 0 : found->second;
}

}
