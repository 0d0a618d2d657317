#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ky::data_files {

// Reads the decimal keys of the game's JSON files. A key is an optional sign, then one
// or more ASCII digits and nothing else; a value out of the type's range gives none.
std::optional<std::int32_t> parse_i32_key(std::string_view text);

// As above with only "+" allowed as the sign.
std::optional<std::uint32_t> parse_u32_key(std::string_view text);
std::optional<std::uint16_t> parse_u16_key(std::string_view text);

}
