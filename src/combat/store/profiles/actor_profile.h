#pragma once

#include "combat/store/core/store_records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ky::combat {

// What a player's spawn told about it: every field but the class may be absent.
// The kill log and the death recaps show it for killed players, killers and
// assisting attackers.
struct ActorProfile {
    std::optional<std::uint64_t> combat_power;
    std::optional<std::string> name;
    std::optional<std::string> legion;
    std::optional<std::uint32_t> level;
    std::optional<std::uint32_t> gear_score;
    std::optional<std::uint16_t> server_id;
    std::optional<std::uint8_t> abyss_grade;
    std::uint8_t class_index { NO_CLASS }; // "class", the Job index; never 8 from a spawn

    bool operator==(ActorProfile const&) const = default;

    // Folds a newer profile in: each field it has replaces the stored one; a
    // class of 255 keeps the stored class.
    void merge(ActorProfile const& update);
};

}
