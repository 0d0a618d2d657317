#include "base/byte_reader.h"

#include <bit>
#include <cstring>

namespace ky {

Error ByteReader::truncated() { return Error("truncated"); }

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

Result<std::uint32_t> ByteReader::varint32_long()
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        if (m_position + i >= m_bytes.size())
            return truncated();
        std::uint8_t byte = m_bytes[m_position + i];
        value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
        if ((byte & 0x80) == 0) {
            if (value > 0xffffffffu)
                return Error("varint_overflow");
            m_position += i + 1;
            return static_cast<std::uint32_t>(value);
        }
    }
    return Error("varint_too_long");
}

Result<ByteReader> ByteReader::sub(std::size_t count)
{
    auto span = KY_TRY(bytes(count));
    return ByteReader(span);
}

}
