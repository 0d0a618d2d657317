#pragma once

#include "combat/store/core/since_query.h"
#include "combat/store/events/feed_tables.h"
#include "combat/store/events/loot_logs.h"

#include <cstdint>
#include <optional>

namespace ky::combat {

class StoreCore;

// The event logs and lists kept for the plugin feed (see loot_logs.h). The
// since-queries run on the plugin feed's thread and hold a log's mutex only
// while copying. Any thread.
class EventsRead {
public:
    explicit EventsRead(StoreCore const& core)
        : m_core(core)
    {
    }

    Since<LootEvent> loot_events_since(std::uint64_t after) const;
    Since<LootRollEvent> loot_rolls_since(std::uint64_t after) const;
    Since<BlackMarketEvent> black_market_since(std::uint64_t after) const;
    // The siege state unless `known` is its current generation.
    std::optional<AbyssSiegeCopy> abyss_siege_since(std::uint64_t known) const;
    // The actor rows unless `known` is their current generation.
    std::optional<ActorRowsCopy> actor_rows_since(std::uint64_t known) const;
    // The supply boards unless `known` is their current generation.
    std::optional<SupplyBoardsCopy> supply_boards_since(std::uint64_t known) const;

private:
    StoreCore const& m_core;
};

}
