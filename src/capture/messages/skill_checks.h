#pragma once

#include "i18n/skill_names.h"

#include <cstdint>

namespace ky::capture {

// True for the skills whose every effect restores a resource (MP, SP, DP, OP,
// FP or AP) rather than dealing damage; their hit records are not booked.
bool is_resource_skill(std::uint32_t skill_code);

// True when the code (or its canonical form) is a skill the tables know:
// codes 30,000,000..30,999,999 always, others only with a localised name.
bool is_known_skill(i18n::SkillNames const& names, std::uint32_t skill_code);

// The code under which the meter books a skill, by the loaded skill names.
std::uint32_t canonical_code(i18n::SkillNames const& names, std::uint32_t skill_code);

}
