/*
 * Turns a run of hits into a JSON array in the order given; no hits give an empty array, not null.
 */
#include "damage_numbers/hits_payload.h"

namespace ky::damage_numbers {

nlohmann::ordered_json hits_payload(std::span<combat::DamageHit const> hits)
{
    auto payload = nlohmann::ordered_json::array();
    for (auto const& hit : hits) {
        // Each inner pair starts with a string, so the library builds an object here, and
        // ordered_json keeps its keys as written.
        payload.push_back({
            { "at", hit.at },
            { "skill", hit.skill },
            { "damage", hit.damage },
            { "hits", hit.hits },
            { "crit", hit.crit },
            { "back", hit.back },
            { "front", hit.front },
            { "perfect", hit.perfect },
            { "double", hit.double_hit },
            { "dot", hit.dot },
            { "target", hit.target },
            { "heal", hit.heal },
            { "incoming", hit.incoming },
            { "item", hit.item },
        });
    }
    return payload;
}

}
