#pragma once

#include "combat/entity_id.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ky::combat {

// One flight-power report of an entity (message 00 8D): the current value, the
// maximum, or both.
struct FlightPowerReport {
    std::optional<std::uint32_t> current;
    std::optional<std::uint32_t> max;
    EntityId entity { 0 };

    bool operator==(FlightPowerReport const&) const = default;
};

// What successive reports of one entity tell: the game sends only the values;
// the refill rate, the drain and whether the character flies are worked out here.
struct FlightEntry {
    EntityId entity { 0 };
    std::optional<std::uint32_t> last_current;
    std::int64_t at_ms { 0 }; // Unix ms of the last report with a current value
    std::optional<std::int64_t> last_drop; // Unix ms of the last fall
    std::vector<std::uint32_t> drops; // the most recent falls below 2,000, oldest first, at most 3
    std::optional<std::uint32_t> max;
    // The rise between two reports about one second apart.
    std::optional<std::uint32_t> rate;
    // Ten times the median of `drops`.
    std::optional<std::uint32_t> drain;
    bool flying { false };

    bool operator==(FlightEntry const&) const = default;
};

// The local player's flight power as the flight-power pin shows it, with the
// defaults of a rate and drain not seen yet.
struct FlightPowerView {
    static constexpr std::uint32_t DEFAULT_RATE_PER_S = 4'000;
    static constexpr std::uint32_t DEFAULT_DRAIN_PER_S = 10'000;

    std::optional<std::uint32_t> max;
    std::int64_t at_ms { 0 };
    std::uint32_t current { 0 };
    std::uint32_t rate_per_s { DEFAULT_RATE_PER_S };
    std::uint32_t drain_per_s { DEFAULT_DRAIN_PER_S };
    bool flying { false };

    bool operator==(FlightPowerView const&) const = default;
};

// The flight power of the local player and the entities near it: one entry per
// entity, at most LIMIT. A side store of DataStorage behind its own mutex; no
// other lock is taken while that mutex is held.
class FlightPower {
public:
    // Past this many entities a new one empties the map, all but the local
    // player's entry, which the pin reads and which is never dropped.
    static constexpr std::size_t LIMIT = 17;
    // A rise counts as the refill per second only across one report interval.
    static constexpr std::int64_t RATE_MIN_MS = 700;
    static constexpr std::int64_t RATE_MAX_MS = 1'500;
    static constexpr std::uint32_t RATE_MAX_RISE = 50'000;
    // A fall marks the character as flying for this long.
    static constexpr std::int64_t FLYING_MS = 1'200;
    // Falls this large are a sudden spend, not the drain of flying.
    static constexpr std::uint32_t DRAIN_MAX_DROP = 2'000;
    static constexpr std::size_t DROPS_KEPT = 3;

    // Applies one report at `now` (Unix ms); `local` is the local player's
    // entity, when known, whose entry survives the emptying.
    void update(FlightPowerReport const& report, std::int64_t now, std::optional<EntityId> local);

    // The entry of `entity`, or null.
    FlightEntry const* find(EntityId entity) const;
    std::size_t size() const { return m_entries.size(); }

    // The view of the entry of `entity`: none without an entry or while it has
    // no current value.
    std::optional<FlightPowerView> view_of(EntityId entity) const;

private:
    // Few entries: a list searched in order beats a hash map here.
    std::vector<FlightEntry> m_entries;
};

}
