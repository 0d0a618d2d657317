#pragma once

#include "combat/entity_id.h"

#include <optional>
#include <string>
#include <string_view>

namespace ky::combat {

struct StorageState;

// A name with the Unicode white space at both ends removed; bytes that are not
// UTF-8 come back as they are (the store never holds such a name).
std::string_view trimmed_name(std::string_view name);

// Whether the store takes a name at all: UTF-8 and not empty. A name the game
// sent broken is refused, never repaired.
bool is_storable_name(std::string_view name);

// How much a name weighs against the one an entity has: a forced name (a
// player record, a spawn, the user) replaces any; a plain one (a name list)
// follows the CJK and length rules, and its loser's data is dropped, not moved.
enum class NameWeight {
    Plain,
    Forced,
};

// The naming rules below work on StorageState under DataStorage's write lock,
// held by their caller; they never take a lock or call a public method of
// DataStorage. A name is held by one entity at most after each of them.

// Gives the entity the name when the rules let it replace its nickname; any
// other entity holding the name loses it, with its combat data moved to the
// entity (forced, registered players) or dropped. A name that is the local
// name binds the local player to the entity.
void set_nickname(StorageState& state, EntityId entity, std::string const& name, NameWeight weight);

// Names the one unnamed party member of each class from the roster, when one
// unnamed player of that class stands out by the skills it used.
void infer_roster_names(StorageState& state);

// A player record, a spawn or the second pass named the entity.
void register_player(StorageState& state, EntityId entity, std::string const& name);

// A name list, a player list or a summon's owner name named the entity; only
// an entity the store knows takes it, and never from a registered player.
void record_roster_name(StorageState& state, EntityId entity, std::string const& name);

// The user named the entity; the name comes back after a combat reset.
void name_entity_by_hand(StorageState& state, EntityId entity, std::string const& name);

// The name another player's row shows in shared fights: its first character
// and four asterisks; "****" for one or two characters; empty for a name of
// white space. Plain function, any thread.
std::string mask_name(std::string_view name);

// The masked form of a name that is already masked, when it differs from the
// name; none for a name without "*" or one already in that form.
std::optional<std::string> canonical_masked_name(std::string_view name);

}
