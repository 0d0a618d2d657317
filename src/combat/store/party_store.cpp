#include "combat/store/data_storage.h"

namespace ky::combat {

// TODO: the party's rosters, joins and the party left message.
bool DataStorage::roster_is_foreign(std::uint32_t, std::vector<RosterMember> const&, bool) const { return false; }
void DataStorage::set_roster_dungeon(std::int32_t) { }
void DataStorage::apply_party_roster(std::uint32_t, std::vector<RosterMember>, bool) { }
void DataStorage::party_join(std::string, RosterEntry) { }
void DataStorage::party_left() { }

}
