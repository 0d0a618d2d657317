// Names and nicknames: the store's one name per entity and who may replace it.

#include "combat/store/names/names.h"

#include "base/text.h"
#include "combat/store/core/storage_state.h"
#include "i18n/characters.h"
#include "logging/log.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace ky::combat {

namespace {

// A plain name without CJK of at most this many bytes never replaces a longer one.
constexpr std::size_t SHORT_NAME_BYTES = 5;

// Whether the new name may replace the entity's nickname; the refusals are logged.
bool replaces(std::string const& old_name, std::string const& name, NameWeight weight, EntityId entity)
{
    // A forced name or one holding CJK wins whatever its length; from here on the new name is
    // plain and has no CJK.
    if (weight == NameWeight::Forced || i18n::contains_cjk(name))
        return true;
    if (i18n::contains_cjk(old_name)) {
        // Sizes are UTF-8 bytes, not characters. A two-syllable Hangul name takes 6 bytes, so a
        // six-letter ASCII name replaces it and a five-letter one is refused.
        if (name.size() >= old_name.size())
            return true;
        KY_DEBUG("Nickname: keeping CJK '{}' for {}, rejecting ASCII '{}'", old_name, entity, name);
        return false;
    }
    // "Bob" (3 bytes) does not replace "Robert" (6), but it does replace "Tim", as equal length is
    // enough. A name of 6 bytes or more replaces any longer name that has no CJK.
    if (name.size() > SHORT_NAME_BYTES || old_name.size() <= name.size())
        return true;
    KY_DEBUG("Nickname: keeping '{}' for {}, rejecting shorter '{}'", old_name, entity, name);
    return false;
}

// The holder's actor entries go to the new holder (merged, the targets' totals
// unchanged) or are dropped (the totals lowered by them).
void move_or_drop_actor_entries(TargetsState& targets, EntityId holder, EntityId entity, bool transfer)
{
    for (auto& [target, record] : targets.records) {
        auto found = record.actors.find(holder);
        if (found == record.actors.end())
            continue;
        // The entry is moved out before the erase, and the new holder's slot is looked up only
        // afterwards, because inserting into the map may invalidate `found`.
        ActorEntry taken = std::move(found->second);
        record.actors.erase(found);
        if (!transfer) {
            // The record's total includes the dropped entry's share, so both must go together. On
            // a transfer the same amount stays under another actor and the total is left alone.
            record.total -= taken.total;
            continue;
        }
        // The new holder may already have hit this target. Its entry is then kept and merged into;
        // a fresh one first needs its `actor` set.
        auto [into, created] = record.actors.try_emplace(entity);
        if (created)
            into->second.actor = entity;
        ActorEntry::merge(into->second, std::move(taken));
    }
}

// The holder's summons follow the name (transfer) or lose their owner. A
// summon link from the new holder to itself is never made: that entry goes.
void move_or_drop_summons(EntitiesState& entities, EntityId holder, EntityId entity, bool transfer)
{
    // Only the erase branch takes its next position from `erase`; the other two advance by hand,
    // so each link is visited once while the map shrinks.
    for (auto link = entities.owners.begin(); link != entities.owners.end();) {
        if (link->second != holder) {
            ++link;
        } else if (transfer && link->first != entity) {
            link->second = entity;
            ++link;
        } else {
            link = entities.owners.erase(link);
        }
    }
}

// Every other entity that holds the name loses it.
void evict_holders(StorageState& state, EntityId entity, std::string const& name, NameWeight weight)
{
    EntitiesState& entities = state.entities;
    // Holders are collected first because the loop below erases from `nicknames`, which must not
    // happen while it is being iterated.
    std::vector<EntityId> holders;
    for (auto const& [holder, nickname] : entities.nicknames) {
        if (holder != entity && nickname == name)
            holders.push_back(holder);
    }
    for (EntityId holder : holders) {
        KY_DEBUG("Name eviction: '{}' moved from entity {} to {}", name, holder, entity);
        // This has to be decided before the holder leaves `registered_players` below; read after
        // that erase it would be false, and the holder's combat data would be dropped instead of
        // moved.
        bool const transfer = weight == NameWeight::Forced && entities.registered_players.contains(holder);
        entities.nicknames.erase(holder);
        state.identity.names_generation += 1;
        entities.player_entities.erase(holder);
        entities.registered_players.erase(holder);
        entities.pending_names.erase(holder);
        move_or_drop_summons(entities, holder, entity, transfer);
        move_or_drop_actor_entries(state.targets, holder, entity, transfer);
        if (transfer)
            state.targets.move_heal_record(holder, entity);
        else
            state.targets.heals.erase(holder);
    }
}

// A nickname equal to the local name (both trimmed) makes its entity the local one.
void bind_when_local_name(IdentityState& identity, EntityId entity, std::string const& name)
{
    // The id passes through a signed 32-bit value, so one with its top bit set is stored as a
    // negative number. Code that compares an entity with `local_entity` has to convert it the same
    // way.
    if (identity.local_name && trimmed_name(*identity.local_name) == trimmed_name(name))
        identity.local_entity = static_cast<std::int64_t>(static_cast<std::int32_t>(entity));
}

// An entity the store knows from its names, its player marks, a summon link or
// the combat records.
bool is_known_entity(StorageState const& state, EntityId entity)
{
    EntitiesState const& entities = state.entities;
    return entities.nicknames.contains(entity) || entities.player_entities.contains(entity) || entities.registered_players.contains(entity)
        || entities.owners.contains(entity) || state.targets.has_entity(entity);
}

bool names_a_roster_member(StorageState const& state, std::string const& name)
{
    // The given name is trimmed but the roster's keys are looked up as they are stored.
    return !state.party.roster.empty() && state.party.roster.contains(std::string(trimmed_name(name)));
}

// Unnamed players that hit something, each with the number of distinct skill
// codes it used on all targets.
std::map<EntityId, std::size_t> unnamed_player_scores(StorageState const& state)
{
    EntitiesState const& entities = state.entities;
    // A set per player, filled across all targets: a skill code used on three targets counts once,
    // and the second part of the skill key is ignored.
    std::map<EntityId, HashSet<std::uint32_t>> skills;
    for (auto const& [target, record] : state.targets.records) {
        for (auto const& [actor, entry] : record.actors) {
            if (!entities.player_entities.contains(actor) || entities.nicknames.contains(actor) || entities.owners.contains(actor))
                continue;
            // The set is created even if the entry has no skills, so such a player still appears
            // in the scores with 0 and counts as unnamed.
            auto& codes = skills[actor];
            for (auto const& [key, skill] : entry.skills)
                codes.insert(key.first);
        }
    }
    std::map<EntityId, std::size_t> scores;
    for (auto const& [actor, codes] : skills)
        scores.emplace(actor, codes.size());
    return scores;
}

// The candidate that stands out: the only one, or one with at least three
// times the skills of the next.
std::optional<EntityId> standout(std::vector<std::pair<EntityId, std::size_t>> candidates)
{
    if (candidates.empty())
        return std::nullopt;
    // Highest score first; equal scores are ordered by signed entity id, so the result does not
    // depend on the order of the input.
    std::sort(candidates.begin(), candidates.end(), [](auto const& a, auto const& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return static_cast<std::int32_t>(a.first) < static_cast<std::int32_t>(b.first);
    });
    // With scores 9 and 3 the first is chosen (9 >= 3 * 3); with 8 and 3 nobody is.
    if (candidates.size() == 1 || candidates[0].second >= 3 * candidates[1].second)
        return candidates[0].first;
    return std::nullopt;
}

}

