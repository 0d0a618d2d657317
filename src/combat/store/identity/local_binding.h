#pragma once

#include "combat/entity_id.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ky::combat {

struct StorageState;

// Binding the local player to an entity from evidence of different weight,
// weakest first: party-scope records, own-stats and login records, loot
// records, the self record. These work on StorageState under DataStorage's
// write lock, held by their caller.

// Binds by record (a self record or loot records): the inferred flags go, and
// the own server is forgotten when it belonged to another name.
void set_local_player(StorageState& state, std::int64_t entity, std::optional<std::string> name);

// The entity that party-scope records name far more often than any other: a
// count above 23 and at least four times the next; none otherwise.
std::optional<EntityId> party_scope_choice(StorageState const& state);

// Three own-stats records in a row for one entity bind it; true when it bound.
bool bind_from_own_stats(StorageState& state, EntityId entity);

// A login record binds its entity at once unless it is bound already; true when it bound.
bool bind_from_login(StorageState& state, EntityId entity);

// Counts a party-scope record; binds the standout entity while nothing
// stronger bound the local player.
void bind_from_party_scope(StorageState& state, EntityId entity);

// A loot record that names who looted; true when the binding changed.
bool identify_from_loot(StorageState& state, EntityId source, std::int32_t looter, std::string const& name);

// The self record binds the local player; false only when it bound this very
// entity and name before (then the loot binding it replaced, if any, answers).
// It also commits the figures held since the login and the held combat power.
bool apply_self_record(StorageState& state, EntityId entity, std::optional<std::string> const& name, std::int64_t now);

}
