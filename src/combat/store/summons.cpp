// Summons and owners: links from a summon to the character it fights for.

#include "combat/store/data_storage.h"
#include "logging/log.h"

#include <array>

namespace ky::combat {

combat::EntityId root_owner(combat::EntityId entity, ky::HashMap<combat::EntityId, combat::EntityId> const& owners)
{
    if (static_cast<std::int32_t>(entity) <= 0 || owners.empty())
        return entity;
    // At most 17 ids are visited, so a small array beats a hash set here.
    std::array<combat::EntityId, 17> visited {};
    std::size_t visited_count = 0;
    combat::EntityId current = entity;
    for (int steps = 0;;) {
        // A cycle ends the walk at the first id met twice. With 5 owned by 7 and 7 by 5, starting
        // at 5 gives 5 and starting at 7 gives 7.
        for (std::size_t i = 0; i < visited_count; ++i) {
            if (visited[i] == current)
                return current;
        }
        visited[visited_count++] = current;
        auto link = owners.find(current);
        if (link == owners.end() || static_cast<std::int32_t>(link->second) <= 0)
            return current;
        current = link->second;
        // The sixteenth link returns its owner without storing it, so the array cannot overrun.
        if (++steps == 16)
            return current;
    }
}

}

namespace ky::combat {

void DataStorage::link_summon(EntityId owner, EntityId summon)
{
    std::unique_lock lock(m_lock);
    StorageState& state = m_state;
    if (state.nicknames.contains(summon) || state.player_entities.contains(summon) || state.player_hit_targets.contains(summon))
        return;
    // An owner that is itself owned, or is a mob, is refused, so no link made here points at
    // another summon's entry.
    if (state.owners.contains(owner) || state.mob_codes.contains(owner))
        return;
    // Classes veto the link only when both are known and differ; an unknown class on either side
    // lets it through.
    auto summon_class = state.classes.find(summon);
    auto owner_class = state.classes.find(owner);
    if (summon_class != state.classes.end() && owner_class != state.classes.end() && summon_class->second != owner_class->second)
        return;
    KY_DEBUG("Summon linked: {} owned by {}", summon, owner);
    state.owners[summon] = owner;
}

void DataStorage::confirm_summon(EntityId summon, EntityId owner)
{
    KY_TRACE("Summon confirmed (5F 00): {} owned by {}", summon, owner);
    bool linked = write([&](StorageState& state) { return state.bind_owner(summon, owner); });
    // The generation moves only when bind_owner reports a link, so a refused one does not look
    // like new data.
    if (linked)
        m_generation.fetch_add(1, std::memory_order_acq_rel);
}

void DataStorage::unlink_summon(EntityId entity)
{
    std::unique_lock lock(m_lock);
    StorageState& state = m_state;
    state.fold_summon_into_owner(entity);
    // A registered player keeps its place among the players even when its id is unlinked as a
    // summon.
    if (!state.registered_players.contains(entity))
        state.player_entities.erase(entity);
    state.summon_entities.insert(entity);
}

std::optional<EntityId> DataStorage::entity_of_name(std::string_view name) const
{
    return read([&](StorageState const& state) -> std::optional<EntityId> {
        // Names are not indexed, so this scans them all; if two entities share a name, the first
        // in map order wins.
        for (auto const& [entity, nickname] : state.nicknames) {
            if (nickname == name)
                return entity;
        }
        return std::nullopt;
    });
}

}
