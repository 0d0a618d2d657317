#include "store_builders.h"

#include "logging/logger.h"

#include <algorithm>
#include <mutex>

namespace ky::test {

combat::DamageEvent damage_event(Hit const& hit)
{
    auto event = combat::DamageEvent::make_new();
    event.attacker_id = hit.attacker;
    event.target_id = hit.target;
    event.skill_code = hit.skill;
    event.amount = hit.amount;
    event.time_ms = hit.at;
    event.multi_hits = hit.parts;
    event.multi_hit_damage = hit.part_damage;
    event.is_dot = hit.dot;
    event.flags = hit.flags;
    return event;
}

}
