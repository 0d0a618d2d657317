#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ky::capture {

// Decodes one LZ4 block (no frame header, no checksum) into at most `capacity` bytes.
// Gives nothing for any breach of the block format: a match offset of 0 or reaching
// before the output's start, literals or a match running past the input or past the
// capacity, truncated length bytes. The result may be shorter than `capacity`.
// Any thread.
std::optional<std::vector<std::uint8_t>> decode_block(std::span<const std::uint8_t> block, std::size_t capacity);

}
