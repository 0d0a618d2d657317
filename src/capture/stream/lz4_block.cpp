#include "capture/stream/lz4_block.h"

#include <climits>
#include <lz4.h>

namespace ky::capture {

namespace {

// liblz4 takes a match offset of 0 as a copy from the output position itself (bytes
// not written yet), which is not LZ4; walk the sequences once and refuse such blocks before decoding. The walk
// sits in front of every bundle, so it keeps its position in a local and reads each
// length extension in place.
bool has_only_nonzero_offsets(std::span<const std::uint8_t> block)
{
    const std::size_t size = block.size();
    std::size_t position = 0;
    while (position < size) {
        const unsigned token = block[position++];
        std::size_t literals = token >> 4;
        if (literals == 15) {
            unsigned byte = 255;
            while (byte == 255) {
                if (position >= size)
                    return false;
                byte = block[position++];
                literals += byte;
            }
        }
        if (literals > size - position)
            return false;
        position += literals;
        if (position == size)
            return true; // the last sequence holds literals only
        if (size - position < 2)
            return false;
        if ((block[position] | block[position + 1]) == 0)
            return false;
        position += 2;
        if ((token & 0x0f) == 15) {
            unsigned byte = 255;
            while (byte == 255) {
                if (position >= size)
                    return false;
                byte = block[position++];
            }
        }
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
