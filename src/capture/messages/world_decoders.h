#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/entity_id.h"
#include "combat/store/zones/zones.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace ky::capture {

// The world around the local player: HP updates, the records that say which
// entity is the local player, stagger gauges, despawn and kill notices, zone
// changes, map loads and dungeon run states. Each `decode_*` is pure: it reads
// one whole message (its kind already tested by the row) through ByteReader and
// gives the record or the stable short name of why not. Each `decode_and_apply_*`
// is the kind table's row step: it decodes and hands the record to its one store
// operation, on the capture dispatcher's thread.

// 1B 92: an entity of 100..9,999,999, its current HP (any value) and its
// maximum HP of 1..50,000,000, three varints in a row.
struct HpUpdate {
    combat::EntityId entity { 0 };
    std::uint32_t current { 0 };
    std::uint32_t max { 0 };

    bool operator==(HpUpdate const&) const = default;
};
Result<HpUpdate> decode_hp_update(Message const& message);

// 06 38 and 4A 36: the entity varint at the body's start; the body must hold
// two bytes at least.
Result<combat::EntityId> decode_entity_record(Message const& message);

// 05 E0: a gauge report (after the entity varint 03 01, the maximum and current
// as u32 and a status byte, eleven bytes exactly) or a broken gauge (the three
// bytes 00 03 02 after the entity).
struct StaggerGauge {
    combat::EntityId entity { 0 };
    std::uint32_t max { 0 };
    std::uint32_t current { 0 };
    std::uint8_t status { 0 };

    bool operator==(StaggerGauge const&) const = default;
};
struct StaggerBroken {
    combat::EntityId entity { 0 };

    bool operator==(StaggerBroken const&) const = default;
};
using StaggerReport = std::variant<StaggerGauge, StaggerBroken>;
// None for any other tail, or for another kind.
std::optional<StaggerReport> parse_stagger_gauge(Message const& message);

// 41 36 and 42 36: the entity, an unused varint and the notice kind.
struct DespawnNotice {
    bool kill_kind { false }; // 42 36
    combat::EntityId entity { 0 };
    std::uint32_t kind { 0 };

    bool operator==(DespawnNotice const&) const = default;
};
Result<DespawnNotice> decode_despawn_notice(Message const& message);

// 23 36: the first body byte must be there and be 0.
Result<void> decode_zone_change(Message const& message);

// 21 36: the map is the u32 at body offset 4; the body holds eight bytes at least.
Result<std::uint32_t> decode_map_load(Message const& message);

// 00 61: the dungeon (u32, not 0), the state (u8, 1..9), the time it holds from
// (i64, not 0) and the deadline (i64); 21 body bytes at least.
Result<combat::DungeonState> decode_dungeon_state(Message const& message);

Result<void> decode_and_apply_hp_update(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_party_scope(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_own_stats(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_stagger_gauge(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_despawn_notice(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_zone_change(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_map_load(Message const& message, Context& context, combat::DataStorage& store);
Result<void> decode_and_apply_dungeon_state(Message const& message, Context& context, combat::DataStorage& store);

}
