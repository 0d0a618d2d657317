/*
 * Decides which deaths count for the local player and writes the numbered kill log. note_hit
 * supplies the hits that record_kill later needs for an assist, and a credit uses up the victim's
 * hit. Kills, own deaths, points and zone changes all end in push, which numbers the entry and
 * drops the oldest past the limit.
 */
#include "combat/store/kda/kda_tracker.h"

#include "combat/store/core/store_records.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace ky::combat {

namespace {

constexpr std::int32_t ABYSS_MAPS[] = { 20, 22 };

}

std::string_view kda_kind_name(KdaKind kind)
{
    switch (kind) {
    case KdaKind::Kill:
        return "Kill";
    case KdaKind::Assist:
        return "Assist";
    case KdaKind::Death:
        return "Death";
    case KdaKind::Points:
        return "Points";
    case KdaKind::Zone:
        return "Zone";
    }
    return "";
}

void KdaTracker::note_hit(EntityId entity, std::int64_t at)
{
    m_hits[entity] = at;
    if (m_hits.size() <= HIT_LIMIT)
        return;
    // With a new hit at 100000 the cut is 85000, and a hit at exactly 85000 stays. If more than
    // 512 remain, the whole map goes, the new hit included.
    std::int64_t cut = saturating_sub(at, HIT_KEEP_MS);
    std::erase_if(m_hits, [cut](auto const& entry) { return entry.second < cut; });
    if (m_hits.size() > HIT_LIMIT)
        m_hits.clear();
}

std::optional<KdaKind> KdaTracker::record_kill(EntityId victim, bool killer_is_you, bool your_side, std::int64_t at, KdaVictim victim_info)
{
    if (auto credited = m_credited.find(victim); credited != m_credited.end() && times_closer_than(at, credited->second, CREDIT_REPEAT_MS))
        return std::nullopt;
    KdaKind kind = KdaKind::Kill;
    if (!killer_is_you) {
        auto hit = m_hits.find(victim);
        if (!your_side || hit == m_hits.end())
            return std::nullopt;
        std::int64_t const hit_at = hit->second;
        // For a hit at 100000, deaths from 99000 to 115000 give an assist; the early side covers
        // hits stamped after the death.
        if (saturating_sub(at, hit_at) > ASSIST_HIT_MS || at < saturating_sub(hit_at, LATE_HIT_MS))
            return std::nullopt;
        kind = KdaKind::Assist;
    }
    m_credited[victim] = at;
    // A later death of the same victim needs a fresh hit for an assist.
    m_hits.erase(victim);
    if (m_credited.size() > CREDIT_LIMIT) {
        std::int64_t const cut = saturating_sub(at, CREDIT_REPEAT_MS);
        std::erase_if(m_credited, [cut](auto const& entry) { return entry.second < cut; });
    }
    KdaEvent event;
    event.at = at;
    event.kind = kind;
    event.victim = std::move(victim_info);
    push(std::move(event));
    return kind;
}

void KdaTracker::record_points(std::uint64_t points, std::uint64_t limit, std::int64_t at)
{
    auto const previous = std::exchange(m_points_last, std::pair { points, limit });
    if (previous == m_points_last)
        return;
    KdaEvent event;
    event.at = at;
    event.kind = KdaKind::Points;
    // A rise from 1000 to 1500 gives 500. A first report, a drop or an oversized jump is still
    // logged, but without an amount; the order of the tests keeps the unsigned subtraction from
    // wrapping.
    if (previous && previous->first < points && points - previous->first <= POINTS_STEP_LIMIT)
        event.amount = static_cast<std::int64_t>(points - previous->first);
    event.week = points;
    event.limit = limit;
    push(std::move(event));
}

void KdaTracker::zone_changed(std::int32_t map_id, std::int64_t at)
{
    bool const entering = std::ranges::find(ABYSS_MAPS, map_id) != std::end(ABYSS_MAPS);
    // A move between two Abyss maps, such as 20 to 22, logs nothing.
    if (entering == m_in_abyss)
        return;
    m_in_abyss = entering;
    KdaEvent event;
    event.at = at;
    event.kind = KdaKind::Zone;
    event.abyss = entering;
    push(std::move(event));
}

void KdaTracker::push_death(std::int64_t at)
{
    KdaEvent event;
    event.at = at;
    event.kind = KdaKind::Death;
    push(std::move(event));
}

void KdaTracker::push(KdaEvent event)
{
    event.seq = ++m_seq;
    m_entries.push_back(std::move(event));
    while (m_entries.size() > ENTRY_LIMIT)
        m_entries.pop_front();
}

}
