#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ky::capture {

// A TLS record opens with five bytes: the content type, the two version bytes and a
// big-endian length of what follows.
inline constexpr std::size_t TLS_RECORD_HEADER_BYTES = 5;

// The longest record body TLS allows: 2^14 bytes of plain text plus 256 of expansion.
inline constexpr std::size_t MAX_TLS_RECORD_LENGTH = 16'640;

// The whole size (header and body) of the TLS record whose header opens `bytes`, or
// 0 when none does: content type 0x14..0x17 (change cipher spec, alert, handshake,
// application data), version 03 01..03 04, length 1..16,640. Only the header is
// read; the body may lie past the end of `bytes`. Pure; any thread.
std::size_t tls_record_size(std::span<const std::uint8_t> bytes);

// Whether the first three bytes look like the start of a TLS record: content type
// 0x14..0x17 and version 03 00..03 04. For a glance at a packet that may hold less
// than a whole header. Pure; any thread.
bool starts_like_tls_record(std::span<const std::uint8_t> bytes);

}
