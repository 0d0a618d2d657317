#include "capture/messages/hit_bytes.h"

#include "base/byte_reader.h"

#include <algorithm>

namespace ky::capture {

std::optional<Varint> read_varint_at(std::span<const std::uint8_t> bytes, std::size_t position)
{
    if (position > bytes.size())
        return std::nullopt;
    ByteReader reader(bytes.subspan(position));
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        auto byte = reader.u8();
        if (!byte)
            return std::nullopt;
        if (i == 4) {
            // The fifth byte carries only bits 28 to 30 of the value.
            if ((*byte & 0x80) != 0 || (*byte & 0x08) != 0)
                return std::nullopt;
            value |= static_cast<std::uint32_t>(*byte & 0x07) << 28;
            return Varint { value, 5 };
        }
        value |= static_cast<std::uint32_t>(*byte & 0x7f) << (7 * i);
        if ((*byte & 0x80) == 0)
            return Varint { value, i + 1 };
    }
    return std::nullopt;
}

std::optional<std::uint32_t> read_u32_at(std::span<const std::uint8_t> bytes, std::size_t position)
{
    if (position > bytes.size())
        return std::nullopt;
    ByteReader reader(bytes.subspan(position));
    auto value = reader.u32_le();
    if (!value)
        return std::nullopt;
    return *value;
}

std::optional<std::size_t> prefix_length(std::span<const std::uint8_t> message)
{
    ByteReader reader(message);
    for (std::size_t i = 0; i < 5; ++i) {
        auto byte = reader.u8();
        if (!byte)
            return std::nullopt;
        if ((*byte & 0x80) == 0)
            return i + 1;
    }
    return std::nullopt;
}

bool bytes_at(std::span<const std::uint8_t> bytes, std::size_t position, std::uint8_t first, std::uint8_t second)
{
    if (position > bytes.size())
        return false;
    ByteReader reader(bytes.subspan(position));
    auto a = reader.peek(0);
    auto b = reader.peek(1);
    return a && b && *a == first && *b == second;
}

bool is_record_separator(std::span<const std::uint8_t> bytes, std::size_t position)
{
    if (position > bytes.size())
        return false;
    ByteReader reader(bytes.subspan(position));
    auto a = reader.peek(0);
    auto b = reader.peek(1);
    return a && b && *a >= 0x01 && *a <= 0x07 && *b == 0x00;
}

std::string hex_text(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t end)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    end = std::min(end, bytes.size());
    start = std::min(start, end);
    std::string text;
    if (start == end)
        return text;
    text.reserve((end - start) * 3 - 1);
    for (std::uint8_t byte : bytes.subspan(start, end - start)) {
        if (!text.empty())
            text.push_back(' ');
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 0x0f]);
    }
    return text;
}

std::vector<std::uint8_t> flag_codes(std::uint8_t flag_byte)
{
    static constexpr std::uint8_t CODES[] = { 2, 3, 4, 5, 7, 8, 9 };
    std::vector<std::uint8_t> codes;
    for (int bit = 0; bit < 7; ++bit) {
        if ((flag_byte & (1u << bit)) != 0)
            codes.push_back(CODES[bit]);
    }
    return codes;
}

}
