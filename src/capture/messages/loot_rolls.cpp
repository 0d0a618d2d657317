/*
 * Decodes the messages of a party's loot roll into LootRoll records and books them in the store.
 * decode_loot_roll skips the length prefix, tests the two kind bytes and lets read_roll pick the
 * body reader for the first of them. The readers share one ByteReader, so their reads must follow
 * the message's field order. A reader fills just the fields its message carries and leaves the
 * others at their defaults.
 */
#include "capture/messages/loot_rolls.h"

#include "base/byte_reader.h"
#include "base/hex.h"
#include "base/varint.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_write.h"
#include "data_files/tagged_name.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace ky::capture {

namespace {

constexpr std::uint8_t ROLL_SECOND_BYTE = 0x57;
constexpr std::uint8_t FIRST_ROLL_KIND = 0x21;
constexpr std::uint8_t LAST_ROLL_KIND = 0x2B;
constexpr std::size_t ROLL_ID_BYTES = 8;

// The roll's id: its eight bytes as lower-case hex, in message order.
Result<std::string> read_roll_id(ByteReader& body)
{
    auto const bytes = body.bytes(ROLL_ID_BYTES);
    if (!bytes)
        return truncated_error();
    return hex_lower(*bytes);
}

// Whatever goes wrong in the tagged name, a cut-off one included, is reported as player_invalid
// rather than as a truncation.
Result<combat::LootRollPlayer> read_player(ByteReader& body)
{
    auto tag = data_files::read_tagged_name(body);
    if (!tag)
        return Error("player_invalid");
    return combat::LootRollPlayer { tag->tag, std::move(tag->name) };
}

Result<combat::LootRoll> read_open(ByteReader& body)
{
    combat::LootRoll roll { .type = combat::LootRollType::Open, .roll_id = KY_TRY(read_roll_id(body)) };
    auto const item = body.u32_le();
    auto const count = body.u32_le();
    auto const ends_at = body.i64_le();
    // The body is 24 bytes: the 8-byte id, two u32 and one i64. The check covers all three reads
    // and must come before they are dereferenced.
    if (!item || !count || !ends_at)
        return truncated_error();
    if (*ends_at < 0)
        return Error("end_time_negative");
    roll.item_id = *item;
    roll.count = *count;
    roll.ends_at = *ends_at;
    return roll;
}

Result<combat::LootRoll> read_mine(ByteReader& body)
{
    // Two zero bytes stand before the id here, unlike in the other bodies; any other value rejects
    // the message before the id is read.
    auto const zeros = body.u16_le();
    if (!zeros)
        return truncated_error();
    if (*zeros != 0)
        return Error("own_roll_unmarked");
    combat::LootRoll roll { .type = combat::LootRollType::Mine, .roll_id = KY_TRY(read_roll_id(body)) };
    auto const value = body.u32_le();
    if (!value)
        return truncated_error();
    roll.roll = *value;
    return roll;
}

Result<combat::LootRoll> read_player_roll(ByteReader& body)
{
    // This body has no roll id, so roll_id stays empty and the item and the player are what
    // identify the roll.
    combat::LootRoll roll { .type = combat::LootRollType::Roll };
    auto const item = body.u32_le();
    if (!item)
        return truncated_error();
    roll.item_id = *item;
    roll.player = KY_TRY(read_player(body));
    auto const value = body.u32_le();
    if (!value)
        return truncated_error();
    roll.roll = *value;
    return roll;
}

// The winner and a pass share their layout.
Result<combat::LootRoll> read_outcome(ByteReader& body, combat::LootRollType type)
{
    // No rolled value is read, so roll keeps its default for a win as well as for a pass.
    combat::LootRoll roll { .type = type, .roll_id = KY_TRY(read_roll_id(body)) };
    auto const item = body.u32_le();
    if (!item)
        return truncated_error();
    roll.item_id = *item;
    roll.player = KY_TRY(read_player(body));
    return roll;
}

Result<combat::LootRoll> read_roll(std::uint8_t kind, ByteReader& body)
{
    switch (kind) {
    case 0x21:
        return read_open(body);
    case 0x23:
        return read_mine(body);
    case 0x26:
        return read_player_roll(body);
    case 0x28:
        return read_outcome(body, combat::LootRollType::Won);
    case 0x2B:
        return read_outcome(body, combat::LootRollType::Pass);
    default:
        return Error("roll_kind_unknown");
    }
}

}

Result<combat::LootRoll> decode_loot_roll(std::span<const std::uint8_t> message)
{
    std::optional<std::size_t> const prefix = varint::message_prefix_length(message);
    if (!prefix)
        return Error("prefix_invalid");
    ByteReader reader(message.subspan(*prefix));
    auto const kind = reader.u8();
    auto const second = reader.u8();
    if (!kind || !second)
        return truncated_error();
    // The range test separates two errors: 2C 57 is not_a_loot_roll, while 22 57 passes here and
    // ends as roll_kind_unknown in read_roll.
    if (*second != ROLL_SECOND_BYTE || *kind < FIRST_ROLL_KIND || *kind > LAST_ROLL_KIND)
        return Error("not_a_loot_roll");
    auto roll = KY_TRY(read_roll(*kind, reader));
    // Leftover bytes mean the layout was not the expected one, so the roll is dropped even though
    // its fields were read.
    if (!reader.at_end())
        return Error("trailing_bytes");
    return roll;
}

Result<void> decode_and_apply_loot_roll(Message const& message, Context& context, combat::DataStorage& store)
{
    // A failed decode returns its error before record_loot_roll is called, so nothing is booked
    // for it.
    store.events().record_loot_roll(KY_TRY(decode_loot_roll(message.bytes)), context.time_ms);
    return {};
}

}
