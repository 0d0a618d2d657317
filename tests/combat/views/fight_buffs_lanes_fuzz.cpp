// Builds buff lanes from arbitrary applications, whose times come from the wire
// and may sit anywhere in the 64-bit range, and checks what the page relies on:
// at most 400 lanes of at most 400 pieces, each lane once, time on within the
// window, passives without pieces, and the display order.

#include "base/byte_reader.h"
#include "combat/store/core/store_records.h"
#include "combat/views/fight_buffs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <span>
#include <tuple>
#include <vector>

namespace {

using namespace ky;
using combat::EntityId;

constexpr EntityId TARGET = 7100;
// The target, two actors, their summons, an outsider, 0 and an id negative as i32.
constexpr std::array<EntityId, 8> HOLDERS = { TARGET, 1001, 1002, 5001, 5002, 5003, 0, 0x80000001u };
// Times near both ends of the range and around a window at 0.
constexpr std::array<std::int64_t, 8> TIMES = { std::numeric_limits<std::int64_t>::min(), -1'000, 0, 500, 1'000, 10'000,
    std::numeric_limits<std::int64_t>::max() - 1, std::numeric_limits<std::int64_t>::max() };

// A time picked from TIMES, or read whole when the byte says so.
std::int64_t time_of(ByteReader& reader)
{
    std::uint8_t pick = reader.u8().value_or(0);
    if (pick >= 0xF0)
        return reader.i64_le().value_or(0);
    // One millisecond either side of each time, so that ends meet and miss.
    constexpr std::array<std::int64_t, 3> NUDGES = { 0, 1, -1 };
    return combat::saturating_sum(TIMES[pick % TIMES.size()], NUDGES[(pick / TIMES.size()) % NUDGES.size()]);
}

combat::BuffSpan read_span(ByteReader& reader)
{
    combat::BuffSpan span;
    span.holder = static_cast<std::int32_t>(HOLDERS[reader.u8().value_or(0) % HOLDERS.size()]);
    span.id = reader.u8().value_or(0) % 8;
    span.caster = static_cast<std::int32_t>(HOLDERS[reader.u8().value_or(0) % HOLDERS.size()]);
    std::uint8_t flags = reader.u8().value_or(0);
    span.ended = (flags & 1) != 0;
    span.passive = (flags & 2) != 0;
    if ((flags & 4) != 0)
        span.skill_codes = { reader.u8().value_or(0) };
    span.end_reason = reader.u8().value_or(0);
    span.end_detail = reader.u8().value_or(0);
    span.start = time_of(reader);
    span.end_time = time_of(reader);
    std::uint8_t entries = reader.u8().value_or(0) % 6;
    for (std::uint8_t i = 0; i < entries; ++i) {
        std::int64_t at = time_of(reader);
        auto count = static_cast<std::int8_t>(reader.u8().value_or(0));
        span.stack_history.emplace_back(at, count);
    }
    return span;
}

void check(std::vector<combat::BuffTrack> const& tracks, std::int64_t span)
{
    if (tracks.size() > fight_buffs::MAX_LANES)
        __builtin_trap();
    std::set<std::tuple<std::int32_t, bool, std::uint32_t, std::int32_t>> keys;
    for (combat::BuffTrack const& track : tracks) {
        if (!keys.emplace(track.on, track.summon, track.id, track.by).second)
            __builtin_trap();
        if (track.up < 0 || track.up > span)
            __builtin_trap();
        if (track.passive && !track.segs.empty())
            __builtin_trap();
        if (!track.passive && track.segs.empty())
            __builtin_trap();
        std::size_t pieces = track.segs.empty() ? 0 : 1;
        for (char c : track.segs)
            pieces += c == ';' ? 1 : 0;
        if (pieces > fight_buffs::MAX_SEGMENTS)
            __builtin_trap();
    }
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        auto const& a = tracks[i - 1];
        auto const& b = tracks[i];
        if (std::tuple(a.on, a.summon, a.passive) > std::tuple(b.on, b.summon, b.passive))
            __builtin_trap();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ByteReader reader(std::span<const std::uint8_t>(data, size));
    std::int64_t start = time_of(reader);
    std::int64_t end = time_of(reader);
    HashSet<EntityId> actors;
    std::uint8_t actor_bits = reader.u8().value_or(0);
    for (std::size_t i = 0; i < HOLDERS.size(); ++i) {
        if ((actor_bits >> i) & 1)
            actors.insert(HOLDERS[i]);
    }
    combat::OwnerMap owners { { 5001, 1001 }, { 5002, TARGET }, { 5003, 5001 } };
    std::vector<combat::BuffSpan> spans;
    while (reader.remaining() > 0 && spans.size() < 4'096)
        spans.push_back(read_span(reader));
    auto tracks = fight_buffs::tracks_from_spans(TARGET, start, end, actors, spans, owners);
    if (end <= start) {
        if (!tracks.empty())
            __builtin_trap();
        return 0;
    }
    check(tracks, combat::saturating_sub(end, start));
    return 0;
}
