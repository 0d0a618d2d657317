// Who the local player is: the binding from the game's records.

#include "combat/store/identity/local_binding.h"

#include "combat/store/core/storage_state.h"
#include "combat/store/names/names.h"
#include "logging/log.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace ky::combat {

namespace {

// Each bound is tested as size() <= SET_LIMIT before an insert, so a container stops growing at
// 10,000 entries.
constexpr std::size_t SET_LIMIT = 9'999;
constexpr std::uint32_t OWN_STATS_RUN = 3;
// An entity's count prompts a choice at 8, 16, 24 and so on. The choice needs a count above 23, so
// a lone player can bind at its 24th record at the earliest.
constexpr std::uint32_t PARTY_SCOPE_EVERY = 8;
constexpr std::int64_t HELD_POWER_FRESH_MS = 15'000;

// Both ends are included. Own-stats, login and party-scope records outside the range return before
// they change any state; loot and self records don't go through this check.
bool is_record_entity(EntityId entity) { return entity >= 100 && entity <= 9'999'999; }

// The previous local entity as the log lines write it: None or Some(1234).
std::string previous_entity(std::optional<std::int64_t> const& entity)
{
    return entity ? fmt::format("Some({})", *entity) : std::string("None");
}

// Own-stats and login records rebind from any state and drop the local name
// when they replace a bound entity; the next self record names it again.
void bind_by_inference(IdentityState& identity, EntityId entity)
{
    identity.own_stats_candidate.reset();
    // Without a bound entity there is nothing to replace, so a name already held stays unless the
    // record flag below drops it.
    if (identity.local_entity) {
        identity.local_name.reset();
        identity.local_name_dropped = true;
    }
    identity.local_entity = static_cast<std::int64_t>(entity);
    identity.bound_by_inference = true;
    identity.bound_by_stats_or_login = true;
    // Cleared so that a later tie among the loot names can't undo this binding in
    // identify_from_loot.
    identity.bound_from_loot = false;
    if (identity.bound_by_record) {
        identity.bound_by_record = false;
        identity.local_name.reset();
    }
}

// name points at the key inside loot_names, so a candidate must be used before that map changes.
struct LootCandidate {
    std::string const* name;
    std::int32_t looter;
    std::size_t count;
};

// Ranks the noted names by how many sources each has, most first. A looter counts only once a
// party-scope record has named its entity, and negative looters are dropped before the cast to
// EntityId.
std::vector<LootCandidate> loot_candidates(IdentityState const& identity)
{
    std::vector<LootCandidate> candidates;
    for (auto const& [name, loot] : identity.loot_names) {
        if (loot.looter >= 0 && identity.party_scope_seen.contains(static_cast<EntityId>(loot.looter)))
            candidates.push_back({ &name, loot.looter, loot.sources.size() });
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](auto const& a, auto const& b) { return a.count > b.count; });
    return candidates;
}

// Whether the loot records may bind `looter` under `name` now.
bool loot_may_bind(StorageState const& state, std::int32_t looter, std::string const& name)
{
    IdentityState const& identity = state.identity;
    std::int64_t const v = looter;
    // A binding made by the self record outranks loot; one that loot made itself may still move to
    // another name.
    if (identity.bound_by_record && !identity.bound_from_loot)
        return false;
    std::optional<std::int64_t> bound = identity.local_entity;
    // After an own-stats or login binding, loot may supply the name for that same entity but not
    // move the binding elsewhere.
    if (identity.bound_by_stats_or_login) {
        if (bound != v)
            return false;
    }
    // When the nickname known for the bound entity agrees with the local name, two sources back
    // it, and a different name from loot is refused.
    if (bound && identity.local_name) {
        std::string_view const local = trimmed_name(*identity.local_name);
        auto nickname = state.entities.nicknames.find(static_cast<EntityId>(*bound));
        if (nickname != state.entities.nicknames.end() && nickname->second == local && local != name)
            return false;
    }
    // Refusing the binding already in place lets identify_from_loot return true only for a change.
    return !(identity.bound_by_record && bound == v && identity.local_name == name);
}

