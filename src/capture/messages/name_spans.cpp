/*
 * Collects the byte ranges of character names in one message by running several decoders over the
 * same bytes and pooling their results in one vector. A decoder that reports a finished range has
 * it pushed as it is, while one that reports a position and a length goes through read_name_at,
 * and a name that call doesn't accept is dropped. The decoders don't see each other's results, so
 * the same name may be found twice until the final sort and unique.
 */
#include "capture/messages/name_spans.h"

#include "base/varint.h"
#include "capture/messages/character_records.h"
#include "capture/messages/name_scanners.h"
#include "capture/messages/party_roster.h"
#include "capture/messages/spawn_decoders.h"
#include "capture/stream/player_ids.h"

#include <algorithm>

namespace ky::capture {

namespace {

void add(std::vector<NameSpan>& spans, std::optional<NameAt> const& name)
{
    if (name)
        spans.push_back({ name->start, name->end });
}

// The spawn name after the entity varint at `p`, when three bytes follow the varint.
void add_spawn_name(std::vector<NameSpan>& spans, std::span<const std::uint8_t> message, std::size_t p)
{
    auto const entity = varint::record_field_at(message, p);
    if (!entity)
        return;
    // First byte after the entity varint, where the spawn name reader starts.
    std::size_t const q = p + entity->length;
    if (q + 3 <= message.size())
        add(spans, read_spawn_name(message, q));
}

void add_player_spawn(std::vector<NameSpan>& spans, std::span<const std::uint8_t> message, std::size_t p)
{
    if (auto const spawn = parse_player_spawn(message, p))
        spans.push_back({ spawn->start, spawn->end });
}

void add_own_kind(std::vector<NameSpan>& spans, std::span<const std::uint8_t> message)
{
    auto const prefix = varint::message_prefix_length(message);
    // The size test comes before the read of the second opcode byte: with a prefix of 2 bytes, the
    // message needs at least 4.
    if (!prefix || message.size() < *prefix + 2 || message[*prefix + 1] != 0x36)
        return;
    std::uint8_t const kind = message[*prefix];
    std::size_t const body = *prefix + 2;
    if (kind == 0x40 || kind == 0x41)
        add_spawn_name(spans, message, body);
    else if (kind == 0x44 || kind == 0x45)
        add_player_spawn(spans, message, body);
}

}

std::vector<NameSpan> name_spans(std::span<const std::uint8_t> message)
{
    std::vector<NameSpan> spans;
    add_own_kind(spans, message);
    if (auto const owner = parse_summon_owner(message); owner && owner->has_name)
        add(spans, read_name_at(message, owner->name_position, owner->name_length));
    for (PlayerRecordCandidate const& candidate : scan_player_records(message))
        add(spans, read_name_at(message, candidate.name_position, candidate.name_length));
    // These entries cover the raw name bytes, so the range is read again; player list entries
    // already cover the cleaned name and are pushed directly.
    for (NameListEntry const& entry : scan_name_list(message))
        add(spans, read_name_at(message, entry.start, entry.end - entry.start));
    for (NameListEntry const& entry : scan_player_list(message))
        spans.push_back({ entry.start, entry.end });
    for (SpawnListEntry const& entry : parse_spawn_list(message))
        spans.push_back({ entry.start, entry.end });
    // The offset points at the two opcode bytes, so adding 2 reaches the entity, as `body` does in
    // add_own_kind.
    for (EntityMention const& mention : player_ids(message)) {
        if (mention.kind == 0x44 || mention.kind == 0x45)
            add_player_spawn(spans, message, mention.offset + 2);
        else
            add_spawn_name(spans, message, mention.offset + 2);
    }
    for (CharacterRecord const& record : scan_character_records(message)) {
        if (record.name)
            spans.push_back({ record.name_start, record.name_end });
    }
    for (PartyRoster const& roster : parse_party_roster(message))
        spans.insert(spans.end(), roster.name_spans.begin(), roster.name_spans.end());
    // unique drops only neighbouring repeats, so the sort must come first: {5,9}, {3,7}, {5,9}
    // ends as {3,7}, {5,9}.
    std::sort(spans.begin(), spans.end());
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
    return spans;
}

}
