#include "combat/store/party/party.h"

#include "combat/store/core/storage_state.h"
#include "combat/store/entities/entities.h"
#include "combat/store/names/names.h"
#include "data_files/game_tables.h"
#include "logging/log.h"

#include <algorithm>

namespace ky::combat {

namespace {

// A party left message this soon after the party was cleared repeats that
// clearing.
constexpr std::int64_t PARTY_LEFT_GUARD_MS = 10'000;

// The local name trimmed; empty when unknown, so it matches no member.
std::string_view trimmed_own_name(IdentityState const& identity)
{
    return identity.local_name ? trimmed_name(*identity.local_name) : std::string_view {};
}

bool names_local_player(std::vector<RosterMember> const& members, std::string_view local)
{
    if (local.empty())
        return false;
    return std::any_of(members.begin(), members.end(), [&](RosterMember const& member) { return trimmed_name(member.first) == local; });
}

bool slot_taken_by_member(std::vector<RosterMember> const& members, std::uint8_t slot)
{
    return std::any_of(members.begin(), members.end(), [&](RosterMember const& member) { return member.second.party_slot == slot; });
}

// The joiners a complete roster keeps: only when the roster lists exactly the
// members the last complete roster gave (the roster less its joiners), the
// joiners it does not list whose slot no member holds. A roster that differs
// is a new membership, and the joiners it does not list are gone.
HashMap<std::string, RosterEntry> kept_joiners(PartyState const& party, std::vector<RosterMember> const& members, HashSet<std::string> const& member_names)
{
    HashMap<std::string, RosterEntry> kept;
    // Compared by lookups: each set hashes with its own seed, so == on the
    // sets would not be sound.
    std::size_t confirmed = 0;
    for (auto const& [name, entry] : party.roster) {
        if (party.roster_joiners.contains(name))
            continue;
        if (!member_names.contains(name))
            return kept;
        confirmed += 1;
    }
    if (confirmed != member_names.size())
        return kept;
    for (auto const& name : party.roster_joiners) {
        if (member_names.contains(name))
            continue;
        auto entry = party.roster.find(name);
        if (entry != party.roster.end() && !slot_taken_by_member(members, entry->second.party_slot))
            kept.emplace(name, entry->second);
    }
    return kept;
}

// A complete roster replaces the membership; the names it drops (other than
// kept joiners) go to the former members.
void replace_membership(PartyState& party, std::vector<RosterMember> const& members, HashSet<std::string> const& member_names,
    HashMap<std::string, RosterEntry> const& kept)
{
    bool changed = false;
    for (auto const& [name, entry] : members)
        changed = changed || !party.roster.contains(name);
    for (auto const& [name, entry] : party.roster) {
        if (member_names.contains(name) || kept.contains(name))
            continue;
        changed = true;
        party.former_roster.insert_or_assign(name, entry);
    }
    if (changed)
        party.party_generation += 1;
    party.roster.clear();
}

}

bool roster_of_other_party(StorageState const& state, std::uint32_t party_id, std::vector<RosterMember> const& members, bool complete)
{
    std::string_view local = trimmed_own_name(state.identity);
    if (local.empty() || !complete)
        return false;
    if (!state.party.own_party_id || *state.party.own_party_id == party_id)
        return false;
    return !names_local_player(members, local);
}

void note_roster_dungeon(StorageState& state, std::int32_t dungeon)
{
    if (dungeon <= 0)
        return;
    ZonesState& zones = state.zones;
    zones.roster_dungeon_id = dungeon;
    if (zones.current_map_id)
        zones.current_dungeon_id = dungeon_of(*zones.current_map_id, dungeon, game_tables::overworld_maps());
}

RosterOutcome apply_roster(StorageState& state, std::uint32_t party_id, std::vector<RosterMember>& members, bool complete, std::int64_t now)
{
    if (members.empty())
        return RosterOutcome::Ignored;
    PartyState& party = state.party;
    std::string_view local = trimmed_own_name(state.identity);
    bool const names_local = names_local_player(members, local);
    if (names_local) {
        party.local_in_roster = true;
        party.own_party_id = party_id;
    }
    party.party_joined_ms = now;
    party.party_recent_blocked = false;
    state.identity.names_generation += 1;

    // A complete roster that shrinks to one member, or that leaves out the
    // local player once a roster named them, says the party is over.
    bool const left_out_local = party.local_in_roster && !local.empty() && !names_local;
    if (party.roster.size() >= 2 && complete && (members.size() < 2 || left_out_local)) {
        KY_INFO("Party ended ({} -> {} members) — clearing party rows", party.roster.size(), members.size());
        members.clear();
        return RosterOutcome::PartyEnded;
    }

    HashSet<std::string> member_names;
    for (auto const& [name, entry] : members)
        member_names.insert(name);
    HashMap<std::string, RosterEntry> kept;
    if (complete) {
        kept = kept_joiners(party, members, member_names);
        replace_membership(party, members, member_names, kept);
        party.roster_joiners.clear();
        for (auto const& [name, entry] : kept)
            party.roster_joiners.insert(name);
    } else {
        bool const added = std::any_of(members.begin(), members.end(), [&](RosterMember const& member) { return !party.roster.contains(member.first); });
        if (added)
            party.party_generation += 1;
        for (auto const& name : member_names)
            party.roster_joiners.erase(name);
    }
    for (auto& [name, entry] : members)
        party.roster.insert_or_assign(std::move(name), entry);
    for (auto& [name, entry] : kept)
        party.roster.insert_or_assign(name, entry);
    members.clear();
    infer_roster_names(state);
    return RosterOutcome::Applied;
}

bool apply_join(StorageState& state, std::string name, RosterEntry member, std::int64_t now)
{
    PartyState& party = state.party;
    if (party.roster.empty() || !party.local_in_roster)
        return false;
    // Whoever held the slot under another name left it.
    for (auto it = party.roster.begin(); it != party.roster.end();) {
        if (it->second.party_slot == member.party_slot && it->first != name) {
            party.roster_joiners.erase(it->first);
            party.former_roster.insert_or_assign(it->first, it->second);
            it = party.roster.erase(it);
        } else {
            ++it;
        }
    }
    KY_INFO("Party join: {} in slot {}", name, member.party_slot);
    if (!party.roster.contains(name))
        party.roster_joiners.insert(name);
    party.roster.insert_or_assign(std::move(name), member);
    state.identity.names_generation += 1;
    party.party_generation += 1;
    party.party_joined_ms = now;
    party.party_recent_blocked = false;
    // The meter rebuilds its rows for the new member.
    state.targets.combat_resets += 1;
    infer_roster_names(state);
    return true;
}

PartyLeftAction party_left_action(StorageState const& state, std::int64_t now)
{
    PartyState const& party = state.party;
    if (saturating_sub(now, party.party_cleared_ms) < PARTY_LEFT_GUARD_MS)
        return PartyLeftAction::Ignore;
    if (!party.roster.empty())
        return PartyLeftAction::Clear;
    EntitiesState const& entities = state.entities;
    std::optional<EntityId> local = state.identity.local_player();
    auto other_player = [&](EntityId actor) {
        // One step from a summon to its owner.
        if (auto owner = entities.owners.find(actor); owner != entities.owners.end())
            actor = owner->second;
        if (local && actor == *local)
            return false;
        return entities.player_entities.contains(actor) || entities.nicknames.contains(actor);
    };
    for (auto const& [target, record] : state.targets.records) {
        for (auto const& [actor, entry] : record.actors) {
            if (other_player(actor))
                return PartyLeftAction::Clear;
        }
    }
    return PartyLeftAction::NothingToClear;
}

HashMap<std::string, RosterEntry> fight_roster_of(PartyState const& party)
{
    HashMap<std::string, RosterEntry> members = party.former_roster;
    for (auto const& [name, entry] : party.roster)
        members.insert_or_assign(name, entry);
    return members;
}

HashMap<std::string, PartyProfile> party_profiles_of(PartyState const& party)
{
    HashMap<std::string, PartyProfile> profiles;
    for (auto const& [name, entry] : fight_roster_of(party))
        profiles.emplace(name, PartyProfile { entry.combat_power, static_cast<std::int64_t>(entry.account_id), entry.level, entry.gear_score, entry.server });
    return profiles;
}

bool PartyState::joined_recently(std::int64_t now) const
{
    if (party_recent_blocked || party_joined_ms == 0)
        return false;
    return saturating_sub(now, party_joined_ms) < RECENT_MS;
}

bool PartyState::has_member(EntitiesState const& entities, EntityId entity) const
{
    if (roster.empty())
        return false;
    auto nickname = entities.nicknames.find(entity);
    return nickname != entities.nicknames.end() && roster.contains(nickname->second);
}

}
