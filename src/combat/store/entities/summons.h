#pragma once

#include "combat/entity_id.h"

namespace ky::combat {

struct EntitiesState;
struct TargetsState;

// Summons and owners: the links from a summon to the character it fights for,
// and what moves with them. These run under DataStorage's write lock.

// Links a summon to its owner; false for self links, loops, non-positive ids
// and links that already exist. A summon that had another owner is folded into
// that owner first; the players' rows on players go after the link.
bool bind_owner(EntitiesState& entities, TargetsState& targets, EntityId summon, EntityId owner);

// Removes an id's summon marks and its owner link, and moves its figures on
// every target, its heals and its parked ticks to its previous owner's root.
void fold_summon_into_owner(EntitiesState& entities, TargetsState& targets, EntityId entity);

// The owner link a summon record announces, when neither side is known as
// something else: the summon has no nickname and is no player or player's
// target, the owner is no summon and no NPC, and their classes agree. True
// when the link was written.
bool link_announced_summon(EntitiesState& entities, TargetsState const& targets, EntityId owner, EntityId summon);

// A spawn announced the id again: it stops being anyone's summon, leaves the
// players unless it was registered as one, and counts as a spawned summon.
void unlink_summon(EntitiesState& entities, TargetsState& targets, EntityId entity);

}
