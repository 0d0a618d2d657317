/*
 * Answers whether a killer counts as the local player's ally, trying the party, then the pairing's
 * sides, then server numbers; a pairing that lists the own server settles the matter alone.
 */
#include "combat/store/kda/kill_sides.h"

namespace ky::combat {

namespace {

// The side of the server's first entry; none when it is not listed.
std::optional<std::uint8_t> side_of(Matchup const& pairing, std::uint16_t server)
{
    for (MatchupServer const& listed : pairing.servers) {
        if (listed.server == server)
            return listed.side;
    }
    return std::nullopt;
}

}

bool killer_on_your_side(KillSides const& sides, std::optional<Matchup> const& pairing)
{
    if (sides.killer_in_party)
        return true;
    std::uint16_t const own = sides.own_server;
    if (own == 0)
        return false;
    if (auto const own_side = pairing ? side_of(*pairing, own) : std::nullopt) {
        // An unlisted killer gives an empty side, which never equals the own one.
        if (side_of(*pairing, sides.killer_server) != own_side)
            return false;
        if (!sides.victim_server)
            return true;
        auto const victim_side = side_of(*pairing, *sides.victim_server);
        return !victim_side || *victim_side != *own_side;
    }
    std::uint16_t const killer = sides.killer_server;
    if (killer == own)
        return !(sides.victim_server && *sides.victim_server == own);
    if (killer == 0)
        return false;
    // Integer division keeps the thousands: 1003 and 1015 both give 1, 2003 gives 2.
    return killer / 1000 == own / 1000 && (!sides.victim_server || *sides.victim_server / 1000 != killer / 1000);
}

}
