#include "capture/stream/player_ids.h"

#include "base/byte_reader.h"
#include "base/varint.h"
#include "capture/stream/character_names.h"
#include "capture/stream/record_bounds.h"

#include <algorithm>
#include <optional>

namespace ky::capture {

namespace {

constexpr std::uint32_t MAX_SECOND_ID = 99'999;
// How far past the entity the looser layout looks for the server id.
constexpr std::size_t SERVER_SEARCH = 134;

bool is_mention_kind(std::uint8_t kind)
{
    return kind == 0x40 || kind == 0x41 || kind == 0x44 || kind == 0x45;
}

bool is_server_range(std::uint16_t server) { return server >= 1000 && server <= 2999; }

// The server id at `at`, then a name field holding a valid player name.
std::optional<SpawnListEntry> server_and_name(std::span<const std::uint8_t> bytes, std::size_t at)
{
    auto const server = u16_le_at(bytes, at);
    if (!server || !is_server_range(*server) || at + 2 >= bytes.size())
        return std::nullopt;
    std::size_t const length = bytes[at + 2];
    std::size_t const start = at + 3;
    if (length < 1 || length > MAX_RECORD_NAME_BYTES || length > bytes.size() - start)
        return std::nullopt;
    auto name = valid_player_name(bytes.subspan(start, length));
    if (!name)
        return std::nullopt;
    return SpawnListEntry { std::move(*name), 0, 0, *server, start, start + length };
}

bool is_second_id(std::uint32_t id, std::uint32_t entity, std::uint32_t minimum)
{
    return id >= minimum && id <= MAX_SECOND_ID && id != entity;
}

// A second id (100..99,999, not the entity) as a varint that ends right at `end`
// and starts at `from` or later. Only the whole varint counts: the one whose
// first byte does not follow a byte with bit 7 set. Its tail bytes alone would
// read as a smaller, wrong id (12,900 as 100).
std::optional<std::uint32_t> second_id_ending_at(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t end, std::uint32_t entity)
{
    for (std::size_t length = std::min<std::size_t>(5, end - from); length >= 1; --length) {
        std::size_t const start = end - length;
        if (start > 0 && bytes[start - 1] >= 0x80)
            continue;
        auto const id = varint::record_field_at(bytes, start);
        if (!id || id->length != length)
            continue;
        if (is_second_id(id->value, entity, 100))
            return id->value;
        return std::nullopt;
    }
    return std::nullopt;
}

// The record after an 04 8D whose entity varint starts at `at`.
std::optional<SpawnListEntry> spawn_list_entry(std::span<const std::uint8_t> bytes, std::size_t at)
{
    auto const entity = varint::record_field_at(bytes, at);
    if (!entity || entity->value < 1 || entity->value > MAX_ENTITY_ID)
        return std::nullopt;
    std::size_t const after_entity = at + entity->length;

    // The strict layout: four bytes, the second id, the server, the name.
    if (auto const second = varint::record_field_at(bytes, after_entity + 4); second && is_second_id(second->value, entity->value, 1)) {
        if (auto entry = server_and_name(bytes, after_entity + 4 + second->length)) {
            entry->entity = entity->value;
            entry->second_id = second->value;
            return entry;
        }
    }
    if (entity->value < 100)
        return std::nullopt;
    std::size_t const limit = std::min(bytes.size(), after_entity + SERVER_SEARCH);
    for (std::size_t j = after_entity + 1; j < limit; ++j) {
        auto const second = second_id_ending_at(bytes, after_entity, j, entity->value);
        if (!second)
            continue;
        if (auto entry = server_and_name(bytes, j)) {
            entry->entity = entity->value;
            entry->second_id = *second;
            return entry;
        }
    }
    return std::nullopt;
}

}

std::vector<EntityMention> player_ids(std::span<const std::uint8_t> bytes)
{
    std::vector<EntityMention> mentions;
    // Every mention's second byte is 36: the search hops from one 36 to the next.
    std::size_t from = 1;
    while (auto const second = find_byte(bytes, from, 0x36)) {
        std::size_t const i = *second - 1;
        if (i + 6 > bytes.size())
            break;
        from = *second + 1;
        if (!is_mention_kind(bytes[i]))
            continue;
        if (i > 0 && bytes[i - 1] == 0x00)
            continue;
        auto const entity = varint::record_field_at(bytes, i + 2);
        if (!entity || entity->value < 100 || entity->value > MAX_ENTITY_ID)
            continue;
        mentions.push_back({ i, bytes[i], entity->value });
    }
    return mentions;
}

std::vector<SpawnListEntry> parse_spawn_list(std::span<const std::uint8_t> bytes)
{
    std::vector<SpawnListEntry> entries;
    // Every record starts with 04 8D, and 8D is rare: the search hops from one 8D to the next.
    std::size_t from = 1;
    while (auto const second = find_byte(bytes, from, 0x8D)) {
        std::size_t const i = *second - 1;
        if (i + 2 >= bytes.size())
            break;
        from = *second + 1;
        if (bytes[i] != 0x04)
            continue;
        auto entry = spawn_list_entry(bytes, i + 2);
        if (!entry)
            continue;
        // The search goes on after the record's name.
        from = std::max(from, entry->end + 1);
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}
