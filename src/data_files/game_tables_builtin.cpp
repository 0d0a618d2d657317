#include "data_files/game_tables_builtin.h"

// The game's own tables are game data that this program does not ship. Each document
// holds only a few stand-in rows in the right format so that every reader runs; a
// user's game data folder supplies the full names at run time. Where the format has
// room for it, a `_note` or `source` member says so; the stat-name document has none
// (every key there must be a stat id).
namespace ky::data_files {

const std::string_view BUILTIN_STAT_NAMES = R"json({
  "1": {"key": "STR", "name": "Might", "percent": false, "divide": 0},
  "26": {"key": "AmplifyPhysicDamage", "name": "Physical Damage Boost", "percent": true, "divide": 2},
  "242": {"key": "SPMax", "name": "Stamina", "percent": false, "divide": 2}
})json";

const std::string_view BUILTIN_SKILL_NAMES = R"json({
  "_note": "Stand-in rows only; the full English skill names come from the game data folder.",
  "1": "Glide",
  "10000": "Basic Attack",
  "11010000": "Rending Blow"
})json";

const std::string_view BUILTIN_ABNORMAL_NAMES = R"json({
  "_note": "Stand-in rows only; the full English abnormal names come from the game data folder.",
  "100": "Stun"
})json";

const std::string_view BUILTIN_SPECIALITY_TEXTS = R"json({
  "_note": "Stand-in rows only; the full English speciality texts come from the game data folder.",
  "11010010": "-20% MP consumed"
})json";

const std::string_view BUILTIN_SERVER_NAMES = R"json({
  "source": "Stand-in rows only; the full server table comes from the game data folder.",
  "servers": {
    "1001": {"en": "Siel"}
  },
  "regions": {}
})json";

const std::string_view BUILTIN_SUMMON_NPCS = R"json({
  "source": "Stand-in: empty; the player-summon NPC codes come from the game data folder.",
  "npcs": []
})json";

const std::string_view BUILTIN_OVERWORLD_MAPS = R"json({
  "source": "Stand-in: empty; the overworld map ids come from the game data folder.",
  "maps": []
})json";

const std::string_view BUILTIN_RESOURCE_SKILLS = R"json({
  "source": "Stand-in: empty; the resource-restoring skill codes come from the game data folder.",
  "skills": []
})json";

const std::string_view BUILTIN_BOSS_DATA = R"json({
  "_note": "Stand-in: empty; the boss and dungeon data come from the game data folder.",
  "finalBosses": [],
  "raids": [],
  "tiers": {}
})json";

}
