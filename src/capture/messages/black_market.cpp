#include "capture/messages/black_market.h"

#include "base/byte_reader.h"
#include "base/varint.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_write.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace ky::capture {

namespace {

constexpr std::size_t ENTRY_SIZE = 34;
constexpr std::uint64_t MIN_GOODS = 1;
constexpr std::uint64_t MAX_GOODS = 64;
constexpr std::size_t GOODS_PER_FLAG = 4;

// Percent taken off the full price, by discount tier.
constexpr std::array<std::int64_t, 4> DISCOUNT_PERCENT = { 10, 20, 30, 50 };
constexpr std::int64_t MAX_STRICT_COUNT = 99;
constexpr std::int64_t MAX_LOOSE_COUNT = 9'999;
constexpr std::uint8_t MAX_LOOSE_TIER = 7;
constexpr std::int64_t MAX_LOOSE_PRICE = 1'000'000'000'000;
// When the stock changes next must be a plausible Unix-ms time.
constexpr std::int64_t MIN_REFRESH_AT = 1'500'000'000'000;
constexpr std::int64_t MAX_REFRESH_AT = 4'200'000'000'000;

// An entry as the wire holds it, before its tests.
struct RawGoods {
    std::uint32_t goods_id { 0 };
    std::uint32_t item_id { 0 };
    std::int64_t count { 0 };
    std::uint8_t tier { 0 };
    std::uint8_t currency { 0 };
    std::int64_t original_price { 0 };
    std::int64_t price { 0 };
};

std::optional<RawGoods> raw_goods_at(std::span<const std::uint8_t> body, std::size_t at)
{
    if (at > body.size() || body.size() - at < ENTRY_SIZE)
        return std::nullopt;
    ByteReader entry(body.subspan(at, ENTRY_SIZE));
    auto const goods_id = entry.u32_le();
    auto const item_id = entry.u32_le();
    auto const count = entry.i64_le();
    auto const tier = entry.u8();
    auto const currency = entry.u8();
    auto const original_price = entry.i64_le();
    auto const price = entry.i64_le();
    if (!goods_id || !item_id || !count || !tier || !currency || !original_price || !price)
        return std::nullopt;
    return RawGoods { *goods_id, *item_id, *count, *tier, *currency, *original_price, *price };
}

// The price is the full price less the tier's discount, to the unit. The
// products are taken in 128 bits: any two i64 values of the wire multiply
// without overflow. A negative price is no offer.
bool is_strict(RawGoods const& goods)
{
    if (goods.count < 1 || goods.count > MAX_STRICT_COUNT || goods.tier >= DISCOUNT_PERCENT.size() || goods.original_price < 0)
        return false;
    __int128 const price = static_cast<__int128>(goods.price) * 100;
    __int128 const expected = static_cast<__int128>(100 - DISCOUNT_PERCENT[goods.tier]) * goods.original_price;
    return price == expected;
}

// An offer whose price the game rounded, or of a tier without a known discount.
bool is_loose(RawGoods const& goods)
{
    return goods.original_price < MAX_LOOSE_PRICE && goods.count >= 1 && goods.count <= MAX_LOOSE_COUNT && goods.tier <= MAX_LOOSE_TIER
        && goods.currency != 0 && goods.price >= 1 && goods.price <= goods.original_price;
}

// One reading of the entry at the current position: where the entry starts
// (after a flag byte or not) and the test it must pass.
struct Reading {
    bool flag_byte;
    bool (*passes)(RawGoods const&);
};
constexpr std::array<Reading, 4> READINGS = { {
    { false, is_strict },
    { true, is_strict },
    { false, is_loose },
    { true, is_loose },
} };

combat::BlackMarketGoods goods_of(RawGoods const& raw)
{
    // Every reading has a count of 1 or more and a price from 0 up.
    return { raw.goods_id, raw.item_id, static_cast<std::uint64_t>(raw.count), raw.tier, raw.currency, static_cast<std::uint64_t>(raw.original_price),
        static_cast<std::uint64_t>(raw.price), false };
}

bool is_refresh_time(std::optional<std::uint64_t> value)
{
    if (!value)
        return false;
    auto const at = static_cast<std::int64_t>(*value);
    return at >= MIN_REFRESH_AT && at < MAX_REFRESH_AT;
}

// Goods i is sold out when both bits of its pair in its group's flag byte are set.
bool is_sold_out(std::uint8_t flags, std::size_t index)
{
    unsigned const pair = 3u << (2 * (index % GOODS_PER_FLAG));
    return (flags & pair) == pair;
}

}

Result<combat::BlackMarketPage> decode_black_market(std::span<const std::uint8_t> message)
{
    auto const prefix = varint::black_market_field(message);
    if (!prefix)
        return Error("prefix_invalid");
    std::span<const std::uint8_t> const rest = message.subspan(prefix->length);
    if (rest.size() < 2 || rest[0] != 0x91 || rest[1] != 0x56)
        return Error("not_a_black_market_page");
    std::span<const std::uint8_t> const body = rest.subspan(2);
    if (body.size() < 2)
        return Error("truncated");
    combat::BlackMarketPage page;
    page.kind = body[0];
    auto const count = varint::black_market_field(body.subspan(1));
    if (!count)
        return Error("truncated");
    auto const goods = static_cast<std::uint64_t>(count->value);
    if (goods < MIN_GOODS || goods > MAX_GOODS)
        return Error("goods_count_out_of_range");

    std::vector<std::optional<std::uint8_t>> flags((goods + GOODS_PER_FLAG - 1) / GOODS_PER_FLAG);
    page.goods.reserve(goods);
    std::size_t at = 1 + count->length;
    for (std::size_t i = 0; i < goods; ++i) {
        bool read = false;
        for (Reading const& reading : READINGS) {
            auto const raw = raw_goods_at(body, at + (reading.flag_byte ? 1 : 0));
            if (!raw || !reading.passes(*raw))
                continue;
            if (reading.flag_byte)
                flags[i / GOODS_PER_FLAG] = body[at]; // a later flag of the group replaces an earlier one
            page.goods.push_back(goods_of(*raw));
            at += ENTRY_SIZE + (reading.flag_byte ? 1 : 0);
            read = true;
            break;
        }
        if (!read)
            return Error("goods_entry_invalid");
    }
    for (std::size_t i = 0; i < page.goods.size(); ++i) {
        if (auto const group = flags[i / GOODS_PER_FLAG])
            page.goods[i].sold_out = is_sold_out(*group, i);
    }

    if (auto const right_after = u64_le_at(body, at); is_refresh_time(right_after))
        page.refresh_at = static_cast<std::int64_t>(*right_after);
    else if (auto const one_later = u64_le_at(body, at + 1); is_refresh_time(one_later))
        page.refresh_at = static_cast<std::int64_t>(*one_later);
    else
        return Error("refresh_time_invalid");
    return page;
}

Result<void> decode_and_apply_black_market(Message const& message, Context& context, combat::DataStorage& store)
{
    store.events().record_black_market(KY_TRY(decode_black_market(message.bytes)), context.time_ms);
    return {};
}

}
