#include "base/byte_reader.h"

#include "base/varint.h"

#include <bit>
#include <cstring>

namespace ky {

namespace {

Error truncated() { return Error("truncated"); }

}

template<typename T, bool little_endian>
Result<T> ByteReader::read_integer()
{
    if (remaining() < sizeof(T))
        return truncated();
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        std::size_t shift_index = little_endian ? i : sizeof(T) - 1 - i;
        value |= static_cast<T>(static_cast<T>(m_bytes[m_position + i]) << (8 * shift_index));
    }
    m_position += sizeof(T);
    return value;
}

Result<std::uint8_t> ByteReader::u8()
{
    if (remaining() < 1)
        return truncated();
    return m_bytes[m_position++];
}

Result<std::uint16_t> ByteReader::u16_le() { return read_integer<std::uint16_t, true>(); }
Result<std::uint16_t> ByteReader::u16_be() { return read_integer<std::uint16_t, false>(); }
Result<std::uint32_t> ByteReader::u32_le() { return read_integer<std::uint32_t, true>(); }
Result<std::uint32_t> ByteReader::u32_be() { return read_integer<std::uint32_t, false>(); }
Result<std::uint64_t> ByteReader::u64_le() { return read_integer<std::uint64_t, true>(); }
Result<std::uint64_t> ByteReader::u64_be() { return read_integer<std::uint64_t, false>(); }

Result<std::int32_t> ByteReader::i32_le()
{
    auto value = KY_TRY(u32_le());
    return static_cast<std::int32_t>(value);
}

Result<std::int64_t> ByteReader::i64_le()
{
    auto value = KY_TRY(u64_le());
    return static_cast<std::int64_t>(value);
}

Result<float> ByteReader::f32_le()
{
    auto bits = KY_TRY(u32_le());
    return std::bit_cast<float>(bits);
}

Result<std::uint32_t> ByteReader::varint32()
{
    varint::Number32 const number = varint::number32(rest());
    switch (number.status) {
    case varint::Number32Status::Ok:
        m_position += number.varint.length;
        return number.varint.value;
    case varint::Number32Status::Truncated:
        return truncated();
    case varint::Number32Status::Overflow:
        return Error("varint_overflow");
    case varint::Number32Status::TooLong:
        break;
    }
    return Error("varint_too_long");
}

Result<std::uint32_t> ByteReader::varint31()
{
    auto const field = varint::message_field(rest());
    if (!field)
        return remaining() < 5 ? truncated() : Error("varint_malformed"); // short of five bytes it can only have run out
    m_position += field->length;
    return field->value;
}

Result<std::span<const std::uint8_t>> ByteReader::bytes(std::size_t count)
{
    if (remaining() < count)
        return truncated();
    auto span = m_bytes.subspan(m_position, count);
    m_position += count;
    return span;
}

Result<void> ByteReader::skip(std::size_t count)
{
    if (remaining() < count)
        return truncated();
    m_position += count;
    return {};
}

Result<ByteReader> ByteReader::sub(std::size_t count)
{
    auto span = KY_TRY(bytes(count));
    return ByteReader(span);
}

Result<std::uint8_t> ByteReader::peek(std::size_t offset) const
{
    if (offset >= remaining())
        return truncated();
    return m_bytes[m_position + offset];
}

}
