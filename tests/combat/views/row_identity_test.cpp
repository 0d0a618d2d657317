/*
 * Checks how an actor id is turned into the meter row it is shown under. The first tests build a
 * RowIdentity over names, owner links and amounts, then ask it for the row, the name and whether
 * the actor counts. Folds come on top of that: unnamed_owner picks a row for an unnamed subject
 * from class and tag evidence, and fold_into_anchors moves further rows of a party class to one
 * anchor. Moves are read back from folds(), so their order is part of what is checked.
 */
#include "combat/views/row_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ky::combat {
namespace {

// Alice (1) with her summon 50 and its summon 51; two entities named Bob (3, 4);
// an unnamed entity 7, an entity 60 linked to a negative owner, and a negative id.
struct World {
    NicknameMap nicknames { { 1, "Alice" }, { 3, "Bob" }, { 4, "Bob" } };
    // 60 points at 0xFFFF'FFF0, which is -16 when read as a signed 32-bit id.
    OwnerMap owners { { 50, 1 }, { 51, 50 }, { 60, 0xFFFF'FFF0u } };
    // The amounts decide which Bob stands for the name: 4 has 300 against 100 for 3, so 3 shows
    // under 4 unless 3 is the local entity.
    HashMap<EntityId, std::int64_t> amounts { { 1, 10 }, { 50, 5 }, { 51, 5 }, { 3, 100 }, { 4, 300 }, { 7, 20 }, { 60, 9 }, { 0xFFFF'FFF0u, 9 } };
};

struct RowCase {
    std::string name;
    std::optional<EntityId> local;
    EntityId actor;
    EntityId row;
    std::string row_name;
    bool counted;
};

TEST(RowIdentity, an_actor_is_shown_under_its_root_owners_representative)
{
    // Links are followed to the end: 51 -> 50 -> 1, so the row of 51 is Alice and not the summon
    // in between.
    std::vector<RowCase> cases {
        { "a player is its own row", std::nullopt, 1, 1, "Alice", true },
        { "a summon folds into its owner", std::nullopt, 50, 1, "Alice", true },
        { "a summon of a summon folds into the root owner", std::nullopt, 51, 1, "Alice", true },
        { "a shared name goes to the larger sum", std::nullopt, 3, 4, "Bob", true },
        { "the local entity represents its name", 3, 4, 3, "Bob", true },
        { "an unnamed actor is its own row, named by its id", std::nullopt, 7, 7, "7", true },
        { "a link to a negative owner is not followed", std::nullopt, 60, 60, "60", true },
        { "a negative id belongs to nobody and is named signed", std::nullopt, 0xFFFF'FFF0u, 0xFFFF'FFF0u, "-16", false },
    };
    World world;
    for (RowCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case because the local id is a constructor argument and can change
        // which row represents a shared name.
        RowIdentity identity(world.nicknames, world.owners, c.local, world.amounts);
        EXPECT_EQ(identity.row_of(c.actor), c.row);
        EXPECT_EQ(identity.name(c.actor), c.row_name);
        EXPECT_EQ(identity.counted(c.actor), c.counted);
    }
}

TEST(RowIdentity, only_unnamed_actors_outside_the_local_set_may_fold)
{
    World world;
    RowIdentity identity(world.nicknames, world.owners, 1, world.amounts);
    EXPECT_TRUE(identity.may_fold(7));
    EXPECT_FALSE(identity.may_fold(3)); // named
    EXPECT_FALSE(identity.may_fold(50)); // a summon
    OwnerMap no_owners;
    // 7 has no name in either setup; making it the local id is what turns the answer to false.
    RowIdentity local_unnamed(world.nicknames, no_owners, 7, world.amounts);
    EXPECT_FALSE(local_unnamed.may_fold(7));
}

TEST(RowIdentity, a_fold_is_looked_up_once_and_kept_in_order)
{
    World world;
    RowIdentity identity(world.nicknames, world.owners, std::nullopt, world.amounts);
    identity.fold(7, 3);
    identity.fold(3, 1);
    identity.fold(7, 1); // the first fold of an id stays
    // The lookup goes one step: 7 -> 3 and 3 -> 1 are both recorded, yet 7 gives 3 and not 1. An
    // id that was never folded, such as 1, gives itself back.
    EXPECT_EQ(identity.folded(7), 3u);
    EXPECT_EQ(identity.folded(1), 1u);
    EXPECT_EQ(identity.folds(), (std::vector<std::pair<EntityId, EntityId>> { { 7, 3 }, { 3, 1 } }));
}

// Rows 10 and 11 are named rangers; 20 a named player cleric sharing tag 5 with
// the subject 30; 21 a player without class sharing tag 6; 22 a player cleric
// without a shared tag.
struct FoldCase {
    std::string name;
    FoldSubject subject;
    // Changes how a missing class counts. In the cases below RowJob refuses a classless player
    // subject and passes over the classless row 21, while SkillGuess lets both take part.
    ClassEvidence evidence;
    std::vector<FoldCandidate> candidates;
    std::optional<FoldOwner> owner;
};

TEST(RowIdentity, unnamed_owner_rules)
{
    std::string const ranger = "궁성";
    std::string const cleric = "치유성";
    // Candidate fields in order: id, class, named, player entity, number of skills. A subject has
    // the same without the named flag.
    FoldCandidate ranger_10 { 10, ranger, true, false, 4 };
    FoldCandidate ranger_11 { 11, ranger, true, false, 4 };
    FoldCandidate unnamed_ranger { 12, ranger, false, false, 4 };
    FoldCandidate cleric_20 { 20, cleric, true, true, 6 };
    FoldCandidate classless_21 { 21, "", true, true, 6 };
    FoldCandidate untagged_22 { 22, cleric, true, true, 9 };
    // 31 holds an empty set and the rangers 10 and 11 have none, so the tag rule cannot settle a
    // tie between those two.
    TagSets tags { { 30, { 5, 6 } }, { 20, { 5 } }, { 21, { 6 } }, { 22, { 8 } }, { 31, {} } };
    // A player subject with 2 skills needs a row with at least 3 x 2 = 6, which row 20 just meets;
    // with 4 skills it needs 12 and is refused. Two matches also refuse: under SkillGuess 20 and
    // 21 both share a tag with 30, so there is no single owner, while RowJob drops 21 and leaves
    // 20.
    std::vector<FoldCase> cases {
        { "the one named row of the class", { 30, ranger, false, 1 }, ClassEvidence::RowJob, { ranger_10, unnamed_ranger, cleric_20 },
            FoldOwner { 10, FoldRule::SameClass } },
        { "two named rows of the class: none by class, none by tag", { 30, ranger, false, 1 }, ClassEvidence::RowJob,
            { ranger_10, ranger_11 }, std::nullopt },
        { "a player subject skips the class rule", { 30, cleric, true, 2 }, ClassEvidence::RowJob, { cleric_20, untagged_22 },
            FoldOwner { 20, FoldRule::SharedTag } },
        { "a player subject needs three times its skills: twice is refused", { 30, cleric, true, 4 }, ClassEvidence::RowJob,
            { cleric_20 }, std::nullopt },
        { "a player subject needs three times its skills: three times is taken", { 30, cleric, true, 2 }, ClassEvidence::RowJob,
            { cleric_20 }, FoldOwner { 20, FoldRule::SharedTag } },
        { "the tag rule takes only player rows", { 30, cleric, false, 1 }, ClassEvidence::RowJob,
            { { 20, cleric, false, false, 6 }, { 40, ranger, true, false, 1 } }, std::nullopt },
        { "without a tag set nothing folds", { 31, "", false, 1 }, ClassEvidence::SkillGuess, { cleric_20 }, std::nullopt },
        { "a row job: a player without one stays", { 30, "", true, 1 }, ClassEvidence::RowJob, { cleric_20 }, std::nullopt },
        { "a skill guess: a player without one may fold by tag", { 30, "", true, 1 }, ClassEvidence::SkillGuess, { cleric_20 },
            FoldOwner { 20, FoldRule::SharedTag } },
        { "a row job: a subject without one needs a row with one", { 30, "", false, 1 }, ClassEvidence::RowJob,
            { classless_21, cleric_20 }, FoldOwner { 20, FoldRule::SharedTag } },
        { "a skill guess: a missing class rules nothing out", { 30, "", false, 1 }, ClassEvidence::SkillGuess,
            { classless_21, cleric_20 }, std::nullopt },
        { "a row job: a subject without skills stays", { 30, "", false, 0 }, ClassEvidence::RowJob, { cleric_20 }, std::nullopt },
        { "a skill guess: a subject without skills folds unless a player", { 30, "", false, 0 }, ClassEvidence::SkillGuess,
            { cleric_20 }, FoldOwner { 20, FoldRule::SharedTag } },
        { "a skill guess: a player without skills stays", { 30, "", true, 0 }, ClassEvidence::SkillGuess, { cleric_20 },
            std::nullopt },
        { "never into itself", { 20, cleric, false, 6 }, ClassEvidence::RowJob, { cleric_20 }, std::nullopt },
    };
    for (FoldCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FoldOwner> owner = unnamed_owner(c.subject, c.candidates, tags, c.evidence);
        // Has to be an ASSERT: the block below reads c.owner, which is sure to be set only when
        // both sides agree. A failure ends the whole test, so later cases do not run.
        ASSERT_EQ(owner.has_value(), c.owner.has_value());
        if (owner) {
            EXPECT_EQ(owner->id, c.owner->id);
            EXPECT_EQ(owner->rule, c.owner->rule);
        }
    }
}

struct AnchorFoldCase {
    std::string name;
    LocalRow local_row;
    std::optional<std::pair<EntityId, EntityId>> earlier_fold;
    // Expected moves as (from, to), in the order they were recorded.
    std::vector<std::pair<EntityId, EntityId>> folds;
};

TEST(RowIdentity, party_classes_fold_into_their_anchor)
{
    // 1 is local and anchors nothing; 2 anchors the gladiators; 3 is a second gladiator.
    std::string const gladiator = "검성";
    // The third field is the row id. Row 4 has no class and so no anchor to move to, and the
    // anchor 2 is not folded into itself.
    std::vector<ClassCandidate> candidates { { gladiator, 3, 1, 10 }, { gladiator, 9, 2, 50 }, { gladiator, 5, 3, 20 }, { "", 1, 4, 1 } };
    HashMap<std::string, EntityId> anchors { { gladiator, 2 } };
    std::vector<AnchorFoldCase> cases {
        { "the local row stays", LocalRow::Stays, std::nullopt, { { 3, 2 } } },
        { "the local row folds", LocalRow::Folds, std::nullopt, { { 1, 2 }, { 3, 2 } } },
        { "a row moved before stays where it went", LocalRow::Stays, std::pair<EntityId, EntityId> { 3, 4 }, { { 3, 4 } } },
    };
    NicknameMap nicknames;
    OwnerMap owners;
    for (AnchorFoldCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh identity per case, since recorded folds stay and would spill into the next one.
        RowIdentity identity(nicknames, owners, 1, {});
        // With 3 already sent to 4, the later move of 3 to its anchor 2 has no effect, because the
        // first fold of an id is kept.
        if (c.earlier_fold)
            identity.fold(c.earlier_fold->first, c.earlier_fold->second);
        fold_into_anchors(identity, candidates, anchors, c.local_row);
        EXPECT_EQ(identity.folds(), c.folds);
    }
}

}
}
