#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ky::capture {

// One entity mention: the opcode X 36 (X one of 40, 41, 44, 45) at `offset`,
// its kind byte X and the entity id that follows it.
struct EntityMention {
    std::size_t offset { 0 };
    std::uint8_t kind { 0 };
    std::uint32_t entity { 0 };

    bool operator==(EntityMention const&) const = default;
};

// Every mention in `bytes`, in order: an opcode with at least 6 bytes from it to
// the end, not preceded by a 00 byte, followed by a LEB128 id of 100..9,999,999.
// Pure; any thread.
std::vector<EntityMention> player_ids(std::span<const std::uint8_t> bytes);

}
