/*
 * Pins the exact JSON text of an ItemStack, alone and in a vector. Cases build the stack by
 * position and compare the whole string from to_text, so key order and nulls are checked too. The
 * first initializer, such as 12, does not appear in the output.
 */
#include "combat/records/item_stack_json.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::combat {
namespace {

TEST(ItemStackJson, writes_the_item_its_count_its_place_by_name_and_its_expiry)
{
    struct Case {
        char const* name;
        ItemStack stack;
        std::string expected;
    };
    // Place 1 is written as bag, 2 as server and 15 as warehouse, while 7 has no name and falls
    // back to bag. The count 1'099'511'627'775 is past 32 bits and must come out in full.
    Case const cases[] = {
        { "a bag stack without expiry", { 12, 100'000'001, 3, 1, std::nullopt }, R"({"item":100000001,"count":3,"place":"bag","expires":null})" },
        { "the warehouse", { 13, 100'000'002, 1, 15, 1'760'000'000'000 }, R"({"item":100000002,"count":1,"place":"warehouse","expires":1760000000000})" },
        { "the server storage", { 14, 999'999'999, 1'099'511'627'775, 2, std::nullopt },
            R"({"item":999999999,"count":1099511627775,"place":"server","expires":null})" },
        { "any other place reads as the bag", { 15, 100'000'003, 2, 7, std::nullopt }, R"({"item":100000003,"count":2,"place":"bag","expires":null})" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ky::json::to_text(c.stack), c.expected);
    }
}

TEST(ItemStackJson, a_list_of_stacks_is_an_array)
{
    std::vector<ItemStack> const stacks { { 1, 100'000'001, 1, 1, std::nullopt }, { 2, 100'000'002, 5, 2, std::nullopt } };
    EXPECT_EQ(ky::json::to_text(stacks),
        R"([{"item":100000001,"count":1,"place":"bag","expires":null},{"item":100000002,"count":5,"place":"server","expires":null}])");
}

}
}
