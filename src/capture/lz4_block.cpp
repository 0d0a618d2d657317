#include "capture/lz4_block.h"

#include <climits>
#include <lz4.h>

namespace ky::lz4 {

namespace {

// Reads the 255-continued extension of a literal or match length. False when the
// block ends inside it.
bool skip_length_extension(std::span<const std::uint8_t> block, std::size_t& position, std::size_t& length)
{
    std::uint8_t byte = 0;
    do {
        if (position >= block.size())
            return false;
        byte = block[position++];
        length += byte;
    } while (byte == 255);
    return true;
}

// liblz4 takes a match offset of 0 as a copy of the byte before itself, which is
// not LZ4; walk the sequences once and refuse such blocks before decoding.
bool has_only_nonzero_offsets(std::span<const std::uint8_t> block)
{
    std::size_t position = 0;
    while (position < block.size()) {
        std::uint8_t token = block[position++];
        std::size_t literals = token >> 4;
        if (literals == 15 && !skip_length_extension(block, position, literals))
            return false;
        if (literals > block.size() - position)
            return false;
        position += literals;
        if (position == block.size())
            return true; // the last sequence holds literals only
        if (block.size() - position < 2)
            return false;
        std::uint16_t offset = static_cast<std::uint16_t>(block[position] | block[position + 1] << 8);
        position += 2;
        if (offset == 0)
            return false;
        std::size_t match = token & 0x0f;
        if (match == 15 && !skip_length_extension(block, position, match))
            return false;
    }
    return false;
}

}

std::optional<std::vector<std::uint8_t>> decode_block(std::span<const std::uint8_t> block, std::size_t capacity)
{
    if (block.empty() || block.size() > INT_MAX || capacity > INT_MAX)
        return std::nullopt;
    if (!has_only_nonzero_offsets(block))
        return std::nullopt;

    std::vector<std::uint8_t> output(capacity);
    int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(output.data()),
        static_cast<int>(block.size()), static_cast<int>(capacity));
    if (produced < 0)
        return std::nullopt;
    output.resize(static_cast<std::size_t>(produced));
    return output;
}

}
