/*
 * Builds test byte strings in layers, from integer encoders up to whole frames. The encoders feed
 * frame, which puts a length before a body; message puts an opcode ahead of the fields first, and
 * bundle chains lz4_block, bundle_body and frame. Tunnel data nests differently: items are built
 * first and handed to tunnel_record, which adds its own header but no frame. The functions share
 * no state and return their bytes by value.
 */
#include "wire.h"

#include <cassert>
#include <lz4.h>

namespace ky::test {

Bytes varint(std::uint32_t value)
{
    Bytes out;
    // The body runs before the test, so 0 still gives one 00 byte. The high bit says that more
    // bytes follow: 300 leaves 2C with 2 to go, giving AC 02.
    do {
        std::uint8_t byte = value & 0x7f;
        value >>= 7;
        out.push_back(value ? byte | 0x80 : byte);
    } while (value);
    return out;
}

Bytes u32_le(std::uint32_t value)
{
    return { static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 24) };
}

Bytes u16_le(std::uint16_t value) { return { static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8) }; }

Bytes u64_le(std::uint64_t value)
{
    Bytes out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes varint64(std::uint64_t value)
{
    Bytes out;
    do {
        std::uint8_t byte = value & 0x7f;
        value >>= 7;
        out.push_back(value ? byte | 0x80 : byte);
    } while (value);
    return out;
}

Bytes frame(std::span<const std::uint8_t> body)
{
    // The stated length is the body size plus 4, so a 7-byte body goes out as 0B and then its 7
    // bytes.
    Bytes out = varint(static_cast<std::uint32_t>(body.size() + 4));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes message(std::uint16_t opcode, std::span<const std::uint8_t> fields)
{
    Bytes body { static_cast<std::uint8_t>(opcode), static_cast<std::uint8_t>(opcode >> 8) };
    body.insert(body.end(), fields.begin(), fields.end());
    return frame(body);
}

Bytes lz4_block(std::span<const std::uint8_t> bytes)
{
    // Sized for the worst case, as LZ4 output can be longer than its input; the resize below drops
    // the unused end.
    Bytes out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(bytes.size()))));
    int size = LZ4_compress_default(reinterpret_cast<const char*>(bytes.data()), reinterpret_cast<char*>(out.data()),
        static_cast<int>(bytes.size()), static_cast<int>(out.size()));
    assert(size > 0);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

Bytes bundle_body(std::uint32_t raw_size, std::span<const std::uint8_t> block)
{
    // FF FF stands where message puts an opcode. raw_size is not compared with the block, so a
    // caller can announce a size the block does not decode to.
    Bytes body { 0xFF, 0xFF };
    for (int shift = 0; shift < 32; shift += 8)
        body.push_back(static_cast<std::uint8_t>(raw_size >> shift));
    body.insert(body.end(), block.begin(), block.end());
    return body;
}

Bytes bundle(std::span<const std::uint8_t> inner)
{
    return frame(bundle_body(static_cast<std::uint32_t>(inner.size()), lz4_block(inner)));
}

Bytes tunnel_short_item(std::uint8_t tag, std::span<const std::uint8_t> value)
{
    assert(value.size() <= 0xff);
    Bytes out;
    out.reserve(3 + value.size());
    out.push_back(0x05);
    out.push_back(tag);
    out.push_back(static_cast<std::uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes tunnel_long_item(std::uint8_t tag, std::span<const std::uint8_t> value)
{
    // The length takes two bytes here, low first: 300 is written 2C 01.
    assert(value.size() <= 0xffff);
    Bytes out;
    out.reserve(4 + value.size());
    out.push_back(0x09);
    out.push_back(tag);
    out.push_back(static_cast<std::uint8_t>(value.size()));
    out.push_back(static_cast<std::uint8_t>(value.size() >> 8));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes tunnel_record(std::span<const std::uint8_t> items, std::uint8_t opening_value)
{
    // The area counts the four opening bytes but not the four header bytes: 10 bytes of items give
    // 14, written 0E 00 00. Only 24 bits are written, so the area must stay below 2^24.
    std::size_t area = 4 + items.size();
    Bytes out { 0x01, static_cast<std::uint8_t>(area), static_cast<std::uint8_t>(area >> 8), static_cast<std::uint8_t>(area >> 16) };
    for (std::uint8_t byte : { std::uint8_t { 0x05 }, std::uint8_t { 0x01 }, std::uint8_t { 0x01 }, opening_value })
        out.push_back(byte);
    out.insert(out.end(), items.begin(), items.end());
    return out;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (Bytes const& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes without_last(Bytes bytes, std::size_t count)
{
    // count must not exceed the size: the unsigned subtraction would wrap and resize would throw.
    bytes.resize(bytes.size() - count);
    return bytes;
}

}
