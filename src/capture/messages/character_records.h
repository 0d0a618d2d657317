#pragma once

#include "combat/entity_id.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ky::combat {
class DataStorage;
}

namespace ky::capture {

// The class field of a player record and of an unnamed self record.
constexpr std::uint8_t PLAYER_RECORD_CLASS = 254;
constexpr std::uint8_t UNKNOWN_CLASS = 255;

// The class index (Job order) of the game's class code: four codes per class;
// 255 for any other code. Pure.
std::uint8_t class_from_code(std::uint32_t code);

// A record of the local character (33 36, the self record) or of a nearby player
// (44 36, 45 36) found anywhere in a span of bytes.
struct CharacterRecord {
    enum class Kind : std::uint8_t {
        Self,
        UnnamedSelf, // a tutorial character: "$" and letters or digits in place of a name
        Player,
    };

    Kind kind { Kind::Player };
    combat::EntityId entity { 0 };
    std::optional<std::string> name; // none for the unnamed self record
    std::size_t name_start { 0 };
    std::size_t name_end { 0 };
    // The rest describes a self record only.
    std::uint16_t server { 0 };
    std::uint8_t class_index { PLAYER_RECORD_CLASS };
    // The level is valid when the class is known, its bytes are there and it is 1..99.
    bool level_valid { false };
    std::uint32_t level { 0 };
    std::optional<std::uint32_t> gear_score;
    std::optional<std::uint64_t> combat_power;

    bool operator==(CharacterRecord const&) const = default;
};

// Every self and player record in `span`, in order. A record is the kind byte
// and 36, an entity varint of 1..9,999,999, four bytes, an odd check byte, a name
// length of 1..48 and the name, which must be a valid player name; a self record
// also needs a server id of 1000..2999 right after its name. After a record the
// search goes on at the end of its name, after a miss at the next byte. Pure.
std::vector<CharacterRecord> scan_character_records(std::span<const std::uint8_t> span);

// The store operations of the records found in `span`: every named record makes
// its entity a player; a self record binds the local player and gives the store
// its server, class, level, gear score and combat power. True when the span held
// a record. Capture dispatcher's thread; each store operation takes its own lock.
bool self_and_player_records(combat::DataStorage& store, std::span<const std::uint8_t> span);

}
