/*
 * Pins the JSON text of loot roll events, where the roll type decides which fields are written.
 * Each case fills one LootRoll, wraps it with a fixed time in a LootRollEvent and compares the
 * whole text, so a field that leaks into the wrong type fails.
 */
#include "combat/records/loot_roll_json.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::combat {
namespace {

constexpr std::int64_t ROLL_T0 = 1'700'000'000'000;

TEST(LootRollJson, writes_the_time_the_type_and_the_fields_of_each_type)
{
    // The quotes in the name check that it is escaped in the output.
    LootRollPlayer const aria { 1'003, "Aria \"the\" Bold" };
    struct Case {
        char const* name;
        LootRoll roll;
        std::string expected;
    };
    // Fields a type does not use are left out, not written as zero: mine has just rollId and roll,
    // and roll has no rollId. A won roll without a player still writes the key, as null. The roll
    // 4'294'967'295 is the largest unsigned 32-bit value and must not turn negative.
    Case const cases[] = {
        { "open", { LootRollType::Open, "01020aff00000010", 100'000'001, 2, 1'765'000'030'000, 0, std::nullopt },
            R"({"at":1700000000000,"type":"open","rollId":"01020aff00000010","itemId":100000001,"count":2,"endsAt":1765000030000})" },
        { "mine", { LootRollType::Mine, "01020aff00000010", 0, 0, 0, 77, std::nullopt },
            R"({"at":1700000000000,"type":"mine","rollId":"01020aff00000010","roll":77})" },
        { "roll", { LootRollType::Roll, "", 100'000'001, 0, 0, 4'294'967'295, aria },
            R"({"at":1700000000000,"type":"roll","itemId":100000001,"player":{"serverId":1003,"name":"Aria \"the\" Bold"},"roll":4294967295})" },
        { "won", { LootRollType::Won, "ffffffffffffffff", 999'999'999, 0, 0, 0, aria },
            R"({"at":1700000000000,"type":"won","rollId":"ffffffffffffffff","itemId":999999999,"player":{"serverId":1003,"name":"Aria \"the\" Bold"}})" },
        { "pass", { LootRollType::Pass, "0000000000000000", 100'000'001, 0, 0, 0, LootRollPlayer { 65'535, "B" } },
            R"({"at":1700000000000,"type":"pass","rollId":"0000000000000000","itemId":100000001,"player":{"serverId":65535,"name":"B"}})" },
        { "a record built without its player", { LootRollType::Won, "0000000000000000", 100'000'001, 0, 0, 0, std::nullopt },
            R"({"at":1700000000000,"type":"won","rollId":"0000000000000000","itemId":100000001,"player":null})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ky::json::to_text(LootRollEvent { c.roll, ROLL_T0 }), c.expected);
    }
}

}
}
