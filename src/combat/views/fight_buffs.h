#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/records/buff_track.h"
#include "combat/store/buffs/buff_span.h"
#include "combat/views/fight_figures.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ky::combat {
class DataStorage;
}

// The buff lanes of a fight: the buff tracker's applications turned into one
// lane per buff, holder and caster, with the pieces of time the buff was on,
// their stack counts and how each piece ended. Pure functions over copies, but
// buff_tracks, which reads the store. Any thread.
namespace ky::fight_buffs {

using combat::EntityId;

// Beyond these a lane loses its latest pieces and a fight its least-used lanes,
// so a reply stays a few hundred kilobytes however long the fight ran.
constexpr std::size_t MAX_LANES = 400;
constexpr std::size_t MAX_SEGMENTS = 400;

// How a piece of a lane ended, as the page script keys its texts.
enum class EndCode : std::uint8_t {
    Stacks = 0, // the stack count changed
    Expired = 1,
    TakenOff = 2, // taken off by a skill
    Removed = 3,
    Recast = 4, // applied again by another caster
    Gone = 5, // the holder died or left
    MapLoad = 6,
    NotListed = 7, // ended unseen
    PushedOut = 8, // pushed out by a newer stack
    Unseen = 9, // ran out with no end seen
    StillOn = 10, // still on when the fight's span ended
    Replaced = 11, // replaced by a new level
};

// One piece of a lane. Times are ms from the window's start; a piece that began
// before the window starts below 0.
struct Segment {
    std::int64_t start { 0 };
    std::int64_t end { 0 };
    std::uint32_t stacks { 0 };
    EndCode how { EndCode::Stacks };

    bool operator==(Segment const&) const = default;
};

// The end code of an application that ended with the tracker's end reason
// (0 to 9) and end detail: a removal with detail 5 was a replacement by a new
// level. A reason outside 0 to 9 counts as an end that was not seen.
EndCode end_code(std::uint8_t reason, std::uint8_t detail);

// "start,end,stacks,how" for each segment; the caller joins them with ";".
std::vector<std::string> format_segments(std::vector<Segment> const& segments);

// The lanes of the target's fight window [start, end] from the tracker's
// applications (in the order the tracker gave them) and a copy of the store's
// summon-to-owner map. A buff on the target itself gets a lane; a buff on one
// of the actors (ids above 0 as signed numbers) or on a summon of one gets a
// lane under that actor. Nothing for an empty or reversed window.
std::vector<combat::BuffTrack> tracks_from_spans(EntityId target, std::int64_t start, std::int64_t end,
    HashSet<EntityId> const& actors, std::vector<combat::BuffSpan> const& spans, combat::OwnerMap const& owners);

// The span [start, end] widened to the earliest first and the latest last
// hit of the other fights, each given as (first hit, last hit).
std::pair<std::int64_t, std::int64_t> widened_span(
    std::int64_t start, std::int64_t end, std::vector<std::pair<std::int64_t, std::int64_t>> const& others);

// As tracks_from_spans over the store's applications of the window and its
// owner map, each copied under its own lock; the lanes are built with no lock held.
std::vector<combat::BuffTrack> buff_tracks(
    combat::DataStorage const& store, EntityId target, std::int64_t start, std::int64_t end, HashSet<EntityId> const& actors);

}
