#pragma once

#include "combat/records/fight_record.h"
#include "ranks/rank_pools.h"

#include <memory>

namespace ky::ranks {

// Which pair of an actor's rank figures a call fills.
enum class ParsePair : std::uint8_t {
    AtRecord, // "parse" and "parseCp": the figures when the fight was recorded
    Now, // "parseNow" and "parseCpNow": the figures against today's pools
};

// Fills the chosen pair of every actor of a saved fight from the damage its
// skill rows give the actor, the fight's duration and total damage, its boss
// (mob code and dungeon) and the actor's class and combat power. A fight that
// was not killed, or an actor without damage, gets none; a pool missing
// (either may be null) leaves its figure none. Never fails. Any thread.
void fill_fight_parses(combat::FightRecord& record, std::shared_ptr<PoolsV1 const> const& v1, std::shared_ptr<PoolsV2 const> const& v2,
    ParsePair pair);

}
