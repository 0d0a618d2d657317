// The event logs' writers and since-queries, and the plugin feed's lists:
// actor rows and the Abyss siege state.

#include "combat/store/core/store_core.h"
#include "combat/store/events/events_write.h"

#include "base/clock.h"
#include "logging/log.h"

#include <limits>

namespace ky::combat {

namespace {

// Reward cards read again within this time are the same offer shown twice.
constexpr std::int64_t CARDS_REPEAT_MS = 119'999;

// The earliest time a repeat of cards read at `now` may carry; saturates at the
// smallest time.
std::int64_t repeat_window_start(std::int64_t now)
{
    // With `now` at 200000 the window starts at 80001: equal cards stamped 80001 are a repeat,
    // those stamped 80000 are a new offer. The subtraction is checked because plain signed
    // overflow is undefined behaviour.
    std::int64_t start = 0;
    if (__builtin_sub_overflow(now, CARDS_REPEAT_MS, &start))
        return std::numeric_limits<std::int64_t>::min();
    return start;
}

// Entity ids of the wire are signed 32-bit numbers: only those of 0 or more are
// looked up as entities.
bool is_entity_id(std::uint64_t id) { return id <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()); }

// The caller must hold the main lock, since identity, party and owner links are all read here. The
// local player is tested before the party, so your own drop is You even when the party also lists
// you as a member.
DropOwner drop_owner(StorageState const& state, LootDrop const& drop)
{
    // Looters of other kinds are not looked at: such a drop is Other even if its looter number
    // equals your entity.
    if (drop.kind != 2)
        return DropOwner::Other;
    auto const& local = state.identity.local_entity;
    // A negative local entity is ruled out before the cast, which would turn -1 into
    // 18446744073709551615 and compare that with the looter.
    if (local && *local >= 0 && static_cast<std::uint64_t>(*local) == drop.looter)
        return DropOwner::You;
    // The range test comes first so that the narrowing cast cannot cut a larger looter number down
    // to the id of an unrelated member.
    if (drop.looter <= std::numeric_limits<EntityId>::max() && state.party.has_member(state.entities, static_cast<EntityId>(drop.looter)))
        return DropOwner::Party;
    return DropOwner::Other;
}

DropEntry drop_entry(StorageState const& state, LootDrop const& drop)
{
    // The NPC code starts as none and stays so when the source lies above 2147483647 or has no
    // code on record; the drop is still reported either way.
    DropEntry entry { drop.source, std::nullopt, drop.item, drop.count, drop_owner(state, drop) };
    if (is_entity_id(drop.source)) {
        if (auto code = state.entities.mob_codes.find(drop.source); code != state.entities.mob_codes.end())
            entry.mob = code->second;
    }
    return entry;
}

// Who took part in killing the entity: the attackers of its target record, a
// summon counted as its owner (one step).
KillLoot kill_credit(StorageState const& state, EntityId entity, std::uint32_t mob)
{
    KillLoot kill { entity, mob, false, false };
    // An entity that has no target record still yields a kill, with both flags false.
    auto record = state.targets.records.find(entity);
    if (record == state.targets.records.end())
        return kill;
    auto const& local = state.identity.local_entity;
    for (auto const& [actor, entry] : record->second.actors) {
        (void)entry;
        EntityId attacker = actor;
        // If 7 is a summon of 5, the entry of 7 counts for 5. An owner link that 5 has itself is
        // not followed.
        if (auto owner = state.entities.owners.find(actor); owner != state.entities.owners.end())
            attacker = owner->second;
        bool const is_you = local && *local == static_cast<std::int64_t>(attacker);
        kill.by_you = kill.by_you || is_you;
        // Your own part never counts for the party: a kill by you alone sets only by_you, one by
        // you and another member sets both. Both flags only ever turn on, so the order of the
        // actors does not matter.
        kill.by_party = kill.by_party || (!is_you && state.party.has_member(state.entities, attacker));
    }
    return kill;
}

}

Since<LootEvent> EventsRead::loot_events_since(std::uint64_t after) const
{
    return m_core.with_loot_log([&](LootLog const& log) { return log.events.since(after); });
}

Since<LootRollEvent> EventsRead::loot_rolls_since(std::uint64_t after) const
{
    return m_core.with_loot_roll_log([&](LootRollLog const& log) { return log.events.since(after); });
}

Since<BlackMarketEvent> EventsRead::black_market_since(std::uint64_t after) const
{
    return m_core.with_black_market_log([&](BlackMarketLog const& log) { return log.events.since(after); });
}

std::optional<AbyssSiegeCopy> EventsRead::abyss_siege_since(std::uint64_t known) const
{
    // The state hands out a copy, so the caller can go on using the result after the read lock is
    // released.
    return m_core.read([&](StorageState const& state) { return state.feeds.abyss_siege_since(known); });
}

std::optional<ActorRowsCopy> EventsRead::actor_rows_since(std::uint64_t known) const
{
    return m_core.read([&](StorageState const& state) { return state.feeds.actor_rows_since(known); });
}

std::optional<SupplyBoardsCopy> EventsRead::supply_boards_since(std::uint64_t known) const
{
    return m_core.read([&](StorageState const& state) { return state.feeds.supply_boards_since(known); });
}

