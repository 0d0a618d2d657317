/*
 * Assembles test messages about contents, duties, crafting, shop limits and inventory out of
 * fixed-width fields, varints and filler. Small builders return bare bytes, such as a content
 * entry or an item stack, for the message builders to join, and message() gets the opcode together
 * with the finished body. Where a count can be passed in, it is written as given, so a message can
 * claim more or fewer entries than it holds.
 */
#include "support/progress_messages.h"

namespace ky::test {

namespace {

// Signed values keep their bits: -1 is written as eight FF bytes.
Bytes i64_le(std::int64_t value) { return u64_le(static_cast<std::uint64_t>(value)); }
Bytes i32_le(std::int32_t value) { return u32_le(static_cast<std::uint32_t>(value)); }

Bytes joined(std::vector<Bytes> const& parts)
{
    Bytes out;
    for (Bytes const& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

}

Bytes content_entry(ContentEntryFields const& fields)
{
    Bytes out = join({ { fields.kind }, i32_le(fields.id) });
    // Matches whole values, not bits: kind 5 ends after the id, although 1 and 4 each carry a
    // field. Fields the kind does not use are left out silently.
    switch (fields.kind) {
    case 1:
        return join({ out, i64_le(fields.time) });
    case 2:
        return join({ out, i64_le(fields.added) });
    case 3:
        return join({ out, i64_le(fields.time), i64_le(fields.added) });
    case 4:
        return join({ out, varint(fields.count) });
    case 8:
        return join({ out, varint(fields.extra) });
    case 12:
        return join({ out, varint(fields.count), varint(fields.extra) });
    default:
        return out;
    }
}

Bytes content_count(std::int32_t id, std::uint32_t count, std::uint32_t extra)
{
    return content_entry({ .kind = 12, .id = id, .count = count, .extra = extra });
}

Bytes content_time(std::int32_t id, std::int64_t time) { return content_entry({ .kind = 1, .id = id, .time = time }); }

Bytes content_counts_message(std::uint8_t count_byte, std::vector<Bytes> const& entries, std::size_t trailing)
{
    return message(0x610C, join({ { count_byte }, joined(entries), Bytes(trailing, 0x00) }));
}

Bytes content_board_message(Bytes const& leading, std::uint32_t count, std::vector<Bytes> const& entries)
{
    return message(0x610B, join({ leading, varint(count), joined(entries) }));
}

Bytes membership_message(std::vector<MembershipEntry> const& entries, std::optional<std::uint32_t> stated)
{
    Bytes body = varint(stated.value_or(static_cast<std::uint32_t>(entries.size())));
    // Each entry takes 1 + 4 + 8 + 8 = 21 bytes.
    for (MembershipEntry const& entry : entries)
        body = join({ body, { 0x09 }, u32_le(entry.type), Bytes(8, 0x33), u64_le(entry.end) });
    return message(0xE33B, body);
}

Bytes duty_given_up_message(std::uint32_t number, std::uint16_t leading) { return message(0x8D0D, join({ u16_le(leading), u32_le(number) })); }

Bytes duty_taken_message(std::uint32_t offer, std::uint32_t quest, std::uint32_t number)
{
    return message(0x8D20, join({ { 0x01, 0x00, 0x00 }, u32_le(offer), u32_le(quest), u32_le(number) }));
}

Bytes duty_board_message(DutyBoardFields const& fields)
{
    Bytes body = join({ Bytes(8, 0x44), varint(fields.stated.value_or(static_cast<std::uint32_t>(fields.offers.size()))) });
    for (DutyOfferFields const& offer : fields.offers) {
        body = join({ body, u32_le(offer.offer), u32_le(offer.quest), u32_le(offer.number), Bytes(4, 0x55), { offer.state, offer.sub_records } });
        // The loop follows the count byte just written, so the two agree. 300 does not fit in one
        // byte, so each sub-record has a varint longer than that.
        for (std::uint8_t i = 0; i < offer.sub_records; ++i)
            body = join({ body, Bytes(4, 0x66), varint(300), Bytes(9, 0x77) });
    }
    Bytes tail = join({ i64_le(fields.time), Bytes(9, 0x88) });
    // The default is 8 + 9 = 17 bytes. A tail of 8 leaves just the time, 4 cuts the time in half
    // and 20 adds three more filler bytes.
    tail.resize(fields.tail, 0x88);
    return message(0x8D1C, join({ body, tail }));
}

Bytes craft_count_message(std::uint32_t craft, std::uint32_t first, std::uint32_t second, std::optional<std::uint32_t> again)
{
    // The id at body offset 3 and its repeat at offset 9 match unless `again` differs.
    return message(0x8D8B,
        join({ { 0x00, 0x00, 0x01 }, u32_le(craft), { 0x12, 0x34 }, u32_le(again.value_or(craft)), Bytes(20, 0x21), u32_le(first), u32_le(second) }));
}

Bytes craft_counts_message(std::vector<std::vector<CraftFields>> const& groups)
{
    Bytes body = u32_le(0);
    for (auto const& group : groups) {
        // The count is one byte, so a group may hold up to 255 entries; 256 would be written as 0.
        // An empty group is a lone zero byte, and no total of groups is written.
        body.push_back(static_cast<std::uint8_t>(group.size()));
        for (CraftFields const& entry : group)
            body = join({ body, i32_le(entry.craft), u32_le(entry.count) });
    }
    return message(0x8D8F, body);
}

Bytes shop_limit_message(ShopFields const& limit) { return message(0x568F, join({ u32_le(limit.entry), u32_le(limit.bought), i64_le(limit.resets_at) })); }

Bytes shop_limits_message(std::vector<ShopFields> const& limits, std::optional<std::uint8_t> stated)
{
    // The default count is cut to 8 bits, so 300 limits would state 44. Each limit takes 4 + 4 + 8
    // = 16 bytes.
    Bytes body { 0x00, 0x00, stated.value_or(static_cast<std::uint8_t>(limits.size())) };
    for (ShopFields const& limit : limits)
        body = join({ body, u32_le(limit.entry), u32_le(limit.bought), i64_le(limit.resets_at) });
    return message(0x568E, body);
}

Bytes figure_message(std::uint8_t kind, std::uint64_t first, std::uint64_t second)
{
    // The kind is the low byte of the opcode: 0xA5 gives 0xFFA5.
    return message(static_cast<std::uint16_t>(0xFF00 | kind), join({ u64_le(first), u64_le(second) }));
}

Bytes kinah_message(bool at_login, std::uint64_t kinah, std::uint64_t time) { return figure_message(at_login ? 0xA5 : 0xA6, kinah, time); }

Bytes abyss_points_message(bool with_kill_counts, std::uint64_t points, std::uint64_t limit)
{
    return figure_message(with_kill_counts ? 0xAB : 0xA9, points, limit);
}

Bytes combat_power_message(std::uint64_t power, std::uint64_t bound) { return message(0x3656, join({ u64_le(power), u64_le(bound) })); }

Bytes gear_score_message(std::uint32_t score, std::uint32_t bound) { return message(0x561D, join({ u32_le(score), u32_le(bound) })); }

Bytes item_stack(StackFields const& fields)
{
    Bytes out = join({ u32_le(fields.slot), { 0x00 }, u16_le(fields.middle), { fields.before_item }, u32_le(fields.item), i64_le(fields.count), { fields.place } });
    // A stack is 21 bytes, or 29 with the expiry. No flag is added for it, just the eight extra
    // bytes.
    if (fields.expires)
        out = join({ out, i64_le(*fields.expires) });
    return out;
}

// No count goes in front, so empty `parts` give a message with an empty body.
Bytes bag_message(std::vector<Bytes> const& parts) { return message(0x5611, joined(parts)); }

// A removal (kind 2) carries the whole stack as well, with the expiry when set.
Bytes stack_change(std::uint8_t kind, StackFields const& fields, std::uint8_t flag) { return join({ { kind, flag }, item_stack(fields) }); }

Bytes changes_message(std::vector<Bytes> const& parts) { return message(0x561B, join({ { 0x5A }, joined(parts) })); }

}
