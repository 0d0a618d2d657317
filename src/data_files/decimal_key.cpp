#include "data_files/decimal_key.h"

#include "base/parse_integer.h"

namespace ky::data_files {

namespace {

// A key may open with "+", which the number reader does not take; "+-1" stays refused.
std::string_view without_plus(std::string_view text)
{
    if (text.starts_with('+') && !text.substr(1).starts_with('-'))
        text.remove_prefix(1);
    return text;
}

}

std::optional<std::int32_t> parse_i32_key(std::string_view text) { return parse_integer<std::int32_t>(without_plus(text)); }
std::optional<std::uint32_t> parse_u32_key(std::string_view text) { return parse_integer<std::uint32_t>(without_plus(text)); }
std::optional<std::uint16_t> parse_u16_key(std::string_view text) { return parse_integer<std::uint16_t>(without_plus(text)); }

}
