#include "combat/views/fight_buffs.h"

#include "combat/entity_id.h"
#include "combat/store/buffs/buffs_read.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/core/store_records.h"
#include "combat/store/entities/entities.h"
#include "combat/store/stagger/stagger_read.h"
#include "combat/store/targets/targets_read.h"
#include "combat/views/dps_calculator.h"

#include <algorithm>
#include <fmt/format.h>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace ky::fight_buffs {

namespace {

using combat::BuffSpan;
using combat::BuffTrack;
using combat::saturating_sub;
using combat::saturating_sum;

constexpr std::int64_t NO_END = std::numeric_limits<std::int64_t>::max();

// (on, summon, id, by): ordered by on, summon (false first), id, by.
using LaneKey = std::tuple<std::int32_t, bool, std::uint32_t, std::int32_t>;

struct Lane {
    std::vector<Segment> segments;
    std::int64_t up { 0 };
    std::uint32_t skill { 0 };
    bool passive { false };
};

// The window the lanes are cut to, with the actors other than the target.
struct BuffWindow {
    EntityId target { 0 };
    std::int64_t start { 0 };
    std::int64_t end { 0 };
    std::int64_t span { 0 };
    HashSet<EntityId> const& actors;
    combat::OwnerMap const& owners;
};

// Ids compare as signed 32-bit numbers, as the store's owner links do.
// Which lane owner an application belongs to, (on, summon); none when it
// belongs to no lane of this window.
std::optional<std::pair<std::int32_t, bool>> lane_owner(BuffSpan const& span, BuffWindow const& window)
{
    auto holder = static_cast<EntityId>(span.holder);
    if (holder == window.target)
        return std::pair { span.holder, false };
    EntityId root = combat::root_owner(holder, window.owners);
    if (root == window.target || window.actors.empty() || !window.actors.contains(root))
        return std::nullopt;
    return std::pair { static_cast<std::int32_t>(root), root != holder };
}

// Adds a piece for every stack entry with stacks on that falls in the window.
// Each entry lasts until the next one; the last until the application's end.
void add_segments(Lane& lane, BuffSpan const& span, BuffWindow const& window)
{
    EndCode record_how = end_code(span.end_reason, span.end_detail);
    auto const& history = span.stack_history;
    for (std::size_t i = 0; i < history.size(); ++i) {
        auto [at, count] = history[i];
        if (count == 0)
            continue;
        std::int64_t end = NO_END;
        EndCode how = record_how;
        if (i + 1 < history.size()) {
            end = history[i + 1].first;
            if (history[i + 1].second != 0)
                how = EndCode::Stacks;
        } else if (span.ended) {
            end = span.end_time;
        }
        if (at >= window.end || end <= window.start)
            continue;
        std::int64_t clipped = std::min(end, window.end);
        if (end > window.end)
            how = EndCode::StillOn;
        // A history out of time order gives a piece that adds nothing.
        lane.up = saturating_sum(lane.up, std::max<std::int64_t>(saturating_sub(clipped, std::max(at, window.start)), 0));
        // A negative count is no count the game sends; it is shown as 0 stacks.
        auto stacks = static_cast<std::uint32_t>(std::max(count, 0));
        lane.segments.push_back({ saturating_sub(at, window.start), saturating_sub(clipped, window.start), stacks, how });
    }
}

void add_application(std::map<LaneKey, Lane>& lanes, BuffSpan const& span, BuffWindow const& window)
{
    auto owner = lane_owner(span, window);
    if (!owner)
        return;
    if ((span.ended && span.end_time <= window.start) || span.start >= window.end)
        return;
    bool still_on = !span.ended || span.end_time >= window.end;
    Lane& lane = lanes[LaneKey { owner->first, owner->second, span.id, span.caster }];
    if (lane.skill == 0 && !span.skill_codes.empty())
        lane.skill = span.skill_codes.front();
    if (still_on && span.start <= window.start && span.passive) {
        lane.passive = true;
        lane.up = window.span;
        return;
    }
    add_segments(lane, span, window);
}

struct Finished {
    LaneKey key;
    Lane lane;
};

// The lanes worth showing, in key order, each with its pieces in start order
// (at most MAX_SEGMENTS) and its time on held to the window's length.
std::vector<Finished> finish(std::map<LaneKey, Lane>&& lanes, std::int64_t span)
{
    std::vector<Finished> finished;
    for (auto& [key, lane] : lanes) {
        if (!lane.passive && lane.segments.empty())
            continue;
        std::stable_sort(lane.segments.begin(), lane.segments.end(), [](Segment const& a, Segment const& b) { return a.start < b.start; });
        if (lane.segments.size() > MAX_SEGMENTS)
            lane.segments.resize(MAX_SEGMENTS);
        if (lane.passive)
            lane.segments.clear();
        lane.up = std::min(lane.up, span);
        finished.push_back({ key, std::move(lane) });
    }
    return finished;
}

// Past MAX_LANES the passive lanes go first, then those on for the shortest time.
void keep_busiest(std::vector<Finished>& lanes)
{
    if (lanes.size() <= MAX_LANES)
        return;
    std::stable_sort(lanes.begin(), lanes.end(), [](Finished const& a, Finished const& b) {
        if (a.lane.passive != b.lane.passive)
            return !a.lane.passive;
        return a.lane.up > b.lane.up;
    });
    lanes.resize(MAX_LANES);
}

// Display order: holder, own buffs before a summon's, passives after the
// others, then first piece, buff and caster.
void sort_for_display(std::vector<Finished>& lanes)
{
    auto order = [](Finished const& lane) {
        auto const& [on, summon, id, by] = lane.key;
        std::int64_t first = lane.lane.segments.empty() ? 0 : lane.lane.segments.front().start;
        return std::tuple { on, summon, lane.lane.passive, first, id, by };
    };
    std::stable_sort(lanes.begin(), lanes.end(), [&](Finished const& a, Finished const& b) { return order(a) < order(b); });
}

std::string joined_segments(std::vector<Segment> const& segments) { return fmt::format("{}", fmt::join(format_segments(segments), ";")); }

}

