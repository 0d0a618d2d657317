#pragma once

#include "combat/entity_id.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The searches for character names inside any message: records the game embeds
// in messages of many kinds, without a kind of their own. Pure; any thread.
namespace ky::capture {

// A player record: whose name sits where.
struct PlayerRecordCandidate {
    combat::EntityId entity { 0 };
    std::size_t name_position { 0 };
    std::size_t name_length { 0 };

    bool operator==(PlayerRecordCandidate const&) const = default;
};

// One entry of a name list or a player list: the cleaned name, its entity and
// the bytes the name was read from.
struct NameListEntry {
    combat::EntityId entity { 0 };
    std::string name;
    std::size_t start { 0 };
    std::size_t end { 0 };

    bool operator==(NameListEntry const&) const = default;
};

// Player records: an entity after a 36 byte (not an opcode 40 36, 41 36, 44 36 or
// 45 36) anchors; a 07 byte less than 65 bytes after the anchor's end, then a
// length of 1..36 and that many UTF-8 bytes that clean_name accepts, is a
// candidate of the anchored entity. An id of 99 or less clears the anchor.
std::vector<PlayerRecordCandidate> scan_player_records(std::span<const std::uint8_t> message);

// Name lists: an entity (100..99,999) as a varint that ends right at a byte of
// F0 or more followed by A3 or 03, then one byte, a length of 1..36 and the name.
// The entry covers all `length` bytes; the name is the cleaned one.
std::vector<NameListEntry> scan_name_list(std::span<const std::uint8_t> message);

// Player lists, in three layouts: an entity right before E0|E2 07 and a name
// field; 0F 1D 37 and an entity, then the first name field after 00 00 within
// 500 bytes; 04|00 4C and an entity, then the name field that ends right before
// 06|0E 00 36 within 128 bytes (or a name field right before that one). Names
// start with a letter or digit and keep two bytes or more once cleaned; the
// entry covers the cleaned name.
std::vector<NameListEntry> scan_player_list(std::span<const std::uint8_t> message);

}
