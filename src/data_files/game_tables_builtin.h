#pragma once

#include <string_view>

// The JSON documents compiled into the program (see game_tables.h for their formats).
namespace ky::data_files {

extern const std::string_view BUILTIN_STAT_NAMES;
extern const std::string_view BUILTIN_SKILL_NAMES;
extern const std::string_view BUILTIN_ABNORMAL_NAMES;
extern const std::string_view BUILTIN_SPECIALITY_TEXTS;
extern const std::string_view BUILTIN_SERVER_NAMES;
extern const std::string_view BUILTIN_SUMMON_NPCS;
extern const std::string_view BUILTIN_OVERWORLD_MAPS;
extern const std::string_view BUILTIN_RESOURCE_SKILLS;
extern const std::string_view BUILTIN_BOSS_DATA;

}
