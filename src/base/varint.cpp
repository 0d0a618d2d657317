/*
 * Reads numbers stored seven bits a byte, lowest group first, from a span of bytes, with no state
 * between calls. The forward readers share one loop, which shifts byte i left by 7 * i and ends at
 * the first byte with bit 7 clear; they differ in how many bytes they allow and what they do with
 * surplus high bits. Most return the value with the bytes it took, so a caller can step to the
 * next field. Failure is an empty optional, except that number32 and frame_length return a status
 * that tells input that ended early from a malformed number.
 */
#include "base/varint.h"

namespace ky::varint {

namespace {

// Four bytes carry 28 bits, so a 32-bit value can need a fifth.
constexpr std::size_t MAX_BYTES = 5;

bool continues(std::uint8_t byte) { return (byte & 0x80) != 0; }

}

std::optional<Varint> read_message_field(std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < MAX_BYTES; ++i) {
        if (i >= bytes.size())
            return std::nullopt;
        std::uint8_t const byte = bytes[i];
        if (i == MAX_BYTES - 1) {
            // The fifth byte carries only bits 28 to 30 of the value.
            if (continues(byte) || (byte & 0x08) != 0)
                return std::nullopt;
            // FF FF FF FF 07 gives the largest value, 0x7FFFFFFF. A fifth byte of 08 is refused
            // above, while 10 passes and adds nothing.
            value |= static_cast<std::uint32_t>(byte & 0x07) << 28;
            return Varint { value, MAX_BYTES };
        }
        // AC 02 gives 44 + 2 * 128 = 300 with length 2. The cast comes before the shift so that
        // the shift is done on an unsigned 32-bit value.
        value |= static_cast<std::uint32_t>(byte & 0x7f) << (7 * i);
        if (!continues(byte))
            return Varint { value, i + 1 };
    }
    return std::nullopt;
}

std::optional<Varint> message_field_at(std::span<const std::uint8_t> bytes, std::size_t position)
{
    // A position equal to the size is allowed and leaves an empty span, which yields nothing.
    // Beyond that, subspan would be undefined.
    if (position > bytes.size())
        return std::nullopt;
    return message_field(bytes.subspan(position));
}

std::optional<Varint> content_entry_value(std::span<const std::uint8_t> bytes)
{
    std::optional<Varint> field = message_field(bytes);
    if (!field || field->value > MAX_CONTENT_ENTRY_VALUE)
        return std::nullopt;
    return field;
}

std::optional<Varint> content_entry_value_at(std::span<const std::uint8_t> bytes, std::size_t position)
{
    if (position > bytes.size())
        return std::nullopt;
    return content_entry_value(bytes.subspan(position));
}

std::optional<Varint> record_field(std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    // Running out of bytes and a fifth byte that continues both end the loop and give nothing.
    // Unlike read_message_field, this accepts FF FF FF FF 7F, as 0xFFFFFFFF.
    for (std::size_t i = 0; i < MAX_BYTES && i < bytes.size(); ++i) {
        std::uint8_t const byte = bytes[i];
        // Bits 32 and up, which only the fifth byte carries, fall away.
        value |= static_cast<std::uint32_t>(byte & (i == MAX_BYTES - 1 ? 0x0f : 0x7f)) << (7 * i);
        if (!continues(byte))
            return Varint { value, i + 1 };
    }
    return std::nullopt;
}

std::optional<Varint> record_field_at(std::span<const std::uint8_t> bytes, std::size_t position)
{
    if (position > bytes.size())
        return std::nullopt;
    return record_field(bytes.subspan(position));
}

std::optional<Varint64> wide_field(std::span<const std::uint8_t> bytes)
{
    constexpr std::size_t MAX_WIDE_BYTES = 10;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < MAX_WIDE_BYTES && i < bytes.size(); ++i) {
        std::uint8_t const byte = bytes[i];
        value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i); // the tenth byte keeps only its lowest bit
        if (!continues(byte)) {
            auto const signed_value = static_cast<std::int64_t>(value);
            // The length is returned even when the value is replaced by 0, so the caller can still
            // find the next field. Nine FF bytes and 01 set all 64 bits, which reads as -1 and
            // gives 0 with length 10.
            return Varint64 { signed_value < 0 ? 0 : signed_value, i + 1 };
        }
    }
    return std::nullopt;
}

