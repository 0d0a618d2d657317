#pragma once

#include "base/result.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace ky {

// Reads outside bytes front to back. Every read checks bounds first and fails
// without moving when the bytes are not there, so a decoder can never run past
// its buffer. The endianness of each read is in its name.
class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    {
    }

    std::size_t position() const { return m_position; }
    std::size_t remaining() const { return m_bytes.size() - m_position; }
    std::size_t size() const { return m_bytes.size(); }
    bool at_end() const { return m_position == m_bytes.size(); }

    // The bytes not read yet; the reader does not move.
    std::span<const std::uint8_t> rest() const { return m_bytes.subspan(m_position); }

    Result<std::uint8_t> u8()
    {
        if (remaining() < 1)
            return truncated();
        return m_bytes[m_position++];
    }
    Result<std::uint16_t> u16_le() { return read_integer<std::uint16_t, true>(); }
    Result<std::uint16_t> u16_be() { return read_integer<std::uint16_t, false>(); }
    Result<std::uint32_t> u32_le() { return read_integer<std::uint32_t, true>(); }
    Result<std::uint32_t> u32_be() { return read_integer<std::uint32_t, false>(); }
    Result<std::uint64_t> u64_le() { return read_integer<std::uint64_t, true>(); }
    Result<std::uint64_t> u64_be() { return read_integer<std::uint64_t, false>(); }
    Result<std::int32_t> i32_le();
    Result<std::int64_t> i64_le();
    Result<float> f32_le();

    // Unsigned LEB128 of at most five bytes whose value fits 32 bits.
    Result<std::uint32_t> varint32()
    {
        // Most numbers on the wire are below 128: one byte.
        if (m_position < m_bytes.size() && m_bytes[m_position] < 0x80)
            return m_bytes[m_position++];
        return varint32_long();
    }

    // The LEB128 of a field inside a game message: at most five bytes, the fifth
    // below 0x80 with bit 3 clear, so the value is below 2^31 (base/varint.h).
    Result<std::uint32_t> varint31();

    // The LEB128 of records that name no narrower rule: at most five bytes, the
    // fifth below 0x80, the low 32 bits kept (varint::record_field).
    Result<std::uint32_t> varint_low32();

    // A 64-bit LEB128 of at most ten bytes; a value negative as i64 reads as 0
    // (varint::wide_field).
    Result<std::int64_t> varint64();

    Result<std::span<const std::uint8_t>> bytes(std::size_t count)
    {
        if (remaining() < count)
            return truncated();
        auto span = m_bytes.subspan(m_position, count);
        m_position += count;
        return span;
    }
    Result<void> skip(std::size_t count)
    {
        if (remaining() < count)
            return truncated();
        m_position += count;
        return {};
    }

    // A reader over the next `count` bytes; this reader moves past them.
    Result<ByteReader> sub(std::size_t count);

    // Looks at a byte ahead of the position without moving.
    Result<std::uint8_t> peek(std::size_t offset = 0) const
    {
        if (offset >= remaining())
            return truncated();
        return m_bytes[m_position + offset];
    }

private:
    // The reads above sit in this header so that a decoder's loop of small reads
    // compiles to a bounds check and a load each; the failures stay out of line.
    template<typename T, bool little_endian>
    Result<T> read_integer()
    {
        if (remaining() < sizeof(T))
            return truncated();
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            std::size_t const shift_index = little_endian ? i : sizeof(T) - 1 - i;
            value |= static_cast<T>(static_cast<T>(m_bytes[m_position + i]) << (8 * shift_index));
        }
        m_position += sizeof(T);
        return value;
    }

    Result<std::uint32_t> varint32_long();
    [[gnu::cold]] static Error truncated();

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_position { 0 };
};

// The error of a read past the end of the bytes.
[[gnu::cold]] Error truncated_error();

// One little-endian integer at `at` of `bytes`, for the scanners that test a
// pattern at many places; nothing when its bytes are not all there.
std::optional<std::uint16_t> u16_le_at(std::span<const std::uint8_t> bytes, std::size_t at);
std::optional<std::uint32_t> u32_le_at(std::span<const std::uint8_t> bytes, std::size_t at);
std::optional<std::uint64_t> u64_le_at(std::span<const std::uint8_t> bytes, std::size_t at);

// The first position at or after `from` that holds `byte`; nothing when none
// does. For scanners whose records all hold a byte that most bytes are not, so
// they can skip to the places worth a look.
// Inline: the scanners call it once per candidate on every message.
inline std::optional<std::size_t> find_byte(std::span<const std::uint8_t> bytes, std::size_t from, std::uint8_t byte)
{
    if (from >= bytes.size())
        return std::nullopt;
    void const* found = std::memchr(bytes.data() + from, byte, bytes.size() - from);
    if (!found)
        return std::nullopt;
    return static_cast<std::size_t>(static_cast<std::uint8_t const*>(found) - bytes.data());
}

// The first position at or after `from` whose byte is `floor` or more (a floor
// of 0x80 or more); nothing when none is. For scanners whose records start with
// such a byte, which most bytes are not: eight bytes are tested at once.
inline std::optional<std::size_t> find_byte_at_least(std::span<const std::uint8_t> bytes, std::size_t from, std::uint8_t floor)
{
    constexpr std::uint64_t ONES = 0x0101'0101'0101'0101ull;
    constexpr std::uint64_t HIGH = 0x8080'8080'8080'8080ull;
    // Per byte, the low seven bits plus (0x100 - floor) reach bit 7 exactly when
    // they are floor - 0x80 or more, and never carry into the next byte.
    std::uint64_t const step = ONES * (0x100u - floor);
    std::size_t at = from;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.subspan(at, 8).data(), 8);
        std::uint64_t const found = word & ((word & ~HIGH) + step) & HIGH;
        if (found != 0) {
            int const bit = std::endian::native == std::endian::little ? std::countr_zero(found) : std::countl_zero(found);
            return at + static_cast<std::size_t>(bit) / 8;
        }
    }
    for (; at < bytes.size(); ++at) {
        if (bytes[at] >= floor)
            return at;
    }
    return std::nullopt;
}

}
