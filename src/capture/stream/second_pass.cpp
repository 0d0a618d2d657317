// The second search of a processed buffer: records that carry facts the game does
// not reliably send as well-formed messages, wherever they lie. This side only finds
// them; the sink decides what each one means.

#include "base/byte_reader.h"
#include "base/varint.h"
#include "capture/stream/player_ids.h"
#include "capture/stream/record_bounds.h"
#include "capture/stream/stream_processor.h"

#include <algorithm>
#include <optional>

namespace ky::capture {

using varint::message_field_at;

namespace {

// The part of `span` (which starts at `span_start` of the buffer) not searched before.
std::size_t fresh_in_span(std::size_t fresh_from, std::size_t span_start) { return fresh_from > span_start ? fresh_from - span_start : 0; }

// How far past its entity id the decoders of a spawn or actor record may read (the
// owner pattern search reaches furthest). A mention in a frame still arriving is
// handed on once this much of it is there, or once the frame is whole: the decoder
// then sees what it would see in the whole message, and applies it once.
constexpr std::size_t MENTION_REACH = 320;

// The NPC code a spawn mention carries: the 24 bits before the first 00 (00|40) 02
// within 60 bytes of `from`.
std::optional<std::uint32_t> mention_npc_code(std::span<const std::uint8_t> span, std::size_t from)
{
    std::size_t const limit = std::min(span.size() >= 2 ? span.size() - 2 : 0, from + 60);
    for (std::size_t i = from; i < limit; ++i) {
        if (span[i] == 0x00 && (span[i + 1] == 0x00 || span[i + 1] == 0x40) && span[i + 2] == 0x02) {
            if (i >= from + 3)
                return span[i - 3] | (span[i - 2] << 8) | (span[i - 1] << 16);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}

void StreamProcessor::second_pass(std::span<const std::uint8_t> buffer, std::span<const framing::ByteRange> spans, std::int64_t time_ms,
    std::size_t fresh_from)
{
    (void)search(buffer, spans, time_ms, { fresh_from, fresh_from, SIZE_MAX });
}

std::size_t StreamProcessor::search(std::span<const std::uint8_t> buffer, std::span<const framing::ByteRange> spans, std::int64_t time_ms,
    SearchMarks marks)
{
    std::size_t const fresh_from = marks.fresh_from;
    for (framing::ByteRange const& span : spans) {
        if (span.end > fresh_from)
            hand_on_spawn_lists(buffer.subspan(span.start, span.end - span.start), fresh_in_span(fresh_from, span.start), time_ms);
    }

    hand_on_hp_records(buffer, fresh_from);

    std::size_t held_from = buffer.size();
    for (framing::ByteRange const& span : spans) {
        if (span.end <= marks.mentions_from)
            continue;
        // Only the span reaching into the frame still arriving holds anything back.
        std::size_t open = SIZE_MAX;
        if (marks.open_from != SIZE_MAX && span.end > marks.open_from)
            open = marks.open_from > span.start ? marks.open_from - span.start : 0;
        std::optional<std::size_t> const held = hand_on_mentions(buffer.subspan(span.start, span.end - span.start),
            fresh_in_span(marks.mentions_from, span.start), open, time_ms);
        if (held) {
            held_from = span.start + *held;
            break; // the frame still arriving is the last span
        }
    }

    for (framing::ByteRange const& span : spans) {
        if (span.end > fresh_from)
            m_sink->character_list(buffer.subspan(span.start, span.end - span.start), fresh_in_span(fresh_from, span.start));
    }

    // Self and party records. A span searched whole before holds nothing new.
    for (framing::ByteRange const& span : spans) {
        if (span.end > fresh_from)
            m_sink->self_and_player_records(buffer.subspan(span.start, span.end - span.start), time_ms);
    }
    for (framing::ByteRange const& span : spans) {
        if (span.end > fresh_from)
            m_sink->party_roster(buffer.subspan(span.start, span.end - span.start), time_ms);
    }
    return held_from;
}

// The records after 04 8D that name an entity, a second entity and a server.
void StreamProcessor::hand_on_spawn_lists(std::span<const std::uint8_t> span, std::size_t fresh_from, std::int64_t time_ms)
{
    for (SpawnListEntry const& entry : capture::parse_spawn_list(span)) {
        if (entry.end > fresh_from)
            m_sink->spawn_list_entry(span, entry, time_ms);
    }
}

// Spawns (40 36, 41 36) go on with the key and NPC code the sink needs to tell a new
// one; deaths (44 36, 45 36) as actor records. A mention that starts before `from`
// was handed on before. In the frame still arriving (from `open_from` of the span
// on) the mentions of its last MENTION_REACH bytes, found or not found yet, are held
// back: gives where the held part starts.
std::optional<std::size_t> StreamProcessor::hand_on_mentions(std::span<const std::uint8_t> span, std::size_t from, std::size_t open_from,
    std::int64_t time_ms)
{
    // The opcode and an entity id of up to five bytes come before the reach.
    constexpr std::size_t HELD = MENTION_REACH + 7;
    std::optional<std::size_t> held;
    if (open_from != SIZE_MAX)
        held = std::max(open_from, span.size() > HELD ? span.size() - HELD : 0);
    for (capture::EntityMention const& mention : capture::player_ids(span)) {
        if (held && mention.offset >= *held)
            break;
        if (mention.offset < from)
            continue;
        std::size_t const p = mention.offset + 2;
        auto const id = message_field_at(span, p);
        std::size_t const w = id ? id->length : 0;
        if (mention.kind == 0x44 || mention.kind == 0x45) {
            m_sink->actor_record(span, p, time_ms);
            continue;
        }
        std::uint32_t const key = mention.entity < 1'000'001 ? mention.entity : (mention.entity & 0x3FFF) | 0x4000;
        m_sink->spawn_mention(span, p, key, mention_npc_code(span, p + w), time_ms);
    }
    return held;
}

// 8D, the entity (LEB128), 02 01 00, the HP (u32 little-endian), 00 00 00 00.
void StreamProcessor::hand_on_hp_records(std::span<const std::uint8_t> buffer, std::size_t fresh_from)
{
    std::size_t const length = buffer.size();
    if (length <= 3)
        return;
    std::size_t i = 0;
    // Every record starts with 8D: the search hops from one 8D to the next.
    while (auto const start = find_byte(buffer, i, 0x8D)) {
        i = *start;
        if (i + 1 >= length)
            break;
        auto const entity = message_field_at(buffer, i + 1);
        if (!entity || !is_entity_id(entity->value)) {
            ++i;
            continue;
        }
        std::size_t const j = i + 1 + entity->length;
        if (j + 11 > length || buffer[j] != 0x02 || buffer[j + 1] != 0x01 || buffer[j + 2] != 0x00 || u32_le_at(buffer, j + 7) != 0u) {
            ++i;
            continue;
        }
        if (j + 11 > fresh_from)
            m_sink->hp_record(entity->value, *u32_le_at(buffer, j + 3));
        i = j + 11;
    }
}

}
