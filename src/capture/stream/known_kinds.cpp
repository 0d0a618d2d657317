#include "capture/stream/known_kinds.h"

#include <algorithm>
#include <array>

namespace ky::capture {

namespace {

constexpr std::uint16_t kind(std::uint8_t first, std::uint8_t second) { return static_cast<std::uint16_t>(first << 8 | second); }

constexpr auto KINDS = [] {
    std::array list {
        // Combat, buffs and damage over time.
        kind(0x04, 0x38),
        kind(0x05, 0x38),
        kind(0x06, 0x38),
        kind(0x2A, 0x38),
        kind(0x2B, 0x38),
        kind(0x2C, 0x38),
        // Spawns, actors, own stats, deaths, map loads and zone changes.
        kind(0x16, 0x36),
        kind(0x21, 0x36),
        kind(0x23, 0x36),
        kind(0x33, 0x36),
        kind(0x40, 0x36),
        kind(0x41, 0x36),
        kind(0x42, 0x36),
        kind(0x44, 0x36),
        kind(0x45, 0x36),
        kind(0x49, 0x36),
        kind(0x4A, 0x36),
        kind(0x56, 0x36),
        // Summon ownership, daily duties, crafts, flight power, gathering, recent entries.
        kind(0x00, 0x8D),
        kind(0x04, 0x8D),
        kind(0x0D, 0x8D),
        kind(0x1C, 0x8D),
        kind(0x20, 0x8D),
        kind(0x31, 0x8D),
        kind(0x33, 0x8D),
        kind(0x55, 0x8D),
        kind(0x8B, 0x8D),
        kind(0x8F, 0x8D),
        // HP, party and login.
        kind(0x1B, 0x92),
        kind(0x13, 0x92),
        kind(0x1D, 0x97),
        kind(0x0B, 0x97),
        kind(0x53, 0x20),
        kind(0x63, 0xE2),
        // Dungeons, timed events, pairings, tables, stagger, siege and membership.
        kind(0x00, 0x61),
        kind(0x0B, 0x61),
        kind(0x0C, 0x61),
        kind(0x01, 0x60),
        kind(0x0A, 0x40),
        kind(0x00, 0x51),
        kind(0x00, 0x39),
        kind(0x00, 0x90),
        kind(0x01, 0x91),
        kind(0x05, 0xE0),
        kind(0x05, 0xE3),
        kind(0x07, 0xE3),
        kind(0x3B, 0xE3),
        kind(0x56, 0xE2),
        // Items, shops, the black market, loot and reward cards.
        kind(0x11, 0x56),
        kind(0x1B, 0x56),
        kind(0x1D, 0x56),
        kind(0x1E, 0x56),
        kind(0x8E, 0x56),
        kind(0x8F, 0x56),
        kind(0x91, 0x56),
        kind(0x0A, 0x57),
        kind(0x21, 0x57),
        kind(0x22, 0x57),
        kind(0x23, 0x57),
        kind(0x24, 0x57),
        kind(0x25, 0x57),
        kind(0x26, 0x57),
        kind(0x27, 0x57),
        kind(0x28, 0x57),
        kind(0x29, 0x57),
        kind(0x2A, 0x57),
        kind(0x2B, 0x57),
        // Kinah and Abyss Points.
        kind(0xA5, 0xFF),
        kind(0xA6, 0xFF),
        kind(0xA9, 0xFF),
        kind(0xAB, 0xFF),
    };
    std::sort(list.begin(), list.end());
    return list;
}();

static_assert(std::adjacent_find(KINDS.begin(), KINDS.end()) == KINDS.end(), "each kind once");

}

std::span<const std::uint16_t> decoded_kinds() { return KINDS; }

bool is_decoded_kind(std::uint8_t first, std::uint8_t second) { return std::binary_search(KINDS.begin(), KINDS.end(), kind(first, second)); }

}
