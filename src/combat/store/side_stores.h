#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/store_records.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace ky::combat {

// The side stores beside the store's main lock. Each sits behind its own
// mutex inside DataStorage; their users (the plugin feed, the damage-numbers
// feed, the stagger and buff views, the entry ledger) never contend for the
// main lock. The stores not filled yet are empty shells that keep their place
// and their lock.

// Damage numbers waiting for the damage-numbers window, bounded: with 512 or
// more held, an append first drops the oldest 256.
class DamageNumbers {
public:
    static constexpr std::size_t LIMIT = 512;
    static constexpr std::size_t DROP = 256;

    void push(DamageHit const& hit);
    std::vector<DamageHit> take_all();
    std::size_t size() const { return m_hits.size(); }
    void clear() { m_hits.clear(); }

private:
    std::deque<DamageHit> m_hits;
};

// The local player's recent hits on others, for kill and assist credits.
class KdaTracker {
public:
    static constexpr std::size_t HIT_LIMIT = 512;
    static constexpr std::int64_t HIT_KEEP_MS = 15'000;

    void note_hit(EntityId entity, std::int64_t at);
    HashMap<EntityId, std::int64_t> const& hits() const { return m_hits; }

private:
    HashMap<EntityId, std::int64_t> m_hits;
};

struct RecapSample {
    std::int64_t at { 0 };
    std::int64_t amount { 0 };
    std::uint32_t skill { 0 };

    bool operator==(RecapSample const&) const = default;
};

// Damage other players dealt to the local player in the last minute, per
// attacker, for the death recaps.
class DeathRecapStore {
public:
    static constexpr std::int64_t SAMPLE_KEEP_MS = 60'000;

    void add_sample(EntityId attacker, std::int64_t at, std::int64_t amount, std::uint32_t skill);
    HashMap<EntityId, std::deque<RecapSample>> const& samples() const { return m_samples; }

private:
    HashMap<EntityId, std::deque<RecapSample>> m_samples;
};

// Stagger windows and gauges per boss entity.
// TODO: the stagger windows, gauges and pending hits; hits reach it already.
class StaggerTracker {
public:
    void record_hit(EntityId, EntityId, std::uint32_t, bool) { }
    void confirm_entry(EntityId, EntityId, std::uint32_t) { }
    void update_gauge(EntityId, std::uint32_t, std::uint32_t) { }
    // The gauge as a percentage taken; none without a gauge.
    std::optional<double> gauge_percent(EntityId) const { return std::nullopt; }
    // (actor, skill) to the stagger dealt to these targets in [start, end].
    HashMap<std::pair<EntityId, std::uint32_t>, std::int64_t> rows(std::int64_t, std::int64_t, HashSet<EntityId> const&) const { return {}; }
    void clear_entities() { }
};

// Buffs and debuffs of every entity.
// TODO: the buff records; every message reaches it already.
class BuffTracker {
public:
    void observe(std::span<const std::uint8_t>, std::int64_t) { }
};

// TODO: the stores below keep their place and lock until their messages are decoded.
struct CharacterData { };
struct LootLog { };
// The messages of the current dungeon entry.
// TODO: keep the entry's messages; every message reaches it already.
class EntryLedger {
public:
    void observe(std::int64_t, std::span<const std::uint8_t>) { }
};
struct LootRollLog { };
struct BlackMarketLog { };
struct SkillLevels { };
struct FlightPower { };

}
