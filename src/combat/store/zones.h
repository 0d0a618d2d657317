#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace ky::combat {

// The game's statement of the dungeon run the local player is in.
struct DungeonState {
    std::int64_t at { 0 };
    std::int64_t deadline { 0 };
    std::uint32_t dungeon_id { 0 };
    std::uint8_t state { 0 }; // 1 entered, 2 running, 3 cleared, ...

    bool operator==(DungeonState const&) const = default;
};

// Where the local player is: the map, the dungeon and the game server. Part of
// StorageState, reached only under DataStorage's main lock.
struct ZonesState {
    std::optional<std::int32_t> current_map_id;
    std::int32_t current_dungeon_id { 0 }; // 0 = none
    std::int32_t roster_dungeon_id { 0 };
    std::uint64_t map_generation { 0 };
    std::uint64_t dungeon_map_generation { 0 };
    std::optional<std::array<std::uint8_t, 4>> server_address;
    // The last dungeon run state the game stated; only ever replaced.
    std::optional<DungeonState> dungeon_run;
    // Counters the pages compare to notice a new zone and a new instance.
    // TODO: raised by the zone and instance changes once those are built.
    std::uint64_t zone_generation { 0 };
    std::uint64_t instance_generation { 0 };
    // TODO: the dungeon run state, the progress values and the lists read by
    // plugins and pages, once their messages are decoded.
};

}
