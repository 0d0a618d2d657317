#pragma once

#include <cstddef>
#include <cstdint>

// The bounds a value read from a record must keep before the record is
// trusted; every decoder and scanner that checks one of them checks it here.
namespace ky::capture {

// The largest entity id the game hands out.
constexpr std::uint32_t MAX_ENTITY_ID = 9'999'999;

// The longest character name, in bytes, a self, player or spawn record carries.
constexpr std::size_t MAX_RECORD_NAME_BYTES = 48;

// The highest combat power and gear score a character can show.
constexpr std::uint64_t MAX_COMBAT_POWER = 99'999'999;
constexpr std::uint32_t MAX_GEAR_SCORE = 100'000;

// An id of a character or NPC: the ids below 100 never name one.
constexpr bool is_entity_id(std::uint32_t id) { return id >= 100 && id <= MAX_ENTITY_ID; }

}
