/*
 * Writes the event logs of a finished replay as one JSON object, reading them from the result's
 * store and appending them to a single string in a fixed order of keys. A key is written even when
 * it has no data, so readers can rely on its presence.
 */
#include "combat/records/black_market_json.h"
#include "combat/records/kda_records.h"
#include "combat/records/loot_event_json.h"
#include "combat/records/loot_roll_json.h"
#include "combat/store/events/events_write.h"
#include "combat/store/kda/kda_write.h"
#include "replay.h"
#include "json/json.h"

namespace ky::replay {

std::string events_reply(ReplayResult const& result)
{
    std::string out = "{\"loot\":";
    // Starting from 0 asks for the log from its beginning; if the answer has no entries, an empty
    // list is written.
    auto loot = result.store->events().loot_events_since(0).entries.value_or(std::vector<combat::LootEvent> {});
    json::write_text(out, loot);
    out += ",\"kda\":";
    json::write_text(out, result.store->kda().kda_since(0).entries.value_or(std::vector<combat::KdaEvent> {}));
    out += ",\"deathRecaps\":";
    json::write_text(out, result.store->kda().death_recaps_since(0).entries.value_or(std::vector<combat::DeathRecap> {}));
    out += ",\"lootRolls\":";
    json::write_text(out, result.store->events().loot_rolls_since(0).entries.value_or(std::vector<combat::LootRollEvent> {}));
    out += ",\"blackMarket\":";
    json::write_text(out, result.store->events().black_market_since(0).entries.value_or(std::vector<combat::BlackMarketEvent> {}));
    out += ",\"matchup\":";
    // The matchup arrives as finished JSON text and is appended unchanged.
    out += result.matchup ? combat::matchup::to_json(*result.matchup) : "null";
    out += '}';
    return out;
}

}
