#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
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

    Result<std::uint8_t> u8();
    Result<std::uint16_t> u16_le();
    Result<std::uint16_t> u16_be();
    Result<std::uint32_t> u32_le();
    Result<std::uint32_t> u32_be();
    Result<std::uint64_t> u64_le();
    Result<std::uint64_t> u64_be();
    Result<std::int32_t> i32_le();
    Result<std::int64_t> i64_le();
    Result<float> f32_le();

    // Unsigned LEB128 of at most five bytes whose value fits 32 bits.
    Result<std::uint32_t> varint32();

    // The LEB128 of a field inside a game message: at most five bytes, the fifth
    // below 0x80 with bit 3 clear, so the value is below 2^31 (base/varint.h).
    Result<std::uint32_t> varint31();

    Result<std::span<const std::uint8_t>> bytes(std::size_t count);
    Result<void> skip(std::size_t count);

    // A reader over the next `count` bytes; this reader moves past them.
    Result<ByteReader> sub(std::size_t count);

    // Looks at a byte ahead of the position without moving.
    Result<std::uint8_t> peek(std::size_t offset = 0) const;

private:
    template<typename T, bool little_endian>
    Result<T> read_integer();

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_position { 0 };
};

}
