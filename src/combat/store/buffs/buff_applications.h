#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/buffs/buff_entry.h"
#include "combat/store/buffs/buff_span.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ky::combat {

// The time during which an entity carried at least one instance of a buff from
// one caster (taken back to its root owner, so a summon's buffs count as its
// owner's).
struct BuffApplication {
    bool ended { false };
    std::int64_t end_time { 0 }; // local Unix ms, valid when ended
    // The distinct stack counts the game reported, in first-seen order.
    std::vector<std::uint32_t> stack_values;
    // (time, instances on) at every change, from the first start; a finished
    // application's last pair is (end_time, 0).
    std::vector<std::pair<std::int64_t, std::uint32_t>> pieces;
    BuffEnd end; // of the instance that ended last; StillOn while not finished
    std::int64_t start { 0 };
    std::uint32_t entity { 0 };
    std::uint32_t abnormal { 0 };
    std::uint32_t caster { 0 }; // the root owner of the pieces' caster
    bool passive { false }; // any instance was passive
    std::uint8_t category { 0 }; // the largest of its instances

    bool operator==(BuffApplication const&) const = default;
};

// Joins the pieces and live entries of a window (as BuffTracker::window gives
// them) into applications, ordered by start, entity (signed) and abnormal
// (unsigned). Zero-length pieces are dropped. Pure; takes no lock.
std::vector<BuffApplication> buff_applications(std::span<const BuffEntry> pieces, HashMap<EntityId, EntityId> const& owners);

// An application as the fight views read it: the end tag as the end reason,
// the removal code of a removal as the end detail, the skill of a take-off as
// its one skill code, the instance counts as the stack history.
BuffSpan to_buff_span(BuffApplication const& application);

}
