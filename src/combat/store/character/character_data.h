#pragma once

#include "character_sheets/genus.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ky::combat {

// The local character's genus for the character sheets and saved fights, with
// the name of the character it belongs to. A side store of DataStorage, behind
// its own mutex, kept in place with its lock; no reset clears it.
struct CharacterData {
    // Raised by every write, so the sheet builder notices a change by the number.
    std::uint64_t changes { 0 };
    // The character the genus belongs to; none while the local name was unknown.
    std::optional<std::string> owner;
    std::optional<character_sheets::Genus> genus;
};

}
