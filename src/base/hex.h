#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Bytes as hexadecimal text and back. Pure; any thread.
namespace ky {

// Two lower-case digits per byte, no separators.
std::string hex_lower(std::span<const std::uint8_t> bytes);
// Two upper-case digits per byte, no separators.
std::string hex_upper(std::span<const std::uint8_t> bytes);

// The bytes of text read two characters at a time, each pair one byte in base
// 16 (0-9, a-f, A-F). Nothing when a pair is not two hexadecimal digits or a
// last character stands alone; empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text);

}
