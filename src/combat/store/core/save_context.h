#pragma once

#include "combat/store/buffs/buff_tracker.h"
#include "combat/store/ledger/entry_ledger.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ky::combat {

class DataStorage;

// Character name to character key: every party member with the key of its
// roster entry, every other nickname with 0.
using PlayerKeys = std::map<std::string, std::uint64_t>;

// What saving finished fights needs of the store besides the fights: who the
// local player is, the stat messages, the dungeon entry's kept messages and the
// players' keys. Its parts are copied one after another, each under its own
// lock, so they need not come from one instant.
struct SaveContext {
    std::optional<std::int64_t> local_entity;
    std::vector<BuffTracker::RawStatMessage> stat_messages;
    std::vector<KeptMessage> entry_messages; // oldest first
    std::optional<PreviousEntry> previous_entry;
    std::optional<std::string> local_name;
    PlayerKeys player_keys;

    bool operator==(SaveContext const&) const = default;
};

// The player keys of the store: the roster and the nicknames are each copied
// under a read lock of their own; the map is built with no lock held. Any
// thread.
PlayerKeys combat_snapshot(DataStorage const& store);

}
