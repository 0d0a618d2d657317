/*
 * Reads two forms of one stat message, each decoder walking the body front to back with its own
 * ByteReader: entity, form byte, then counted entries. The first failed read or check returns an
 * error, so a result exists only when the whole form passed. A form 3 message can satisfy both
 * decoders: the flight-power one stops before the life block, and the life one skips the stat
 * block. The row steps call the store only after their decoder has succeeded.
 */
#include "capture/messages/stat_values.h"

#include "base/byte_reader.h"
#include "capture/stream/record_bounds.h"
#include "combat/store/character/character_write.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/hp/hp_write.h"

namespace ky::capture {

namespace {

constexpr combat::EntityId MIN_ENTITY = 1;
// Form bytes: flight power only, life values only, both.
constexpr std::uint8_t FLIGHT_ONLY = 1;
constexpr std::uint8_t LIFE_ONLY = 2;
constexpr std::uint8_t FLIGHT_AND_LIFE = 3;
constexpr std::uint8_t MAX_STAT = 14;
// One byte of stat id and a u32 value.
constexpr std::size_t STAT_ENTRY = 5;
constexpr std::uint8_t CURRENT_FLIGHT_POWER = 6;
constexpr std::uint8_t MAX_FLIGHT_POWER = 13;
constexpr std::uint8_t MAX_LIFE_ENTRIES = 4;
// One byte of kind and a u64 value.
constexpr std::size_t LIFE_ENTRY = 9;
constexpr std::uint8_t LIFE_CURRENT = 0;
constexpr std::uint8_t LIFE_MAX = 7;

Result<combat::EntityId> read_entity(ByteReader& body)
{
    std::uint32_t const entity = KY_TRY(body.varint32());
    if (entity < MIN_ENTITY || entity > MAX_ENTITY_ID)
        return Error("entity_out_of_range");
    return entity;
}

// The count of stat entries that follows the form byte.
Result<std::uint8_t> read_stat_count(ByteReader& body)
{
    std::uint8_t const count = KY_TRY(body.u8());
    if (count < 1 || count > MAX_STAT)
        return Error("stat_count_out_of_range");
    return count;
}

Result<LifeValue> read_life_value(ByteReader& body, combat::EntityId entity)
{
    std::uint8_t const kind = KY_TRY(body.u8());
    std::uint64_t const value = KY_TRY(body.u64_le());
    // The value must fit in 32 bits, since the cast below keeps just those: 4,294,967,295 passes
    // and becomes -1, while 4,294,967,296 is refused.
    if ((value >> 32) != 0)
        return Error("life_value_out_of_range");
    if (kind != LIFE_CURRENT && kind != LIFE_MAX)
        return Error("life_kind_out_of_range");
    // A current value may be 0; a maximum may not.
    if (kind == LIFE_MAX && value == 0)
        return Error("life_max_zero");
    return LifeValue { entity, static_cast<std::int32_t>(static_cast<std::uint32_t>(value)), kind == LIFE_MAX };
}

}

Result<combat::FlightPowerReport> decode_flight_power(Message const& message)
{
    ByteReader body(message.body());
    combat::FlightPowerReport report;
    report.entity = KY_TRY(read_entity(body));
    std::uint8_t const form = KY_TRY(body.u8());
    if (form < FLIGHT_ONLY || form > FLIGHT_AND_LIFE)
        return Error("form_out_of_range");
    std::uint8_t const count = KY_TRY(read_stat_count(body));
    for (std::uint8_t i = 0; i < count; ++i) {
        std::uint8_t const stat = KY_TRY(body.u8());
        std::uint32_t const value = KY_TRY(body.u32_le());
        // The value is read before the id is judged, so an entry cut short reports the read error
        // and not the range error.
        if (stat < 1 || stat > MAX_STAT)
            return Error("stat_out_of_range");
        if (stat == CURRENT_FLIGHT_POWER)
            report.current = value;
        else if (stat == MAX_FLIGHT_POWER)
            report.max = value;
    }
    // Form 3 goes on with a life block here, so leftover bytes are an error for form 1 alone.
    if (form == FLIGHT_ONLY && !body.at_end())
        return Error("bytes_after_entries");
    if (!report.current && !report.max)
        return Error("no_flight_power");
    return report;
}

Result<std::vector<LifeValue>> decode_life_values(Message const& message)
{
    ByteReader body(message.body());
    combat::EntityId const entity = KY_TRY(read_entity(body));
    std::uint8_t const form = KY_TRY(body.u8());
    if (form == FLIGHT_AND_LIFE) {
        std::uint8_t const count = KY_TRY(read_stat_count(body));
        // Three entries skip 15 bytes and leave the reader on the life count; a block longer than
        // the body fails here.
        KY_TRY_VOID(body.skip(count * STAT_ENTRY));
    } else if (form != LIFE_ONLY) {
        return Error("not_the_life_form");
    }
    std::uint8_t const count = KY_TRY(body.u8());
    if (count < 1 || count > MAX_LIFE_ENTRIES)
        return Error("life_count_out_of_range");
    // The length must match exactly: two entries need 18 bytes left, no more and no fewer. This
    // also means the reads in the loop below cannot run out.
    if (body.remaining() != count * LIFE_ENTRY)
        return Error("life_entries_length");
    std::vector<LifeValue> values;
    values.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i)
        values.push_back(KY_TRY(read_life_value(body, entity)));
    return values;
}

Result<void> decode_and_apply_flight_power(Message const& message, Context& context, combat::DataStorage& store)
{
    store.character().update_flight_power(KY_TRY(decode_flight_power(message)), context.time_ms);
    return {};
}

Result<void> decode_and_apply_life_values(Message const& message, Context&, combat::DataStorage& store)
{
    // The whole list is decoded before the first store call, so a bad last entry leaves none of
    // the earlier values applied.
    for (LifeValue const& life : KY_TRY(decode_life_values(message)))
        store.hp().set_life_value(life.entity, life.value, life.is_max);
    return {};
}

}