// The result is a view into the argument, so it must not outlive the text it was made from.
std::string_view trimmed_name(std::string_view name) { return is_valid_utf8(name) ? trim_whitespace(name) : name; }

bool is_storable_name(std::string_view name) { return !name.empty() && is_valid_utf8(name); }

// Settles whether the name may be taken, then evicts other holders, stores the name, marks the
// entity as a player and checks for the local player. A refused name returns before anything is
// changed.
void set_nickname(StorageState& state, EntityId entity, std::string const& name, NameWeight weight)
{
    EntitiesState& entities = state.entities;
    std::string_view const suffix = weight == NameWeight::Forced ? " (forced)" : "";
    auto current = entities.nicknames.find(entity);
    if (current == entities.nicknames.end()) {
        KY_TRACE("Nickname: setting '{}' for {}{}", name, entity, suffix);
    } else if (current->second == name) {
        // The name may have been stored before the local name was known, so the binding is tried
        // again even though nothing else changes.
        bind_when_local_name(state.identity, entity, name);
        return;
    } else if (!replaces(current->second, name, weight, entity)) {
        return;
    } else {
        KY_TRACE("Nickname: replacing '{}' with '{}' for {}{}", current->second, name, entity, suffix);
    }
    // Eviction may erase from `nicknames`, so `current` must not be used from here on; the
    // assignment below looks the entity up afresh.
    evict_holders(state, entity, name, weight);
    entities.nicknames[entity] = name;
    state.identity.names_generation += 1;
    // A linked summon keeps its owner and never becomes a player.
    if (!entities.linked_summons.contains(entity)) {
        entities.owners.erase(entity);
        // The purge runs only when the entity has just become a player, not on each later
        // renaming.
        if (entities.player_entities.insert(entity).second)
            purge_player_rows(state.targets, entities);
    }
    bind_when_local_name(state.identity, entity, name);
}

