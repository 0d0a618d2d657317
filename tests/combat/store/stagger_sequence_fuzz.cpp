// Drives the stagger tracker with arbitrary sequences of gauge reports,
// breaks, spawn values, hits, confirmations and ends at rising times (from any
// start, the i64 extremes included), and checks after every step that closed
// runs carry an end reason, open runs sit only in the gauges, pending lists stay
// within their bound and the window view is sorted and cut at its end.

#include "base/byte_reader.h"
#include "combat/store/core/store_records.h"
#include "combat/store/stagger/stagger_tracker.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace ky;
using combat::EntityId;
using combat::StaggerEnd;
using combat::StaggerRun;
using combat::StaggerTracker;

// A handful of ids makes arbitrary bytes return to the same gauges often enough to build up runs.
// 0x80000001 is negative as a signed 32-bit number, which tests the signed order in check_view.
constexpr std::array<EntityId, 4> ENTITIES = { 7'001, 7'002, 0x80000001u, 0 };
constexpr std::array<EntityId, 4> ACTORS = { 1'001, 1'002, 5'001, 0 };
constexpr std::array<std::uint32_t, 3> SKILLS = { 11'020'000, 12'010'000, 0xFFFFFFFFu };
// Size 0 leaves nothing to divide by, and the largest value tests the top of the unsigned range.
constexpr std::array<std::uint32_t, 4> SIZES = { 100, 1'000, 0, 0xFFFFFFFFu };

// Checks the tracker's stored state. FightEnd may not appear among the closed runs, because that
// reason belongs to views that cut a run at their end.
void check_runs(StaggerTracker const& tracker)
{
    for (StaggerRun const& run : tracker.closed()) {
        if (!run.closed || !run.ended || *run.ended == StaggerEnd::FightEnd)
            __builtin_trap();
    }
    for (auto const& [entity, gauge] : tracker.gauges()) {
        if (gauge.run && (gauge.run->closed || gauge.run->ended || gauge.run->entity != entity))
            __builtin_trap();
    }
    // A pending list may exist only beside a gauge, so dropping a gauge must drop its list too.
    for (auto const& [entity, pending] : tracker.pending()) {
        if (pending.hits.size() > StaggerTracker::PENDING_LIMIT || !tracker.gauges().contains(entity))
            __builtin_trap();
    }
    // Ages are measured from the last closed run, not from the present time. The saturating
    // difference avoids signed overflow when the times lie near the i64 limits.
    if (!tracker.closed().empty()) {
        std::int64_t const last = tracker.closed().back().end;
        for (StaggerRun const& run : tracker.closed()) {
            if (combat::saturating_sub(last, run.end) > StaggerTracker::CLOSED_KEEP_MS)
                __builtin_trap();
        }
    }
}

// Checks one view: no run or hit may lie past `to`, and a run needs at least one hit at or after
// `from` to be there.
void check_view(StaggerTracker const& tracker, std::int64_t from, std::int64_t to)
{
    std::vector<StaggerRun> const view = tracker.windows(from, to);
    for (std::size_t i = 0; i < view.size(); ++i) {
        StaggerRun const& run = view[i];
        if (!run.closed || !run.ended || run.end > to)
            __builtin_trap();
        bool in_range = false;
        for (combat::StaggerHit const& hit : run.hits) {
            if (hit.t > to)
                __builtin_trap();
            in_range = in_range || hit.t >= from;
        }
        if (!in_range)
            __builtin_trap();
        // Runs are ordered by start, then by entity as a signed number, so 0x80000001 comes before
        // 7'001. Equal neighbours are allowed.
        if (i > 0) {
            StaggerRun const& before = view[i - 1];
            if (before.start > run.start
                || (before.start == run.start && static_cast<std::int32_t>(before.entity) > static_cast<std::int32_t>(run.entity)))
                __builtin_trap();
        }
    }
}

}

// The input is eight bytes for the start time, then six per step: op, pick, and the 16-bit a and
// b. An incomplete step ends the run.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ByteReader reader(std::span<const std::uint8_t>(data, size));
    auto start = reader.u64_le();
    if (!start)
        return 0;
    std::int64_t now = static_cast<std::int64_t>(*start);
    StaggerTracker tracker;
    while (true) {
        auto op = reader.u8();
        auto pick = reader.u8();
        auto a = reader.u16_le();
        auto b = reader.u16_le();
        if (!op || !pick || !a || !b)
            break;
        // The high four bits of op move time on by 0 to 15 ms. Time never goes back and stops at
        // the i64 maximum.
        now = combat::saturating_sum(now, *op >> 4);
        // The low two bits of pick choose the entity and the next two the actor. The upper four
        // choose the skill, and two of them serve again: 0x40 for the source of the size and 0x80
        // for the end reason.
        EntityId const entity = ENTITIES[*pick % ENTITIES.size()];
        EntityId const actor = ACTORS[(*pick >> 2) % ACTORS.size()];
        std::uint32_t const skill = SKILLS[(*pick >> 4) % SKILLS.size()];
        std::uint32_t const max = (*pick & 0x40) != 0 ? *a : SIZES[*a % SIZES.size()];
        // Values reach 1,199, so a gauge can stand above its own size.
        std::uint32_t const current = *b % 1'200;
        switch (*op % 9) {
        case 0:
            tracker.gauge(entity, max, current, static_cast<std::uint8_t>(*a >> 8), now);
            break;
        case 1:
            tracker.broken(entity, now);
            break;
        case 2:
            tracker.update(entity, max, current);
            break;
        case 3:
        case 4:
            tracker.record_hit(entity, actor, skill, now, *op % 9 == 4);
            break;
        case 5:
            tracker.confirm_entry(entity, actor, skill);
            break;
        case 6:
            tracker.end(entity, now, (*pick & 0x80) != 0 ? StaggerEnd::Death : StaggerEnd::Despawn);
            break;
        case 7:
            tracker.clear_pending();
            break;
        // A jump of up to 65,535 seconds, enough to outdate pending hits and closed runs, which
        // the small steps rarely do.
        case 8:
            now = combat::saturating_sum(now, static_cast<std::int64_t>(*a) * 1'000);
            break;
        }
        check_runs(tracker);
        // `from` may fall after `to` here. No hit can then satisfy both bounds, so check_view
        // demands an empty view.
        check_view(tracker, combat::saturating_sub(now, *b), combat::saturating_sub(now, *a % 3'000));
        (void)tracker.gauge_percent(entity);
        (void)tracker.rows(combat::saturating_sub(now, *b), now, { entity });
    }
    return 0;
}
