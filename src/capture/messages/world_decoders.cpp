/*
 * Decodes short messages about HP, entities, stagger, despawns and zones, and passes each to the
 * matching topic of the store. A decoder typically reads its fields in wire order as optionals and
 * tests them together before using one. Trailing bytes are ignored, except by the stagger parser,
 * which recognises its two forms by exact length. Each row step finishes decoding before its first
 * store call, so an error leaves the store unchanged.
 */
#include "capture/messages/world_decoders.h"

#include "base/byte_reader.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_write.h"
#include "combat/store/hp/hp_write.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/stagger/stagger_write.h"
#include "combat/store/zones/zones_write.h"
#include "logging/log.h"

#include <algorithm>
#include <limits>

namespace ky::capture {

namespace {

constexpr combat::EntityId MIN_SPAWN_ENTITY = 100;
constexpr combat::EntityId MAX_SPAWN_ENTITY = 9'999'999;
constexpr std::uint32_t MAX_HP_UPDATE = 50'000'000;
// The two records that only name an entity need this many body bytes.
constexpr std::size_t ENTITY_RECORD_BODY = 2;
constexpr std::uint32_t DESPAWN_KIND = 7;
constexpr std::uint32_t KILLED_KIND = 3;
constexpr std::size_t MAP_LOAD_BODY = 8;
constexpr std::size_t DUNGEON_STATE_BODY = 21;
constexpr std::uint8_t MAX_DUNGEON_STATE = 9;

}

Result<HpUpdate> decode_hp_update(Message const& message)
{
    ByteReader body(message.body());
    auto const entity = body.varint_low32();
    if (!entity)
        return truncated_error();
    if (*entity < MIN_SPAWN_ENTITY || *entity > MAX_SPAWN_ENTITY)
        return Error("entity_out_of_range");
    // The current HP is neither limited here nor compared with the maximum; the row step caps it
    // before use.
    auto const current = body.varint_low32();
    auto const max = body.varint_low32();
    if (!current || !max)
        return truncated_error();
    if (*max < 1 || *max > MAX_HP_UPDATE)
        return Error("max_hp_out_of_range");
    return HpUpdate { *entity, *current, *max };
}

Result<combat::EntityId> decode_entity_record(Message const& message)
{
    ByteReader body(message.body());
    // Two bytes must be there even when the varint takes just one, so a body holding a lone
    // one-byte id counts as truncated.
    if (body.remaining() < ENTITY_RECORD_BODY)
        return truncated_error();
    auto const entity = body.varint_low32();
    if (!entity)
        return truncated_error();
    return *entity;
}

// Tells the two reports apart by what follows the entity: exactly 00 03 02 is a break, and 11
// bytes starting 03 01 are a gauge. Anything else gives none.
std::optional<StaggerReport> parse_stagger_gauge(Message const& message)
{
    if (!message.has_opcode(0x05, 0xE0))
        return std::nullopt;
    ByteReader body(message.body());
    auto const entity = body.varint_low32();
    if (!entity)
        return std::nullopt;
    std::span<const std::uint8_t> const tail = body.rest();
    if (tail.size() == 3 && tail[0] == 0x00 && tail[1] == 0x03 && tail[2] == 0x02)
        return StaggerBroken { *entity };
    // The 11 bytes are the two marker bytes, two u32 values and the status byte (2 + 4 + 4 + 1).
    if (tail.size() != 11 || tail[0] != 3 || tail[1] != 1)
        return std::nullopt;
    (void)body.skip(2); // the two bytes just tested
    auto const max = body.u32_le();
    auto const current = body.u32_le();
    auto const status = body.u8();
    if (!max || !current || !status)
        return std::nullopt;
    return StaggerGauge { *entity, *max, *current, *status };
}

Result<DespawnNotice> decode_despawn_notice(Message const& message)
{
    ByteReader body(message.body());
    auto const entity = body.varint_low32();
    // Its value is not used, but it must be read to reach the kind, and a malformed one fails the
    // notice.
    auto const unused = body.varint_low32();
    auto const kind = body.varint_low32();
    if (!entity || !unused || !kind)
        return truncated_error();
    return DespawnNotice { message.has_opcode(0x42, 0x36), *entity, *kind };
}

Result<void> decode_zone_change(Message const& message)
{
    ByteReader body(message.body());
    auto const first = body.u8();
    if (!first)
        return truncated_error();
    // Just the first byte decides; whatever follows it is not looked at.
    if (*first != 0)
        return Error("not_a_zone_change");
    return {};
}

Result<std::uint32_t> decode_map_load(Message const& message)
{
    ByteReader body(message.body());
    // Four unread bytes and the four of the map id.
    if (body.remaining() < MAP_LOAD_BODY)
        return truncated_error();
    (void)body.skip(4); // bytes 0..3 are not read; the length was tested
    return body.u32_le();
}

Result<combat::DungeonState> decode_dungeon_state(Message const& message)
{
    ByteReader body(message.body());
    // The 21 bytes are the u32, the state byte and the two i64 times (4 + 1 + 8 + 8).
    if (body.remaining() < DUNGEON_STATE_BODY)
        return truncated_error();
    auto const dungeon = body.u32_le();
    auto const state = body.u8();
    auto const at = body.i64_le();
    auto const deadline = body.i64_le();
    if (!dungeon || !state || !at || !deadline)
        return truncated_error();
    // The deadline is not checked: 0 or a time before `at` passes through as it came.
    if (*dungeon == 0 || *state < 1 || *state > MAX_DUNGEON_STATE || *at == 0)
        return Error("dungeon_state_out_of_range");
    // The struct takes the two times first, unlike the wire, so the order here must follow the
    // struct.
    return combat::DungeonState { *at, *deadline, *dungeon, *state };
}

Result<void> decode_and_apply_hp_update(Message const& message, Context&, combat::DataStorage& store)
{
    auto const update = KY_TRY(decode_hp_update(message));
    store.hp().set_spawn_max_hp(update.entity, update.max);
    // A current HP beyond the i32 range is a full gauge, never a negative one.
    auto const current = static_cast<std::int32_t>(std::min<std::uint32_t>(update.current, std::numeric_limits<std::int32_t>::max()));
    // A current HP of 3,000,000,000 arrives here as 2,147,483,647; a plain cast would have made it
    // -1,294,967,296.
    store.hp().track_death(update.entity, current);
    return {};
}

Result<void> decode_and_apply_party_scope(Message const& message, Context&, combat::DataStorage& store)
{
    store.identity().bind_from_party_scope(KY_TRY(decode_entity_record(message)));
    return {};
}

Result<void> decode_and_apply_own_stats(Message const& message, Context&, combat::DataStorage& store)
{
    // Whether it bound is the store's to log; the record was read either way.
    (void)store.identity().bind_from_own_stats(KY_TRY(decode_entity_record(message)));
    return {};
}

Result<void> decode_and_apply_stagger_gauge(Message const& message, Context&, combat::DataStorage& store)
{
    // A wrong opcode, a malformed entity and an unknown tail all end in the same error below.
    auto const report = parse_stagger_gauge(message);
    if (!report)
        return Error("not_a_gauge");
    if (auto const* gauge = std::get_if<StaggerGauge>(&*report))
        store.stagger().stagger_gauge(gauge->entity, gauge->max, gauge->current, gauge->status);
    else
        store.stagger().stagger_broken(std::get<StaggerBroken>(*report).entity);
    return {};
}

Result<void> decode_and_apply_despawn_notice(Message const& message, Context&, combat::DataStorage& store)
{
    auto const notice = KY_TRY(decode_despawn_notice(message));
    // Kind 7 ends a stagger only under opcode 42 36, which sets kill_kind; under another opcode it
    // falls through to the error at the end. Kind 3 is handled whichever opcode carried it.
    if (notice.kind == DESPAWN_KIND && notice.kill_kind) {
        store.stagger().end_stagger(notice.entity);
        return {};
    }
    if (notice.kind == KILLED_KIND) {
        KY_TRACE("Death event: entity {} killed in combat", notice.entity);
        store.events().record_kill_loot(notice.entity);
        return {};
    }
    // A well-formed notice of another kind also ends as an error, so a caller cannot take an error
    // here to mean damaged bytes.
    return Error("other_notice");
}

Result<void> decode_and_apply_zone_change(Message const& message, Context&, combat::DataStorage& store)
{
    // The reset runs only once the leading zero byte is confirmed; other messages of this kind
    // return here and leave the zone state alone.
    KY_TRY_VOID(decode_zone_change(message));
    store.zones().zone_reset();
    return {};
}

Result<void> decode_and_apply_map_load(Message const& message, Context&, combat::DataStorage& store)
{
    // Map ids are kept as the store's i32; the wire's u32 keeps its bits.
    store.zones().set_map(static_cast<std::int32_t>(KY_TRY(decode_map_load(message))));
    return {};
}

Result<void> decode_and_apply_dungeon_state(Message const& message, Context&, combat::DataStorage& store)
{
    store.zones().set_dungeon_state(KY_TRY(decode_dungeon_state(message)));
    return {};
}

}
