#pragma once

#include "combat/views/dps_calculator.h"

namespace ky::combat {

// The store copies one meter rebuild chooses its targets from.
struct SnapshotCopies {
    TargetTotalsMap targets;
    NicknameMap nicknames;
    OwnerMap owners;
    HashMap<EntityId, std::uint32_t> mob_codes;
    std::int32_t dungeon { 0 };
};

}
