/*
 * Assembles loot, gathering, reward card, loot roll and black market messages byte by byte from
 * field structs. Small helpers build the repeated parts, and each public builder joins them into a
 * body and wraps it with its message kind. Stretches without a field get a fixed filler byte, so
 * the fields keep their offsets. Where a builder takes a stated count, it replaces the real one
 * without changing the entries, which lets a test produce a message whose count and content
 * disagree.
 */
#include "support/loot_messages.h"

namespace ky::test {

namespace {

Bytes i64_le(std::int64_t value) { return u64_le(static_cast<std::uint64_t>(value)); }

// One count byte, then eight bytes per pair: a single {5, 2} gives 01, 05 00 00 00, 02 00 00 00.
// The count is cut to eight bits, so 256 pairs would state 0.
Bytes item_list(std::vector<std::pair<std::uint32_t, std::uint32_t>> const& items)
{
    Bytes out { static_cast<std::uint8_t>(items.size()) };
    for (auto const& [item, count] : items)
        out = join({ out, u32_le(item), u32_le(count) });
    return out;
}

// Takes 25 bytes plus the name, whose length byte counts bytes, not characters.
Bytes token_entry(std::string const& name, std::uint32_t amount)
{
    return join({ Bytes(11, 0x21), { static_cast<std::uint8_t>(name.size()) }, Bytes(name.begin(), name.end()), Bytes(4, 0x22), u32_le(amount),
        Bytes(5, 0x23) });
}

}

// A fixed 22 bytes: the stack starts at offset 2, the item at 10 and the total at 14.
Bytes item_total_entry(ItemTotalFields const& fields)
{
    return join({ { fields.change, fields.flag }, u32_le(fields.stack), { fields.byte_6, fields.byte_7, fields.byte_8, fields.byte_9 }, u32_le(fields.item),
        i64_le(fields.total) });
}

Bytes item_totals_message(std::vector<ItemTotalFields> const& entries, std::optional<std::uint8_t> stated_count)
{
    Bytes body { stated_count.value_or(static_cast<std::uint8_t>(entries.size())) };
    // The gap's zeros follow the entry they belong to, the last one included.
    for (ItemTotalFields const& entry : entries)
        body = join({ body, item_total_entry(entry), Bytes(entry.gap, 0x00) });
    return message(0x561B, body);
}

Bytes drops_message(std::vector<LootDropFields> const& entries, std::size_t trailing, std::optional<std::uint8_t> stated_count)
{
    Bytes body { stated_count.value_or(static_cast<std::uint8_t>(entries.size())) };
    for (LootDropFields const& entry : entries) {
        // Each entry is 63 bytes, with the source at offset 28, the item at 36, the count at 40,
        // the kind at 44 and the looter at 45.
        body = join({ body, Bytes(28, 0x31), u32_le(entry.source), Bytes(4, 0x32), u32_le(entry.item), u32_le(entry.count), { entry.kind },
            u64_le(entry.looter), Bytes(10, 0x33) });
    }
    return message(0x561E, join({ body, Bytes(trailing, 0x00) }));
}

Bytes gathering_started_message(std::uint32_t node, std::uint32_t n) { return message(0x8D31, join({ { 0x00, 0x00 }, varint(node), u32_le(n) })); }

// Shares its message kind with gathering_started_message; the first two bytes differ and nothing
// follows the node.
Bytes gathering_refused_message(std::uint32_t node) { return message(0x8D31, join({ { 0x04, 0x3A }, varint(node) })); }

Bytes gathering_done_message(GatheringDoneFields const& fields)
{
    return message(0x8D33, join({ { fields.status, fields.mark }, varint(fields.node), u32_le(fields.item), u32_le(fields.count), u32_le(fields.bonus), u32_le(fields.extra_item), u32_le(fields.extra_count) }));
}

Bytes reward_cards_message(std::vector<RewardCardFields> const& cards, std::optional<std::uint8_t> stated_count)
{
    Bytes body = join({ { 0x00, 0x00 }, Bytes(12, 0x41), { stated_count.value_or(static_cast<std::uint8_t>(cards.size())) } });
    for (std::size_t i = 0; i < cards.size(); ++i) {
        RewardCardFields const& card = cards[i];
        // The index defaults to the card's position; setting it allows duplicate or out-of-order
        // cards. The skipped bytes come before the index.
        body = join({ body, Bytes(card.skip, 0xEE), { card.index.value_or(static_cast<std::uint8_t>(i)) }, item_list(card.bonus), item_list(card.items),
            { static_cast<std::uint8_t>(card.tokens.size()) } });
        for (std::uint32_t amount : card.tokens)
            body = join({ body, token_entry(card.token_name, amount) });
    }
    return message(0x570A, body);
}

Bytes player_tag(std::uint16_t server, std::string const& name)
{
    return join({ u16_le(server), { static_cast<std::uint8_t>(name.size()) }, Bytes(name.begin(), name.end()) });
}

// The low byte selects both the layout and the message kind: 0x21 gives 0x5721. Fields a layout
// lacks are ignored, and an unlisted kind carries just the trailing bytes.
Bytes loot_roll_message(std::uint8_t kind, LootRollFields const& fields)
{
    Bytes body;
    switch (kind) {
    case 0x21:
        body = join({ fields.roll_id, u32_le(fields.item), u32_le(fields.count), i64_le(fields.ends_at) });
        break;
    case 0x23:
        body = join({ u16_le(fields.mark), fields.roll_id, u32_le(fields.roll) });
        break;
    case 0x26:
        body = join({ u32_le(fields.item), player_tag(fields.server, fields.name), u32_le(fields.roll) });
        break;
    case 0x28:
    case 0x2B:
        body = join({ fields.roll_id, u32_le(fields.item), player_tag(fields.server, fields.name) });
        break;
    default:
        break;
    }
    return message(static_cast<std::uint16_t>(0x5700 | kind), join({ body, fields.trailing }));
}

Bytes black_market_message(BlackMarketFields const& fields)
{
    // The count is a varint here, not a single byte as in the other lists.
    Bytes body = join({ { fields.kind }, varint64(fields.stated_count.value_or(fields.goods.size())) });
    for (GoodsFields const& goods : fields.goods) {
        // Presence decides, not value: a flag of 0 is still written and makes the row 35 bytes
        // instead of 34.
        if (goods.flag)
            body.push_back(*goods.flag);
        body = join({ body, u32_le(goods.goods_id), u32_le(goods.item_id), i64_le(goods.count), { goods.tier, goods.currency }, i64_le(goods.original_price),
            i64_le(goods.price) });
    }
    return message(0x5691, join({ body, Bytes(fields.refresh_gap, 0x00), i64_le(fields.refresh_at) }));
}

}