void EventsWrite::record_items(std::vector<ItemTotal> const& entries, std::int64_t now)
{
    MapContext const context = m_core.read([](StorageState const& state) { return map_context(state.zones); });
    // The gains are worked out inside the same mutex hold as the push, because they compare with
    // the remembered totals and replace them. Split in two, another writer could slip between and
    // events would be queued in a different order from the totals they were computed against.
    m_core.with_loot_log([&](LootLog& log) { log.events.push({ now, context, log.gains(entries) }); });
}

void EventsWrite::record_drops(std::vector<LootDrop> const& entries, std::int64_t now)
{
    LootEvent event;
    // One read covers the context and every drop, so all entries of the event see the same map,
    // NPC codes, owner links and party.
    m_core.read([&](StorageState const& state) {
        event.context = map_context(state.zones);
        std::vector<DropEntry> drops;
        drops.reserve(entries.size());
        for (LootDrop const& drop : entries)
            drops.push_back(drop_entry(state, drop));
        event.detail = std::move(drops);
    });
    event.at = now;
    m_core.with_loot_log([&](LootLog& log) { log.events.push(std::move(event)); });
}

void EventsWrite::record_gathering(GatheringEvent const& record, std::int64_t now)
{
    MapContext const context = m_core.read([](StorageState const& state) { return map_context(state.zones); });
    m_core.with_loot_log([&](LootLog& log) { log.events.push({ now, context, record }); });
}

void EventsWrite::record_reward_cards(RewardCards const& cards, std::int64_t now)
{
    MapContext const context = m_core.read([](StorageState const& state) { return map_context(state.zones); });
    bool const recorded = m_core.with_loot_log([&](LootLog& log) {
        // The test and the push share one mutex hold, so two equal offers cannot both pass it. A
        // refused repeat is not stored and does not extend the window: with equal cards at 0 s,
        // 100 s and 150 s, the second is dropped and the third recorded, since the one at 0 s is
        // by then too old.
        if (log.has_cards_since(cards, repeat_window_start(now)))
            return false;
        log.events.push({ now, context, cards });
        return true;
    });
    if (recorded)
        KY_INFO("Reward cards: {} read", cards.size());
}

void EventsWrite::record_kill_loot(EntityId entity)
{
    // Read once, so that the end of the stagger run, the death record and the "kill" event carry
    // the same time.
    std::int64_t const now = event_time_ms();
    std::optional<KillLoot> kill = m_core.write([&](StorageState& state) -> std::optional<KillLoot> {
        // The stagger mutex inside the main lock, as the lock order allows.
        m_core.with_stagger([&](StaggerTracker& stagger) { stagger.end(entity, now, StaggerEnd::Death); });
        // The insert tells whether this is the entity's first kill record. A repeated record still
        // clears the HP mark and adds a death; only the event is held back.
        bool const first = state.targets.killed.insert(entity).second;
        state.hp.hp_at_one.erase(entity);
        state.deaths.add(entity, now);
        auto code = state.entities.mob_codes.find(entity);
        if (!first || code == state.entities.mob_codes.end())
            return std::nullopt;
        // The credit is worked out while the write lock is still held, so the attackers, owner
        // links and party belong to the same moment as the kill.
        return kill_credit(state, entity, code->second);
    });
    if (!kill)
        return;
    // This read takes the main lock itself, so it has to wait until the write above has given that
    // lock up.
    MapContext const context = m_core.read([](StorageState const& state) { return map_context(state.zones); });
    m_core.with_loot_log([&](LootLog& log) { log.events.push({ now, context, *kill }); });
}

void EventsWrite::record_loot_roll(LootRoll const& record, std::int64_t now)
{
    // Loot rolls, like black-market pages, are stored with their time alone; their events have no
    // field for the map context.
    m_core.with_loot_roll_log([&](LootRollLog& log) { log.events.push({ record, now }); });
}

void EventsWrite::record_black_market(BlackMarketPage const& page, std::int64_t now)
{
    m_core.with_black_market_log([&](BlackMarketLog& log) { log.events.push({ page, now }); });
}

void EventsWrite::remember_recent(RecentEntryList list)
{
    m_core.write([&](StorageState& state) { state.recent.remember(std::move(list)); });
}

void EventsWrite::login_started()
{
    KY_INFO("login started");
    std::int64_t const now = event_time_ms();
    m_core.write([&](StorageState& state) { state.identity.login_started_ms = now; });
}

void EventsWrite::update_actor_row(ActorRow row)
{
    m_core.write([&](StorageState& state) { state.feeds.update_actor_row(std::move(row)); });
}

void EventsWrite::update_abyss_siege(std::vector<AbyssWar> wars, std::vector<AbyssArtifact> artifacts)
{
    auto const now = static_cast<std::int64_t>(ky::unix_time_ms());
    // Wars and artifacts go in under one write lock, so a reader never gets the new wars beside
    // the old artifacts.
    m_core.write([&](StorageState& state) { state.feeds.update_abyss_siege(std::move(wars), std::move(artifacts), now); });
}

void EventsWrite::set_supply_boards(std::vector<SupplyBoard> boards)
{
    m_core.write([&](StorageState& state) { state.feeds.set_supply_boards(std::move(boards)); });
}

}
