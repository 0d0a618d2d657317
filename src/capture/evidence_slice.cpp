/*
 * Cuts one fight's slice out of recorded packets. Each packet is replayed through its own stream's
 * buffers, and the frames kept by the walk are sorted by time: those before the context window go
 * to a holder of the latest state, those inside it go straight into the slice. Held frames that
 * the window still needs are then put in front and dungeon times are rebased. Last, a byte search
 * and a decoding pass look for surviving names, and a hit in either discards the slice. All
 * streams share one blinding context.
 */
#include "capture/evidence_slice.h"

#include "base/saturate.h"
#include "capture/evidence_slice_automaton.h"
#include "capture/messages/name_spans.h"
#include "capture/stream/packet_accumulator.h"
#include "capture/stream/tunnel.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

namespace ky::capture {

Error SliceError::to_error() const
{
    if (kind == SliceFailure::NoAllowlisted)
        return Error("no allowlisted packets in the fight window");
    // Only the name's length is reported, so the error text does not carry the name itself.
    return Error(fmt::format("a character name ({} bytes) survived blinding; slice discarded", name_bytes));
}

namespace evidence_slice {

namespace {

constexpr Opcode MAP_LOAD { 0x21, 0x36 };
constexpr Opcode PARTY_ROSTER { 0x02, 0x97 };
constexpr Opcode OWN_STATS_SHEET { 0x49, 0x36 };
constexpr Opcode SPAWN { 0x41, 0x36 };
constexpr Opcode DAMAGE_KINDS[] = { { 0x04, 0x38 }, { 0x05, 0x38 } };
constexpr Opcode SPAWN_KINDS[] = { SPAWN };
// Frames whose names the decoding check leaves to the search: their bytes are
// figures, and the decoders would read names where none are.
constexpr Opcode NAMELESS_KINDS[] = { { 0x04, 0x38 }, { 0x05, 0x38 }, { 0x1B, 0x92 } };
// A dungeon state of DUNGEON_TIMES_BODY carries its two times at these body offsets.
constexpr std::size_t DUNGEON_TIME_OFFSETS[] = { 7, 15 };

std::int32_t offset_from(std::int64_t at_ms, std::int64_t start_ms)
{
    // Saturates first, then clamps to 32 bits, which reach about 24.8 days to either side of the
    // start.
    std::int64_t const offset = saturating_sub(at_ms, start_ms);
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(offset, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Here the time is still the packet's absolute one; it becomes an offset when the frame enters the
// slice.
struct TimedFrame {
    std::int64_t at_ms { 0 };
    Bytes frame;
};

// One stream's replay: its own receive buffer and tunnel reader, so the bytes of
// one stream never complete a frame of another.
struct StreamReplay {
    PacketAccumulator accumulator;
    TunnelReader tunnel;
};

// What the half hour before the slice's window may still add: the latest map
// load, party roster and dungeon state, the own stats since the latest whole
// sheet, and the latest spawn of each entity since the latest map load.
class EarlyContext {
public:
    // Frames must be offered in replay order: no stamps are compared, so the latest is simply the
    // last one offered. Other kinds are dropped.
    void offer(Bytes frame, std::int64_t at_ms)
    {
        auto const opcode = opcode_of(frame);
        if (!opcode)
            return;
        if (*opcode == OWN_STATS_SHEET) {
            // A whole sheet replaces everything before it, while changes add up behind it: change,
            // sheet, change leaves the sheet and the second change.
            m_own_stats.clear();
            m_own_stats.push_back({ at_ms, std::move(frame) });
        } else if (*opcode == OWN_STATS_CHANGED) {
            m_own_stats.push_back({ at_ms, std::move(frame) });
        } else if (*opcode == SPAWN) {
            if (auto const entity = entity_after_opcode(frame, SPAWN_KINDS))
                m_spawns[*entity] = { at_ms, std::move(frame) };
        } else if (*opcode == MAP_LOAD || *opcode == PARTY_ROSTER || *opcode == DUNGEON_STATE) {
            if (*opcode == MAP_LOAD)
                m_spawns.clear();
            // Holds at most one frame per opcode. The old one is removed and the new one appended.
            std::erase_if(m_latest, [&](TimedFrame const& kept) { return opcode_of(kept.frame) == opcode; });
            m_latest.push_back({ at_ms, std::move(frame) });
        }
    }

    // The context the window's messages call for, oldest first.
    std::vector<TimedFrame> select(std::vector<SliceMessage> const& messages, std::int64_t start_ms) &&
    {
        // What the window already contains decides what is added from before it. The call moves
        // the held frames out, so it is made once, on an expiring object.
        std::set<Opcode> in_window;
        std::set<std::uint32_t> damaged;
        std::set<std::uint32_t> spawned;
        std::optional<std::int64_t> last_map_load;
        for (SliceMessage const& message : messages) {
            auto const opcode = opcode_of(message.bytes);
            if (opcode)
                in_window.insert(*opcode);
            if (auto const entity = entity_after_opcode(message.bytes, DAMAGE_KINDS))
                damaged.insert(*entity);
            if (auto const entity = entity_after_opcode(message.bytes, SPAWN_KINDS))
                spawned.insert(*entity);
            if (opcode == MAP_LOAD)
                last_map_load = std::max<std::int64_t>(last_map_load.value_or(message.offset_ms), message.offset_ms);
        }
        std::vector<TimedFrame> selected;
        for (TimedFrame& kept : m_latest) {
            // One message of the same kind anywhere in the window displaces the held one. The
            // opcode can be dereferenced because only frames with a readable one were stored.
            if (!in_window.contains(*opcode_of(kept.frame)))
                selected.push_back(std::move(kept));
        }
        // The own stats are added whatever the window holds.
        for (TimedFrame& kept : m_own_stats)
            selected.push_back(std::move(kept));
        for (auto& [entity, kept] : m_spawns) {
            // A spawn from before the window's last map load names an entity of another map.
            bool const current = !last_map_load || saturating_sub(kept.at_ms, start_ms) >= *last_map_load;
            // Only an entity that takes part in damage and has no spawn in the window needs its
            // earlier spawn. Held spawns lie before the context edge and window messages at or
            // after it, so a map load in the window rules out every held spawn.
            if (damaged.contains(entity) && !spawned.contains(entity) && current)
                selected.push_back(std::move(kept));
        }
        // The three groups were appended one after another, so they are merged by time here.
        // Stability keeps frames with equal stamps in order, such as a stats sheet before its
        // change.
        std::stable_sort(selected.begin(), selected.end(), [](TimedFrame const& a, TimedFrame const& b) { return a.at_ms < b.at_ms; });
        return selected;
    }

private:
    std::vector<TimedFrame> m_latest;
    std::vector<TimedFrame> m_own_stats;
    std::map<std::uint32_t, TimedFrame> m_spawns;
};

// Absolute times in ms. A fight from 2,000,000 to 2,100,000 gives context_from 140,000, full_from
// 1,940,000 and until 2,115,000. Both context_from and until belong to the window.
struct Window {
    std::int64_t start_ms;
    std::int64_t full_from;
    std::int64_t context_from;
    std::int64_t until;
};

// Feeds one packet to its stream and returns what the walks keep of the frames it completes.
std::vector<Bytes> replay_packet(StreamReplay& stream, RingPacket const& packet, Allowlist allowlist, BlindContext& context, SliceStats& stats)
{
    stream.accumulator.push(packet.bytes);
    auto const read = stream.tunnel.unwrap(stream.accumulator.buffer());
    if (!read) {
        WalkResult walked = walk_frames(stream.accumulator.buffer(), allowlist, context, stats);
        // Bytes the walk did not consume stay buffered, so a frame split over two packets
        // completes with the later one. The tunnel branch below does the same with its payload.
        stream.accumulator.consume(walked.consumed);
        return std::move(walked.kept);
    }
    stream.accumulator.consume(*read);
    WalkResult walked = walk_frames(stream.tunnel.payload(), allowlist, context, stats);
    stream.tunnel.consume_payload(walked.consumed);
    return std::move(walked.kept);
}

// The times of a dungeon state become offsets from the fight's start, as every
// other time of the slice is.
void rebase_dungeon_times(std::vector<SliceMessage>& messages, std::int64_t start_ms)
{
    for (SliceMessage& message : messages) {
        auto const body = body_start(message.bytes);
        // The opcode test comes first, so that the body offset is dereferenced only for a dungeon
        // state.
        if (opcode_of(message.bytes) != DUNGEON_STATE || message.bytes.size() - *body != DUNGEON_TIMES_BODY)
            continue;
        for (std::size_t const offset : DUNGEON_TIME_OFFSETS) {
            std::uint8_t* const field = message.bytes.data() + *body + offset;
            std::uint64_t time = 0;
            // The field is little-endian: 10 27 followed by six zero bytes reads as 10,000.
            for (std::size_t i = 0; i < 8; ++i)
                time |= static_cast<std::uint64_t>(field[i]) << (8 * i);
            // A zero stays zero instead of turning into minus the start time.
            if (time == 0)
                continue;
            // A time before the start wraps to its two's complement: 9,000 with a start of 10,000
            // is written as -1,000.
            time -= static_cast<std::uint64_t>(start_ms);
            for (std::size_t i = 0; i < 8; ++i)
                field[i] = static_cast<std::uint8_t>(time >> (8 * i));
        }
    }
}

// The first name, in blinding order, that a search of the slice's frames finds.
// Names of two or three bytes are looked for behind their length byte only.
std::optional<std::size_t> name_found_by_search(std::vector<SliceMessage> const& messages, std::vector<NamedCharacter> const& ordered)
{
    std::vector<std::string> patterns;
    std::vector<std::size_t> lengths;
    for (NamedCharacter const& named : ordered) {
        if (named.name.size() < 2)
            continue;
        // A short name would turn up by chance in other bytes, so it must follow its length: "Al"
        // is searched as 02 41 6C. Names under two bytes are not searched at all.
        patterns.push_back(named.name.size() <= 3 ? static_cast<char>(named.name.size()) + named.name : named.name);
        // Runs parallel to the patterns, since skipped names shift the indexes; it holds the
        // name's own length without the prefix byte.
        lengths.push_back(named.name.size());
    }
    if (patterns.empty())
        return std::nullopt;
    auto const automaton = NameAutomaton::create(patterns);
    std::optional<std::size_t> first;
    for (SliceMessage const& message : messages) {
        Bytes const flat = flatten(message.bytes);
        // Both searches give ascending indexes, so the front is the earliest in blinding order.
        // The plain one steps in when no automaton could be built.
        auto const found = automaton ? automaton->patterns_in(flat) : plain_patterns_in(patterns, flat);
        // Goes on after a hit, because a later message may hold a name that comes earlier in the
        // order.
        if (!found.empty())
            first = std::min(first.value_or(found.front()), found.front());
    }
    if (!first)
        return std::nullopt;
    return lengths[*first];
}

// The first name, in blinding order, that the name decoders read in the slice's frames.
std::optional<std::size_t> name_found_by_decoding(std::vector<SliceMessage> const& messages, std::vector<NamedCharacter> const& ordered)
{
    std::set<std::string, std::less<>> decoded;
    for (SliceMessage const& message : messages) {
        for (Bytes const& frame : plain_frames(message.bytes)) {
            auto const opcode = opcode_of(frame);
            if (opcode && std::find(std::begin(NAMELESS_KINDS), std::end(NAMELESS_KINDS), *opcode) != std::end(NAMELESS_KINDS))
                continue;
            for (NameSpan const& span : name_spans(frame)) {
                // Skips empty spans and those that run past the frame, which would read outside
                // it.
                if (span.start < span.end && span.end <= frame.size())
                    decoded.emplace(frame.begin() + static_cast<std::ptrdiff_t>(span.start), frame.begin() + static_cast<std::ptrdiff_t>(span.end));
            }
        }
    }
    // Whole names are compared here, so even a one-byte name, which the search skips, can be
    // found.
    for (NamedCharacter const& named : ordered) {
        if (!named.name.empty() && decoded.contains(named.name))
            return named.name.size();
    }
    return std::nullopt;
}

}

tl::expected<EvidenceSlice, SliceError> build(std::span<const RingPacket> packets, std::int64_t start_ms, std::int64_t end_ms,
    std::map<std::string, std::uint64_t> const& names, SliceSalt const& salt)
{
    std::vector<NamedCharacter> const ordered = blinding_order(names);
    BlindContext context = BlindContext::prepare(ordered, salt);
    EvidenceSlice slice;
    for (NamedCharacter const& named : ordered) {
        if (auto const pseudonym = context.by_name.find(named.name); pseudonym != context.by_name.end())
            slice.names.emplace(pseudonym->second, named.dbid);
    }

    Window const window { start_ms, saturating_sub(start_ms, FULL_BEFORE_MS), saturating_sub(start_ms, CONTEXT_BEFORE_MS),
        saturating_sub(end_ms, -AFTER_END_MS) };
    // The keys are views of the packets' own keys, which outlive this map.
    std::unordered_map<std::string_view, std::unique_ptr<StreamReplay>> streams;
    EarlyContext early;
    for (RingPacket const& packet : packets) {
        auto& stream = streams[packet.key];
        if (!stream)
            stream = std::make_unique<StreamReplay>();
        std::int64_t const at = packet.at_ms;
        // A frame takes its time and its allowlist from the packet that completes it, even if its
        // first bytes came earlier.
        Allowlist const allowlist = at < window.full_from ? Allowlist::Context : Allowlist::Full;
        // Packets outside the window are replayed too, since a stream's buffered bytes and the
        // shared blinding context carry over to later packets.
        std::vector<Bytes> kept = replay_packet(*stream, packet, allowlist, context, slice.stats);
        for (Bytes& frame : kept) {
            if (at < window.context_from)
                early.offer(std::move(frame), at);
            else if (at <= window.until)
                slice.messages.push_back({ offset_from(at, start_ms), std::move(frame) });
        }
    }
    // Tested before the early context is added: held frames alone make no slice.
    if (slice.messages.empty())
        return tl::unexpected(SliceError { SliceFailure::NoAllowlisted });

    std::vector<TimedFrame> selected = std::move(early).select(slice.messages, start_ms);
    std::vector<SliceMessage> messages;
    messages.reserve(selected.size() + slice.messages.size());
    for (TimedFrame& kept : selected)
        messages.push_back({ offset_from(kept.at_ms, start_ms), std::move(kept.frame) });
    std::move(slice.messages.begin(), slice.messages.end(), std::back_inserter(messages));
    slice.messages = std::move(messages);
    // Runs before the two name checks, so that they see the bytes the slice will carry.
    rebase_dungeon_times(slice.messages, start_ms);

    if (auto const length = name_found_by_search(slice.messages, ordered))
        return tl::unexpected(SliceError { SliceFailure::NameSurvived, *length });
    if (auto const length = name_found_by_decoding(slice.messages, ordered))
        return tl::unexpected(SliceError { SliceFailure::NameSurvived, *length });
    for (auto const& [pseudonym, dbid] : context.discovered)
        slice.names.emplace(pseudonym, dbid);
    return slice;
}

}

}
