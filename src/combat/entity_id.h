#pragma once

#include <cstdint>

namespace ky::combat {

// An actor of the game world (player, monster, summon) as the wire names it.
using EntityId = std::uint32_t;

}
