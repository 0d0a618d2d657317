/*
 * Checks the decoding of a black market page: its kind, its list of goods, the flag bytes that
 * mark goods sold out, and the refresh time at the end. Tests change single fields of a valid
 * default entry or page, encode it and compare the result with the goods expected or with the word
 * for the refusal. One bad entry refuses the whole page, so an entry rule can be tested with a
 * page of one.
 */
#include "capture/messages/black_market.h"

#include "support/loot_messages.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace ky::capture {
namespace {

using combat::BlackMarketGoods;
using test::BlackMarketFields;
using test::Bytes;
using test::GoodsFields;

// No test sets this time before comparing with it, so it must equal the refresh_at that
// BlackMarketFields starts with.
constexpr std::int64_t REFRESH = 1'765'010'000'000;

// Starts from the default entry and applies one change, so a row names only what differs from tier
// 1, 1,000 at 800.
template<typename Change>
GoodsFields goods(Change change)
{
    GoodsFields fields;
    change(fields);
    return fields;
}

Bytes page_of(std::vector<GoodsFields> list)
{
    BlackMarketFields fields;
    fields.goods = std::move(list);
    return test::black_market_message(fields);
}

// The casts would turn a negative price into a huge one, so this is called only for entries that
// are expected to be read.
BlackMarketGoods offer(GoodsFields const& f, bool sold_out = false)
{
    return { f.goods_id, f.item_id, static_cast<std::uint64_t>(f.count), f.tier, f.currency, static_cast<std::uint64_t>(f.original_price),
        static_cast<std::uint64_t>(f.price), sold_out };
}

// Whether one entry is read, strictly or loosely, or the page refused.
TEST(BlackMarket, an_entry_passes_the_exact_discount_or_the_loose_ranges)
{
    constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
    struct Case {
        char const* name;
        GoodsFields fields;
        bool read;
    };
    // The exact test compares price x 100 with the tier's percentage x full price: for tier 1, 800
    // x 100 = 80 x 1,000. An entry that misses it can still pass the loose ranges, which need a
    // currency. The count rows keep the exact price of 800, so 0 and 10,000 are refused even at
    // the right discount.
    Case const cases[] = {
        { "tier 1, 1,000 at 800", goods([](auto&) {}), true },
        { "price 799 is read loosely", goods([](auto& f) { f.price = 799; }), true },
        { "price 799 without a currency", goods([](auto& f) {
             // 799 x 100 = 79,900 misses 80,000, and without a currency the loose ranges are
             // closed too.
             f.price = 799;
             f.currency = 0;
         }),
            false },
        { "the exact price needs no currency", goods([](auto& f) { f.currency = 0; }), true },
        { "tier 3 at half price", goods([](auto& f) {
             // Tier 3 stands for 50 percent: 500 x 100 = 50 x 1,000.
             f.tier = 3;
             f.price = 500;
         }),
            true },
        { "tier 4 with a currency is loose", goods([](auto& f) { f.tier = 4; }), true },
        { "tier 8", goods([](auto& f) { f.tier = 8; }), false },
        { "count 99", goods([](auto& f) { f.count = 99; }), true },
        { "count 9,999 is loose", goods([](auto& f) { f.count = 9'999; }), true },
        { "count 10,000", goods([](auto& f) { f.count = 10'000; }), false },
        { "count 0", goods([](auto& f) { f.count = 0; }), false },
        { "a price above the full price", goods([](auto& f) { f.price = 1'001; }), false },
        { "a price of 0 off the loose form", goods([](auto& f) { f.price = 0; }), false },
        { "a full price of 10^12 - 1 is loose", goods([](auto& f) {
             // With a price of 1 the discount is far from exact, so this row and the next test
             // only the upper limit of the loose range.
             f.original_price = 999'999'999'999;
             f.price = 1;
         }),
            true },
        { "a full price of 10^12", goods([](auto& f) {
             f.original_price = 1'000'000'000'000;
             f.price = 1;
         }),
            false },
        // 64-bit products of these would wrap; the test multiplies wider.
        { "the largest prices do not overflow", goods([](auto& f) {
             f.original_price = I64_MAX;
             f.price = I64_MAX;
         }),
            false },
        // (2^62 + 1) x 100 and 50 x 2 differ by 25 x 2^64: equal once wrapped.
        { "a wrapped product that a 64-bit test would take", goods([](auto& f) {
             // The price is also far above the full price of 2, so the loose ranges cannot take
             // the entry and the result rests on the product alone.
             f.tier = 3;
             f.original_price = 2;
             f.price = (std::int64_t { 1 } << 62) + 1;
         }),
            false },
        { "negative prices", goods([](auto& f) {
             // The signs cancel out in the exact test, -800 x 100 = 80 x -1,000, so negative
             // prices have to be refused by a check of their own.
             f.original_price = -1'000;
             f.price = -800;
         }),
            false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const page = decode_black_market(page_of({ c.fields }));
        EXPECT_EQ(page.has_value(), c.read);
        if (page && c.read)
            EXPECT_EQ(page->goods, (std::vector { offer(c.fields) }));
        else if (!page)
            EXPECT_EQ(page.error().message(), "goods_entry_invalid");
    }
}

TEST(BlackMarket, reads_the_kind_the_goods_in_order_and_the_refresh_time)
{
    GoodsFields const first = goods([](auto& f) { f.goods_id = 1; });
    // The values all differ from one another, so two fields read in the wrong order would show.
    GoodsFields const second = goods([](auto& f) {
        f.goods_id = 2;
        f.item_id = 100'000'002;
        f.tier = 0;
        f.original_price = 2'000;
        f.price = 1'800;
        f.count = 5;
        f.currency = 7;
    });
    BlackMarketFields fields;
    fields.kind = 9;
    fields.goods = { first, second };
    auto const page = decode_black_market(test::black_market_message(fields));
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(*page, (combat::BlackMarketPage { 9, { offer(first), offer(second) }, REFRESH }));
}

TEST(BlackMarket, flag_bytes_mark_goods_of_their_group_sold_out)
{
    struct Case {
        char const* name;
        std::vector<std::optional<std::uint8_t>> flags; // per goods, in order
        std::vector<bool> sold_out;
    };
    // Positions count from 0 and goods form groups of four. A flag byte has two bits for each
    // goods of its group, lowest pair first, and both must be set: 0x0C is the second pair, so in
    // the group 4 to 7 it marks 5. The pairs belong to the group and not to the place of the flag:
    // 0x30 in front of goods 2 is the third pair and marks 2, while the 0x03 read earlier no
    // longer counts.
    Case const cases[] = {
        { "0x0C before goods 4 marks goods 5 only", { {}, {}, {}, {}, 0x0C, {}, {}, {} }, { false, false, false, false, false, true, false, false } },
        { "one bit of a pair is not enough", { 0x01, {}, {}, {} }, { false, false, false, false } },
        { "0xFF marks the whole group", { 0xFF, {}, {}, {}, {} }, { true, true, true, true, false } },
        { "a later flag of the group replaces an earlier one", { 0x03, {}, 0x30, {} }, { false, false, true, false } },
        { "no flag byte: nothing sold out", { {}, {} }, { false, false } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GoodsFields> list;
        for (std::size_t i = 0; i < c.flags.size(); ++i) {
            list.push_back(goods([&](auto& f) {
                // Ids start at 1, so goods 5 of the row names has id 6.
                f.goods_id = static_cast<std::uint32_t>(i + 1);
                f.flag = c.flags[i];
            }));
        }
        auto const page = decode_black_market(page_of(list));
        ASSERT_TRUE(page) << page.error().message();
        std::vector<bool> sold_out;
        for (BlackMarketGoods const& g : page->goods)
            sold_out.push_back(g.sold_out);
        EXPECT_EQ(sold_out, c.sold_out);
    }
}

TEST(BlackMarket, a_page_out_of_its_limits_is_refused)
{
    // A stated_count set here changes only the number written in the message, not the list of
    // goods, so the two can disagree.
    auto page_with = [](auto change) {
        BlackMarketFields fields;
        change(fields);
        return test::black_market_message(fields);
    };
    std::vector<GoodsFields> const sixty_four(64, GoodsFields {});
    Bytes six_byte_prefix = page_of({ GoodsFields {} });
    // The same page behind a length prefix of six bytes, the page's own rule.
    Bytes const body(six_byte_prefix.begin() + 1, six_byte_prefix.end());
    // The continuation bit and the zero bytes lengthen the varint without changing its value.
    Bytes long_prefix = test::join({ { static_cast<std::uint8_t>(0x80 | six_byte_prefix[0]), 0x80, 0x80, 0x80, 0x80, 0x00 }, body });
    Bytes seven_byte_prefix = test::join({ { static_cast<std::uint8_t>(0x80 | six_byte_prefix[0]), 0x80, 0x80, 0x80, 0x80, 0x80, 0x00 }, body });
    struct Case {
        char const* name;
        Bytes message;
        std::string rejection; // empty when read
    };
    // The 65 and 2^35 rows do not carry that many goods, so the count is refused before the
    // entries are read; 2^35 needs 36 bits, one more than five varint bytes hold. The refresh time
    // may be 1,500,000,000,000 itself but must stay below 4,200,000,000,000. With two goods stated
    // and one sent, the bytes behind the first entry are read as a second, so the entry is refused
    // and not the time. The page of another kind has 60 body bytes, so that it is not refused as
    // truncated.
    Case const cases[] = {
        { "no goods", page_with([](auto& f) { f.stated_count = 0; }), "goods_count_out_of_range" },
        { "65 goods", page_with([](auto& f) { f.stated_count = 65; }), "goods_count_out_of_range" },
        { "64 goods", page_of(sixty_four), "" },
        { "a count of six varint bytes", page_with([](auto& f) { f.stated_count = std::uint64_t { 1 } << 35; }), "goods_count_out_of_range" },
        { "the refresh time one byte after the last entry", page_with([](auto& f) { f.refresh_gap = 1; }), "" },
        { "the refresh time two bytes after", page_with([](auto& f) { f.refresh_gap = 2; }), "refresh_time_invalid" },
        { "a refresh time before 1,500,000,000,000", page_with([](auto& f) { f.refresh_at = 1'499'999'999'999; }), "refresh_time_invalid" },
        { "a refresh time of 4,200,000,000,000", page_with([](auto& f) { f.refresh_at = 4'200'000'000'000; }), "refresh_time_invalid" },
        { "a refresh time of 1,500,000,000,000", page_with([](auto& f) { f.refresh_at = 1'500'000'000'000; }), "" },
        { "fewer goods than stated", page_with([](auto& f) { f.stated_count = 2; }), "goods_entry_invalid" },
        { "a prefix of six bytes", long_prefix, "" },
        { "a prefix of seven bytes", seven_byte_prefix, "prefix_invalid" },
        { "a body of one byte", test::message(0x5691, Bytes { 0x03 }), "truncated" },
        { "another kind", test::message(0x5692, Bytes(60, 0x01)), "not_a_black_market_page" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const page = decode_black_market(c.message);
        // A page that is read gives an empty string, which matches the empty rejection of its row.
        EXPECT_EQ(page ? std::string() : page.error().message(), c.rejection);
    }
}

}
}
