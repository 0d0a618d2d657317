/*
 * Decides which row an actor belongs to and which rows should be folded into others. RowIdentity
 * resolves summons to owners and owners to the id representing their name, and records folds
 * without moving any row itself. unnamed_owner looks for a single fitting owner by class and then
 * by shared tags, while fold_into_anchors sends the remaining rows of a class to that class's
 * anchor.
 */
#include "combat/views/row_identity.h"

#include "combat/store/core/data_storage.h"

#include <algorithm>

namespace ky::combat {

RowIdentity::RowIdentity(NicknameMap const& nicknames, OwnerMap const& owners, std::optional<EntityId> local,
    HashMap<EntityId, std::int64_t> const& amounts)
    : m_nicknames(nicknames)
    , m_owners(owners)
    , m_local(local)
    , m_local_set(local_and_summons(local, owners))
    , m_representatives(name_representatives(amounts, owners, nicknames, local.has_value(), local.value_or(0)))
{
}

EntityId RowIdentity::root(EntityId actor) const { return root_owner(actor, m_owners); }

// Read as signed, so a root of 0 or one with the top bit set, such as 0x80000000, is not counted.
bool RowIdentity::counted(EntityId actor) const { return static_cast<std::int32_t>(root(actor)) >= 1; }

std::string RowIdentity::name(EntityId actor) const { return display_name(actor, m_nicknames, m_owners); }

// Looks up by display name, so actors shown under the same name get the same id; a name without an
// entry leaves the actor as it is.
EntityId RowIdentity::representative(EntityId actor) const
{
    auto found = m_representatives.find(name(actor));
    return found == m_representatives.end() ? actor : found->second;
}

void RowIdentity::fold(EntityId moved, EntityId into)
{
    // The first fold of an id wins and later ones are ignored. The list keeps the order of the
    // folds, the map serves the lookup.
    if (m_fold_of.try_emplace(moved, into).second)
        m_folds.emplace_back(moved, into);
}

EntityId RowIdentity::folded(EntityId id) const
{
    auto found = m_fold_of.find(id);
    // Follows one step only: with 5 into 6 and 6 into 7, the answer for 5 is 6.
    return found == m_fold_of.end() ? id : found->second;
}

namespace {

std::vector<std::int32_t> const* tags_of(TagSets const& tags, EntityId id)
{
    auto found = tags.find(id);
    return found == tags.end() || found->second.empty() ? nullptr : &found->second;
}

bool share_a_tag(std::vector<std::int32_t> const& a, std::vector<std::int32_t> const& b)
{
    return std::any_of(a.begin(), a.end(), [&](std::int32_t value) { return std::find(b.begin(), b.end(), value) != b.end(); });
}

// The one candidate that passes, or none when zero or several do.
template<typename Passes>
std::optional<EntityId> only_candidate(std::span<FoldCandidate const> candidates, Passes passes)
{
    std::optional<EntityId> found;
    for (FoldCandidate const& candidate : candidates) {
        if (!passes(candidate))
            continue;
        // A second match makes the answer ambiguous, so no owner is given rather than the first
        // one found.
        if (found)
            return std::nullopt;
        found = candidate.id;
    }
    return found;
}

bool class_fits(FoldSubject const& subject, FoldCandidate const& candidate, ClassEvidence evidence)
{
    if (!subject.class_name.empty())
        return candidate.class_name == subject.class_name;
    // With no class on the subject, a skill guess accepts any candidate, while row jobs demand
    // that the candidate has a class.
    return evidence == ClassEvidence::SkillGuess || !candidate.class_name.empty();
}

}

std::optional<FoldOwner> unnamed_owner(
    FoldSubject const& subject, std::span<FoldCandidate const> candidates, TagSets const& tags, ClassEvidence evidence)
{
    if (evidence == ClassEvidence::RowJob && subject.class_name.empty() && subject.player)
        return std::nullopt;
    // Tried only for a non-player with a class. Zero or several named candidates of that class do
    // not end the search; the tags below get their turn.
    if (!subject.class_name.empty() && !subject.player) {
        std::optional<EntityId> same_class = only_candidate(candidates, [&](FoldCandidate const& c) {
            return c.id != subject.id && c.class_name == subject.class_name && c.named;
        });
        if (same_class)
            return FoldOwner { *same_class, FoldRule::SameClass };
    }
    std::vector<std::int32_t> const* own_tags = tags_of(tags, subject.id);
    if (own_tags == nullptr)
        return std::nullopt;
    // For a player this also keeps the skill test below meaningful, as three times 0 would let any
    // candidate pass.
    if (subject.skills == 0 && (subject.player || evidence == ClassEvidence::RowJob))
        return std::nullopt;
    std::optional<EntityId> shared_tag = only_candidate(candidates, [&](FoldCandidate const& c) {
        if (c.id == subject.id || !c.player || !class_fits(subject, c, evidence))
            return false;
        // A player is folded only into one with at least three times its skills: a subject with 5
        // needs a candidate with 15.
        if (subject.player && c.skills < 3 * subject.skills)
            return false;
        std::vector<std::int32_t> const* other_tags = tags_of(tags, c.id);
        return other_tags != nullptr && share_a_tag(*own_tags, *other_tags);
    });
    if (shared_tag)
        return FoldOwner { *shared_tag, FoldRule::SharedTag };
    return std::nullopt;
}

void fold_into_anchors(RowIdentity& identity, std::span<ClassCandidate const> candidates,
    HashMap<std::string, EntityId> const& anchors, LocalRow local_row)
{
    for (ClassCandidate const& candidate : candidates) {
        if (identity.is_moved(candidate.actor) || (local_row == LocalRow::Stays && identity.is_local(candidate.actor)))
            continue;
        auto anchor = anchors.find(candidate.class_name);
        // The anchor's own row is not folded into itself, and a class without an anchor leaves its
        // rows in place.
        if (anchor != anchors.end() && anchor->second != candidate.actor)
            identity.fold(candidate.actor, anchor->second);
    }
}

}
