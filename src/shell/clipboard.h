#pragma once

#include <cstdint>
#include <vector>

namespace ky::shell {

// A picture for the clipboard: rows top to bottom, four bytes a pixel (red,
// green, blue, alpha), width × height × 4 bytes in all.
struct ClipboardImage {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> rgba;

    bool operator==(const ClipboardImage&) const = default;
};

}
