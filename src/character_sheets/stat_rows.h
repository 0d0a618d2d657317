#pragma once

// Stats and genus lines in a readable, self-describing form for the character
// export: every value with its English name, key, percent flag and the power
// of ten its raw game value is divided by. The stat table comes as an argument
// (the program passes game_tables::stat_names()). Pure; any thread.

#include "character_sheets/genus.h"
#include "character_sheets/sheet.h"
#include "data_files/game_tables.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace ky::character_sheets {

// The display name and the entry {divide, id, key, percent, raw, value} of one
// stat: value is raw divided by 10^divide as a float for a stat of the table;
// an unknown id gets the name "Stat {id}", no key, divide 0, percent false and
// the raw value as an integer.
std::pair<std::string, nlohmann::json> stat_entry(std::uint16_t id, std::int64_t raw, game_tables::StatNames const& stat_names);

// One member per stat of the table, named by its display name; unknown ids are
// left out. A name an earlier (lower) id took already becomes "{name} ({key})".
nlohmann::json named_stats(StatMap const& stats, game_tables::StatNames const& stat_names);

// The derived totals of a named stats object: {"percent", "value"} by name,
// each value rounded to six decimals.
nlohmann::json calculated_stats(nlohmann::json const& named);

// The row of one genus line: its stat entry's figures with the grade's name,
// the slot and the locked flag.
nlohmann::json stat_rows(Line const& line, game_tables::StatNames const& stat_names);

}
