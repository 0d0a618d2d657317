#pragma once

#include "base/hash_map.h"
#include "character_sheets/genus.h"
#include "combat/store/character/flight_power.h"
#include "combat/store/character/skill_levels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ky::combat {

class StoreCore;

// What the character sheets, saved fights and the flight-power pin read about
// the local character. Each reads the local player under the read lock, gives
// it up, and then takes the one side-store mutex it needs. Any thread.
class CharacterRead {
public:
    explicit CharacterRead(StoreCore const& core)
        : m_core(core)
    {
    }

    // The held genus with its owner: a genus recorded while the local name was
    // unknown takes the name now; none without a genus or without any name.
    std::optional<std::pair<std::string, character_sheets::Genus>> genus_for_sheet() const;
    // How many times the held genus changed.
    std::uint64_t genus_changes() const;
    // The held genus only when it belongs to the local player (names compared
    // without surrounding white space); none when the local name is unknown.
    std::optional<character_sheets::Genus> local_genus() const;
    // The skills block unless nothing was ever recorded or `seen` is its
    // current change count.
    std::optional<SkillLevels> skills_since(std::uint64_t seen) const;
    // The local player's flight power; none while the local entity is unknown
    // or its entry holds no current value.
    std::optional<FlightPowerView> flight_power() const;
    // The buffs in effect on the local player now, neither ended nor passive:
    // their ids ascending, each once. Empty while the local entity is unknown.
    std::vector<std::uint32_t> own_active_buffs() const;

private:
    StoreCore const& m_core;
};

}
