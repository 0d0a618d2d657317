#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ky::capture {

// Byte-level readers shared by the message decoders. Every read checks its
// bounds, so a position past the end answers "nothing", never a stray read.
// The varints of the messages are read by base/varint.h.

// The little-endian u32 at `position`; nothing when four bytes are not there.
std::optional<std::uint32_t> read_u32_at(std::span<const std::uint8_t> bytes, std::size_t position);

// True when the two bytes at `position` are `first` and `second`. Inline: the
// hit decoder asks it for every message and every record.
inline bool bytes_at(std::span<const std::uint8_t> bytes, std::size_t position, std::uint8_t first, std::uint8_t second)
{
    return position < bytes.size() && bytes.size() - position >= 2 && bytes[position] == first && bytes[position + 1] == second;
}

// The bytes [start, end) as upper-case hex pairs joined by one space; start and
// end are clamped to the length.
std::string hex_text(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t end);

// The hit flag codes of a record's flag byte, in bit order:
// 0x01 -> 2, 0x02 -> 3, 0x04 -> 4, 0x08 -> 5, 0x10 -> 7, 0x20 -> 8, 0x40 -> 9.
std::vector<std::uint8_t> flag_codes(std::uint8_t flag_byte);

}
