#include "base/hex.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace ky {

namespace {

constexpr char LOWER_DIGITS[] = "0123456789abcdef";
constexpr char UPPER_DIGITS[] = "0123456789ABCDEF";

// The two digits of every byte value, so that a byte costs one table read.
struct DigitPairs {
    std::array<char, 512> pairs {};

    constexpr explicit DigitPairs(char const* digits)
    {
        for (std::size_t value = 0; value < 256; ++value) {
            pairs[value * 2] = digits[value >> 4];
            pairs[value * 2 + 1] = digits[value & 0x0F];
        }
    }
};

constexpr DigitPairs LOWER_PAIRS(LOWER_DIGITS);
constexpr DigitPairs UPPER_PAIRS(UPPER_DIGITS);

std::string hex_with_digits(std::span<const std::uint8_t> bytes, DigitPairs const& digits)
{
    // Sized once and filled in place: the raw packet log turns every payload into
    // text on the dispatcher's thread.
    std::string text(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        std::memcpy(text.data() + i * 2, digits.pairs.data() + std::size_t { bytes[i] } * 2, 2);
    return text;
}

// The value of one hexadecimal digit; -1 for any other character, among them
// every byte of a multi-byte UTF-8 character.
int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}

std::string hex_lower(std::span<const std::uint8_t> bytes) { return hex_with_digits(bytes, LOWER_PAIRS); }

std::string hex_upper(std::span<const std::uint8_t> bytes) { return hex_with_digits(bytes, UPPER_PAIRS); }

std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digit_value(text[i]);
        int low = digit_value(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

}
