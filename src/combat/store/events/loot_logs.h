#pragma once

#include "base/hash_map.h"
#include "combat/store/core/since_query.h"
#include "combat/store/events/loot_records.h"
#include "combat/store/zones/zones.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ky::combat {

// A bounded queue of events with a running sequence number: the plugins poll it
// with the number they saw last. Not locked itself; its owner's mutex guards it.
template<typename T>
class EventLog {
public:
    explicit EventLog(std::size_t bound)
        : m_bound(bound)
    {
    }

    // Appends at the back; the oldest go past the bound. seq counts every entry
    // ever pushed.
    void push(T entry)
    {
        m_entries.push_back(std::move(entry));
        while (m_entries.size() > m_bound)
            m_entries.pop_front();
        ++m_seq;
    }

    Since<T> since(std::uint64_t after) const { return entries_since(m_entries, m_seq, after); }

    std::deque<T> const& entries() const { return m_entries; } // oldest first
    std::uint64_t seq() const { return m_seq; }
    std::size_t bound() const { return m_bound; }

private:
    std::deque<T> m_entries;
    std::size_t m_bound;
    std::uint64_t m_seq { 0 };
};

// Where the local player was when a loot event was recorded.
struct MapContext {
    std::int32_t map { 0 }; // 0 when none
    std::int32_t dungeon { 0 }; // 0 when none
    std::uint32_t content { 0 }; // the dungeon run's id, 0 without one
    std::uint8_t content_state { 0 }; // 1 entered, 2 running, 3 cleared; 0 without a run

    bool operator==(MapContext const&) const = default;
};

// Read under DataStorage's main lock.
MapContext map_context(ZonesState const& zones);

enum class ItemChange : std::uint8_t {
    New,
    Changed,
    Removed,
};

// One stack change of an "items" event, with what the bags gained by it.
struct ItemGain {
    std::uint32_t item { 0 };
    std::uint64_t total { 0 };
    ItemChange change { ItemChange::New };
    std::optional<std::uint64_t> gained; // none when a change has no earlier total

    bool operator==(ItemGain const&) const = default;
};

enum class DropOwner : std::uint8_t {
    You,
    Party,
    Other,
};

// One item of a "drops" event.
struct DropEntry {
    std::uint32_t source { 0 };
    std::optional<std::uint32_t> mob; // the source's NPC code
    std::uint32_t item { 0 };
    std::uint32_t count { 0 };
    DropOwner owner { DropOwner::Other };

    bool operator==(DropEntry const&) const = default;
};

// A monster's death as a "kill" event.
struct KillLoot {
    std::uint32_t entity { 0 };
    std::uint32_t mob { 0 }; // its NPC code
    bool by_you { false };
    bool by_party { false };

    bool operator==(KillLoot const&) const = default;
};

// One entry of the loot log; the alternative held gives its kind.
struct LootEvent {
    using Detail = std::variant<std::vector<ItemGain>, std::vector<DropEntry>, GatheringEvent, RewardCards, KillLoot>;

    std::int64_t at { 0 }; // when the store recorded it
    MapContext context;
    Detail detail;

    // "items", "drops", "gather", "cards" or "kill".
    std::string_view kind() const;

    bool operator==(LootEvent const&) const = default;
};

struct LootRollEvent {
    LootRoll roll;
    std::int64_t at { 0 };

    bool operator==(LootRollEvent const&) const = default;
};

struct BlackMarketEvent {
    BlackMarketPage page;
    std::int64_t at { 0 };

    bool operator==(BlackMarketEvent const&) const = default;
};

// The event logs of loot, loot rolls and black-market offers. Side stores of
// DataStorage, each behind its own mutex; never cleared, only their bounds drop
// entries.
struct LootLog {
    static constexpr std::size_t BOUND = 500;
    EventLog<LootEvent> events { BOUND };
    // Item to the last total reported for it, for the gains of "items" events.
    HashMap<std::uint32_t, std::uint64_t> item_totals;

    // The gains of item-total changes, each total remembered for the next.
    std::vector<ItemGain> gains(std::vector<ItemTotal> const& entries);
    // True when a "cards" event with equal cards was recorded at `since` or later.
    bool has_cards_since(RewardCards const& cards, std::int64_t since) const;
};

struct LootRollLog {
    static constexpr std::size_t BOUND = 500;
    EventLog<LootRollEvent> events { BOUND };
};

struct BlackMarketLog {
    static constexpr std::size_t BOUND = 8;
    EventLog<BlackMarketEvent> events { BOUND };
};

}
