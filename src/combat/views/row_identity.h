#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/views/fight_figures.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ky::combat {

// Entity to the small positive values other records carried about it (at most 16).
using TagSets = HashMap<EntityId, std::vector<std::int32_t>>;

// Which row of a fight view an actor is shown under, and that row's name.
//
// An actor counts for its root owner, so everything a summon does is its
// player's; root owners that show the same display name share one row under the
// representative the name picks; and a fold sends an unnamed actor, or a second
// actor of a party member's class, to another row. The meter's rows and the
// skill rows both ask this type, so the two views cannot disagree about who is
// who.
//
// Borrows the nickname and owner maps, which must outlive it. Built for one
// computation on one thread; it never reads the store.
class RowIdentity {
public:
    // `amounts` is each actor's damage on the shown target(s): the largest sum
    // represents a shared name, unless the local entity is one of its owners.
    RowIdentity(NicknameMap const& nicknames, OwnerMap const& owners, std::optional<EntityId> local,
        HashMap<EntityId, std::int64_t> const& amounts);
    // The maps are borrowed, so temporaries would dangle.
    RowIdentity(NicknameMap&&, OwnerMap const&, std::optional<EntityId>, HashMap<EntityId, std::int64_t> const&) = delete;
    RowIdentity(NicknameMap const&, OwnerMap&&, std::optional<EntityId>, HashMap<EntityId, std::int64_t> const&) = delete;

    EntityId root(EntityId actor) const;
    // False when the actor's root owner, read as a signed number, is below 1: such
    // work belongs to nobody and is not shown.
    bool counted(EntityId actor) const;
    std::string name(EntityId actor) const;
    // The representative of the actor's display name; the actor itself when its
    // name has none.
    EntityId representative(EntityId actor) const;
    // The row of an actor before any fold.
    EntityId row_of(EntityId actor) const { return representative(root(actor)); }

    std::optional<EntityId> local() const { return m_local; }
    // The local entity and its summons; none when the local entity is unknown.
    std::optional<HashSet<EntityId>> const& local_set() const { return m_local_set; }
    bool is_local(EntityId id) const { return m_local_set && m_local_set->contains(id); }
    bool has_nickname(EntityId id) const { return m_nicknames.contains(id); }
    // Only an actor that is no summon, has no nickname and is not the local
    // player's may be folded by the unnamed-actor rules.
    bool may_fold(EntityId id) const { return !m_owners.contains(id) && !has_nickname(id) && !is_local(id); }

    // Shows `moved` as `into` from now on; a second fold of the same id is ignored.
    void fold(EntityId moved, EntityId into);
    bool is_moved(EntityId id) const { return m_fold_of.contains(id); }
    // Where one fold sends `id` (folds are not followed in chains); `id` itself
    // when none does.
    EntityId folded(EntityId id) const;
    // Every fold as (moved, into), in the order they were made.
    std::vector<std::pair<EntityId, EntityId>> const& folds() const { return m_folds; }

private:
    NicknameMap const& m_nicknames;
    OwnerMap const& m_owners;
    std::optional<EntityId> m_local;
    std::optional<HashSet<EntityId>> m_local_set;
    HashMap<std::string, EntityId> m_representatives;
    HashMap<EntityId, EntityId> m_fold_of;
    std::vector<std::pair<EntityId, EntityId>> m_folds;
};

// Where an unnamed subject's class comes from, which decides how much its
// absence says.
enum class ClassEvidence {
    // The row's job, taken from the records: a player entity without one is left
    // as it is, a match by shared tag needs a subject with skills and, for a
    // subject without a job, a candidate with one.
    RowJob,
    // A guess from the first skill code that suggests a class: when no code does,
    // the missing class rules no candidate out.
    SkillGuess,
};

// An actor the unnamed-actor rules look at (one that may_fold).
struct FoldSubject {
    EntityId id { 0 };
    std::string class_name; // Korean class name, possibly empty
    bool player { false }; // in the store's player-entity set
    std::uint64_t skills { 0 }; // distinct skill codes
};

// A row an unnamed actor may be folded into.
struct FoldCandidate {
    EntityId id { 0 };
    std::string class_name; // Korean class name, possibly empty
    bool named { false };
    bool player { false }; // in the store's player-entity set
    std::uint64_t skills { 0 }; // distinct skill codes
};

enum class FoldRule : std::uint8_t {
    SameClass,
    SharedTag,
};

struct FoldOwner {
    EntityId id { 0 };
    FoldRule rule { FoldRule::SameClass };
};

// The one candidate an unnamed subject belongs to, or none. By class first: when
// the subject has a class and is not a player entity, the one named candidate of
// that class. Else by shared tag: the one player candidate whose class fits and
// that shares a tag with the subject, which for a player subject must also show
// at least three times its distinct skills. Zero or several candidates give none.
std::optional<FoldOwner> unnamed_owner(
    FoldSubject const& subject, std::span<FoldCandidate const> candidates, TagSets const& tags, ClassEvidence evidence);

// Whether the local player's row may be folded into its class's anchor.
enum class LocalRow : std::uint8_t {
    Stays,
    Folds,
};

// Folds every candidate whose class has an anchor other than itself into that
// anchor, in the candidates' order; candidates already moved stay where they are.
void fold_into_anchors(RowIdentity& identity, std::span<ClassCandidate const> candidates,
    HashMap<std::string, EntityId> const& anchors, LocalRow local_row);

}
