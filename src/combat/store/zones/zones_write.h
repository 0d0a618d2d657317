#pragma once

#include "combat/store/zones/zones.h"
#include "combat/store/zones/zones_read.h"

#include <array>

namespace ky::combat {

// The world (capture dispatcher's thread) and the clearing of combat data.
class ZonesWrite : public ZonesRead {
public:
    explicit ZonesWrite(StoreCore& core)
        : ZonesRead(core)
        , m_core(core)
    {
    }

    // The game server's address, written by the capture dispatcher only.
    void set_server_address(std::array<std::uint8_t, 4> address);
    // A map load, on the capture's clock: the party-scope counts go, the kill
    // log hears of the map, both map generations rise (the dungeon map
    // generation not for a move between overworld maps) and the dungeon follows
    // dungeon_of. Takes the kill log's mutex inside the write lock.
    void set_map(std::int32_t map);
    // A zone change: when hits stopped at least 1,500 ms ago, the last zone
    // reset is at least 4,000 ms old and a target was recorded, the reset
    // listener gets the fight, then the combat data is cleared and the reset
    // request raised. Otherwise nothing happens.
    void zone_reset();
    // A dungeon run state replaces the kept one (logged when it differs); with
    // no map load seen, a dungeon map's run names the current dungeon.
    void set_dungeon_state(DungeonState state);
    // Empties the per-fight data (the stagger tracker's pending hits, then
    // under the write lock the targets, heals, kills, HP values and marks) and
    // keeps what identifies players and NPCs; counts a combat reset and a data
    // change. Takes the stagger mutex and the write lock one after the other.
    void clear_combat_data();
    // The fight-data step of the user's reset: empties the per-fight data and
    // also forgets classes, the player set and the tags (the HP-restored
    // training targets stay). Neither calls the reset listener nor raises the
    // reset request. Any thread.
    void clear_fight_data();
    // The last step of the user's reset: until the next party join the party
    // no longer counts as recently joined, and the meter selects its target
    // and names its rows again (a combat reset and a names change). Any
    // thread.
    void restart_selection();

private:
    StoreCore& m_core;
};

}
