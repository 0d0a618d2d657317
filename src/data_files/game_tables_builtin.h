#pragma once

#include <string_view>

// The JSON documents compiled into the program (see game_tables.h for their formats).
namespace ky::game_tables::builtin {

extern const std::string_view STAT_NAMES;
extern const std::string_view SKILL_NAMES;
extern const std::string_view ABNORMAL_NAMES;
extern const std::string_view SPECIALITY_TEXTS;
extern const std::string_view SERVER_NAMES;
extern const std::string_view SUMMON_NPCS;
extern const std::string_view OVERWORLD_MAPS;
extern const std::string_view RESOURCE_SKILLS;
extern const std::string_view BOSS_DATA;

}
