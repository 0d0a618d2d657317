#pragma once

#include "combat/entity_id.h"
#include "combat/store/events/abyss_records.h"
#include "combat/store/events/actor_row.h"
#include "combat/store/events/events_read.h"
#include "combat/store/events/loot_records.h"

#include <cstdint>
#include <vector>

namespace ky::combat {

// Writing the event logs for the plugins (capture dispatcher's thread). Each
// stamps the record with a time and the map context (read under the read lock,
// released before a log's mutex is taken). The writers that take `now` are
// handed the time of the packet that carried the record, so that a replay
// stamps and compares what live capture did; the others read the event clock.
class EventsWrite : public EventsRead {
public:
    explicit EventsWrite(StoreCore& core)
        : EventsRead(core)
        , m_core(core)
    {
    }

    // Item totals: each total is remembered; "items" with the gains.
    void record_items(std::vector<ItemTotal> const& entries, std::int64_t now);
    // Drops with their NPC codes and, for kind 2, whether you or the party took them.
    void record_drops(std::vector<LootDrop> const& entries, std::int64_t now);
    void record_gathering(GatheringEvent const& record, std::int64_t now);
    // Equal cards recorded less than 120 s before `now` are not recorded again.
    void record_reward_cards(RewardCards const& cards, std::int64_t now);
    // A kill record named the entity: under the write lock its stagger run ends
    // (the stagger mutex taken inside), it joins `killed`, leaves `hp_at_one` and
    // gets a death record; the first kill of an NPC with a code is a "kill" event,
    // pushed after the write lock is given up.
    void record_kill_loot(EntityId entity);
    void record_loot_roll(LootRoll const& record, std::int64_t now);
    void record_black_market(BlackMarketPage const& page, std::int64_t now);
    // The newest list of each pair of head bytes, at most 16 lists.
    void remember_recent(RecentEntryList list);
    // The login started now.
    void login_started();
    // The latest actor row of its key replaces the one before.
    void update_actor_row(ActorRow row);
    // The Abyss siege state: each war and artifact entry replaces the one of
    // its event; stamped with the current time.
    void update_abyss_siege(std::vector<AbyssWar> wars, std::vector<AbyssArtifact> artifacts);
    // The supply boards replace the list whole; its change counter rises.
    void set_supply_boards(std::vector<SupplyBoard> boards);

private:
    StoreCore& m_core;
};

}
