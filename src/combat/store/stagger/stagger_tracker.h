#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/stagger/stagger_window.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ky::combat {

struct EntitiesState;

// One gauge value seen during a run.
struct StaggerSample {
    std::int64_t at { 0 };
    std::uint32_t value { 0 };

    bool operator==(StaggerSample const&) const = default;
};

// One depletion of one gauge, on the capture's clock. A hit's `t` is a Unix
// time here and its actor the raw entity (bit for bit in the i32 field); the
// store's window view makes both relative and resolves owners.
struct StaggerRun {
    bool closed { false };
    std::int64_t end { 0 }; // meaningful once closed
    std::vector<StaggerHit> hits; // one per gauge step, in order
    std::vector<StaggerSample> samples; // in order
    std::int64_t start { 0 };
    EntityId entity { 0 };
    std::uint32_t max { 0 };
    std::uint32_t missing { 0 }; // gauge left when the run ended; 0 on a break
    bool incomplete { false }; // the gauge was not full when the run opened
    std::optional<StaggerEnd> ended; // none while open

    bool operator==(StaggerRun const&) const = default;
};

// The gauge of one entity as last reported.
struct GaugeState {
    std::optional<StaggerRun> run; // the open run, if any
    std::uint32_t max { 0 };
    std::uint32_t current { 0 };
    bool broken { false }; // broke and not reported since
    bool full { false };
};

struct PendingHit {
    std::int64_t time { 0 };
    EntityId actor { 0 };
    std::uint32_t skill { 0 };
    bool dot { false }; // from the damage-over-time fallback
    bool confirmed { false };
    bool used { false };
};

// The latest hits on a gauged entity, which name who took each gauge step.
struct PendingHits {
    std::vector<PendingHit> hits; // oldest first, at most PENDING_LIMIT
    bool seen { false }; // a gauge report used the list since it was last emptied
};

// Stagger windows and gauges per boss entity: the gauge reports and breaks
// open and close runs, the hits on a gauged entity wait in its pending list
// until a gauge step names one of them as its cause.
//
// A side store of DataStorage behind its own mutex; every step runs with that
// mutex held and takes `now` from its caller (the capture's clock). Closed runs
// stay for 30 minutes after the end of the latest run that closed, at most
// CLOSED_LIMIT of them.
class StaggerTracker {
public:
    static constexpr std::size_t PENDING_LIMIT = 64;
    // A pending list whose newest hit is older than this names nobody.
    static constexpr std::int64_t PENDING_STALE_MS = 30'000;
    static constexpr std::int64_t CLOSED_KEEP_MS = 1'800'000;
    // A bound for a stream that breaks gauges far faster than any fight does:
    // past it the oldest closed run goes first.
    static constexpr std::size_t CLOSED_LIMIT = 4'096;

    // A hit on the entity; nothing without a gauge. A dot hit joins only an
    // empty list.
    void record_hit(EntityId entity, EntityId actor, std::uint32_t skill, std::int64_t now, bool dot);
    // Marks the newest direct pending hit of this actor and skill confirmed.
    void confirm_entry(EntityId entity, EntityId actor, std::uint32_t skill);
    // A gauge report; status 2 or 3 is active (a run opens even on a full gauge).
    void gauge(EntityId entity, std::uint32_t max, std::uint32_t current, std::uint8_t status, std::int64_t now);
    // The gauge broke: the open run (or one opened for the occasion) closes as a break.
    void broken(EntityId entity, std::int64_t now);
    // Gauge values from a spawn: the gauge counts as full; runs are not touched.
    void update(EntityId entity, std::uint32_t max, std::uint32_t current);
    // The entity died or left: its gauge and pending hits go, an open run
    // closes with this reason (Death or Despawn).
    void end(EntityId entity, std::int64_t now, StaggerEnd reason);
    // The runs with a hit in [from, to], open ones and those that ended later
    // cut at `to`, sorted by start then entity; times stay absolute.
    std::vector<StaggerRun> windows(std::int64_t from, std::int64_t to) const;

    // The gauge as a percentage taken; none without a gauge or with a size of 0.
    std::optional<double> gauge_percent(EntityId entity) const;
    // (actor, skill) to the stagger dealt to these targets in [start, end];
    // raw actors, hits that named nobody left out.
    HashMap<std::pair<EntityId, std::uint32_t>, std::int64_t> rows(std::int64_t start, std::int64_t end, HashSet<EntityId> const& targets) const;
    // The combat-data clearing: only the pending hits go; gauges and runs stay.
    void clear_pending() { m_pending.clear(); }

    // For checks and tests.
    std::vector<StaggerRun> const& closed() const { return m_closed; }
    HashMap<EntityId, GaugeState> const& gauges() const { return m_gauges; }
    HashMap<EntityId, PendingHits> const& pending() const { return m_pending; }

private:
    struct Cause {
        PendingHit hit;
        bool ambiguous { false };
    };

    std::optional<Cause> name_cause(EntityId entity, std::int64_t now);
    static StaggerHit step_hit(std::optional<Cause> const& cause, std::uint32_t value, std::int64_t now);
    void step_down(EntityId entity, GaugeState& gauge, std::uint32_t current, std::int64_t now);
    void rise(GaugeState& gauge, std::uint32_t max, std::uint32_t current, std::int64_t now);
    static StaggerRun open_run(EntityId entity, std::uint32_t max, std::uint32_t current, std::int64_t now, bool incomplete);
    void add_closed(StaggerRun run);

    std::vector<StaggerRun> m_closed; // oldest first
    HashMap<EntityId, GaugeState> m_gauges;
    HashMap<EntityId, PendingHits> m_pending;
};

// The runs as the fight views show them: times counted from `from`, the NPC
// code looked up (0 without one) and each hit's actor counted as its root
// owner (0 stays 0). The caller holds the store's lock over `entities`.
std::vector<StaggerWindow> stagger_windows_of(std::vector<StaggerRun> const& runs, std::int64_t from, EntitiesState const& entities);

}
