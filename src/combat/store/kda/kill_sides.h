#pragma once

#include "combat/store/kda/matchup.h"

#include <cstdint>
#include <optional>

namespace ky::combat {

// What decides whether a player's killer fought on the local player's side.
struct KillSides {
    bool killer_in_party { false };
    std::uint16_t own_server { 0 }; // 0 = not known
    std::uint16_t killer_server { 0 }; // 0 = not known
    std::optional<std::uint16_t> victim_server; // never 0
};

// Whether the killer fought on the local player's side: a party member does;
// without an own server nobody else does. A pairing that lists the own server
// decides by sides: the killer must be listed on the own side, and the victim,
// when its server is known, must be unlisted or on the other side. Without one,
// the own server's killers count unless the victim is of the own server too,
// and another killer counts when its server shares the own server's thousands
// digit and the victim's server (when known) does not share the killer's. Pure.
bool killer_on_your_side(KillSides const& sides, std::optional<Matchup> const& pairing);

}
