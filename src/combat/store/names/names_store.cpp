/*
 * Reads and changes entity names through the store core, one read or write call per operation. The
 * writers that take a name test it with is_storable_name before asking for the write, so a refused
 * name costs no lock and changes nothing. A combat reset sweeps the nicknames in place, then
 * restores the names given by hand.
 */
#include "combat/store/names/names_write.h"

#include "base/text.h"
#include "combat/store/core/store_core.h"
#include "combat/store/names/names.h"

#include <string>

namespace ky::combat {

namespace {

// The names a combat reset forgets: every nickname but those of registered
// players and the local player's own (when it is the local name), and the
// names waiting for a first hit. Names given by hand come back.
void forget_names(EntitiesState& entities, IdentityState& identity)
{
    std::optional<EntityId> const local = identity.local_player();
    auto keeps = [&](EntityId entity, std::string const& nickname) {
        if (entities.registered_players.contains(entity))
            return true;
        // Both sides are trimmed, so a nickname stored with a trailing space still matches the
        // local name. While the local player or the local name is unknown, this is false and the
        // nickname goes.
        return local && entity == *local && identity.local_name
            && trim_whitespace(nickname) == trim_whitespace(*identity.local_name);
    };
    for (auto it = entities.nicknames.begin(); it != entities.nicknames.end();) {
        if (keeps(it->first, it->second))
            ++it;
        else
            it = entities.nicknames.erase(it);
    }
    entities.pending_names.clear();
    // Runs after the sweep, so a hand-given name returns even if its nickname was just erased, and
    // it replaces one the sweep kept.
    for (auto const& [entity, name] : entities.hand_names)
        entities.nicknames.insert_or_assign(entity, name);
    identity.names_generation += 1;
}

}

std::optional<std::string> NamesRead::nickname_of(EntityId entity) const
{
    return m_core.read([&](StorageState const& state) { return state.entities.nickname_of(entity); });
}

void NamesWrite::register_player(EntityId entity, std::string_view name)
{
    if (!is_storable_name(name))
        return;
    std::string const text(name);
    // The qualifier picks the free function; unqualified, the name would find this member instead.
    m_core.write([&](StorageState& state) { combat::register_player(state, entity, text); });
}

void NamesWrite::name_entity_by_hand(EntityId entity, std::string_view name)
{
    if (!is_storable_name(name))
        return;
    std::string const text(name);
    m_core.write([&](StorageState& state) { combat::name_entity_by_hand(state, entity, text); });
}

void NamesWrite::set_pending_name(EntityId entity, std::string_view name)
{
    if (!is_storable_name(name))
        return;
    m_core.write([&](StorageState& state) {
        // Tested under the same lock as the insert. A later pending name replaces an earlier one
        // for the same entity.
        if (!state.entities.nicknames.contains(entity))
            state.entities.pending_names[entity] = std::string(name);
    });
}

void NamesWrite::record_roster_name(EntityId entity, std::string_view name)
{
    if (!is_storable_name(name))
        return;
    std::string const text(name);
    m_core.write([&](StorageState& state) { combat::record_roster_name(state, entity, text); });
}

void NamesWrite::reset_combat()
{
    m_core.write([](StorageState& state) { forget_names(state.entities, state.identity); });
}

}
