#pragma once

#include <cstdint>

namespace ky::combat {

class StoreCore;

// The counters the pages compare to notice a party, zone or instance change:
// the party generation, the map generation (every map load) and the dungeon
// map generation (every map load but a move between overworld maps).
struct PageGenerations {
    std::uint64_t party { 0 };
    std::uint64_t zone { 0 };
    std::uint64_t instance { 0 };
};

// Where the local player is. Any thread.
class ZonesRead {
public:
    explicit ZonesRead(StoreCore const& core)
        : m_core(core)
    {
    }

    PageGenerations page_generations() const;

private:
    StoreCore const& m_core;
};

}
