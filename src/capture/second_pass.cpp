// The second search of a processed buffer: records that carry facts the game does
// not reliably send as well-formed messages, wherever they lie.

#include "capture/hit_bytes.h"
#include "capture/stream_processor.h"

namespace ky::capture {

using stream_processor::read_u32_at;
using stream_processor::read_varint_at;

namespace {

constexpr std::int64_t HP_LIMIT = 100'000'000;

bool is_entity_id(std::uint32_t id)
{
    return id >= 100 && id <= 9'999'999;
}

}

void StreamProcessor::second_pass(std::span<const std::uint8_t> buffer, std::span<const framing::ByteRange> spans, std::size_t fresh_from)
{
    // TODO: the death and kill records (04 8D), the spawn and death mentions and the
    // character list need the spawn-list, mention and player-name decoders and the
    // death, kill and roster operations of the store, which are not built yet.

    apply_hp_records(buffer, fresh_from);

    // Self and party records. A span searched whole before holds nothing new.
    for (framing::ByteRange const& span : spans) {
        if (span.end > fresh_from)
            m_spawn_decoders->self_and_player_records(*this, buffer.subspan(span.start, span.end - span.start));
    }
    for (framing::ByteRange const& span : spans) {
        if (span.end > fresh_from)
            m_spawn_decoders->party_roster(*this, buffer.subspan(span.start, span.end - span.start));
    }
}

// 8D, the entity (LEB128), 02 01 00, the HP (u32 little-endian), 00 00 00 00.
void StreamProcessor::apply_hp_records(std::span<const std::uint8_t> buffer, std::size_t fresh_from)
{
    std::size_t const length = buffer.size();
    if (length <= 3)
        return;
    std::size_t i = 0;
    while (i + 1 < length) {
        if (buffer[i] != 0x8D) {
            ++i;
            continue;
        }
        auto const entity = read_varint_at(buffer, i + 1);
        if (!entity || !is_entity_id(entity->value)) {
            ++i;
            continue;
        }
        std::size_t const j = i + 1 + entity->length;
        if (j + 11 > length || buffer[j] != 0x02 || buffer[j + 1] != 0x01 || buffer[j + 2] != 0x00 || read_u32_at(buffer, j + 7) != 0u) {
            ++i;
            continue;
        }
        std::uint32_t const hp = *read_u32_at(buffer, j + 3);
        if (j + 11 > fresh_from) {
            std::int64_t limit = HP_LIMIT;
            if (auto spawn_max = m_storage->spawn_max_hp_of(entity->value); spawn_max && *spawn_max > HP_LIMIT)
                limit = *spawn_max;
            if (hp <= limit) {
                m_storage->set_entity_hp(entity->value, hp);
                // TODO: the death tracking of the local player and the party (track_other_death).
            }
        }
        i = j + 11;
    }
}

}