// The figures held since the login belong to the character the self record names.
void commit_login_figures(StorageState& state, std::optional<std::string> const& name, std::int64_t now)
{
    IdentityState& identity = state.identity;
    ProgressState& progress = state.progress;
    // Ends the login window that set_combat_power checks, so later power messages are no longer
    // held because of this login.
    identity.login_started_ms.reset();
    // The exchange empties the login figure, so a repeated self record doesn't commit it twice;
    // without one, today's figure stays as it was.
    if (progress.kinah_login)
        progress.kinah_today = std::exchange(progress.kinah_login, std::nullopt);
    if (progress.abyss_points)
        progress.abyss_points_before = std::exchange(progress.abyss_points, std::nullopt);
    if (name && identity.held_combat_power) {
        HeldCombatPower const held = *identity.held_combat_power;
        // A fresh power goes to the name in the record, an older one to the previous local name,
        // which is still in place here. Held at 1,000, it is fresh up to 16,000; at 16,001 it goes
        // to the old name, or is dropped if there is none.
        if (saturating_sub(now, held.at) <= HELD_POWER_FRESH_MS)
            identity.combat_power_record = CombatPowerRecord { name, held.power };
        else if (identity.local_name)
            identity.combat_power_record = CombatPowerRecord { identity.local_name, held.power };
    }
    identity.held_combat_power.reset();
    // An owner that is set and not stale keeps the progress; otherwise it passes to the name in
    // the record, which may be none.
    if (progress.holds_any() && (!progress.progress_owner || progress.progress_owner_stale)) {
        progress.progress_owner = name;
        progress.progress_owner_stale = false;
    }
}

}

// Leaves bound_from_loot alone: identify_from_loot sets it and apply_self_record clears it before
// calling here.
void set_local_player(StorageState& state, std::int64_t entity, std::optional<std::string> name)
{
    IdentityState& identity = state.identity;
    identity.bound_by_inference = false;
    identity.bound_by_stats_or_login = false;
    identity.own_stats_candidate.reset();
    identity.bound_by_record = true;
    identity.local_name_dropped = false;
    identity.local_entity = entity;
    if (name) {
        std::string_view const trimmed = trimmed_name(*name);
        // An absent or blank name says nothing about a change of character, so the own server
        // stays.
        if (!trimmed.empty() && identity.own_server_name && *identity.own_server_name != trimmed) {
            identity.own_server = 0;
            identity.own_server_name.reset();
        }
    }
    // Moved last, because the trimmed view above points into name.
    identity.local_name = std::move(name);
}

std::optional<EntityId> party_scope_choice(StorageState const& state)
{
    EntitiesState const& entities = state.entities;
    std::optional<std::pair<EntityId, std::uint32_t>> best;
    std::uint32_t second = 0;
    for (auto const& [entity, count] : state.identity.party_scope_counts) {
        // Owned entities, summons and mobs are passed over, so they neither win nor count as the
        // runner-up.
        if (!entities.player_entities.contains(entity) || entities.owners.contains(entity) || entities.summon_entities.contains(entity)
            || entities.mob_codes.contains(entity))
            continue;
        if (!best || count > best->second) {
            // The dethroned leader may be the new runner-up. Counts 5, 30, 7 give best 30 and
            // second 7, in whatever order the map yields them.
            if (best)
                second = std::max(second, best->second);
            best = { entity, count };
        } else {
            second = std::max(second, count);
        }
    }
    // With best 30, a second of 7 passes (28) and 8 fails (32). The floor of 1 covers a leader
    // without rivals, where the test above 23 decides.
    if (!best || best->second <= 23 || best->second < 4 * std::max<std::uint32_t>(second, 1))
        return std::nullopt;
    return best->first;
}

bool bind_from_own_stats(StorageState& state, EntityId entity)
{
    IdentityState& identity = state.identity;
    if (!is_record_entity(entity))
        return false;
    // A record for the bound entity also breaks the run of another candidate.
    if (identity.local_entity == static_cast<std::int64_t>(entity)) {
        identity.own_stats_candidate.reset();
        return false;
    }
    // A different entity starts over at 1: after A, A, B it takes three more records in a row to
    // bind A.
    if (!identity.own_stats_candidate || identity.own_stats_candidate->entity != entity) {
        identity.own_stats_candidate = OwnStatsCandidate { entity, 1 };
        return false;
    }
    if (++identity.own_stats_candidate->count < OWN_STATS_RUN)
        return false;
    // Logged before the binding, which overwrites the previous entity.
    KY_INFO("own-stats records: local player -> entity {} (was {})", entity, previous_entity(identity.local_entity));
    bind_by_inference(identity, entity);
    return true;
}

