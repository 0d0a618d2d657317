/*
 * Copies the parts of the store that the views compute on, and sums an actor's received figures
 * into a summary row. Target ids are taken first, then each record is narrowed under its own read
 * lock, and names, owners, supporters and the rest follow one read at a time. Maximum HP and mob
 * codes must come after the targets, because they are filtered by them. add_received() then
 * gathers the narrowed actors into sums, and write_received() fits finished sums into the row's
 * fields.
 */
#include "combat/views/context_copies.h"

#include "combat/store/core/data_storage.h"

#include <algorithm>
#include <limits>

namespace ky::combat {

namespace {

ContextActor narrow_actor(ActorEntry const& entry)
{
    ContextActor actor;
    actor.actor = entry.actor;
    actor.total = entry.total;
    actor.heal_given = entry.heal_given;
    actor.regen_total = entry.regen_total;
    actor.received_total = entry.received_total;
    actor.received_count = entry.received_count;
    actor.received = entry.received;
    actor.class_index = entry.class_index;
    actor.skills.reserve(entry.skills.size());
    // Entries whose keys share a code but differ otherwise stay separate pairs, so each casts its
    // own vote: damage of 100 and 50 under one code weighs 101 + 51 = 152.
    for (auto const& [key, skill] : entry.skills)
        actor.skills.emplace_back(key.first, skill.total);
    return actor;
}

}

std::optional<ContextTarget> copy_context_target(DataStorage const& store, EntityId id)
{
    // The narrow copy is finished inside the callback, so no reference into the store outlives the
    // lock.
    return store.read([&](StorageState const& state) -> std::optional<ContextTarget> {
        auto found = state.targets.records.find(id);
        if (found == state.targets.records.end())
            return std::nullopt;
        TargetRecord const& record = found->second;
        ContextTarget target;
        // The map key names the record; the record's own field may lag behind it.
        target.target = id;
        target.total = record.total;
        target.first_ms = record.first_ms;
        target.last_ms = record.last_ms;
        target.actors.reserve(record.actors.size());
        for (auto const& [actor_id, entry] : record.actors) {
            target.actors.push_back(narrow_actor(entry));
            // Replaces the id taken from the entry: as with the target, the map key names the
            // actor.
            target.actors.back().actor = actor_id;
        }
        return target;
    });
}

namespace {

template<typename Value>
HashMap<EntityId, Value> of_targets(HashMap<EntityId, Value> const& map, std::vector<ContextTarget> const& targets)
{
    HashMap<EntityId, Value> found;
    for (ContextTarget const& target : targets) {
        // A target without an entry stays absent rather than getting a default, so readers can
        // tell unknown from 0.
        if (auto entry = map.find(target.target); entry != map.end())
            found.emplace(target.target, entry->second);
    }
    return found;
}

}

ContextCopies copy_context_input(DataStorage const& store)
{
    ContextCopies copies;
    // The ids first, then each record on its own: a record that went in between
    // is skipped, one that came is not seen this time.
    std::vector<EntityId> ids = store.read([](StorageState const& state) {
        std::vector<EntityId> found;
        found.reserve(state.targets.records.size());
        for (auto const& [id, record] : state.targets.records)
            found.push_back(id);
        return found;
    });
    copies.targets.reserve(ids.size());
    for (EntityId id : ids) {
        if (std::optional<ContextTarget> target = copy_context_target(store, id))
            copies.targets.push_back(std::move(*target));
    }
    copies.nicknames = store.read(
        [](StorageState const& state) { return NicknameMap(state.entities.nicknames.begin(), state.entities.nicknames.end()); });
    copies.owners
        = store.read([](StorageState const& state) { return OwnerMap(state.entities.owners.begin(), state.entities.owners.end()); });
    // Copies the pointer only; the roster itself is shared, not duplicated.
    copies.supporters = store.read([](StorageState const& state) { return state.party.supporters; });
    // An empty roster stands in for a missing one, so callers may dereference the pointer without
    // a test.
    if (!copies.supporters)
        copies.supporters = std::make_shared<supporters::SupporterRoster const>();
    copies.roster_accounts = store.read([](StorageState const& state) {
        HashMap<std::string, std::uint64_t> accounts;
        for (auto const& [name, entry] : state.party.roster)
            accounts.emplace(name, entry.account_id);
        return accounts;
    });
    // Needs copies.targets complete, as only the ids in it are looked up.
    copies.max_hp = store.read([&](StorageState const& state) { return of_targets(state.hp.hp_max, copies.targets); });
    copies.mob_codes = store.read([&](StorageState const& state) { return of_targets(state.entities.mob_codes, copies.targets); });
    copies.local = store.read([](StorageState const& state) { return state.identity.local_player(); });
    copies.players = store.read([](StorageState const& state) {
        return HashSet<EntityId>(state.entities.player_entities.begin(), state.entities.player_entities.end());
    });
    return copies;
}

void add_received(ReceivedSums& sums, ContextActor const& actor)
{
    sums.party_heal = saturating_sum(sums.party_heal, actor.heal_given);
    sums.regen = saturating_sum(sums.regen, actor.regen_total);
    sums.damage_received = saturating_sum(sums.damage_received, actor.received_total);
    sums.hits_received += actor.received_count;
    ReceivedHitCounts const& counts = actor.received;
    // The order gives the slots their meaning: write_received() reads slots 0 to 4 back in this
    // same order, so both must change together.
    std::array<std::uint32_t, 5> const each { counts.shield_block, counts.perfect_block, counts.parry, counts.perfect_parry, counts.iron_wall };
    for (std::size_t i = 0; i < each.size(); ++i)
        sums.received[i] += each[i];
}

void write_received(DetailsActorSummary& row, ReceivedSums const* sums)
{
    // A count of 3'000'000'000 is written as 2'147'483'647 instead of wrapping to a negative
    // number.
    auto const clamped = [](std::int64_t value) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    };
    ReceivedHits received;
    if (sums != nullptr) {
        row.party_heal = sums->party_heal;
        row.regen = sums->regen;
        row.damage_received = sums->damage_received;
        row.hits_received = clamped(sums->hits_received);
        received = { clamped(sums->received[0]), clamped(sums->received[1]), clamped(sums->received[2]), clamped(sums->received[3]),
            clamped(sums->received[4]) };
    }
    row.received = received;
}

}
