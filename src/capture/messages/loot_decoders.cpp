#include "capture/messages/loot_decoders.h"

#include "base/byte_reader.h"
#include "capture/messages/item_ids.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_write.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace ky::capture {

namespace {

constexpr std::size_t ITEM_TOTAL_SIZE = 22;
// A further stack entry is looked for from this far after the start of the one
// before: the game pads entries to at least this length.
constexpr std::size_t NEXT_ITEM_TOTAL_FROM = 37;
constexpr std::uint32_t MAX_STACK_FIELD = 16'777'215;
constexpr std::int64_t MAX_ITEM_TOTAL = (std::int64_t { 1 } << 40) - 1;
constexpr std::uint8_t ITEM_REMOVED = 2;

constexpr std::size_t DROP_SIZE = 63;

constexpr std::uint8_t GATHERING_DONE_STATUSES = 3;
constexpr std::uint8_t GATHERING_MARK = 0x3A;
constexpr std::uint8_t GATHERING_REFUSED = 4;

// Reward cards: positions count from the first opcode byte.
constexpr std::size_t CARD_COUNT_AT = 16;
constexpr std::uint8_t MAX_CARDS = 10;
// A card's header sits at most this many bytes after where it is looked for.
constexpr std::size_t CARD_SEARCH = 5;
constexpr std::uint8_t MAX_BONUS_COUNT = 31;
constexpr std::uint8_t MAX_ITEMS_WITHOUT_BONUS = 63;
// A token entry: its name length sits 11 bytes in, the tokens 16 bytes after
// the name's start, and the entry ends 25 bytes after it.
constexpr std::size_t TOKEN_NAME_LENGTH_AT = 11;
constexpr std::size_t TOKEN_AMOUNT_AFTER = 4;
constexpr std::size_t TOKEN_TAIL = 5;

// The stack entry at `at` of the body, when one fits there and every value holds.
std::optional<combat::ItemTotal> item_total_at(std::span<const std::uint8_t> body, std::size_t at)
{
    if (at > body.size() || body.size() - at < ITEM_TOTAL_SIZE)
        return std::nullopt;
    ByteReader entry(body.subspan(at, ITEM_TOTAL_SIZE));
    auto const change = entry.u8();
    auto const flag = entry.u8();
    auto const stack = entry.u32_le();
    auto const zero_6 = entry.u8();
    (void)entry.skip(1); // byte 7 carries nothing the meter uses; the size was tested
    auto const zero_8 = entry.u8();
    auto const zero_9 = entry.u8();
    auto const item = entry.u32_le();
    auto const total = entry.i64_le();
    if (!change || !flag || !stack || !zero_6 || !zero_8 || !zero_9 || !item || !total)
        return std::nullopt;
    if (*change > ITEM_REMOVED || *flag > 1 || *stack < 1 || *stack > MAX_STACK_FIELD || *zero_6 != 0 || *zero_8 != 0 || *zero_9 != 0)
        return std::nullopt;
    if (!is_item_id(*item))
        return std::nullopt;
    bool const total_holds = *change == ITEM_REMOVED ? *total == 0 : (*total >= 1 && *total <= MAX_ITEM_TOTAL);
    if (!total_holds)
        return std::nullopt;
    return combat::ItemTotal { static_cast<std::uint64_t>(*total), *item, *change };
}

// A list of (item, count) pairs: a count byte, then the pairs; every item an
// item id and every count above 0.
Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>> read_item_list(ByteReader& reader)
{
    auto const size = reader.u8();
    if (!size)
        return truncated_error();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> items;
    items.reserve(*size);
    for (std::uint8_t i = 0; i < *size; ++i) {
        auto const item = reader.u32_le();
        auto const count = reader.u32_le();
        if (!item || !count)
            return truncated_error();
        if (!is_item_id(*item) || *count == 0)
            return Error("card_item_invalid");
        items.emplace_back(*item, *count);
    }
    return items;
}

// Whether card `index` starts at `at`: its index, a bonus count below 32, then
// either no bonus and 1 to 63 items, or a first bonus pair that is a real item.
bool card_starts_at(std::span<const std::uint8_t> bytes, std::size_t at, std::uint8_t index)
{
    ByteReader header(bytes.subspan(std::min(at, bytes.size())));
    auto const card = header.u8();
    auto const bonus = header.u8();
    if (!card || !bonus || *card != index || *bonus > MAX_BONUS_COUNT)
        return false;
    if (*bonus == 0) {
        auto const items = header.u8();
        return items && *items >= 1 && *items <= MAX_ITEMS_WITHOUT_BONUS;
    }
    auto const item = header.u32_le();
    auto const count = header.u32_le();
    return item && count && is_item_id(*item) && *count != 0;
}

// One card from its header at `at` (the index byte); gives the card and where it ends.
Result<std::pair<combat::RewardCard, std::size_t>> read_card(std::span<const std::uint8_t> bytes, std::size_t at)
{
    ByteReader reader(bytes.subspan(at + 1));
    combat::RewardCard card;
    card.bonus = KY_TRY(read_item_list(reader));
    card.items = KY_TRY(read_item_list(reader));
    auto const entries = reader.u8();
    if (!entries)
        return truncated_error();
    for (std::uint8_t i = 0; i < *entries; ++i) {
        KY_TRY_VOID(reader.skip(TOKEN_NAME_LENGTH_AT));
        auto const name_length = reader.u8();
        if (!name_length)
            return truncated_error();
        KY_TRY_VOID(reader.skip(*name_length + TOKEN_AMOUNT_AFTER));
        auto const amount = reader.u32_le();
        if (!amount)
            return truncated_error();
        KY_TRY_VOID(reader.skip(TOKEN_TAIL));
        card.tokens += *amount; // the game's figure wraps as a u32
    }
    return std::pair { std::move(card), at + 1 + reader.position() };
}

}

