/*
 * Pins the JSON text of a list of supply boards. The first initializer of each board, such as 77,
 * must not be written, and boards and requests keep their given order.
 */
#include "combat/records/supply_board_json.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::combat {
namespace {

TEST(SupplyBoardJson, writes_tab_times_and_requests_but_not_the_board_id)
{
    struct Case {
        char const* name;
        std::vector<SupplyBoard> boards;
        std::string expected;
    };
    // The request 4'294'967'295 is the largest unsigned 32-bit value and must stay positive. An
    // empty list gives [], not null.
    Case const cases[] = {
        { "one board", { { 77, 2, 1'765'000'000'000, 1'765'086'400'000, { 100'000'001, 5 } } },
            R"([{"tab":2,"start":1765000000000,"end":1765086400000,"requests":[100000001,5]}])" },
        { "two boards in order", { { 1, 1, 1'600'000'000'000, 1'600'000'000'001, { 0 } }, { 2, 4, 1'700'000'000'000, 4'199'999'999'999, { 4'294'967'295u } } },
            R"([{"tab":1,"start":1600000000000,"end":1600000000001,"requests":[0]},)"
            R"({"tab":4,"start":1700000000000,"end":4199999999999,"requests":[4294967295]}])" },
        { "no boards", {}, "[]" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ky::json::to_text(c.boards), c.expected);
    }
}

}
}
