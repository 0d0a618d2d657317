#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ky::capture {

// Byte-level readers shared by the message decoders. Every read goes through
// ByteReader, so a position past the end answers "nothing", never a stray read.

struct Varint {
    std::uint32_t value { 0 };
    std::size_t length { 0 };
};

// An unsigned LEB128 value of 1 to 5 bytes at `position`. The fifth byte must
// be below 0x80 with bit 3 clear; its bits 4 to 6 are ignored, so every value
// is below 2^31. Nothing when it runs past the end or breaks these rules.
std::optional<Varint> read_varint_at(std::span<const std::uint8_t> bytes, std::size_t position);

// The little-endian u32 at `position`; nothing when four bytes are not there.
std::optional<std::uint32_t> read_u32_at(std::span<const std::uint8_t> bytes, std::size_t position);

// The number of bytes of a message's length prefix: it ends at the first byte
// below 0x80, within the first five bytes and within the message; nothing otherwise.
std::optional<std::size_t> prefix_length(std::span<const std::uint8_t> message);

// True when the two bytes at `position` are `first` and `second`.
bool bytes_at(std::span<const std::uint8_t> bytes, std::size_t position, std::uint8_t first, std::uint8_t second);

// True at a record boundary: a byte 01..07 followed by 00.
bool is_record_separator(std::span<const std::uint8_t> bytes, std::size_t position);

// The bytes [start, end) as upper-case hex pairs joined by one space; start and
// end are clamped to the length.
std::string hex_text(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t end);

// The hit flag codes of a record's flag byte, in bit order:
// 0x01 -> 2, 0x02 -> 3, 0x04 -> 4, 0x08 -> 5, 0x10 -> 7, 0x20 -> 8, 0x40 -> 9.
std::vector<std::uint8_t> flag_codes(std::uint8_t flag_byte);

}
