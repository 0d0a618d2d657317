/*
 * Reads integers, renders hex and unpacks flag bits from message bytes, keeping no state between
 * calls.
 */
#include "capture/messages/hit_bytes.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/byte_reader.h"

#include <algorithm>

namespace ky::capture {

std::optional<std::uint32_t> read_u32_at(std::span<const std::uint8_t> bytes, std::size_t position)
{
    // An offset past the end is undefined for subspan; one equal to the size gives an empty span.
    if (position > bytes.size())
        return std::nullopt;
    ByteReader reader(bytes.subspan(position));
    auto value = reader.u32_le();
    if (!value)
        return std::nullopt;
    return *value;
}

std::string hex_text(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t end)
{
    // Clamping end before start keeps the subtraction from wrapping.
    end = std::min(end, bytes.size());
    start = std::min(start, end);
    return fmt::format("{:02X}", fmt::join(bytes.subspan(start, end - start), " "));
}

std::vector<std::uint8_t> flag_codes(std::uint8_t flag_byte)
{
    static constexpr std::uint8_t CODES[] = { 2, 3, 4, 5, 7, 8, 9 };
    std::vector<std::uint8_t> codes;
    // Bit 7 has no code, so 0x88 gives only 5.
    for (int bit = 0; bit < 7; ++bit) {
        if ((flag_byte & (1u << bit)) != 0)
            codes.push_back(CODES[bit]);
    }
    return codes;
}

}
