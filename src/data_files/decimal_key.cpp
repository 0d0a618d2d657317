#include "data_files/decimal_key.h"

#include <limits>

namespace ky::data_files {

namespace {

// Digits only, with a range check; an optional sign has been removed by the caller.
std::optional<std::uint64_t> parse_digits(std::string_view digits, std::uint64_t limit)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

template<typename T>
std::optional<T> parse_unsigned(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    auto value = parse_digits(text, std::numeric_limits<T>::max());
    if (!value)
        return std::nullopt;
    return static_cast<T>(*value);
}

}

std::optional<std::int32_t> parse_i32_key(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint64_t limit = negative ? std::uint64_t { 1 } << 31 : (std::uint64_t { 1 } << 31) - 1;
    auto magnitude = parse_digits(text, limit);
    if (!magnitude)
        return std::nullopt;
    std::int64_t value = negative ? -static_cast<std::int64_t>(*magnitude) : static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(value);
}

std::optional<std::uint32_t> parse_u32_key(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }
std::optional<std::uint16_t> parse_u16_key(std::string_view text) { return parse_unsigned<std::uint16_t>(text); }

}
