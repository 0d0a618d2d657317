/*
 * Works out which name an actor shows and which single id stands for a name, a class or the local
 * player. Summons are traced to their root owner first, so their figures land on the owner;
 * display_name then gives the key under which name_representatives groups the roots.
 * party_class_anchors matches candidates to the roster through the names korean_class_name gives.
 * acceptance_context reads the store and runs local_and_summons on its own copy of the owner map;
 * the other functions see only what the caller passes in.
 */
#include "combat/views/fight_figures.h"

#include "combat/store/core/data_storage.h"
#include "data_files/job.h"

#include <string>

namespace ky::combat {

std::string_view korean_class_name(std::uint32_t class_index)
{
    std::optional<data_files::Job> job = data_files::job_from_index(class_index);
    return job ? data_files::job_korean_name(*job) : std::string_view {};
}

}

namespace ky::combat {

using namespace ky::combat;

std::string display_name(EntityId actor, NicknameMap const& nicknames, OwnerMap const& owners)
{
    if (auto found = nicknames.find(actor); found != nicknames.end())
        return found->second;
    if (auto found = nicknames.find(combat::root_owner(actor, owners)); found != nicknames.end())
        return found->second;
    // The id is printed signed, so one with its top bit set shows as a negative number.
    return std::to_string(static_cast<std::int32_t>(actor));
}

// Amounts are first summed per root owner, then the roots that share a display name compete for
// it. With 500 on actor 7 and 300 on its summon, 7 enters the contest with 800.
HashMap<std::string, EntityId> name_representatives(
    HashMap<EntityId, std::int64_t> const& amounts, OwnerMap const& owners, NicknameMap const& nicknames, bool prefer_local, EntityId local)
{
    HashMap<std::string, HashMap<EntityId, std::int64_t>> groups;
    for (auto const& [actor, amount] : amounts) {
        EntityId root = combat::root_owner(actor, owners);
        // A root of 0 or below, read as signed, stands for no name and its amount is dropped.
        if (static_cast<std::int32_t>(root) < 1)
            continue;
        std::int64_t& sum = groups[display_name(root, nicknames, owners)][root];
        sum = saturating_sum(sum, amount);
    }
    // Larger sum first; on equal sums the lower id.
    auto better = [](std::pair<EntityId const, std::int64_t> const& a, std::optional<std::pair<EntityId, std::int64_t>> const& best) {
        // Settling ties by id keeps the result independent of the hash map's iteration order.
        return !best || a.second > best->second || (a.second == best->second && a.first < best->first);
    };
    HashMap<std::string, EntityId> representatives;
    for (auto const& [name, sums] : groups) {
        if (prefer_local && sums.contains(local)) {
            // The local entity wins its name even when another id in the group has a larger sum.
            representatives.emplace(name, local);
            continue;
        }
        // A root whose own nickname is the name beats a larger root that merely displays the same
        // text, such as an id without a nickname shown as its number.
        std::optional<std::pair<EntityId, std::int64_t>> named;
        std::optional<std::pair<EntityId, std::int64_t>> any;
        for (auto const& entry : sums) {
            auto own = nicknames.find(entry.first);
            if (own != nicknames.end() && own->second == name && better(entry, named))
                named = entry;
            if (better(entry, any))
                any = entry;
        }
        // A group is created together with its first sum, so "any" is set here even when "named"
        // is not.
        representatives.emplace(name, named ? named->first : any->first);
    }
    return representatives;
}

std::optional<HashSet<EntityId>> local_and_summons(std::optional<EntityId> local, OwnerMap const& owners)
{
    if (!local)
        return std::nullopt;
    HashSet<EntityId> set;
    set.insert(*local);
    for (auto const& [summon, owner] : owners) {
        // Starting from the owner also catches chains: if 9 belongs to 8 and 8 to local 7, owner 8
        // leads to 7 and 9 is added.
        if (combat::root_owner(owner, owners) == *local)
            set.insert(summon);
    }
    return set;
}

std::optional<HashMap<std::string, EntityId>> party_class_anchors(
    std::int32_t dungeon, std::vector<std::uint8_t> const& classes, std::vector<ClassCandidate> const& candidates)
{
    if (dungeon < 1)
        return std::nullopt;
    if (classes.size() < 2)
        return std::nullopt;
    HashMap<std::string, std::size_t> counts;
    for (std::uint8_t index : classes) {
        // One index without a class name voids the whole result, not just that roster entry.
        if (index > 8)
            return std::nullopt;
        counts[std::string(korean_class_name(index))] += 1;
    }
    std::size_t rich = 0;
    for (ClassCandidate const& candidate : candidates) {
        if (candidate.distinct_skills > 4)
            rich += 1;
    }
    // Five candidates with more than four distinct skills against a roster of four mean that at
    // least one is outside the roster, so a class no longer points to one member.
    if (rich > classes.size())
        return std::nullopt;
    HashMap<std::string, ClassCandidate const*> best;
    for (ClassCandidate const& candidate : candidates) {
        if (candidate.class_name.empty())
            continue;
        auto count = counts.find(candidate.class_name);
        // Only a class held by exactly one roster entry gets an anchor; two members of the same
        // class could not be told apart.
        if (count == counts.end() || count->second != 1)
            continue;
        auto [slot, fresh] = best.try_emplace(candidate.class_name, &candidate);
        if (fresh)
            continue;
        ClassCandidate const& held = *slot->second;
        // More distinct skills win, then more damage; on a full tie the earlier candidate stays.
        if (candidate.distinct_skills > held.distinct_skills
            || (candidate.distinct_skills == held.distinct_skills && candidate.damage > held.damage))
            slot->second = &candidate;
    }
    HashMap<std::string, EntityId> anchors;
    for (auto const& [name, candidate] : best)
        anchors.emplace(name, candidate->actor);
    return anchors;
}

PartyContext acceptance_context(DataStorage const& store)
{
    PartyContext context = store.read([](StorageState const& state) {
        PartyContext copy;
        copy.owners = OwnerMap(state.entities.owners.begin(), state.entities.owners.end());
        for (auto const& [name, entry] : state.party.roster)
            copy.roster_names.insert(name);
        copy.nicknames = NicknameMap(state.entities.nicknames.begin(), state.entities.nicknames.end());
        // Needs the owners copied above; inside the same read, the set and the maps describe one
        // state of the store.
        copy.local_set = local_and_summons(state.identity.local_player(), copy.owners);
        return copy;
    });
    return context;
}

}
