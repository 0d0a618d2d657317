/*
 * Holds market pages to their exact JSON text, so a change in key names, key order, nesting or
 * number form shows as a failure, and checks the list of timed page events the same way.
 */
#include "combat/records/black_market_json.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <limits>

namespace ky::combat {
namespace {

TEST(BlackMarketJson, writes_goods_in_key_order_inside_their_page)
{
    constexpr auto U64_MAX = std::numeric_limits<std::uint64_t>::max();
    // The second item takes the largest u32 as its id and the largest u64 as both prices;
    // 18446744073709551615 would come out changed if it passed through a signed integer or a
    // double.
    BlackMarketPage const page { 3,
        { BlackMarketGoods { 11, 100'000'001, 5, 1, 2, 1'000, 800, false }, BlackMarketGoods { 4'294'967'295, 999'999'999, 9'999, 7, 255, U64_MAX, U64_MAX, true } },
        1'765'010'000'000 };
    EXPECT_EQ(ky::json::to_text(page),
        R"({"kind":3,"goods":[{"goodsId":11,"itemId":100000001,"count":5,"tier":1,"currency":2,"originalPrice":1000,"price":800,"soldOut":false},)"
        R"({"goodsId":4294967295,"itemId":999999999,"count":9999,"tier":7,"currency":255,"originalPrice":18446744073709551615,)"
        R"("price":18446744073709551615,"soldOut":true}],"refreshAt":1765010000000})");
    EXPECT_EQ(ky::json::to_text(BlackMarketPage { 0, {}, 0 }), R"({"kind":0,"goods":[],"refreshAt":0})");
}

TEST(BlackMarketJson, a_logged_page_leads_with_its_time)
{
    // The event takes its page first and its time second, yet `at` is written first, with the
    // page's keys beside it and not in an object of their own.
    BlackMarketEvent const event { BlackMarketPage { 3, { BlackMarketGoods { 11, 100'000'001, 5, 1, 2, 1'000, 800, true } }, 1'765'010'000'000 }, 1'765'000'000'000 };
    EXPECT_EQ(ky::json::to_text(std::vector { event }),
        R"([{"at":1765000000000,"kind":3,"goods":[{"goodsId":11,"itemId":100000001,"count":5,"tier":1,"currency":2,"originalPrice":1000,"price":800,)"
        R"("soldOut":true}],"refreshAt":1765010000000}])");
}

}
}
