/*
 * Answers who an entity is and who stands behind it from the maps of EntitiesState, and moves an
 * entity from player to NPC. The owner walk follows one link at a time through the owners map and
 * ends even when the links form a loop. Reclassifying also reaches into the target records and the
 * HP sets, so those three parts of the state have to change together. The functions take no lock
 * themselves.
 */
#include "combat/store/entities/entities.h"

#include "combat/store/hp/hp.h"
#include "combat/store/targets/targets.h"
#include "logging/log.h"

#include <algorithm>
#include <array>

namespace ky::combat {

EntityId root_owner(EntityId entity, HashMap<EntityId, EntityId> const& owners)
{
    if (static_cast<std::int32_t>(entity) <= 0 || owners.empty())
        return entity;
    // At most 17 ids are visited, so a small array beats a hash set here.
    std::array<EntityId, 17> visited {};
    std::size_t visited_count = 0;
    EntityId current = entity;
    // Links 5 to 7 and 7 to 5 give 5 when the walk starts at 5, but 7 when it starts at 7, so
    // members of a loop do not share one root.
    for (int steps = 0;;) {
        for (std::size_t i = 0; i < visited_count; ++i) {
            if (visited[i] == current)
                return current;
        }
        visited[visited_count++] = current;
        auto link = owners.find(current);
        // An owner stored as 0 or negative counts as no owner, and the walk stays on the id that
        // holds it.
        if (link == owners.end() || static_cast<std::int32_t>(link->second) <= 0)
            return current;
        current = link->second;
        if (++steps == 16)
            return current;
    }
}

EntityId EntitiesState::root(EntityId entity) const { return root_owner(entity, owners); }

std::optional<std::string> EntitiesState::nickname_of(EntityId entity) const
{
    auto found = nicknames.find(entity);
    if (found == nicknames.end())
        return std::nullopt;
    return found->second;
}

std::optional<EntityId> EntitiesState::entity_of_name(std::string_view name) const
{
    for (auto const& [entity, nickname] : nicknames) {
        if (nickname == name)
            return entity;
    }
    return std::nullopt;
}

bool EntitiesState::is_plain_npc(EntityId entity) const
{
    return mob_codes.contains(entity) && !owners.contains(entity) && !player_entities.contains(entity) && !nicknames.contains(entity);
}

void EntitiesState::add_tag(EntityId entity, std::int32_t value)
{
    if (static_cast<std::int32_t>(entity) < 1 || value < 1)
        return;
    // The lookup creates the list, so bad input has to return above or it would leave empty lists
    // behind. Once the list is full, new values are dropped and the earlier ones stay.
    auto& tags = entity_tags[entity];
    if (tags.size() < TAG_LIMIT && std::find(tags.begin(), tags.end(), value) == tags.end())
        tags.push_back(value);
}

bool EntitiesState::name_once(EntityId entity, std::string name) { return nicknames.try_emplace(entity, std::move(name)).second; }

bool reclassify_as_mob(EntitiesState& entities, TargetsState& targets, HpState& hp, EntityId entity, std::uint32_t code)
{
    entities.mob_codes[entity] = code;
    entities.dummies.erase(entity);
    hp.hp_at_one.erase(entity);
    hp.hp_restored.erase(entity);
    // The code and the set changes above stand either way; only an entity that was held as a
    // player goes on to lose its actor entries.
    if (entities.player_entities.erase(entity) == 0)
        return false;
    KY_TRACE("NPC unclassification: entity {} reclassified as mob (code {})", entity, code);
    bool dropped = false;
    for (auto& [target, record] : targets.records) {
        auto entry = record.actors.find(entity);
        if (entry == record.actors.end())
            continue;
        // The entry's total has to be read before the erase invalidates the iterator. A target at
        // 500 with 120 from this entity ends at 380.
        record.total = saturating_sub(record.total, entry->second.total);
        record.actors.erase(entry);
        dropped = true;
    }
    return dropped;
}

}
