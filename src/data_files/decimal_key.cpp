/*
 * Reads a whole text as a base-10 integer, one function per width, all through parse_integer; "+7"
 * and "7" give the same value.
 */
#include "data_files/decimal_key.h"

#include "base/parse_integer.h"

namespace ky::data_files {

std::optional<std::int32_t> parse_i32_key(std::string_view text) { return parse_integer<std::int32_t>(text, 10, LeadingPlus::Allowed); }
std::optional<std::uint32_t> parse_u32_key(std::string_view text) { return parse_integer<std::uint32_t>(text, 10, LeadingPlus::Allowed); }
std::optional<std::uint16_t> parse_u16_key(std::string_view text) { return parse_integer<std::uint16_t>(text, 10, LeadingPlus::Allowed); }

}