EndCode end_code(std::uint8_t reason, std::uint8_t detail)
{
    constexpr std::uint8_t REPLACED_BY_LEVEL = 5;
    if (reason == 2)
        return detail == REPLACED_BY_LEVEL ? EndCode::Replaced : EndCode::Removed;
    if (reason > 9)
        return EndCode::Unseen;
    return static_cast<EndCode>(reason + 1);
}

std::vector<std::string> format_segments(std::vector<Segment> const& segments)
{
    std::vector<std::string> texts;
    texts.reserve(segments.size());
    for (Segment const& segment : segments)
        texts.push_back(fmt::format("{},{},{},{}", segment.start, segment.end, segment.stacks, static_cast<unsigned>(segment.how)));
    return texts;
}

std::vector<BuffTrack> tracks_from_spans(EntityId target, std::int64_t start, std::int64_t end, HashSet<EntityId> const& actors,
    std::vector<BuffSpan> const& spans, combat::OwnerMap const& owners)
{
    if (end <= start)
        return {};
    HashSet<EntityId> positive_actors;
    for (EntityId actor : actors) {
        if (combat::is_actor_id(actor))
            positive_actors.insert(actor);
    }
    BuffWindow window { target, start, end, saturating_sub(end, start), positive_actors, owners };
    std::map<LaneKey, Lane> lanes;
    for (BuffSpan const& span : spans)
        add_application(lanes, span, window);

    std::vector<Finished> finished = finish(std::move(lanes), window.span);
    keep_busiest(finished);
    sort_for_display(finished);

    std::vector<BuffTrack> tracks;
    tracks.reserve(finished.size());
    for (Finished const& each : finished) {
        auto const& [on, summon, id, by] = each.key;
        tracks.push_back({ on, summon, id, by, each.lane.skill, each.lane.passive, joined_segments(each.lane.segments), each.lane.up });
    }
    return tracks;
}

std::pair<std::int64_t, std::int64_t> widened_span(
    std::int64_t start, std::int64_t end, std::vector<std::pair<std::int64_t, std::int64_t>> const& others)
{
    for (auto const& [first, last] : others) {
        start = std::min(start, first);
        end = std::max(end, last);
    }
    return { start, end };
}

std::vector<BuffTrack> buff_tracks(
    combat::DataStorage const& store, EntityId target, std::int64_t start, std::int64_t end, HashSet<EntityId> const& actors)
{
    if (end <= start)
        return {};
    HashSet<EntityId> query;
    for (EntityId actor : actors) {
        if (combat::is_actor_id(actor))
            query.insert(actor);
    }
    query.insert(target);
    std::vector<BuffSpan> spans = store.buffs().table(start, end, query);
    auto owners = store.read([](combat::StorageState const& state) { return combat::OwnerMap(state.entities.owners.begin(), state.entities.owners.end()); });
    return tracks_from_spans(target, start, end, actors, spans, owners);
}

}

namespace ky::combat {

namespace {

// First and last hit of each of these targets that has a record.
std::vector<std::pair<std::int64_t, std::int64_t>> fight_times(DataStorage const& store, std::vector<EntityId> const& targets)
{
    return store.read([&](StorageState const& state) {
        std::vector<std::pair<std::int64_t, std::int64_t>> times;
        for (EntityId target : targets) {
            if (auto record = state.targets.records.find(target); record != state.targets.records.end())
                times.emplace_back(record->second.first_ms, record->second.last_ms);
        }
        return times;
    });
}

}

std::optional<FightBuffs> DpsCalculator::fight_buffs(EntityId target, std::vector<EntityId> const& others) const
{
    std::optional<TargetRecord> record = m_store->targets().target_detail(target);
    if (!record)
        return std::nullopt;
    std::int64_t start = record->first_ms;
    std::int64_t end = std::max(record->last_ms, record->first_ms);

    TargetDetailsResponse details = skill_details(target, std::nullopt, true);
    HashSet<EntityId> actors;
    for (DetailSkillEntry const& row : details.skills)
        actors.insert(static_cast<EntityId>(row.actor_id));

    // The stagger windows cover every listed fight; the lanes only this one.
    auto [stagger_from, stagger_to] = ky::fight_buffs::widened_span(start, end, fight_times(*m_store, others));

    FightBuffs reply;
    reply.target_id = static_cast<std::int32_t>(target);
    reply.start_time_ms = start;
    reply.duration_ms = saturating_sub(end, start);
    reply.buffs = ky::fight_buffs::buff_tracks(*m_store, target, start, end, actors);
    reply.stagger = m_store->stagger().stagger_windows(stagger_from, stagger_to);
    return reply;
}

}