Result<std::vector<combat::ItemTotal>> decode_item_totals(Message const& message)
{
    std::span<const std::uint8_t> const body = message.body();
    if (body.empty())
        return truncated_error();
    std::uint8_t const count = body[0];
    std::vector<combat::ItemTotal> totals;
    if (count == 0)
        return totals;
    totals.reserve(count);
    std::size_t at = 1;
    auto first = item_total_at(body, at);
    if (!first)
        return Error("item_entry_invalid");
    totals.push_back(*first);
    // Each search starts past the entry found before it, so no position is
    // looked at twice and a long message costs one pass.
    while (totals.size() < count) {
        std::size_t position = at + NEXT_ITEM_TOTAL_FROM;
        std::optional<combat::ItemTotal> found;
        for (; position + ITEM_TOTAL_SIZE <= body.size(); ++position) {
            found = item_total_at(body, position);
            if (found)
                break;
        }
        if (!found)
            return Error("item_entry_not_found");
        totals.push_back(*found);
        at = position;
    }
    return totals;
}

Result<std::vector<combat::LootDrop>> decode_drops(Message const& message)
{
    std::span<const std::uint8_t> const body = message.body();
    if (body.empty())
        return truncated_error();
    std::size_t const count = body[0];
    if (count == 0)
        return Error("no_drops");
    // The entries and one byte after them, exactly.
    if (body.size() != DROP_SIZE * count + 2)
        return Error("drops_length_mismatch");
    std::vector<combat::LootDrop> drops;
    drops.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ByteReader entry(body.subspan(1 + DROP_SIZE * i, DROP_SIZE));
        (void)entry.skip(28); // the length was tested above
        auto const source = entry.u32_le();
        (void)entry.skip(4);
        auto const item = entry.u32_le();
        auto const items = entry.u32_le();
        auto const kind = entry.u8();
        auto const looter = entry.u64_le();
        if (!source || !item || !items || !kind || !looter)
            return truncated_error();
        if (!is_item_id(*item))
            return Error("item_out_of_range");
        drops.push_back({ *looter, *source, *item, *items, *kind });
    }
    return drops;
}

