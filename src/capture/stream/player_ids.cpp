#include "capture/stream/player_ids.h"

#include "base/varint.h"

namespace ky::capture {

namespace {

bool is_mention_kind(std::uint8_t kind)
{
    return kind == 0x40 || kind == 0x41 || kind == 0x44 || kind == 0x45;
}

}

std::vector<EntityMention> player_ids(std::span<const std::uint8_t> bytes)
{
    std::vector<EntityMention> mentions;
    for (std::size_t i = 0; i + 6 <= bytes.size(); ++i) {
        if (!is_mention_kind(bytes[i]) || bytes[i + 1] != 0x36)
            continue;
        if (i > 0 && bytes[i - 1] == 0x00)
            continue;
        auto const entity = varint::message_field_at(bytes, i + 2);
        if (!entity || entity->value < 100 || entity->value > 9'999'999)
            continue;
        mentions.push_back({ i, bytes[i], entity->value });
    }
    return mentions;
}

}
