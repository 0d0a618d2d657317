#include "capture/messages/character_records.h"

#include "base/byte_reader.h"
#include "base/varint.h"
#include "capture/stream/character_names.h"
#include "capture/stream/record_bounds.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/names/names_write.h"
#include "combat/store/servers/servers_write.h"
#include "logging/log.h"

#include <algorithm>
#include <array>

namespace ky::capture {

namespace {

bool is_kind_byte(std::uint8_t byte) { return byte == 0x33 || byte == 0x44 || byte == 0x45; }

// "$" and then only ASCII letters and digits, five bytes or more: the stand-in
// name of a character that has none yet.
bool is_tutorial_name(std::span<const std::uint8_t> name)
{
    if (name.size() <= 4 || name[0] != '$')
        return false;
    for (std::uint8_t byte : name.subspan(1)) {
        bool const alphanumeric = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        if (!alphanumeric)
            return false;
    }
    return true;
}

// The places of the combat power marker in a span: 05 01 .. 02 .. 03 .. 04 .. 05 at
// p, p+1, p+4, p+7, p+10 and p+13, with 16 bytes from p on and two plausible powers
// (u64) in the 16 bytes before p. Which marker a self record takes depends on
// where its name ends, the marker's test does not, so a span is searched once
// however many self records it holds.
class CombatPowerMarkers {
public:
    explicit CombatPowerMarkers(std::span<const std::uint8_t> span)
        : m_span(span)
    {
    }

    // The power of the first marker at least 16 bytes past `name_end`.
    std::optional<std::uint64_t> after(std::size_t name_end)
    {
        if (!m_found)
            find();
        auto const at = std::lower_bound(m_found->begin(), m_found->end(), name_end + 16);
        if (at == m_found->end())
            return std::nullopt;
        return u64_le_at(m_span, *at - 16);
    }

private:
    void find()
    {
        constexpr std::array<std::pair<std::size_t, std::uint8_t>, 6> MARKER { { { 0, 5 }, { 1, 1 }, { 4, 2 }, { 7, 3 }, { 10, 4 }, { 13, 5 } } };
        auto plausible = [](std::optional<std::uint64_t> power) { return power && *power >= 1 && *power <= MAX_COMBAT_POWER; };
        m_found.emplace();
        for (std::size_t p = 16; p + 16 <= m_span.size(); ++p) {
            bool marker = true;
            for (auto const& [offset, byte] : MARKER)
                marker = marker && m_span[p + offset] == byte;
            if (marker && plausible(u64_le_at(m_span, p - 16)) && plausible(u64_le_at(m_span, p - 8)))
                m_found->push_back(p);
        }
    }