Result<combat::GatheringEvent> decode_gathering(Message const& message)
{
    ByteReader body(message.body());
    if (message.has_opcode(0x31, 0x8D)) {
        if (body.remaining() < 3)
            return truncated_error();
        auto const first = body.u8();
        auto const second = body.u8();
        auto const node = body.varint_low32();
        if (!first || !second || !node)
            return truncated_error();
        if (*first == 0 && *second == 0) {
            auto const n = body.u32_le();
            if (!n)
                return truncated_error();
            return combat::GatheringEvent { .type = combat::GatheringType::Started, .node = *node, .n = *n };
        }
        if (*first == GATHERING_REFUSED && *second == GATHERING_MARK)
            return combat::GatheringEvent { .type = combat::GatheringType::Refused, .node = *node };
        return Error("not_a_gathering");
    }
    auto const status = body.u8();
    if (!status)
        return truncated_error();
    if (*status >= GATHERING_DONE_STATUSES)
        return Error("gathering_status_out_of_range");
    auto const mark = body.u8();
    if (!mark)
        return truncated_error();
    if (*mark != GATHERING_MARK)
        return Error("not_a_gathering");
    auto const node = body.varint_low32();
    auto const item = body.u32_le();
    auto const count = body.u32_le();
    auto const bonus = body.u32_le();
    auto const extra_item = body.u32_le();
    auto const extra_count = body.u32_le();
    if (!node || !item || !count || !bonus || !extra_item || !extra_count)
        return truncated_error();
    if (!is_item_id(*item))
        return Error("item_out_of_range");
    return combat::GatheringEvent { combat::GatheringType::Done, *node, 0, *status, *item, *count, *bonus, *extra_item, *extra_count };
}

Result<combat::RewardCards> decode_reward_cards(Message const& message)
{
    if (!message.prefix)
        return truncated_error();
    // From the first opcode byte on: 0A 57 00 00, the card count at 16.
    std::span<const std::uint8_t> const bytes = message.bytes.subspan(*message.prefix);
    if (bytes.size() <= CARD_COUNT_AT)
        return truncated_error();
    if (bytes[0] != 0x0A || bytes[1] != 0x57 || bytes[2] != 0x00 || bytes[3] != 0x00)
        return Error("not_reward_cards");
    std::uint8_t const count = bytes[CARD_COUNT_AT];
    if (count < 1 || count > MAX_CARDS)
        return Error("card_count_out_of_range");
    combat::RewardCards cards;
    std::size_t from = CARD_COUNT_AT + 1;
    for (std::uint8_t index = 0; index < count; ++index) {
        std::optional<std::size_t> header;
        for (std::size_t at = from; at < from + CARD_SEARCH && !header; ++at) {
            if (card_starts_at(bytes, at, index))
                header = at;
        }
        if (!header)
            return Error("card_not_found");
        auto [card, end] = KY_TRY(read_card(bytes, *header));
        cards.push_back(std::move(card));
        from = end;
    }
    return cards;
}

Result<void> decode_and_apply_item_totals(Message const& message, Context& context, combat::DataStorage& store)
{
    store.events().record_items(KY_TRY(decode_item_totals(message)), context.time_ms);
    return {};
}

Result<void> decode_and_apply_drops(Message const& message, Context& context, combat::DataStorage& store)
{
    store.events().record_drops(KY_TRY(decode_drops(message)), context.time_ms);
    return {};
}

Result<void> decode_and_apply_gathering(Message const& message, Context& context, combat::DataStorage& store)
{
    store.events().record_gathering(KY_TRY(decode_gathering(message)), context.time_ms);
    return {};
}

Result<void> decode_and_apply_reward_cards(Message const& message, Context& context, combat::DataStorage& store)
{
    store.events().record_reward_cards(KY_TRY(decode_reward_cards(message)), context.time_ms);
    return {};
}

}
