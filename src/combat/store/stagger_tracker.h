#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/stagger_window.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace ky::combat {

// Stagger windows and gauges per boss entity. A side store of DataStorage,
// behind its own mutex.
// TODO: the stagger windows, gauges and pending hits; hits reach it already.
class StaggerTracker {
public:
    void record_hit(EntityId, EntityId, std::uint32_t, bool) { }
    void confirm_entry(EntityId, EntityId, std::uint32_t) { }
    void update_gauge(EntityId, std::uint32_t, std::uint32_t) { }
    // The entity died or left: its gauge and pending hits go, an open run
    // closes with this reason (Death or Despawn).
    void end(EntityId, std::int64_t, StaggerEnd) { }
    // The gauge as a percentage taken; none without a gauge.
    std::optional<double> gauge_percent(EntityId) const { return std::nullopt; }
    // (actor, skill) to the stagger dealt to these targets in [start, end].
    HashMap<std::pair<EntityId, std::uint32_t>, std::int64_t> rows(std::int64_t, std::int64_t, HashSet<EntityId> const&) const { return {}; }
    void clear_entities() { }
};

}
