#include "combat/store/data_storage.h"

namespace ky::combat {

// TODO: the map, the zone change, the run state, the party clearing and the resets.
void DataStorage::set_map(std::int32_t) { }
void DataStorage::zone_reset() { }
void DataStorage::set_dungeon_state(DungeonState) { }
void DataStorage::clear_party() { }
void DataStorage::reset_combat() { }
void DataStorage::notify_reset_listener() { }
void DataStorage::clear_combat_data() { }

}
