#pragma once

#include <cstdint>
#include <span>

namespace ky::capture {

// The message kinds the dispatcher decodes, by both opcode bytes (first << 8 |
// second), sorted. Resynchronising after a gap trusts a frame start only where
// the frames that follow carry kinds the game is known to send; a test holds
// this list to the dispatcher's own table, so a new decoder cannot be missed.
std::span<const std::uint16_t> decoded_kinds();

// Whether `first`, `second` are the opcode of a kind in `decoded_kinds()`.
bool is_decoded_kind(std::uint8_t first, std::uint8_t second);

}
