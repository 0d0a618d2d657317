#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>

namespace ky {

// The integer that the whole of `text` spells in `base` (2..36): digits only, with a
// leading '-' allowed for signed types. Nothing for empty text, a '+', a prefix such
// as "0x", spaces, any character left over, or a value outside T. Any thread.
template<std::integral T>
std::optional<T> parse_integer(std::string_view text, int base = 10)
{
    T value {};
    auto const* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc {} || stop != end)
        return std::nullopt;
    return value;
}

}
