#pragma once

#include <cstdint>

// The Abyss records the store keeps from the siege messages: the wars and who
// holds each event's artifact.
namespace ky::combat {

// One war of the Abyss siege (messages 05 E3 and 07 E3).
struct AbyssWar {
    // Unix ms; 0 when the message gives none.
    std::int64_t since { 0 };
    std::int64_t until { 0 };
    std::uint32_t event { 0 };

    bool operator==(AbyssWar const&) const = default;
};

// Who holds the artifact of an Abyss event: owner is the raw byte when it is
// at most 2, else 3; the raw byte is kept beside it.
struct AbyssArtifact {
    std::uint32_t event { 0 };
    std::uint8_t owner { 0 };
    std::uint8_t raw_owner { 0 };

    bool operator==(AbyssArtifact const&) const = default;
};

}
