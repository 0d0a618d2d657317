#pragma once

#include <cstdint>

namespace ky::combat {

// An actor of the game world (player, monster, summon) as the wire names it.
using EntityId = std::uint32_t;

// Whether the id names an actor: read as the wire's signed 32-bit value, above 0.
constexpr bool is_actor_id(EntityId id) { return static_cast<std::int32_t>(id) > 0; }

}
