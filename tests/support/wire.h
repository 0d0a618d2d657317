#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Builders of the game's wire bytes: frames, LZ4 bundles and tunnel records.
namespace ky::test {

using Bytes = std::vector<std::uint8_t>;

// Unsigned LEB128.
Bytes varint(std::uint32_t value);

// Four bytes, lowest first.
Bytes u32_le(std::uint32_t value);
Bytes u16_le(std::uint16_t value);
Bytes u64_le(std::uint64_t value);

// Unsigned LEB128 of a 64-bit value (up to ten bytes).
Bytes varint64(std::uint64_t value);

// A frame: the length (body size + 4) and the body.
Bytes frame(std::span<const std::uint8_t> body);

// A frame whose body is a two-byte opcode (low byte first) and `fields`.
Bytes message(std::uint16_t opcode, std::span<const std::uint8_t> fields = {});

// A bundle frame: FF FF, the decoded size and `inner` compressed as one LZ4 block.
Bytes bundle(std::span<const std::uint8_t> inner);

// The bundle body alone (from FF FF on) with a chosen announced size and block.
Bytes bundle_body(std::uint32_t raw_size, std::span<const std::uint8_t> block);

// One LZ4 block of `bytes`, compressed with liblz4.
Bytes lz4_block(std::span<const std::uint8_t> bytes);

// Tunnel items and records.
Bytes tunnel_short_item(std::uint8_t tag, std::span<const std::uint8_t> value);
Bytes tunnel_long_item(std::uint8_t tag, std::span<const std::uint8_t> value);
// A record: 01, the 24-bit item area length, the opening item 05 01 01 v, then `items`.
Bytes tunnel_record(std::span<const std::uint8_t> items, std::uint8_t opening_value = 0);

// Concatenation.
Bytes join(std::initializer_list<Bytes> parts);

// `bytes` cut short by its last `count` bytes.
Bytes without_last(Bytes bytes, std::size_t count);

}
