#pragma once

#include "combat/store/identity.h"
#include "combat/store/progress.h"
#include "combat/store/stat_history.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace ky::combat {
class DataStorage;
}

// The "character" value plugins receive: who the local character is and the day
// and week counters the game reports for it.
namespace ky::plugins {

// What the character value is built from, each fact read from the store on
// its own (a change between two reads can show in one key and not another).
struct CharacterFacts {
    combat::LocalIdentity identity;
    combat::ProgressView progress;
    // The latest stat values, none while no stat message came.
    std::optional<combat::StatBaseline> stats;
    std::optional<std::int64_t> local_entity;
    std::optional<std::int64_t> membership_end; // Unix ms, 0 for none

    bool operator==(CharacterFacts const&) const = default;
};

// Reads the facts from the store: the identity, the progress view, the latest
// stat values under the buff tracker's lock, the local entity and the
// membership end, one lock at a time. Any thread.
CharacterFacts character_facts(combat::DataStorage const& store);

// True when the counters were recorded for the identity's character: both names
// known and equal byte for byte once white space is stripped from their ends.
bool same_character(std::optional<std::string> const& identity_name, std::optional<std::string> const& counters_name);

// The seventeen keys of the character value, null for what is not known. The
// counters of another character than the identity's are null. With
// `with_inventory` false the "inventory" key is left out: the bag and storage
// go only to the plugins allowed to see them.
nlohmann::json character_json(CharacterFacts const& facts, bool with_inventory);

// "inventory": the stacks in their kept order, each {"count", "expires", "item", "place"}.
nlohmann::json inventory_rows_json(std::map<std::uint32_t, combat::ItemStack> const& stacks);

}