    std::span<const std::uint8_t> m_span;
    std::optional<std::vector<std::size_t>> m_found;
};

// What follows a self record's name: the server id (required), the class code,
// the level, the gear score twice and perhaps the combat power marker. False
// when the server id is missing or out of range.
bool read_self_tail(std::span<const std::uint8_t> span, CharacterRecord& record, CombatPowerMarkers& markers)
{
    std::size_t const end = record.name_end;
    auto const server = u16_le_at(span, end);
    if (!server || *server < 1000 || *server > 2999)
        return false;
    record.server = *server;
    auto const class_code = u32_le_at(span, end + 2);
    record.class_index = class_code ? class_from_code(*class_code) : UNKNOWN_CLASS;
    if (auto const level = u32_le_at(span, end + 7)) {
        record.level = *level;
        record.level_valid = record.class_index != UNKNOWN_CLASS && *level >= 1 && *level <= 99;
    }
    if (record.level_valid) {
        auto const gear = u32_le_at(span, end + 11);
        auto const again = u32_le_at(span, end + 15);
        if (gear && again && *gear == *again && *gear >= 1 && *gear <= MAX_GEAR_SCORE)
            record.gear_score = *gear;
    }
    if (span.size() - end >= 33)
        record.combat_power = markers.after(end);
    return true;
}

// The record whose kind byte stands at `i`, if one does.
std::optional<CharacterRecord> record_at(std::span<const std::uint8_t> span, std::size_t i, CombatPowerMarkers& markers)
{
    std::uint8_t const kind = span[i];
    if (!is_kind_byte(kind) || span[i + 1] != 0x36)
        return std::nullopt;
    auto const entity = varint::record_field_at(span, i + 2);
    if (!entity || entity->value < 1 || entity->value > MAX_ENTITY_ID)
        return std::nullopt;
    std::size_t const g = i + 2 + entity->length;
    if (g + 6 > span.size() || span[g + 4] % 2 == 0)
        return std::nullopt;
    std::size_t const length = span[g + 5];
    std::size_t const start = g + 6;
    if (length < 1 || length > MAX_RECORD_NAME_BYTES || length > span.size() - start)
        return std::nullopt;
    std::span<const std::uint8_t> const name_bytes = span.subspan(start, length);

    CharacterRecord record;
    record.entity = entity->value;
    record.name_start = start;
    record.name_end = start + length;
    if (kind == 0x33 && is_tutorial_name(name_bytes)) {
        record.kind = CharacterRecord::Kind::UnnamedSelf;
        return record;
    }
    record.name = valid_player_name(name_bytes);
    if (!record.name)
        return std::nullopt;
    if (kind != 0x33)
        return record;
    record.kind = CharacterRecord::Kind::Self;
    if (!read_self_tail(span, record, markers))
        return std::nullopt;
    return record;
}

}

std::uint8_t class_from_code(std::uint32_t code)
{
    // Four codes per class from 5 on, in this order of class indexes.
    constexpr std::array<std::uint8_t, 8> CLASSES { 0, 1, 2, 3, 6, 4, 5, 7 };
    if (code < 5 || code > 36)
        return UNKNOWN_CLASS;
    return CLASSES[(code - 5) / 4];
}

std::vector<CharacterRecord> scan_character_records(std::span<const std::uint8_t> span)
{
    std::vector<CharacterRecord> records;
    CombatPowerMarkers markers(span);
    // Every record has 36 right after its kind byte: the search hops from one 36 to the next.
    std::size_t i = 0;
    while (auto const second = find_byte(span, i + 1, 0x36)) {
        i = *second - 1;
        if (i + 8 >= span.size())
            break;
        if (!is_kind_byte(span[i])) {
            ++i;
            continue;
        }
        auto record = record_at(span, i, markers);
        if (!record) {
            ++i;
            continue;
        }
        // The search goes on at the end of the record's name.
        i = record->name_end;
        records.push_back(std::move(*record));
    }
    return records;
}

namespace {

void apply_self_record(combat::DataStorage& store, CharacterRecord const& record)
{
    std::string const& name = *record.name;
    if (store.identity().apply_self_record(record.entity, name))
        KY_INFO("self record: local player '{}' -> entity {}", name, record.entity);
    store.servers().remember_server(name, record.server, true);
    store.servers().set_own_server(record.server);
    store.identity().update_self_record(name, record.class_index, record.level_valid, static_cast<std::int32_t>(record.level));
    if (record.gear_score)
        store.identity().set_gear_score_record(name, static_cast<std::int32_t>(*record.gear_score));
    if (record.combat_power)
        store.identity().set_combat_power_record(name, static_cast<std::int64_t>(*record.combat_power));
}

}

bool self_and_player_records(combat::DataStorage& store, std::span<const std::uint8_t> span)
{
    std::vector<CharacterRecord> const records = scan_character_records(span);
    for (CharacterRecord const& record : records) {
        if (record.kind == CharacterRecord::Kind::UnnamedSelf) {
            store.servers().set_own_server(0);
            if (store.identity().apply_self_record(record.entity, std::nullopt))
                KY_INFO("self record: unnamed tutorial character -> entity {}", record.entity);
            continue;
        }
        store.entities().add_spawned_small_id(record.entity);
        store.names().register_player(record.entity, *record.name);
        if (record.kind == CharacterRecord::Kind::Player)
            KY_DEBUG("player record: '{}' -> entity {}", *record.name, record.entity);
        else
            apply_self_record(store, record);
    }
    return !records.empty();
}

}
