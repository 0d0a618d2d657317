#pragma once

#include <cstdint>
#include <vector>

namespace ky::combat {

// One supply board of the game (message 56 E2): its tab, when it runs and the
// values of its requests, for the plugin feed.
struct SupplyBoard {
    std::uint32_t board { 0 };
    std::uint8_t tab { 0 }; // 1..4
    std::int64_t start { 0 }; // Unix ms
    std::int64_t end { 0 }; // Unix ms, after start
    std::vector<std::uint32_t> requests;

    bool operator==(SupplyBoard const&) const = default;
};

}
