/*
 * Supplies the ByteReader reads that build on the header's inline ones, plus integer reads at a
 * given offset. The LEB128 reads hand the unread bytes to base/varint.h and advance by the length
 * it reports, only on success. The offset reads share one template and move no reader.
 */
#include "base/byte_reader.h"

#include "base/varint.h"

#include <bit>
#include <cstring>

namespace ky {

Error truncated_error() { return Error("truncated"); }

Error ByteReader::truncated() { return truncated_error(); }

Result<std::int32_t> ByteReader::i32_le()
{
    // The cast keeps the bit pattern: FF FF FF FF reads as 4294967295 and returns -1.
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

Result<std::uint32_t> ByteReader::varint32_long()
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

Result<std::uint32_t> ByteReader::varint_low32()
{
    auto const field = varint::record_field(rest());
    if (!field)
        return remaining() < 5 ? truncated() : Error("varint_too_long");
    m_position += field->length;
    return field->value;
}

Result<std::int64_t> ByteReader::varint64()
{
    auto const field = varint::wide_field(rest());
    // An empty field gives no cause, so the bytes left decide: with nine left the error is
    // truncated, with ten it is too long.
    if (!field)
        return remaining() < 10 ? truncated() : Error("varint_too_long");
    m_position += field->length;
    return field->value;
}

Result<ByteReader> ByteReader::sub(std::size_t count)
{
    // The new reader starts at position 0 over the same memory, so the buffer must outlive it too.
    auto span = KY_TRY(bytes(count));
    return ByteReader(span);
}

namespace {

template<typename T>
std::optional<T> integer_at(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // The first test keeps the subtraction from wrapping: 3 bytes with at = 5 would otherwise seem
    // to leave a huge count.
    if (at > bytes.size() || bytes.size() - at < sizeof(T))
        return std::nullopt;
    T value = 0;
    // Widening to T before the shift lets a byte reach the top of a 64-bit value; 34 12 gives
    // 0x1234.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(static_cast<T>(bytes[at + i]) << (8 * i));
    return value;
}

}

std::optional<std::uint16_t> u16_le_at(std::span<const std::uint8_t> bytes, std::size_t at) { return integer_at<std::uint16_t>(bytes, at); }

std::optional<std::uint32_t> u32_le_at(std::span<const std::uint8_t> bytes, std::size_t at) { return integer_at<std::uint32_t>(bytes, at); }

std::optional<std::uint64_t> u64_le_at(std::span<const std::uint8_t> bytes, std::size_t at) { return integer_at<std::uint64_t>(bytes, at); }

}
