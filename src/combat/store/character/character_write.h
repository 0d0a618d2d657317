#pragma once

#include "combat/store/character/character_read.h"

#include <string>
#include <vector>

namespace ky::combat {

// Writing the local character's data (capture dispatcher's thread; the sheet
// builder seeds the genus at start). A repeated value changes nothing.
class CharacterWrite : public CharacterRead {
public:
    explicit CharacterWrite(StoreCore& core)
        : CharacterRead(core)
        , m_core(core)
    {
    }

    // The genus of the game's Genus window, owned by the local player's name
    // (none while unknown). Logs "Genus: {} insights, preset {}" when it changed.
    void record_genus(character_sheets::Genus genus);
    // A character's saved genus; never replaces a genus held for the same name.
    void seed_genus(std::string name, character_sheets::Genus genus);
    // The skill levels; the held specialities stay when they are the local
    // player's (or nobody's).
    void record_skill_levels(std::vector<character_sheets::SkillLevel> levels);
    // The specialities; the held levels stay when they are the local player's
    // (or nobody's).
    void record_specialities(std::vector<character_sheets::Specialities> specialities);
    // One flight-power report at `now` (Unix ms, the packet's time).
    void update_flight_power(FlightPowerReport const& report, std::int64_t now);

private:
    StoreCore& m_core;
};

}
