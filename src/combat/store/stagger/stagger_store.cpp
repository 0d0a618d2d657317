/*
 * Connects the stagger tracker with the rest of the store. The write methods stamp events with the
 * event time where the tracker needs one and pass them on under the stagger mutex. The read
 * methods copy results out under that mutex; windows are then completed from the entity state
 * under the main read lock, which knows mob codes and owners.
 */
#include "base/clock.h"
#include "combat/store/core/store_core.h"
#include "combat/store/core/store_records.h"
#include "combat/store/entities/entities.h"
#include "combat/store/stagger/stagger_write.h"
#include "logging/log.h"

// The store's stagger operations: each works on the tracker under the stagger
// mutex alone and, where it needs the main lock too, takes it only after
// giving the mutex up (a holder of a side-store mutex never asks for the main
// lock).

namespace ky::combat {

// Turns tracker runs into the windows the views show, with times relative to `from`. A run may
// have begun before the range: with `from` 10,000 a start at 12,500 becomes 2,500 and one at 9,000
// becomes -1,000. Call it with the entity state locked.
std::vector<StaggerWindow> stagger_windows_of(std::vector<StaggerRun> const& runs, std::int64_t from, EntitiesState const& entities)
{
    std::vector<StaggerWindow> windows;
    windows.reserve(runs.size());
    for (StaggerRun const& run : runs) {
        StaggerWindow& window = windows.emplace_back();
        window.entity = static_cast<std::int32_t>(run.entity);
        auto code = entities.mob_codes.find(run.entity);
        // 0 stands for an entity whose mob code is not known.
        window.mob_code = code == entities.mob_codes.end() ? 0 : static_cast<std::int32_t>(code->second);
        window.max = run.max;
        window.start = saturating_sub(run.start, from);
        window.end = saturating_sub(run.end, from);
        window.ended = run.ended.value_or(StaggerEnd::FightEnd);
        // Only a break counts as success; a reset, a despawn or the end of the fight is a miss.
        window.result = window.ended == StaggerEnd::Break ? StaggerResult::Break : StaggerResult::Missed;
        window.missing = run.missing;
        window.incomplete = run.incomplete;
        window.hits.reserve(run.hits.size());
        // Taken by value, because the time and actor are rewritten and the runs stay as they are.
        for (StaggerHit hit : run.hits) {
            hit.t = saturating_sub(hit.t, from);
            // Credits the hit to the root owner of its actor. The owners are looked up when the
            // windows are read, not when the hit was recorded.
            hit.actor = static_cast<std::int32_t>(root_owner(static_cast<EntityId>(hit.actor), entities.owners));
            window.hits.push_back(hit);
        }
    }
    return windows;
}

std::optional<double> StaggerRead::stagger_percent(EntityId entity) const
{
    return m_core.with_stagger([&](StaggerTracker const& tracker) { return tracker.gauge_percent(entity); });
}

HashMap<std::pair<EntityId, std::uint32_t>, std::int64_t> StaggerRead::stagger_rows(
    std::int64_t start, std::int64_t end, HashSet<EntityId> const& targets) const
{
    return m_core.with_stagger([&](StaggerTracker const& tracker) { return tracker.rows(start, end, targets); });
}

std::vector<StaggerWindow> StaggerRead::stagger_windows(std::int64_t from, std::int64_t to) const
{
    // The runs are copies, so they stay valid once the mutex is given up and the main lock can be
    // taken next.
    std::vector<StaggerRun> runs = m_core.with_stagger([&](StaggerTracker const& tracker) { return tracker.windows(from, to); });
    // Without runs there is nothing to look up, so the main lock is left alone.
    if (runs.empty())
        return {};
    return m_core.read([&](StorageState const& state) { return stagger_windows_of(runs, from, state.entities); });
}

void StaggerWrite::stagger_gauge(EntityId entity, std::uint32_t max, std::uint32_t current, std::uint8_t status)
{
    KY_DEBUG("Stagger gauge: entity {} at {}/{} status {}", entity, current, max, status);
    std::int64_t const now = event_time_ms();
    m_core.with_stagger([&](StaggerTracker& stagger) { stagger.gauge(entity, max, current, status, now); });
}

void StaggerWrite::stagger_broken(EntityId entity)
{
    KY_DEBUG("Stagger gauge: entity {} broken", entity);
    std::int64_t const now = event_time_ms();
    m_core.with_stagger([&](StaggerTracker& stagger) { stagger.broken(entity, now); });
}

void StaggerWrite::stagger_update(EntityId entity, std::uint32_t max, std::uint32_t value)
{
    // No time is passed, since an update only sets the gauge values and adds no sample to a run.
    m_core.with_stagger([&](StaggerTracker& stagger) { stagger.update(entity, max, value); });
}

void StaggerWrite::record_stagger_hit(EntityId entity, EntityId actor, std::uint32_t skill, bool dot)
{
    // This time orders the waiting hits and decides later whether they are too old to explain a
    // gauge step.
    std::int64_t const now = event_time_ms();
    m_core.with_stagger([&](StaggerTracker& stagger) { stagger.record_hit(entity, actor, skill, now, dot); });
}

void StaggerWrite::confirm_stagger_entry(EntityId entity, EntityId actor, std::uint32_t skill)
{
    m_core.with_stagger([&](StaggerTracker& stagger) { stagger.confirm_entry(entity, actor, skill); });
}

void StaggerWrite::end_stagger(EntityId entity)
{
    std::int64_t const now = event_time_ms();
    // Closes the open run first, in its own lock scope; the main write lock is asked for only
    // after the mutex is free.
    m_core.with_stagger([&](StaggerTracker& stagger) { stagger.end(entity, now, StaggerEnd::Despawn); });
    m_core.write([&](StorageState& state) {
        // Only an entity with an owner entry is a summon to be marked as ended; others leave the
        // main state as it was.
        if (state.entities.owners.contains(entity))
            state.entities.ended_summons.insert(entity);
    });
}

}
