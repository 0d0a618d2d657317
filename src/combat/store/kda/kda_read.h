#pragma once

#include "combat/store/core/since_query.h"
#include "combat/store/kda/death_recap.h"
#include "combat/store/kda/deaths.h"
#include "combat/store/kda/kda_tracker.h"

#include <cstdint>
#include <vector>

namespace ky::combat {

class StoreCore;

// Deaths, the kill log and the local player's death recaps, for the plugin
// feed's since-queries and the fight views. Any thread.
class KdaRead {
public:
    explicit KdaRead(StoreCore const& core)
        : m_core(core)
    {
    }

    // The kill-log entries and the recaps since a poll saw `after`.
    Since<KdaEvent> kda_since(std::uint64_t after) const;
    Since<DeathRecap> death_recaps_since(std::uint64_t after) const;
    // Deaths with a death time in [start, end], oldest first.
    std::vector<DeathRecord> deaths_in_window(std::int64_t start, std::int64_t end) const;
    // Whether a kill record named the entity as a victim.
    bool is_killed(EntityId entity) const;

private:
    StoreCore const& m_core;
};

}
