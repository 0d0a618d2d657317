/*
 * Decides which entities of one target's record share a row in the skill details. details_identity
 * builds a RowIdentity from the copied input, then folds twice: unnamed actors into a likely owner
 * first, party classes into their anchors second, and the second pass skips whatever the first one
 * moved. Both passes walk the actors in id order and can use a class guessed from skill codes. The
 * evidence for the first pass, ShownRows and the candidates made from it, is gathered before
 * anything folds.
 */
#include "combat/views/skill_details.h"

#include "combat/entity_id.h"
#include "data_files/job.h"
#include "i18n/npc_table.h"

#include <algorithm>
#include <array>

namespace ky::combat {

std::optional<std::uint8_t> quick_class(std::uint32_t code)
{
    using data_files::Job;
    // These six-digit ranges must be tested before the eight-digit check below, which would turn
    // them away.
    if ((code >= 100'510 && code <= 103'500) || (code >= 109'300 && code <= 109'362))
        return data_files::job_index(Job::Elementalist);
    if (code < 10'000'000 || code > 19'999'999)
        return std::nullopt;
    // Digits three and four choose the rule: 11'020'000 / 10'000 is 1102, whose last two digits
    // are 02, so its leading pair 11 names Gladiator. With 00 there, only the elementalist range
    // further down can still match.
    if ((code / 10'000) % 100 != 0) {
        // The leading pair is the class code: 11 to 19, with assassin and ranger,
        // elementalist and cleric in the opposite order to the class indexes.
        static constexpr std::array<Job, 9> BY_LEADING_PAIR { Job::Gladiator, Job::Templar, Job::Assassin, Job::Ranger, Job::Sorcerer,
            Job::Elementalist, Job::Cleric, Job::Chanter, Job::Fighter };
        // The range check above leaves 10 to 19 here. 10 has no class and would underflow the
        // index; 19 gives 8, the last slot of the table.
        std::uint32_t pair = code / 1'000'000;
        if (pair < 11)
            return std::nullopt;
        return data_files::job_index(BY_LEADING_PAIR[pair - 11]);
    }
    // The fifth and sixth digits: 16'001'200 / 100 is 160'012, which leaves 12, inside 11 to 13.
    std::uint32_t hundreds = (code / 100) % 100;
    if (code >= 16'000'000 && code <= 16'999'999 && hundreds >= 11 && hundreds <= 13)
        return data_files::job_index(Job::Elementalist);
    return std::nullopt;
}

// The pointers lead into `record`, so it must outlive them and its actors must not change
// meanwhile. Sorting by id makes every "first one met" choice below independent of the hash map's
// iteration order.
std::vector<ActorEntry const*> actors_by_id(TargetRecord const& record)
{
    std::vector<ActorEntry const*> actors;
    actors.reserve(record.actors.size());
    for (auto const& [id, actor] : record.actors)
        actors.push_back(&actor);
    std::sort(actors.begin(), actors.end(), [](ActorEntry const* a, ActorEntry const* b) { return a->actor < b->actor; });
    return actors;
}

namespace {

// Ids of 0 or less, read as signed numbers, are nobody.
// The class the lowest skill code of an actor suggests, when any does.
std::string guessed_class(ActorEntry const& actor)
{
    std::vector<std::uint32_t> codes;
    codes.reserve(actor.skills.size());
    for (auto const& [key, skill] : actor.skills)
        codes.push_back(key.first);
    // Ascending order makes the result repeatable: the lowest code that quick_class recognises
    // decides, and unrecognised lower codes are passed over. The text is empty when none is
    // recognised.
    std::sort(codes.begin(), codes.end());
    for (std::uint32_t code : codes) {
        if (std::optional<std::uint8_t> found = quick_class(code))
            return std::string(korean_class_name(*found));
    }
    return {};
}

// What the shown rows are known to be: their class, their skills and whether a
// player entity is among them; each keyed by representative.
struct ShownRows {
    HashMap<EntityId, std::string> class_of;
    HashMap<EntityId, HashSet<std::uint32_t>> skills;
    HashSet<EntityId> players;

    std::uint64_t skill_count(EntityId id) const
    {
        auto found = skills.find(id);
        return found == skills.end() ? 0 : found->second.size();
    }
};

ShownRows shown_rows(RowIdentity const& identity, DetailsInput const& input, std::vector<ActorEntry const*> const& actors)
{
    ShownRows shown;
    for (ActorEntry const* actor : actors) {
        EntityId a = identity.root(actor->actor);
        // Noted before the counted check, so an entity that isn't counted still marks its
        // representative as a player while adding no class or skills.
        if (input.players.contains(a))
            shown.players.insert(identity.representative(a));
        if (!identity.counted(actor->actor))
            continue;
        EntityId r = identity.representative(a);
        // The first entity met with a known class decides.
        if (actor->class_index <= 8)
            shown.class_of.try_emplace(r, std::string(korean_class_name(actor->class_index)));
        // Entities with the same representative pour their codes into one set, so a skill they
        // share counts once.
        HashSet<std::uint32_t>& codes = shown.skills[r];
        for (auto const& [key, skill] : actor->skills)
            codes.insert(key.first);
    }
    return shown;
}

// The rows an unnamed actor may fold into: those with a class, and those of player entities.
std::vector<FoldCandidate> fold_candidates(RowIdentity const& identity, ShownRows const& shown)
{
    std::vector<FoldCandidate> candidates;
    auto add = [&](EntityId id) {
        auto found = shown.class_of.find(id);
        candidates.push_back({ id, found == shown.class_of.end() ? std::string {} : found->second, identity.has_nickname(id),
            shown.players.contains(id), shown.skill_count(id) });
    };
    for (auto const& [id, name] : shown.class_of)
        add(id);
    // Players whose class is unknown join with an empty class name; those already added through
    // class_of are skipped, so no id is listed twice.
    for (EntityId id : shown.players) {
        if (!shown.class_of.contains(id))
            add(id);
    }
    return candidates;
}

// Offers each unnamed root to unnamed_owner once and folds it when an owner is found. The
// candidates are computed before the loop and stay as they were while folds happen.
void fold_unnamed_actors(
    RowIdentity& identity, DetailsInput const& input, std::vector<ActorEntry const*> const& actors, ShownRows const& shown)
{
    std::vector<FoldCandidate> candidates = fold_candidates(identity, shown);
    HashSet<EntityId> examined;
    for (ActorEntry const* actor : actors) {
        EntityId a = identity.root(actor->actor);
        // Several actors can share a root. The insert comes last, so only roots that pass the
        // other tests are marked, and the lowest-id actor of such a root supplies the guessed
        // class.
        if (!is_actor_id(a) || !identity.may_fold(a) || !examined.insert(a).second)
            continue;
        FoldSubject subject { a, guessed_class(*actor), input.players.contains(a), shown.skill_count(a) };
        if (std::optional<FoldOwner> owner = unnamed_owner(subject, candidates, input.tags, ClassEvidence::SkillGuess))
            identity.fold(a, owner->id);
    }
}

// Inside a dungeon, a class that one party member has folds into its anchor.
void fold_party_classes(
    RowIdentity& identity, DetailsInput const& input, std::vector<ActorEntry const*> const& actors, i18n::NpcTable const& npc_table)
{
    std::vector<ClassCandidate> candidates;
    HashMap<EntityId, std::size_t> slot_of;
    HashMap<EntityId, HashSet<std::uint32_t>> skills;
    for (ActorEntry const* actor : actors) {
        EntityId a = identity.root(actor->actor);
        if (!is_actor_id(a) || identity.is_moved(a))
            continue;
        // The slot is the index the new candidate is about to get. An index stays valid when the
        // vector grows, where a pointer would not.
        auto [slot, created] = slot_of.try_emplace(a, candidates.size());
        if (created)
            candidates.push_back({ {}, 0, a, 0 });
        ClassCandidate& candidate = candidates[slot->second];
        // The first actor of the root that yields a class settles it; a known class index is
        // preferred to a guess from skills.
        if (candidate.class_name.empty()) {
            std::string_view known = korean_class_name(actor->class_index);
            candidate.class_name = known.empty() ? guessed_class(*actor) : std::string(known);
        }
        for (auto const& [key, skill] : actor->skills)
            skills[a].insert(key.first);
        // A negative total counts as 0, since casting it to unsigned would turn it into an
        // enormous damage figure.
        candidate.damage += static_cast<std::uint64_t>(std::max<std::int64_t>(actor->total, 0));
    }
    // Set sizes are final only after all actors have been merged, hence the separate pass.
    for (ClassCandidate& candidate : candidates)
        candidate.distinct_skills = skills[candidate.actor].size();
    // The dungeon known for the target's mob code overrides the current one, which may have
    // changed since the fight.
    std::int32_t dungeon = input.dungeon;
    if (input.mob_code) {
        if (std::optional<std::int32_t> known = npc_table.dungeon_of(static_cast<std::int32_t>(*input.mob_code)))
            dungeon = *known;
    }
    if (auto anchors = party_class_anchors(dungeon, input.roster_classes, candidates))
        fold_into_anchors(identity, candidates, *anchors, LocalRow::Folds);
}

}

RowIdentity details_identity(DetailsInput const& input, i18n::NpcTable const& npc_table)
{
    HashMap<EntityId, std::int64_t> amounts;
    for (auto const& [id, actor] : input.record.actors)
        amounts[id] = actor.total;
    RowIdentity identity(input.nicknames, input.owners, input.local, amounts);
    std::vector<ActorEntry const*> actors = actors_by_id(input.record);
    // Runs before the party pass, which relies on is_moved to leave these folded actors out of its
    // candidates.
    fold_unnamed_actors(identity, input, actors, shown_rows(identity, input, actors));
    fold_party_classes(identity, input, actors, npc_table);
    return identity;
}

}
