#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// The game tables compiled into the program. Each accessor parses its document the
// first time any thread asks (other callers wait for that one parse) and afterwards
// returns the same read-only table without locking. A document that fails to parse
// gives an empty table; nothing is logged.
namespace ky::game_tables {

struct StatName {
    std::string key; // the game's internal stat key, such as "STR"
    std::string name; // English display name
    bool percent { false };
    std::uint32_t divide { 0 }; // power of ten a raw value is divided by for display

    bool operator==(const StatName&) const = default;
};

using StatNames = std::map<std::uint16_t, StatName>;

// Decimal id text → text, ordered by the key text.
using TextTable = std::map<std::string, std::string>;

// Server id text → language code → server name.
using ServerNames = std::map<std::string, std::map<std::string, std::string>>;

using CodeSet = std::unordered_set<std::int32_t>;

struct BossData {
    CodeSet final_bosses; // NPC codes of dungeons' last bosses
    CodeSet raids; // dungeon ids of raid dungeons
    std::unordered_map<std::int32_t, std::uint8_t> tiers; // dungeon id → tier

    bool is_final_boss(std::int32_t npc_code) const { return final_bosses.contains(npc_code); }
    bool is_raid(std::int32_t dungeon_id) const { return raids.contains(dungeon_id); }
    // 0 when the dungeon has no tier.
    std::uint8_t tier_of(std::int32_t dungeon_id) const;
};

const StatNames& stat_names();
const TextTable& skill_names();
const TextTable& abnormal_names();
const TextTable& speciality_texts();
const ServerNames& server_names();
const CodeSet& summon_npcs();
const CodeSet& overworld_maps();
const CodeSet& resource_skills();
const BossData& boss_data();

// True for a code of at least 10,000,000 that is a multiple of 10,000 and has an
// English skill name (in the built-in table, or in the one given).
bool is_base_skill(std::uint32_t code);
bool is_base_skill(std::uint32_t code, const TextTable& english_skill_names);

// The readers behind the accessors, for any document text. Each returns an empty
// table when the text does not have the document's format.
StatNames parse_stat_names(std::string_view text);
TextTable parse_text_table(std::string_view text);
ServerNames parse_server_names(std::string_view text);
// A document whose member `list_member` is a list of signed 32-bit integers.
CodeSet parse_code_table(std::string_view text, std::string_view list_member);
// Read entry by entry, so that one bad entry loses only itself.
BossData parse_boss_data(std::string_view text);

}
