/*
 * Makes, confirms and dissolves the links from summons to owners, and moves recorded figures when
 * a link ends. An announced link writes only the owners map, while a confirmed one also marks the
 * summon as linked and takes it out of the players. Both a change of owner and an unlink go
 * through fold_summon_into_owner, which hands actor entries, heal record and parked ticks to the
 * old owner's root. The functions work on state passed in and take no lock.
 */
#include "combat/store/entities/summons.h"

#include "combat/entity_id.h"
#include "combat/store/entities/entities.h"
#include "combat/store/targets/targets.h"
#include "logging/log.h"

#include <vector>

namespace ky::combat {

namespace {

void move_actor_entries(TargetsState& targets, EntityId from, EntityId to)
{
    for (auto& [target, record] : targets.records) {
        auto actor = record.actors.find(from);
        if (actor == record.actors.end())
            continue;
        // The entry is moved out and erased before the new one is placed, because inserting into
        // the map may invalidate iterators into it.
        ActorEntry moved = std::move(actor->second);
        record.actors.erase(actor);
        auto [into, created] = record.actors.try_emplace(to);
        // A fresh entry does not carry its actor id yet; an existing one keeps its own and only
        // takes in the figures.
        if (created)
            into->second.actor = to;
        ActorEntry::merge(into->second, std::move(moved));
    }
}

void move_parked_ticks(TargetsState& targets, EntityId from, EntityId to)
{
    // Keys are gathered first, since extracting and inserting while walking the buffer would
    // disturb the iteration.
    std::vector<std::pair<EntityId, EntityId>> parked;
    for (auto const& [key, ticks] : targets.dummy_dot_buffer) {
        if (key.second == from)
            parked.push_back(key);
    }
    for (auto const& key : parked) {
        auto node = targets.dummy_dot_buffer.extract(key);
        auto& list = targets.dummy_dot_buffer[{ key.first, to }];
        for (DamageEvent& tick : node.mapped()) {
            // Each tick names its attacker itself, so changing the key alone would leave it
            // credited to the summon.
            tick.attacker_id = to;
            list.push_back(std::move(tick));
        }
        // The owner's own ticks and the summon's together keep the newest only.
        if (list.size() > TargetsState::PARKED_TICK_LIMIT)
            list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(TargetsState::PARKED_TICK_LIMIT));
    }
}

}

bool bind_owner(EntitiesState& entities, TargetsState& targets, EntityId summon, EntityId owner)
{
    if (summon == owner || !is_actor_id(summon) || !is_actor_id(owner))
        return false;
    auto existing = entities.owners.find(summon);
    // A link that was only announced is not in linked_summons, so confirming it with the same
    // owner passes this test and completes it.
    if (existing != entities.owners.end() && existing->second == owner && entities.linked_summons.contains(summon))
        return false;
    // Refuses a link that would close a loop: if 7 is owned by 5, making 7 the owner of 5 finds
    // root 5 and stops.
    if (entities.root(owner) == summon)
        return false;
    // Figures gathered under the old owner settle with that owner before the new link exists. The
    // fold also clears the linked mark and erases the entry that existing points to, so it has to
    // precede the writes below.
    if (existing != entities.owners.end() && existing->second != owner)
        fold_summon_into_owner(entities, targets, summon);
    entities.linked_summons.insert(summon);
    entities.player_entities.erase(summon);
    entities.owners[summon] = owner;
    // Runs last so that it sees the summon already linked and out of the players.
    purge_player_rows(targets, entities);
    return true;
}

void fold_summon_into_owner(EntitiesState& entities, TargetsState& targets, EntityId entity)
{
    // These marks go even when the entity has no owner; only the moves below depend on a link.
    entities.ended_summons.erase(entity);
    entities.linked_summons.erase(entity);
    entities.summon_entities.erase(entity);
    entities.classes.erase(entity);
    targets.player_hit_targets.erase(entity);

    auto link = entities.owners.find(entity);
    if (link == entities.owners.end())
        return;
    EntityId previous_owner = link->second;
    // The link goes before the root is looked up, so the walk cannot pass through it. With 9 owned
    // by 7 and 7 by 5, folding 9 gives its figures to 5; in a loop the walk can end at the entity
    // itself, and nothing moves.
    entities.owners.erase(link);
    EntityId root = entities.root(previous_owner);
    if (!is_actor_id(root) || root == entity)
        return;
    move_actor_entries(targets, entity, root);
    targets.move_heal_record(entity, root);
    move_parked_ticks(targets, entity, root);
}

bool link_announced_summon(EntitiesState& entities, TargetsState const& targets, EntityId owner, EntityId summon)
{
    if (entities.nicknames.contains(summon) || entities.player_entities.contains(summon) || targets.player_hit_targets.contains(summon))
        return false;
    // An owner that is itself a summon or has an NPC code is refused, so an announcement cannot
    // hang a summon below another summon.
    if (entities.owners.contains(owner) || entities.mob_codes.contains(owner))
        return false;
    // Classes decide only when both are known; a missing one does not block the link.
    auto summon_class = entities.classes.find(summon);
    auto owner_class = entities.classes.find(owner);
    if (summon_class != entities.classes.end() && owner_class != entities.classes.end() && summon_class->second != owner_class->second)
        return false;
    KY_DEBUG("Summon linked: {} owned by {}", summon, owner);
    entities.owners[summon] = owner;
    return true;
}

void unlink_summon(EntitiesState& entities, TargetsState& targets, EntityId entity)
{
    fold_summon_into_owner(entities, targets, entity);
    // Registered players stay in the player set even though the spawn marks them as a summon
    // entity below.
    if (!entities.registered_players.contains(entity))
        entities.player_entities.erase(entity);
    // Has to follow the fold, which erases this same mark.
    entities.summon_entities.insert(entity);
}

}