// Matches by elimination: roster members whose name no entity holds are compared, class by class,
// with players that dealt damage but have no name. It gives up rather than guess, and can be
// called again whenever a new name narrows the choice.
void infer_roster_names(StorageState& state)
{
    if (state.party.roster.size() < 2)
        return;
    HashSet<std::string> named;
    for (auto const& [entity, nickname] : state.entities.nicknames)
        named.insert(std::string(trimmed_name(nickname)));
    std::map<std::uint8_t, std::vector<std::string>> unnamed_members;
    std::size_t unnamed_member_count = 0;
    for (auto const& [member, entry] : state.party.roster) {
        // Members without a known class cannot be matched, so they do not add to the count of
        // names either.
        if (entry.class_index != NO_CLASS && !named.contains(std::string(trimmed_name(member)))) {
            unnamed_members[entry.class_index].push_back(member);
            ++unnamed_member_count;
        }
    }
    if (unnamed_members.empty())
        return;
    std::map<EntityId, std::size_t> const scores = unnamed_player_scores(state);
    // More unnamed players than names: any choice could be wrong.
    if (unnamed_member_count < scores.size())
        return;
    // Every choice is made before the first name is set, since setting one changes the nicknames
    // and player marks the choices rest on.
    std::vector<std::pair<EntityId, std::string>> chosen;
    for (auto const& [class_index, members] : unnamed_members) {
        // Two unnamed members of one class cannot be told apart by class, so neither gets a name.
        if (members.size() != 1)
            continue;
        std::vector<std::pair<EntityId, std::size_t>> candidates;
        for (auto const& [player, score] : scores) {
            // A player whose class is not known is no candidate, though it was counted among the
            // unnamed players above.
            auto known = state.entities.classes.find(player);
            if (known != state.entities.classes.end() && known->second == class_index)
                candidates.emplace_back(player, score);
        }
        if (auto player = standout(std::move(candidates)))
            chosen.emplace_back(*player, members.front());
    }
    for (auto const& [player, member] : chosen) {
        KY_INFO("Roster: {} is entity {}, the one unnamed player of their class", member, player);
        set_nickname(state, player, member, NameWeight::Plain);
    }
}

void register_player(StorageState& state, EntityId entity, std::string const& name)
{
    state.entities.registered_players.insert(entity);
    set_nickname(state, entity, name, NameWeight::Forced);
    // One more named member leaves fewer open names, which may settle who the remaining ones are.
    // A name outside the roster cannot help, so the search is skipped.
    if (names_a_roster_member(state, name))
        infer_roster_names(state);
}

void record_roster_name(StorageState& state, EntityId entity, std::string const& name)
{
    if (!is_known_entity(state, entity))
        return;
    EntitiesState const& entities = state.entities;
    // A plain name would evict its present holder and drop that holder's data, so a registered
    // holder is protected by refusing here.
    for (auto const& [holder, nickname] : entities.nicknames) {
        if (holder != entity && nickname == name && entities.registered_players.contains(holder))
            return;
    }
    if (entities.registered_players.contains(entity)) {
        auto current = entities.nicknames.find(entity);
        // A registered entity keeps a different name it already has. With the same name the call
        // goes on and can still bind the local player; without any nickname it takes this one.
        if (current != entities.nicknames.end() && current->second != name)
            return;
    }
    set_nickname(state, entity, name, NameWeight::Plain);
    if (names_a_roster_member(state, name))
        infer_roster_names(state);
}

void name_entity_by_hand(StorageState& state, EntityId entity, std::string const& name)
{
    // Kept apart from `nicknames`, so the user's choice remains on record even if another entity
    // later takes the name over.
    state.entities.hand_names[entity] = name;
    state.entities.registered_players.insert(entity);
    set_nickname(state, entity, name, NameWeight::Forced);
}

namespace {

// The first character of a trimmed, valid name and the number of its characters.
std::pair<std::string_view, std::size_t> first_character_and_count(std::string_view text)
{
    std::string_view first;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        auto const character = decode_utf8_at(text, i);
        // A byte that does not decode counts as one character, which also keeps the loop
        // advancing.
        std::size_t const length = character ? character->length : 1;
        if (count == 0)
            first = text.substr(i, length);
        i += length;
    }
    return { first, count };
}

constexpr std::string_view MASK = "****";

}

std::string mask_name(std::string_view name)
{
    // `valid` owns the text that `trimmed` and `first` point into, so it has to live until the
    // result is built.
    std::string const valid = to_valid_utf8(name);
    std::string_view const trimmed = trim_whitespace(valid);
    auto const [first, count] = first_character_and_count(trimmed);
    if (count == 0)
        return {};
    if (count <= 2)
        return std::string(MASK);
    // "Anna" becomes "A****"; the number of asterisks is fixed and does not show the length of the
    // name.
    return std::string(first) + std::string(MASK);
}

std::optional<std::string> canonical_masked_name(std::string_view name)
{
    if (name.find('*') == std::string_view::npos)
        return std::nullopt;
    std::string const valid = to_valid_utf8(name);
    std::string_view const trimmed = trim_whitespace(valid);
    std::string canonical(MASK);
    // "A**" becomes "A****" and "**" becomes "****": a name that starts with an asterisk has no
    // first character to keep.
    if (!trimmed.empty() && trimmed.front() != '*')
        canonical = std::string(first_character_and_count(trimmed).first) + canonical;
    // The comparison is with the name as given, so "A****" yields none while the same text with a
    // leading space yields "A****".
    if (canonical == name)
        return std::nullopt;
    return canonical;
}

}
