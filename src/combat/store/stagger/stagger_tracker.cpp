/*
 * Works out who took how much of each entity's stagger gauge. Hits wait in a list per entity until
 * the gauge falls or breaks; name_cause then picks one waiting hit and the whole step is booked on
 * it, so a hit must be recorded before the reading it caused. Steps gather in a run, which lives
 * in its gauge while open and moves to the closed list on a refill, a break or the entity's end.
 * The views read both places. Nothing here locks; the callers hold the stagger mutex.
 */
#include "combat/store/stagger/stagger_tracker.h"

#include "combat/store/core/store_records.h"

#include <algorithm>

namespace ky::combat {

namespace {

// Status 2 and 3 mark a gauge the game shows as in play even while full.
bool is_active_status(std::uint8_t status) { return (status & 0xFE) == 2; }

// A hit's actor and skill keep their bits in the record's i32 fields.
std::int32_t as_field(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// The newest pending hit is older than the stale limit (saturating: times may
// come from a packet log).
bool is_stale(PendingHits const& pending, std::int64_t now)
{
    // An empty list is not stale, and testing that first keeps back() off an empty list. The last
    // hit is the newest because hits are appended as they come.
    return !pending.hits.empty() && saturating_sub(now, pending.hits.back().time) > StaggerTracker::PENDING_STALE_MS;
}

// The gauge value a run shows at `to`: the last sample at or before it, the
// first sample when all are later, the run's size without samples.
std::uint32_t value_at(StaggerRun const& run, std::int64_t to)
{
    if (run.samples.empty())
        return run.max;
    std::uint32_t value = run.samples.front().value;
    for (StaggerSample const& sample : run.samples) {
        // Samples are in time order, so the first later one ends the search. With 100 at time 0,
        // 80 at 5 and 60 at 9, a view up to 7 shows 80.
        if (sample.at > to)
            break;
        value = sample.value;
    }
    return value;
}

bool has_hit_in(StaggerRun const& run, std::int64_t from, std::int64_t to)
{
    return std::any_of(run.hits.begin(), run.hits.end(), [&](StaggerHit const& hit) { return hit.t >= from && hit.t <= to; });
}

// The run as a view up to `to` shows it: runs still open, or closed after
// `to`, end there as cut by the end of the fight.
StaggerRun cut_at(StaggerRun const& run, std::int64_t to)
{
    StaggerRun copy = run;
    // A run that closed by `to` keeps its real end and reason.
    if (run.closed && run.end <= to)
        return copy;
    std::erase_if(copy.hits, [&](StaggerHit const& hit) { return hit.t > to; });
    copy.closed = true;
    copy.end = to;
    copy.ended = StaggerEnd::FightEnd;
    // Read from the samples, because the run's own `missing` may describe a moment after `to`.
    copy.missing = value_at(run, to);
    return copy;
}

void add_rows(StaggerRun const& run, std::int64_t start, std::int64_t end, HashMap<std::pair<EntityId, std::uint32_t>, std::int64_t>& rows)
{
    for (StaggerHit const& hit : run.hits) {
        // Actor 0 marks a step no hit could be named for, so it belongs in nobody's row. Both ends
        // of the range count.
        if (hit.actor == 0 || hit.t < start || hit.t > end)
            continue;
        std::int64_t& total = rows[{ static_cast<EntityId>(hit.actor), static_cast<std::uint32_t>(hit.skill) }];
        total = saturating_sum(total, hit.value);
    }
}

}

void StaggerTracker::record_hit(EntityId entity, EntityId actor, std::uint32_t skill, std::int64_t now, bool dot)
{
    // Hits on entities without a gauge are not kept, so the waiting lists do not grow for ordinary
    // targets.
    if (!m_gauges.contains(entity))
        return;
    PendingHits& pending = m_pending[entity];
    // Once a gauge message has come, the waiting hits belong to the past and this hit starts a new
    // list. They are kept until now so that several messages in a row can still draw on them.
    if (pending.seen || is_stale(pending, now))
        pending.hits.clear();
    pending.seen = false;
    // A tick is kept only when nothing else waits, so it cannot take a step away from a hit
    // already in the list.
    if (dot && !pending.hits.empty())
        return;
    if (pending.hits.size() >= PENDING_LIMIT)
        pending.hits.erase(pending.hits.begin());
    pending.hits.push_back({ .time = now, .actor = actor, .skill = skill, .dot = dot });
}

void StaggerTracker::confirm_entry(EntityId entity, EntityId actor, std::uint32_t skill)
{
    auto pending = m_pending.find(entity);
    if (pending == m_pending.end())
        return;
    auto& hits = pending->second.hits;
    // Searched from the newest back, so a repeated skill confirms its latest use. Ticks are never
    // confirmed.
    auto hit = std::find_if(hits.rbegin(), hits.rend(), [&](PendingHit const& h) { return !h.dot && h.actor == actor && h.skill == skill; });
    if (hit != hits.rend())
        hit->confirmed = true;
}

// Who took a gauge step: the oldest confirmed hit not yet used, else the
// newest unused one (ambiguous when two players' direct hits were waiting).
// Marks the entity's list seen whenever it exists.
std::optional<StaggerTracker::Cause> StaggerTracker::name_cause(EntityId entity, std::int64_t now)
{
    auto found = m_pending.find(entity);
    if (found == m_pending.end())
        return std::nullopt;
    PendingHits& pending = found->second;
    pending.seen = true;
    if (pending.hits.empty() || is_stale(pending, now))
        return std::nullopt;
    auto& hits = pending.hits;
    auto confirmed = std::find_if(hits.begin(), hits.end(), [](PendingHit const& hit) { return hit.confirmed && !hit.used; });
    if (confirmed != hits.end()) {
        // A used hit stays in the list but cannot explain a second step.
        confirmed->used = true;
        return Cause { *confirmed, false };
    }
    bool ambiguous = false;
    auto first_direct = std::find_if(hits.begin(), hits.end(), [](PendingHit const& hit) { return !hit.dot; });
    if (first_direct != hits.end()) {
        // Used hits count here too. If A and then B hit directly and neither is confirmed, the
        // step goes to B and is marked ambiguous.
        ambiguous = std::any_of(first_direct, hits.end(), [&](PendingHit const& hit) { return !hit.dot && hit.actor != first_direct->actor; });
    }
    auto newest = std::find_if(hits.rbegin(), hits.rend(), [](PendingHit const& hit) { return !hit.used; });
    // Every waiting hit has already explained a step, so this one stays unnamed.
    if (newest == hits.rend())
        return std::nullopt;
    newest->used = true;
    return Cause { *newest, ambiguous };
}

StaggerHit StaggerTracker::step_hit(std::optional<Cause> const& cause, std::uint32_t value, std::int64_t now)
{
    // Without a cause the step is still booked, so the run's total stays right; it carries the
    // time of the reading.
    if (!cause)
        return StaggerHit { .t = now, .actor = 0, .skill = 0, .value = value, .ambiguous = false };
    // The time is that of the hit, which may lie before the reading and even before the start of
    // the run.
    return StaggerHit { .t = cause->hit.time, .actor = as_field(cause->hit.actor), .skill = as_field(cause->hit.skill), .value = value, .ambiguous = cause->ambiguous };
}

StaggerRun StaggerTracker::open_run(EntityId entity, std::uint32_t max, std::uint32_t current, std::int64_t now, bool incomplete)
{
    StaggerRun run;
    run.start = now;
    // The first sample is the value the run opens with, from which later steps go down.
    run.samples.push_back({ now, current });
    run.entity = entity;
    run.max = max;
    run.incomplete = incomplete;
    return run;
}

void StaggerTracker::add_closed(StaggerRun run)
{
    std::int64_t const end = run.end;
    // Age is measured against the end of the run being added, not against a clock.
    std::erase_if(m_closed, [&](StaggerRun const& old) { return saturating_sub(end, old.end) > CLOSED_KEEP_MS; });
    // Makes room for the new run: at exactly the limit one goes, the one added earliest.
    if (m_closed.size() >= CLOSED_LIMIT)
        m_closed.erase(m_closed.begin(), m_closed.begin() + static_cast<std::ptrdiff_t>(m_closed.size() - CLOSED_LIMIT + 1));
    m_closed.push_back(std::move(run));
}

void StaggerTracker::gauge(EntityId entity, std::uint32_t max, std::uint32_t current, std::uint8_t status, std::int64_t now)
{
    // Any gauge message marks the list, even one that changes nothing, so the next hit starts
    // afresh.
    if (auto pending = m_pending.find(entity); pending != m_pending.end())
        pending->second.seen = true;
    bool const active = is_active_status(status);
    auto found = m_gauges.find(entity);
    if (found == m_gauges.end()) {
        GaugeState gauge;
        gauge.max = max;
        gauge.current = current;
        gauge.full = current >= max;
        // The first reading has nothing to compare with, so no hit is booked. A gauge first seen
        // at 700 of 1,000 opens an incomplete run, as the first 300 went unseen; a full one opens
        // a run only when its status is active.
        if (!gauge.full || active)
            gauge.run = open_run(entity, max, current, now, !gauge.full);
        m_gauges.emplace(entity, std::move(gauge));
        return;
    }
    GaugeState& gauge = found->second;
    // Values of two gauge sizes cannot be compared, so a new size books no step and only adds a
    // sample to an open run.
    if (max != gauge.max) {
        gauge.max = max;
        gauge.current = current;
        gauge.full = current >= max;
        if (gauge.run) {
            gauge.run->max = max;
            gauge.run->samples.push_back({ now, current });
        }
        return;
    }
    if (current < gauge.current) {
        step_down(entity, gauge, current, now);
        return;
    }
    if (current > gauge.current) {
        rise(gauge, max, current, now);
        return;
    }
    // The value is unchanged, but an active status starts a run before the first fall. After a
    // break this waits until the gauge has moved again.
    if (active && !gauge.run && !gauge.broken)
        gauge.run = open_run(entity, gauge.max, current, now, !gauge.full);
}

// Needs `current` below the gauge's value, which gauge() has checked; otherwise the unsigned
// difference would wrap.
void StaggerTracker::step_down(EntityId entity, GaugeState& gauge, std::uint32_t current, std::int64_t now)
{
    std::optional<Cause> cause = name_cause(entity, now);
    // Opened with the old value: a fall from 1,000 to 850 gives a sample of 1,000, a hit of 150
    // and a sample of 850.
    if (!gauge.run)
        gauge.run = open_run(entity, gauge.max, gauge.current, now, !gauge.full);
    gauge.run->hits.push_back(step_hit(cause, gauge.current - current, now));
    gauge.run->samples.push_back({ now, current });
    gauge.current = current;
    gauge.broken = false;
}

// A refill to the top closes the open run as a reset, unless the gauge had
// broken (the break closed it already); a partial rise is only a sample.
void StaggerTracker::rise(GaugeState& gauge, std::uint32_t max, std::uint32_t current, std::int64_t now)
{
    // Kept aside because the flag is cleared before the refill test needs it.
    bool const was_broken = gauge.broken;
    gauge.broken = false;
    gauge.current = current;
    if (current >= max) {
        gauge.full = true;
        if (gauge.run && !was_broken) {
            StaggerRun run = std::move(*gauge.run);
            run.closed = true;
            run.end = now;
            run.ended = StaggerEnd::Reset;
            // The refill itself is not sampled, so the last sample is what was left before it:
            // 1,000 to 300 and back to 1,000 gives 300.
            run.missing = run.samples.empty() ? run.max : run.samples.back().value;
            add_closed(std::move(run));
        }
        // Needed even after the move: a moved-from optional still holds a value and would pass for
        // an open run.
        gauge.run.reset();
        return;
    }
    if (gauge.run) {
        gauge.run->max = max;
        gauge.run->samples.push_back({ now, current });
    }
}

void StaggerTracker::broken(EntityId entity, std::int64_t now)
{
    // Comes before the gauge lookup so that the waiting hits are marked seen even when there is no
    // gauge.
    std::optional<Cause> cause = name_cause(entity, now);
    auto found = m_gauges.find(entity);
    if (found == m_gauges.end())
        return;
    GaugeState& gauge = found->second;
    StaggerRun run = gauge.run ? std::move(*gauge.run) : open_run(entity, gauge.max, gauge.current, now, !gauge.full);
    gauge.run.reset();
    // The final blow takes the rest of the gauge.
    if (gauge.current != 0)
        run.hits.push_back(step_hit(cause, gauge.current, now));
    // With 120 left, the run gets a hit of 120 and ends on this sample of 0.
    run.samples.push_back({ now, 0 });
    run.closed = true;
    run.end = now;
    run.ended = StaggerEnd::Break;
    run.missing = 0;
    add_closed(std::move(run));
    gauge.current = 0;
    // Keeps an active status from opening a new run on the empty gauge.
    gauge.broken = true;
}

void StaggerTracker::update(EntityId entity, std::uint32_t max, std::uint32_t current)
{
    // Creates the gauge when the entity is new, and from then on its hits are queued. No step is
    // booked and no run is opened or closed; the next reading is compared with the values set
    // here.
    GaugeState& gauge = m_gauges[entity];
    gauge.max = max;
    gauge.current = current;
    gauge.full = true;
}

void StaggerTracker::end(EntityId entity, std::int64_t now, StaggerEnd reason)
{
    // Waiting hits go even without a gauge, so a later entity with the same id does not inherit
    // them.
    m_pending.erase(entity);
    auto found = m_gauges.find(entity);
    if (found == m_gauges.end())
        return;
    // The run and the value are taken out before the erase destroys the gauge that holds them.
    std::optional<StaggerRun> run = std::move(found->second.run);
    std::uint32_t const current = found->second.current;
    m_gauges.erase(found);
    if (!run)
        return;
    run->closed = true;
    run->end = now;
    run->ended = reason;
    run->missing = current;
    add_closed(std::move(*run));
}

std::vector<StaggerRun> StaggerTracker::windows(std::int64_t from, std::int64_t to) const
{
    std::vector<StaggerRun> result;
    // A run without a hit in the range is left out, even if it was open during that time.
    for (StaggerRun const& run : m_closed) {
        if (has_hit_in(run, from, to))
            result.push_back(cut_at(run, to));
    }
    for (auto const& [entity, gauge] : m_gauges) {
        if (gauge.run && has_hit_in(*gauge.run, from, to))
            result.push_back(cut_at(*gauge.run, to));
    }
    // Closed and open runs come from two containers, so they are put in order of start, then of
    // entity id as a signed number.
    std::stable_sort(result.begin(), result.end(), [](StaggerRun const& a, StaggerRun const& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return static_cast<std::int32_t>(a.entity) < static_cast<std::int32_t>(b.entity);
    });
    return result;
}

std::optional<double> StaggerTracker::gauge_percent(EntityId entity) const
{
    auto found = m_gauges.find(entity);
    // A size of 0 would divide by zero below, so it counts as no gauge.
    if (found == m_gauges.end() || found->second.max == 0)
        return std::nullopt;
    GaugeState const& gauge = found->second;
    // Also keeps the unsigned subtraction below from wrapping when the value exceeds the size.
    if (gauge.current >= gauge.max)
        return 0.0;
    // A gauge at 500 of 2,000 gives 1,500 * 100 / 2,000 = 75 percent taken.
    return static_cast<double>(gauge.max - gauge.current) * 100.0 / static_cast<double>(gauge.max);
}

HashMap<std::pair<EntityId, std::uint32_t>, std::int64_t> StaggerTracker::rows(
    std::int64_t start, std::int64_t end, HashSet<EntityId> const& targets) const
{
    HashMap<std::pair<EntityId, std::uint32_t>, std::int64_t> rows;
    // No targets means no rows, not the rows of every entity.
    if (targets.empty())
        return rows;
    // The window view's cut drops only hits after `end`, which the range test
    // drops anyway, so the runs are read in place.
    for (StaggerRun const& run : m_closed) {
        if (targets.contains(run.entity))
            add_rows(run, start, end, rows);
    }
    // Closing moves a run out of its gauge, so no run is added twice.
    for (auto const& [entity, gauge] : m_gauges) {
        if (gauge.run && targets.contains(entity))
            add_rows(*gauge.run, start, end, rows);
    }
    return rows;
}

}
