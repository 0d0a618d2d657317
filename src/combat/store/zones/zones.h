#pragma once

#include "data_files/game_tables.h"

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

// Dungeon maps carry their own id in this range.
inline constexpr std::int32_t DUNGEON_MAP_FIRST = 600'000;
inline constexpr std::int32_t DUNGEON_MAP_LAST = 699'999;

// The dungeon a map belongs to: none (0) for an overworld map, the map itself
// for a dungeon map or for the dungeon the party roster announced
// (`roster_dungeon`, 0 = none), else none. Pure.
std::int32_t dungeon_of(std::int32_t map, std::int32_t roster_dungeon, game_tables::CodeSet const& overworld);

// A change of the current dungeon, for the log.
struct DungeonChange {
    std::int32_t from { 0 };
    std::int32_t to { 0 };
};

// Where the local player is: the map, the dungeon and the game server. Part of
// StorageState, reached only under DataStorage's main lock (the write lock for
// the changes).
struct ZonesState {
    std::optional<std::int32_t> current_map_id;
    std::int32_t current_dungeon_id { 0 }; // 0 = none
    std::int32_t roster_dungeon_id { 0 }; // 0 = none
    // Raised by every map load; the pages read it as the zone generation.
    std::uint64_t map_generation { 0 };
    // Raised by every map load but a move between two overworld maps; the pages
    // read it as the instance generation.
    std::uint64_t dungeon_map_generation { 0 };
    std::optional<std::array<std::uint8_t, 4>> server_address;
    // The last dungeon run state the game stated; only ever replaced.
    std::optional<DungeonState> dungeon_run;

    // A map load: the map, both generations and the dungeon by dungeon_of.
    // Returns the dungeon change, none when the dungeon stayed.
    std::optional<DungeonChange> load_map(std::int32_t map, game_tables::CodeSet const& overworld);
    // What a dungeon run state changed, for the log.
    struct RunStateChange {
        bool new_state { false }; // it differs from the kept one, or none was kept
        bool dungeon_from_run { false }; // no map load seen: its dungeon became current
    };
    // A dungeon run state replaces the kept one. While no map load was seen, a
    // run in a dungeon map names the current dungeon.
    RunStateChange apply_run_state(DungeonState const& run);
    // The party is gone: its dungeon no longer names one, so the current map
    // decides alone (no map: none).
    void forget_roster_dungeon(game_tables::CodeSet const& overworld);
};

}
