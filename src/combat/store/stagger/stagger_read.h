#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/stagger/stagger_window.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ky::combat {

class StoreCore;

// The stagger gauges and windows for the fight views. Any thread.
class StaggerRead {
public:
    explicit StaggerRead(StoreCore const& core)
        : m_core(core)
    {
    }

    // The stagger gauge as a percentage taken; none without a gauge. Takes the
    // stagger tracker's mutex only.
    std::optional<double> stagger_percent(EntityId entity) const;
    // (actor, skill) to the stagger the actor dealt to these targets in [start, end].
    HashMap<std::pair<EntityId, std::uint32_t>, std::int64_t> stagger_rows(std::int64_t start, std::int64_t end, HashSet<EntityId> const& targets) const;
    // The stagger windows with a hit in [from, to], their times counted from
    // `from`; open windows and those that ended later are cut at `to`.
    std::vector<StaggerWindow> stagger_windows(std::int64_t from, std::int64_t to) const;

private:
    StoreCore const& m_core;
};

}
