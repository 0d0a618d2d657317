// Decodes arbitrary bytes as a bundle body: once as they stand, and once behind a
// valid header that announces the decoded size the first two bytes choose.
#include "capture/stream/framing.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> input(data, size);

    ky::framing::reset_bundle_budget();
    auto decoded = ky::framing::decompress_bundle(input);
    if (decoded && decoded->size() > ky::framing::MAX_BUNDLE_RAW_SIZE)
        __builtin_trap();

    if (size < 2)
        return 0;
    std::uint32_t raw = (static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8) + 1;
    std::vector<std::uint8_t> body { 0xFF, 0xFF, static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8), 0, 0 };
    body.insert(body.end(), input.begin() + 2, input.end());
    ky::framing::reset_bundle_budget();
    auto block = ky::framing::decompress_bundle(body);
    if (block && block->size() > raw)
        __builtin_trap();
    return 0;
}
