#pragma once

#include "combat/entity_id.h"
#include "combat/records/target_details.h"
#include "combat/views/details_input.h"
#include "combat/views/row_identity.h"

#include <optional>
#include <vector>

namespace ky::i18n {
class SkillNames;
class NpcTable;
}

// The per-skill breakdown of one target's fight: one row per shown actor and
// skill, the heals of the fight's span, its ping samples and the deaths of
// players in it. Pure functions over a DetailsInput; any thread.

namespace ky::combat {

// What a page asked for.
struct DetailsRequest {
    EntityId target { 0 };
    // The actors whose rows are wanted; none means every actor.
    std::optional<std::vector<EntityId>> actor_ids;
    DetailsForm form { DetailsForm::Full };
};

// The game tables the details read.
struct DetailsTables {
    i18n::SkillNames const& skill_names;
    i18n::NpcTable const& npc_table;
};

// The class a skill code suggests for an unnamed actor; wider than the class of
// a skill row: every code of leading pair 16 with a non-zero ten-thousands pair
// is an elementalist's.
std::optional<std::uint8_t> quick_class(std::uint32_t code);

// The actors of a record in id order, so that the first-met rules and the order
// of hit times inside a row do not depend on hashing.
std::vector<ActorEntry const*> actors_by_id(TargetRecord const& record);

// Who each actor on the target is shown as: summons under their owner, shared
// names under their representative, unnamed actors and a party class's doubles
// folded into the row they most likely belong to.
RowIdentity details_identity(DetailsInput const& input, i18n::NpcTable const& npc_table);

// The reply for `request` from the copied input and the ping samples of the
// ping tracker (only those within the fight's span are shown).
TargetDetailsResponse build_skill_details(
    DetailsInput const& input, DetailsRequest const& request, DetailsTables const& tables, std::vector<PingPoint> const& ping);

}
