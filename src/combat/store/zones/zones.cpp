/*
 * Derives the current dungeon from map loads, the party's roster dungeon and the game's run state.
 * Map loads decide through dungeon_of; a run state only fills in until the first load. The map
 * counter rises even when the dungeon stays the same.
 */
#include "combat/store/zones/zones.h"

namespace ky::combat {

std::int32_t dungeon_of(std::int32_t map, std::int32_t roster_dungeon, game_tables::CodeSet const& overworld)
{
    // Tested first, so an overworld map gives 0 even when the roster names it.
    if (overworld.contains(map))
        return 0;
    if (map >= DUNGEON_MAP_FIRST && map <= DUNGEON_MAP_LAST)
        return map;
    if (map > 0 && map == roster_dungeon)
        return map;
    return 0;
}

std::optional<DungeonChange> ZonesState::load_map(std::int32_t map, game_tables::CodeSet const& overworld)
{
    std::optional<std::int32_t> const old = current_map_id;
    current_map_id = map;
    map_generation += 1;
    // The first load has no old map, so it raises dungeon_map_generation too.
    bool const overworld_move = old && overworld.contains(*old) && overworld.contains(map);
    if (!overworld_move)
        dungeon_map_generation += 1;
    std::int32_t const dungeon = dungeon_of(map, roster_dungeon_id, overworld);
    if (dungeon == current_dungeon_id)
        return std::nullopt;
    DungeonChange change { current_dungeon_id, dungeon };
    current_dungeon_id = dungeon;
    return change;
}

ZonesState::RunStateChange ZonesState::apply_run_state(DungeonState const& run)
{
    RunStateChange change;
    // Compared before the kept state is overwritten.
    change.new_state = !dungeon_run || *dungeon_run != run;
    dungeon_run = run;
    // Widened because an id above 2,147,483,647 does not fit the signed 32-bit range bounds; the
    // cast back happens only inside the range.
    auto const dungeon = static_cast<std::int64_t>(run.dungeon_id);
    bool const dungeon_map = dungeon >= DUNGEON_MAP_FIRST && dungeon <= DUNGEON_MAP_LAST;
    if (dungeon_map && !current_map_id && dungeon != current_dungeon_id) {
        current_dungeon_id = static_cast<std::int32_t>(dungeon);
        change.dungeon_from_run = true;
    }
    return change;
}

void ZonesState::forget_roster_dungeon(game_tables::CodeSet const& overworld)
{
    roster_dungeon_id = 0;
    // With the roster passed as 0, map 600,010 stays its own dungeon, while a map 5 that only the
    // roster named gives 0.
    current_dungeon_id = current_map_id ? dungeon_of(*current_map_id, 0, overworld) : 0;
}

}