bool bind_from_login(StorageState& state, EntityId entity)
{
    IdentityState& identity = state.identity;
    // A login for the entity already bound leaves its flags and name untouched.
    if (!is_record_entity(entity) || identity.local_entity == static_cast<std::int64_t>(entity))
        return false;
    KY_INFO("login record: local player -> entity {} (was {})", entity, previous_entity(identity.local_entity));
    bind_by_inference(identity, entity);
    return true;
}

void bind_from_party_scope(StorageState& state, EntityId entity)
{
    IdentityState& identity = state.identity;
    if (!is_record_entity(entity))
        return;
    // Noted even while a stronger binding holds, because loot_candidates accepts only looters in
    // this set.
    if (identity.party_scope_seen.size() <= SET_LIMIT)
        identity.party_scope_seen.insert(entity);
    auto counted = identity.party_scope_counts.find(entity);
    if (counted == identity.party_scope_counts.end()) {
        if (identity.party_scope_counts.size() > SET_LIMIT)
            return;
        counted = identity.party_scope_counts.emplace(entity, 0).first;
    }
    counted->second += 1;
    if (counted->second % PARTY_SCOPE_EVERY != 0)
        return;
    // bound_by_inference alone marks a party-scope binding, which a new standout may replace.
    // Own-stats and login bindings set that flag too, hence the separate check for them.
    if ((identity.local_entity && !identity.bound_by_inference) || identity.bound_by_record || identity.bound_by_stats_or_login)
        return;
    std::optional<EntityId> choice = party_scope_choice(state);
    if (!choice || identity.local_entity == static_cast<std::int64_t>(*choice))
        return;
    KY_INFO("party-scope records: local player -> entity {}", *choice);
    // Set directly instead of through bind_by_inference, so the local name stays and
    // bound_by_stats_or_login remains false, leaving loot free to choose another entity.
    identity.local_entity = static_cast<std::int64_t>(*choice);
    identity.bound_by_inference = true;
}

bool identify_from_loot(StorageState& state, EntityId source, std::int32_t looter, std::string const& name)
{
    IdentityState& identity = state.identity;
    // Names are bounded like the sources of each name: past the bound a new
    // name is not noted, and the names noted before still decide.
    auto loot = identity.loot_names.find(name);
    if (loot == identity.loot_names.end() && identity.loot_names.size() <= SET_LIMIT)
        loot = identity.loot_names.emplace(name, LootName {}).first;
    if (loot != identity.loot_names.end()) {
        // The latest looter id replaces the earlier one for this name, while the sources gathered
        // so far keep counting.
        loot->second.looter = looter;
        if (loot->second.sources.size() <= SET_LIMIT)
            loot->second.sources.insert(source);
    }

    std::vector<LootCandidate> const candidates = loot_candidates(identity);
    if (candidates.empty())
        return false;
    // A tie for first place identifies nobody. If loot made the current binding, it is taken back
    // and reported as a change; the local name stays.
    if (candidates.size() >= 2 && candidates[0].count == candidates[1].count) {
        KY_INFO("loot records name several players equally; not using them to identify you");
        if (!identity.bound_from_loot)
            return false;
        identity.bound_from_loot = false;
        identity.bound_by_record = false;
        identity.local_entity.reset();
        return true;
    }
    // The winner is the name with the most sources, which need not be the one in this record.
    LootCandidate const first = candidates.front();
    std::string const chosen = *first.name;
    if (!loot_may_bind(state, first.looter, chosen))
        return false;
    identity.bound_from_loot = true;
    set_local_player(state, first.looter, chosen);
    return true;
}

bool apply_self_record(StorageState& state, EntityId entity, std::optional<std::string> const& name, std::int64_t now)
{
    IdentityState& identity = state.identity;
    // Narrowed to a signed 32-bit value first, the type in which loot records carry their looter.
    std::int64_t const e = static_cast<std::int64_t>(static_cast<std::int32_t>(entity));
    // Compared before the calls below overwrite the flags, entity and name.
    bool const repeated = identity.bound_by_record && identity.local_entity == e && identity.local_name == name;
    // A repeat still reports a change if loot made the binding, since the self record now takes it
    // over.
    bool const result = repeated ? identity.bound_from_loot : true;
    identity.bound_from_loot = false;
    // Must run before set_local_player, because an old held power is filed under the previous
    // local name.
    commit_login_figures(state, name, now);
    set_local_player(state, e, name);
    return result;
}

}
