/*
 * Decides whether a kill counts for the own side. A party member's kill always does; otherwise the
 * listed sides decide, or the thousands digit of the server ids when the own server has no listed
 * side.
 */
#include "combat/store/server_pairing.h"

namespace ky::combat {

std::optional<std::uint8_t> ServerPairing::side_of(std::uint16_t server) const
{
    for (auto const& [listed, side] : servers) {
        if (listed == server)
            return side;
    }
    return std::nullopt;
}

bool killer_on_your_side(KillSides const& sides, std::optional<ServerPairing> const& pairing)
{
    if (sides.killer_in_party)
        return true;
    std::uint16_t const own = sides.own_server;
    if (own == 0)
        return false;
    if (auto const own_side = pairing ? pairing->side_of(own) : std::nullopt) {
        // A killer without a listed side compares unequal too, so it is turned down.
        if (pairing->side_of(sides.killer_server) != own_side)
            return false;
        if (!sides.victim_server)
            return true;
        auto const victim_side = pairing->side_of(*sides.victim_server);
        // A victim without a listed side does not rule the kill out.
        return !victim_side || *victim_side != *own_side;
    }
    std::uint16_t const killer = sides.killer_server;
    if (killer == own)
        return !(sides.victim_server && *sides.victim_server == own);
    if (killer == 0)
        return false;
    // Own 1005, killer 1203, victim 2001 give 1, 1 and 2: true. Victim 1104 gives false.
    return killer / 1000 == own / 1000 && (!sides.victim_server || *sides.victim_server / 1000 != killer / 1000);
}

}
