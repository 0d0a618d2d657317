/*
 * Builds the JSON data of plugin events. Most records are written to text by their own writer and
 * parsed back into a value, so the payload carries the same members as that text. The game state
 * is built directly, and the character sheets come from their export code.
 */
#include "plugins/delivery/record_payloads.h"

#include "character_sheets/export.h"
#include "character_sheets/sheet_json.h"
#include "combat/records/black_market_json.h"
#include "combat/records/kda_records.h"
#include "combat/records/loot_event_json.h"
#include "combat/records/loot_roll_json.h"
#include "json/json.h"

#include <string_view>

namespace ky::plugins {

namespace {

nlohmann::json value_of_text(std::string_view text)
{
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /* allow_exceptions= */ false);
    // A discarded value is not JSON null, so the failure is turned into a real null before it is
    // handed on.
    if (value.is_discarded())
        return nullptr;
    return value;
}

template<typename T>
nlohmann::json record_value_of(T const& record)
{
    return value_of_text(json::to_text(record));
}

}

nlohmann::json game_json(bool running) { return { { "running", running } }; }

nlohmann::json loot_json(combat::LootEvent const& event) { return record_value_of(event); }

nlohmann::json loot_roll_json(combat::LootRollEvent const& event) { return record_value_of(event); }

nlohmann::json black_market_json(combat::BlackMarketEvent const& event) { return record_value_of(event); }

nlohmann::json kda_json(combat::KdaEvent const& event) { return record_value_of(event); }

nlohmann::json death_recap_json(combat::DeathRecap const& recap) { return record_value_of(recap); }

// The matchup writer already gives text, so this goes straight to the parse without json::to_text.
nlohmann::json pairing_json(combat::Matchup const& matchup) { return value_of_text(combat::matchup::to_json(matchup)); }

nlohmann::json character_sheets_json(std::span<character_sheets::Sheet const> sheets, std::int64_t now)
{
    // The offset is asked for the same `now` the sheets are given, so both belong to one moment.
    return character_sheets::sheets_json(sheets, now, character_sheets::ExportTables::built_in(), character_sheets::local_utc_offset(now));
}

}
