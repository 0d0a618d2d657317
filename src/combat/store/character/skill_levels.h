#pragma once

#include "character_sheets/genus.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ky::combat {

// The local character's skill levels and specialities for the character
// sheets, with the name of the character they belong to. A side store of
// DataStorage, behind its own mutex, kept in place with its lock; no reset
// clears it. A copy is what the sheet builder reads.
struct SkillLevels {
    // Raised by every write; 0 while nothing was ever recorded.
    std::uint64_t changes { 0 };
    std::optional<std::string> owner;
    std::optional<std::vector<character_sheets::SkillLevel>> levels;
    std::vector<character_sheets::Specialities> specialities;

    bool operator==(SkillLevels const&) const = default;
};

}
