/*
 * Checks how a map number turns into a dungeon number, and how ZonesState follows map loads, run
 * states and the end of a roster's dungeon, with no store or clock around it. The list of
 * overworld maps is passed in by hand. One order of precedence runs through the checks: a loaded
 * map decides over a run state, and the overworld list over both the dungeon range and the roster.
 */
#include "combat/store/zones/zones.h"

#include <gtest/gtest.h>

#include <vector>

namespace ky::combat {
namespace {

// Overworld maps as a game data folder gives them (the built-in table has
// none), one of them among the dungeon ids.
game_tables::CodeSet const OVERWORLD { 1'001, 1'002, 650'001 };

// The overworld list wins over everything. Otherwise a map from 600,000 to 699,999 is its own
// dungeon, and one outside that range counts only if it is positive and equals the roster's
// dungeon. Anything else gives 0.
TEST(Zones, dungeon_of_a_map)
{
    struct Case {
        char const* name;
        std::int32_t map;
        std::int32_t roster_dungeon;
        std::int32_t dungeon;
    };
    Case const cases[] = {
        { "an overworld map", 1'001, 0, 0 },
        { "an overworld map the roster names", 1'001, 1'001, 0 },
        { "an overworld map among the dungeon ids", 650'001, 0, 0 },
        { "the first dungeon map", 600'000, 0, 600'000 },
        { "the last dungeon map", 699'999, 0, 699'999 },
        { "below the dungeon maps", 599'999, 0, 0 },
        { "above the dungeon maps", 700'000, 0, 0 },
        { "the roster's dungeon", 700'000, 700'000, 700'000 },
        { "another dungeon than the roster's", 700'001, 700'000, 0 },
        { "map 0 with no roster dungeon", 0, 0, 0 },
        { "a negative map the roster names", -5, -5, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dungeon_of(c.map, c.roster_dungeon, OVERWORLD), c.dungeon);
    }
}

TEST(Zones, map_loads_raise_the_generations_and_follow_the_dungeon)
{
    struct Step {
        char const* name;
        std::int32_t map;
        std::uint64_t map_generation;
        std::uint64_t dungeon_map_generation;
        std::optional<std::pair<std::int32_t, std::int32_t>> change;
    };
    // The map count rises on each load. The dungeon count stays still only when both the old and
    // the new map are overworld ones, so reloading the same dungeon moves it from 2 to 3.
    Step const steps[] = {
        { "the first map, an overworld one", 1'001, 1, 1, std::nullopt },
        { "a move between overworld maps", 1'002, 2, 1, std::nullopt },
        { "into a dungeon", 650'000, 3, 2, std::pair { 0, 650'000 } },
        { "the same dungeon again", 650'000, 4, 3, std::nullopt },
        { "back to the overworld", 1'001, 5, 4, std::pair { 650'000, 0 } },
        { "a map that is neither", 123, 6, 5, std::nullopt },
        { "an overworld map after one that is not", 1'002, 7, 6, std::nullopt },
    };
    ZonesState zones;
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        std::optional<DungeonChange> change = zones.load_map(step.map, OVERWORLD);
        EXPECT_EQ(zones.current_map_id, step.map);
        EXPECT_EQ(zones.map_generation, step.map_generation);
        EXPECT_EQ(zones.dungeon_map_generation, step.dungeon_map_generation);
        ASSERT_EQ(change.has_value(), step.change.has_value());
        if (change) {
            EXPECT_EQ(change->from, step.change->first);
            EXPECT_EQ(change->to, step.change->second);
        }
    }
}

// With no earlier map to compare with, the load cannot count as a move between overworld maps.
TEST(Zones, the_first_map_load_raises_the_dungeon_generation_even_for_an_overworld_map)
{
    ZonesState zones;
    (void)zones.load_map(1'001, OVERWORLD);
    EXPECT_EQ(zones.dungeon_map_generation, 1u);
}

TEST(Zones, a_run_state_names_the_dungeon_only_while_no_map_was_loaded)
{
    struct Case {
        char const* name;
        std::optional<std::int32_t> map;
        std::int32_t current_dungeon;
        std::uint32_t run_dungeon;
        bool from_run;
        std::int32_t dungeon_after;
    };
    // A run state changes the dungeon only if no map is loaded and its id lies in the dungeon
    // range and differs from the current one. The id 4,000,000,000 must give no dungeon, neither
    // as it is nor as the -294,967,296 it would wrap to as an i32.
    Case const cases[] = {
        { "no map, a dungeon map's run", std::nullopt, 0, 650'000, true, 650'000 },
        { "no map, the dungeon already current", std::nullopt, 650'000, 650'000, false, 650'000 },
        { "no map, a run outside the dungeon maps", std::nullopt, 0, 700'000, false, 0 },
        { "no map, a run id past the i32 range", std::nullopt, 0, 4'000'000'000u, false, 0 },
        { "a map loaded", 123, 0, 650'000, false, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ZonesState zones;
        zones.current_map_id = c.map;
        zones.current_dungeon_id = c.current_dungeon;
        DungeonState const run { 1'000, 2'000, c.run_dungeon, 2 };
        ZonesState::RunStateChange const change = zones.apply_run_state(run);
        EXPECT_TRUE(change.new_state);
        EXPECT_EQ(change.dungeon_from_run, c.from_run);
        EXPECT_EQ(zones.current_dungeon_id, c.dungeon_after);
        EXPECT_EQ(zones.dungeon_run, run);
    }
}

TEST(Zones, a_run_state_is_new_when_any_field_differs)
{
    ZonesState zones;
    DungeonState const run { 1'000, 2'000, 650'000, 2 };
    EXPECT_TRUE(zones.apply_run_state(run).new_state);
    EXPECT_FALSE(zones.apply_run_state(run).new_state);
    // Each entry differs from the one before it in a single field, and each becomes the state the
    // next is compared with. A comparison that missed a field would fail at that entry.
    std::vector<DungeonState> const changed {
        { 1'001, 2'000, 650'000, 2 },
        { 1'001, 2'001, 650'000, 2 },
        { 1'001, 2'001, 650'001, 2 },
        { 1'001, 2'001, 650'001, 3 },
    };
    for (DungeonState const& next : changed)
        EXPECT_TRUE(zones.apply_run_state(next).new_state);
}

TEST(Zones, forgetting_the_roster_dungeon_leaves_the_map_to_decide)
{
    struct Case {
        char const* name;
        std::optional<std::int32_t> map;
        std::int32_t dungeon_after;
    };
    Case const cases[] = {
        { "the roster's dungeon map", 700'000, 0 },
        { "a dungeon map", 650'000, 650'000 },
        { "an overworld map", 1'001, 0 },
        { "no map", std::nullopt, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ZonesState zones;
        zones.current_map_id = c.map;
        zones.roster_dungeon_id = 700'000;
        // The dungeon starts as the roster's in every row, even where the map does not fit it, so
        // the result shows that the call works it out anew: map 650,000 replaces it, and no map
        // gives 0.
        zones.current_dungeon_id = 700'000;
        zones.forget_roster_dungeon(OVERWORLD);
        EXPECT_EQ(zones.roster_dungeon_id, 0);
        EXPECT_EQ(zones.current_dungeon_id, c.dungeon_after);
    }
}

}
}
