/*
 * Turns buff pieces, each one instance with a start and perhaps an end, into the stretches during
 * which at least one instance was on. Pieces are grouped by carrier, buff id and the caster's root
 * owner. Each group becomes a time-ordered list of starts and ends, and a running count over it
 * opens a stretch on leaving zero and closes it on returning there. The events point into the
 * caller's pieces, so those must stay in place during the call. A last step flattens a stretch
 * into the signed record of the fight views.
 */
#include "combat/store/buffs/buff_applications.h"

#include "combat/store/entities/entities.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace ky::combat {

namespace {

struct Event {
    std::int64_t time { 0 };
    int step { 0 }; // -1 an end, +1 a start
    BuffEntry const* piece { nullptr };
};

// The events of one group, by time, ends before starts at the same time, the
// input order kept for ties.
std::vector<Event> events_of(std::vector<BuffEntry const*> const& group)
{
    std::vector<Event> events;
    events.reserve(group.size() * 2);
    for (BuffEntry const* piece : group) {
        events.push_back({ piece->start, +1, piece });
        if (piece->ended_at)
            events.push_back({ *piece->ended_at, -1, piece });
    }
    std::stable_sort(events.begin(), events.end(), [](Event const& a, Event const& b) { return std::tie(a.time, a.step) < std::tie(b.time, b.step); });
    return events;
}

void take_in(BuffApplication& application, Event const& event)
{
    BuffEntry const& piece = *event.piece;
    if (event.step < 0) {
        // The last end taken in wins, and ends at the same time come in input order, so the later
        // piece of the input gives the reason.
        application.end = piece.end;
        return;
    }
    if (piece.stacks && std::find(application.stack_values.begin(), application.stack_values.end(), *piece.stacks) == application.stack_values.end())
        application.stack_values.push_back(*piece.stacks);
    application.passive = application.passive || piece.passive;
    application.category = std::max(application.category, piece.category);
}

void join_group(std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> const& key, std::vector<BuffEntry const*> const& group,
    std::vector<BuffApplication>& out)
{
    std::vector<Event> const events = events_of(group);
    std::int64_t count = 0;
    std::optional<BuffApplication> open;
    for (std::size_t first = 0; first < events.size();) {
        // All events of one time count as one step. With pieces 100 to 200 and 200 to 300 the sum
        // at 200 is 0, so the count stays 1 and a single application runs from 100 to 300, with
        // the pairs (100, 1) and (300, 0).
        std::size_t last = first;
        std::int64_t sum = 0;
        while (last < events.size() && events[last].time == events[first].time)
            sum += events[last++].step;
        std::int64_t const time = events[first].time;
        std::int64_t const now_on = std::max<std::int64_t>(0, count + sum);
        if (!open && now_on == 0) {
            count = 0;
            first = last;
            continue;
        }
        if (!open) {
            open.emplace();
            open->start = time;
            std::tie(open->entity, open->abnormal, open->caster) = key;
        }
        for (std::size_t i = first; i < last; ++i)
            take_in(*open, events[i]);
        auto const on = static_cast<std::uint32_t>(std::min<std::int64_t>(now_on, UINT32_MAX));
        if (open->pieces.empty() || open->pieces.back().second != on)
            open->pieces.emplace_back(time, on);
        count = now_on;
        if (now_on == 0) {
            open->ended = true;
            open->end_time = time;
            out.push_back(std::move(*open));
            open.reset();
        }
        first = last;
    }
    if (open) {
        // An instance that ended earlier may have left its reason here; the default puts the tag
        // back to StillOn.
        open->end = BuffEnd {};
        out.push_back(std::move(*open));
    }
}

}

std::vector<BuffApplication> buff_applications(std::span<const BuffEntry> pieces, HashMap<EntityId, EntityId> const& owners)
{
    // An ordered map, so that equal sort keys come out the same on every run.
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::vector<BuffEntry const*>> groups;
    for (BuffEntry const& piece : pieces) {
        // Such a piece would not move the count, but inside an open application its stacks,
        // category and end would still be taken in.
        if (piece.ended_at && *piece.ended_at == piece.start)
            continue;
        groups[{ piece.entity, piece.abnormal, root_owner(piece.caster, owners) }].push_back(&piece);
    }
    std::vector<BuffApplication> applications;
    for (auto const& [key, group] : groups)
        join_group(key, group, applications);
    // Entries equal in all three keys differ in caster, and the stable sort leaves them in the
    // map's order. Entities compare as signed, so 0xFFFFFFFF sorts as -1, ahead of 1.
    std::stable_sort(applications.begin(), applications.end(), [](BuffApplication const& a, BuffApplication const& b) {
        return std::tuple(a.start, static_cast<std::int32_t>(a.entity), a.abnormal) < std::tuple(b.start, static_cast<std::int32_t>(b.entity), b.abnormal);
    });
    return applications;
}

BuffSpan to_buff_span(BuffApplication const& application)
{
    BuffSpan span;
    span.holder = static_cast<std::int32_t>(application.entity);
    span.id = application.abnormal;
    span.caster = static_cast<std::int32_t>(application.caster);
    span.start = application.start;
    span.ended = application.ended;
    span.end_time = application.ended ? application.end_time : 0;
    span.end_reason = static_cast<std::uint8_t>(application.end.tag);
    span.end_detail = application.end.tag == BuffEndTag::Removed ? application.end.code : 0;
    if (application.end.tag == BuffEndTag::TakenOff)
        span.skill_codes.push_back(application.end.skill);
    span.stack_history.reserve(application.pieces.size());
    // The cap keeps a count above INT32_MAX from turning negative in the cast.
    for (auto const& [time, count] : application.pieces)
        span.stack_history.emplace_back(time, static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX)));
    span.passive = application.passive;
    return span;
}

}
