#pragma once

#include "character_sheets/sheet.h"
#include "combat/store/death_recap.h"
#include "combat/store/kda_tracker.h"
#include "combat/store/loot_logs.h"
#include "combat/store/matchup.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>

// The data of the plugins' logged events and of the records the feed sends as
// they stand, each written by the record's one writer and handed on as a JSON
// value whose objects keep their keys in byte order. A record whose text does
// not read back as JSON gives null, which the feed sends as the event's data.
// Pure; any thread.
namespace ky::plugins {

// "game": {"running"}, true while the game window is found.
nlohmann::json game_json(bool running);
// "loot": one entry of the loot log.
nlohmann::json loot_json(combat::LootEvent const& event);
// "lootRoll": one step of a loot roll.
nlohmann::json loot_roll_json(combat::LootRollEvent const& event);
// "blackMarket": one logged stock, "at" beside the stock's keys.
nlohmann::json black_market_json(combat::BlackMarketEvent const& event);
// "kda": one kill-log entry, every key present.
nlohmann::json kda_json(combat::KdaEvent const& event);
// "deathRecap": who killed the player and how.
nlohmann::json death_recap_json(combat::DeathRecap const& recap);
// "pairings": the servers' sides, {"kind", "servers"}.
nlohmann::json pairing_json(combat::Matchup const& matchup);
// "characterSheets" and the sheets command: one entry per kept sheet in the kept
// order, all at the one `now` (Unix ms), with the built-in game tables and the
// local clock's offset; no sheets give the empty array.
nlohmann::json character_sheets_json(std::span<character_sheets::Sheet const> sheets, std::int64_t now);

}
