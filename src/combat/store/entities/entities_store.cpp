/*
 * Wraps the entity and summon rules in lambdas that the core runs on the state, under its read or
 * write lock. Lookups return values, not references into the state, so a result stays usable after
 * the lock is gone. Checks that need only the arguments run before the lock is taken. Where a rule
 * reports that data changed, the wrapper calls count_change once the write has returned.
 */
#include "combat/store/entities/entities_write.h"

#include "combat/store/core/store_core.h"
#include "combat/store/entities/summons.h"
#include "logging/log.h"

// The spawn facts and summon links of the store: each takes the main lock once
// and applies the rules of entities.h and summons.h inside it.

namespace ky::combat {

bool EntitiesRead::is_player_entity(EntityId entity) const
{
    return m_core.read([&](StorageState const& state) { return state.entities.player_entities.contains(entity); });
}

bool EntitiesRead::is_spawned_small_id(EntityId entity) const
{
    return m_core.read([&](StorageState const& state) { return state.entities.spawned_small_ids.contains(entity); });
}

bool EntitiesRead::has_mob_code(EntityId entity) const
{
    return m_core.read([&](StorageState const& state) { return state.entities.mob_codes.contains(entity); });
}

bool EntitiesRead::is_linked_summon(EntityId entity) const
{
    return m_core.read([&](StorageState const& state) { return state.entities.linked_summons.contains(entity); });
}

std::optional<std::uint32_t> EntitiesRead::mob_code_of(EntityId entity) const
{
    // The return type is spelled out because nullopt and a number would not deduce to one type.
    return m_core.read([&](StorageState const& state) -> std::optional<std::uint32_t> {
        auto found = state.entities.mob_codes.find(entity);
        if (found == state.entities.mob_codes.end())
            return std::nullopt;
        return found->second;
    });
}

std::optional<EntityId> EntitiesRead::entity_of_name(std::string_view name) const
{
    return m_core.read([&](StorageState const& state) { return state.entities.entity_of_name(name); });
}

bool EntitiesRead::is_in_combat_data(EntityId entity) const
{
    // The owners map is keyed by summon, so this half matches only the owned side; an entity that
    // merely owns a summon has to be found among the targets.
    return m_core.read([&](StorageState const& state) { return state.entities.owners.contains(entity) || state.targets.has_entity(entity); });
}

void EntitiesWrite::reclassify_as_mob(EntityId entity, std::uint32_t code)
{
    // The combat:: prefix reaches the free function, since the bare name would find this member.
    // Storing a code alone counts no change; a target record must have lost an entry.
    if (m_core.write([&](StorageState& state) { return combat::reclassify_as_mob(state.entities, state.targets, state.hp, entity, code); }))
        m_core.count_change();
}

void EntitiesWrite::fold_summon_into_owner(EntityId entity)
{
    m_core.write([&](StorageState& state) { combat::fold_summon_into_owner(state.entities, state.targets, entity); });
}

void EntitiesWrite::link_summon(EntityId owner, EntityId summon)
{
    // The result is dropped on purpose: neither a refused nor a new announced link counts as a
    // data change.
    m_core.write([&](StorageState& state) { (void)link_announced_summon(state.entities, state.targets, owner, summon); });
}

void EntitiesWrite::confirm_summon(EntityId summon, EntityId owner)
{
    KY_TRACE("Summon confirmed (5F 00): {} owned by {}", summon, owner);
    // A repeat of a link already confirmed returns false, so it does not count as another change.
    if (m_core.write([&](StorageState& state) { return bind_owner(state.entities, state.targets, summon, owner); }))
        m_core.count_change();
}

void EntitiesWrite::unlink_summon(EntityId entity)
{
    m_core.write([&](StorageState& state) { combat::unlink_summon(state.entities, state.targets, entity); });
}

void EntitiesWrite::add_entity_tag(EntityId entity, std::int32_t value)
{
    // The same test as in add_tag, made here so that a value it would ignore never takes the write
    // lock.
    if (static_cast<std::int32_t>(entity) < 1 || value < 1)
        return;
    m_core.write([&](StorageState& state) { state.entities.add_tag(entity, value); });
}

void EntitiesWrite::add_spawned_small_id(EntityId entity)
{
    if (entity < 1 || entity > 99)
        return;
    m_core.write([&](StorageState& state) { state.entities.spawned_small_ids.insert(entity); });
}

void EntitiesWrite::mark_npc(EntityId entity, NpcMarks marks)
{
    if (!marks.boss && !marks.dummy)
        return;
    // Marks are only ever added here. reclassify_as_mob erases the dummy mark but leaves the boss
    // mark, so calling it after this for the same entity loses the former.
    m_core.write([&](StorageState& state) {
        if (marks.boss)
            state.entities.bosses.insert(entity);
        if (marks.dummy)
            state.entities.dummies.insert(entity);
    });
}

}