std::optional<Varint64> table_field(std::span<const std::uint8_t> bytes)
{
    constexpr std::size_t MAX_TABLE_BYTES = 6;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < MAX_TABLE_BYTES && i < bytes.size(); ++i) {
        std::uint8_t const byte = bytes[i];
        value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
        // Six groups of seven bits make at most 42 bits, so the signed value cannot be negative.
        if (!continues(byte))
            return Varint64 { static_cast<std::int64_t>(value), i + 1 };
    }
    return std::nullopt;
}

std::optional<Varint64> table_field_at(std::span<const std::uint8_t> bytes, std::size_t position)
{
    if (position > bytes.size())
        return std::nullopt;
    return table_field(bytes.subspan(position));
}

std::optional<std::size_t> table_prefix_length(std::span<const std::uint8_t> message)
{
    auto const field = table_field(message);
    if (!field)
        return std::nullopt;
    return field->length;
}

// The black market's page numbers have the table messages' six-byte rule.
std::optional<Varint64> black_market_field(std::span<const std::uint8_t> bytes) { return table_field(bytes); }

std::optional<std::size_t> message_prefix_length(std::span<const std::uint8_t> message)
{
    // Looks only for the byte that ends the prefix. A fifth byte that read_message_field would
    // refuse for its value, such as 08, is accepted here.
    for (std::size_t i = 0; i < MAX_BYTES && i < message.size(); ++i) {
        if (!continues(message[i]))
            return i + 1;
    }
    return std::nullopt;
}

Number32 number32(std::span<const std::uint8_t> bytes)
{
    // Wider than the result, so that the surplus bits of the fifth byte survive for the overflow
    // test: FF FF FF FF 10 sets bit 32 and is an Overflow.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < MAX_BYTES; ++i) {
        if (i >= bytes.size())
            return { Number32Status::Truncated, {} };
        std::uint8_t const byte = bytes[i];
        value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
        if (!continues(byte)) {
            if (value > 0xffffffffu)
                return { Number32Status::Overflow, {} };
            return { Number32Status::Ok, { static_cast<std::uint32_t>(value), i + 1 } };
        }
    }
    return { Number32Status::TooLong, {} };
}

FrameLength frame_length(std::span<const std::uint8_t> buffer, std::size_t at)
{
    // Most messages are short: one length byte.
    if (at < buffer.size() && buffer[at] < 0x80) {
        std::uint8_t value = buffer[at];
        return { value != 0 ? FrameLengthStatus::Ok : FrameLengthStatus::Invalid, value, 1 };
    }
    FrameLength length;
    for (std::size_t index = 0; index < MAX_BYTES; ++index) {
        // Also taken when `at` is at or past the end, with no bytes counted. Otherwise `value` and
        // `bytes` hold what was read so far.
        if (at + index >= buffer.size()) {
            length.status = FrameLengthStatus::Incomplete;
            return length;
        }
        std::uint8_t byte = buffer[at + index];
        length.value |= static_cast<std::uint32_t>(byte & 0x7f) << (7 * index);
        length.bytes = index + 1;
        if (!continues(byte)) {
            // Only a fifth byte can set bit 31: 80 80 80 80 08 is Invalid. With 10 as the fifth
            // byte the set bit falls away, and the remaining 0 is Invalid too.
            bool valid = length.value != 0 && (length.value & 0x8000'0000u) == 0;
            length.status = valid ? FrameLengthStatus::Ok : FrameLengthStatus::Invalid;
            return length;
        }
    }
    length.status = FrameLengthStatus::Overlong;
    return length;
}

std::vector<std::int64_t> embedded_bundle_lengths(std::span<const std::uint8_t> frame, std::size_t mark)
{
    std::vector<std::int64_t> values;
    if (mark < 1 || mark > frame.size())
        return values;
    auto high = [&](std::size_t at) { return continues(frame[at]); };
    // Several forms can fit the same bytes. With 80 AC 02 before the mark, the three-byte form
    // gives 44 * 128 + 2 * 16384 = 38400, the two-byte form 300 and the single byte 2, in that
    // order.
    if (mark >= 3 && high(mark - 3) && high(mark - 2) && !high(mark - 1))
        values.push_back((frame[mark - 3] & 0x7F) + (frame[mark - 2] & 0x7F) * 128 + frame[mark - 1] * 16'384);
    if (mark >= 2 && high(mark - 2) && !high(mark - 1))
        values.push_back((frame[mark - 2] & 0x7F) + frame[mark - 1] * 128);
    // A byte with bit 7 set rules out both longer forms, so it is then the only candidate, and
    // negative: FF gives -1.
    values.push_back(static_cast<std::int8_t>(frame[mark - 1]));
    return values;
}

}
