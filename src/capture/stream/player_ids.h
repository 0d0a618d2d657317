#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Records that name entities wherever they lie in the bytes of a stream, for the
// second pass and the search for character names. Pure; any thread.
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
std::vector<EntityMention> player_ids(std::span<const std::uint8_t> bytes);

// One record of a spawn list (after an 04 8D): the entity it is about, the other
// entity it names, the server of the name and where the name's bytes lie.
struct SpawnListEntry {
    std::string name;
    std::uint32_t entity { 0 };
    std::uint32_t second_id { 0 };
    std::uint16_t server { 0 };
    std::size_t start { 0 };
    std::size_t end { 0 };

    bool operator==(SpawnListEntry const&) const = default;
};

// Every spawn-list record in `bytes`, in order. After 04 8D: the entity
// (1..9,999,999), four bytes, the second id (1..99,999, not the entity), the
// server id (u16, 1000..2999) and a name field holding a valid player name. When
// that layout fails and the entity is 100 or more, the first server id within
// the next 134 bytes that follows a second id and precedes a valid name gives
// the record. The search goes on after a record's name, else at the next byte.
std::vector<SpawnListEntry> parse_spawn_list(std::span<const std::uint8_t> bytes);

}
