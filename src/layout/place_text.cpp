/*
 * Reads and writes a place as two comma-separated integers, giving nothing rather than half a
 * place when either side fails.
 */
#include "layout/place_text.h"

#include "base/parse_integer.h"
#include "base/text.h"

#include <cstdint>
#include <fmt/format.h>

namespace ky::layout {

namespace {

std::optional<int> parse_side(std::string_view side)
{
    auto value = parse_integer<std::int32_t>(trim_whitespace(side), 10, LeadingPlus::Allowed);
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

}

std::optional<shell::Point> parse_place(std::string_view text)
{
    // Trimming walks UTF-8; a kept text that is not is no place.
    if (!is_valid_utf8(text))
        return std::nullopt;
    auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    // Only the first comma splits, so "1,2,3" leaves "2,3" for y, which is no integer, and the
    // whole text is refused.
    auto x = parse_side(text.substr(0, comma));
    auto y = parse_side(text.substr(comma + 1));
    if (!x || !y)
        return std::nullopt;
    return shell::Point { .x = *x, .y = *y };
}

// The result reads back unchanged: (10, -5) becomes "10,-5".
std::string place_text(shell::Point place) { return fmt::format("{},{}", place.x, place.y); }

}
