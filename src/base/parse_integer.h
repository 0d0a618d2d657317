#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace ky {

// Whether a number text may open with "+" (as the decimal keys of the game's files and
// some settings do).
enum class LeadingPlus {
    Refused,
    Allowed,
};

// The integer that the whole of `text` spells in `base` (2..36): digits only, after
// one leading '-' for signed types, or one leading '+' where `plus` allows it. Nothing
// for empty text, two signs, a prefix such as "0x", spaces, any character left over,
// or a value outside T. Any thread.
template<std::integral T>
std::optional<T> parse_integer(std::string_view text, int base = 10, LeadingPlus plus = LeadingPlus::Refused)
{
    if (plus == LeadingPlus::Allowed && text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    T value {};
    auto const* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc {} || stop != end)
        return std::nullopt;
    return value;
}

}
