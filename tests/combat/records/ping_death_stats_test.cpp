/*
 * Checks reading and writing of ping samples, death points, fight stats with their changes, and
 * the rectangles passed as command arguments. Tables given to check_reads pair an input with
 * either the text it is written back as or the exact error with its position. Records can be read
 * from an object or from an array in field order, and the cases fix which fields may be missing in
 * each form. Later tests write records and read them back.
 */
#include "combat/records/ping_death_stats.h"

#include "json/json.h"

#include "support/record_reads.h"

#include <gtest/gtest.h>

namespace ky::combat {
namespace {

TEST(PingDeathStats, ping_points)
{
    // Both fields are required, in either form. The time may be negative, while the ping must fit
    // a signed 32-bit integer, so 2147483648 is refused as one past the largest. Errors point at
    // where reading stopped: in [120] column 5 is the closing bracket.
    test::check_reads<PingPoint>({
        { "object", R"({"tsMs":120,"pingMs":45})", R"(ok: {"tsMs":120,"pingMs":45})" },
        { "array", "[-5,45]", R"(ok: {"tsMs":-5,"pingMs":45})" },
        { "short array", "[120]", "error: invalid length 1, expected struct PingPoint with 2 elements at line 1 column 5" },
        { "ping missing", R"({"tsMs":1})", "error: missing field `pingMs` at line 1 column 10" },
        { "ping past 32 bits", R"({"tsMs":1,"pingMs":2147483648})", "error: invalid value: integer `2147483648`, expected i32 at line 1 column 29" },
    });
}

TEST(PingDeathStats, death_points_leave_out_a_missing_revival)
{
    EXPECT_EQ(ky::json::to_text(DeathPoint { 3, 500, std::nullopt }), R"({"actorId":3,"tsMs":500})");
    EXPECT_EQ(ky::json::to_text(DeathPoint { 3, 500, 900 }), R"({"actorId":3,"tsMs":500,"revivedMs":900})");
    // Null, a missing key and an array that ends after two items all mean no revival, and are all
    // written back without the key. The actor and the time have no default, so [3] fails even
    // though the message names the full length of 3.
    test::check_reads<DeathPoint>({
        { "revival null", R"({"actorId":3,"tsMs":500,"revivedMs":null})", R"(ok: {"actorId":3,"tsMs":500})" },
        { "array without revival", "[3,500]", R"(ok: {"actorId":3,"tsMs":500})" },
        { "array with revival", "[3,500,700]", R"(ok: {"actorId":3,"tsMs":500,"revivedMs":700})" },
        { "array of one", "[3]", "error: invalid length 1, expected struct DeathPoint with 3 elements at line 1 column 3" },
        { "time missing", R"({"actorId":3})", "error: missing field `tsMs` at line 1 column 13" },
    });
}

TEST(PingDeathStats, fight_stats)
{
    // An unknown entity is written as null, but an empty list of changes is left out altogether.
    EXPECT_EQ(ky::json::to_text(FightStats {}), R"({"entity":null,"atStart":{}})");
    // The starting stats are given as 15, 12 and come out as 12, 15, because they are written by
    // ascending id. A change leaves out wholeSheet when it is false.
    EXPECT_EQ(ky::json::to_text(FightStats { 9, { { 15, -2 }, { 12, 340 } }, { StatChange { 40, false, { { 12, 355 }, { 15, 0 } } } } }),
        R"({"entity":9,"atStart":{"12":340,"15":-2},"changes":[{"ms":40,"values":[[12,355],[15,0]]}]})");
    // Stat ids are object keys, so they arrive as quoted text and must parse as unsigned 16-bit
    // numbers: "-1", "65536" and "hp" are all refused. In an array the entity cannot be skipped,
    // only given as null, because the first position is read as the entity and a map there is a
    // type error. The trailing changes may be missing, so two items are enough but one is not. A
    // repeated stat id is accepted and the later value wins.
    test::check_reads<FightStats>({
        { "only atStart", R"({"atStart":{}})", R"(ok: {"entity":null,"atStart":{}})" },
        { "atStart missing", R"({"entity":5})", "error: missing field `atStart` at line 1 column 12" },
        { "stat ids written in ascending order", R"({"entity":5,"atStart":{"12":340,"7":-2}})", R"(ok: {"entity":5,"atStart":{"7":-2,"12":340}})" },
        { "a stat id twice keeps the last value", R"({"atStart":{"7":1,"7":2}})", R"(ok: {"entity":null,"atStart":{"7":2}})" },
        { "negative stat id", R"({"atStart":{"-1":0}})", "error: invalid value: integer `-1`, expected u16 at line 1 column 16" },
        { "stat id past 16 bits", R"({"atStart":{"65536":0}})", "error: invalid value: integer `65536`, expected u16 at line 1 column 19" },
        { "stat id not a number", R"({"atStart":{"hp":0}})", "error: invalid value: expected key to be a number in quotes at line 1 column 16" },
        { "atStart null", R"({"atStart":null})", "error: invalid type: null, expected a map at line 1 column 15" },
        { "with changes", R"({"entity":null,"atStart":{"1":2},"changes":[{"ms":250,"values":[]},{"ms":300,"wholeSheet":true,"values":[[12,355],[15,0]]}]})",
            R"(ok: {"entity":null,"atStart":{"1":2},"changes":[{"ms":250,"values":[]},{"ms":300,"wholeSheet":true,"values":[[12,355],[15,0]]}]})" },
        { "array, entity null and no changes", R"([null,{"3":4}])", R"(ok: {"entity":null,"atStart":{"3":4}})" },
        { "array without entity", R"([{"3":4}])", "error: invalid type: map, expected i32 at line 1 column 8" },
        { "array of one", "[5]", "error: invalid length 1, expected struct FightStats with 3 elements at line 1 column 3" },
    });
}

TEST(PingDeathStats, stat_changes)
{
    EXPECT_EQ(ky::json::to_text(StatChange { 250, false, {} }), R"({"ms":250,"values":[]})");
    // Each value is an [id,value] pair of exactly two items; a shorter or longer array or an
    // object is refused. As an object a change may omit wholeSheet, but an array has to give it,
    // since values comes after it.
    test::check_reads<StatChange>({
        { "values missing", R"({"ms":250})", "error: missing field `values` at line 1 column 10" },
        { "short pair", R"({"ms":1,"values":[[12]]})", "error: invalid length 1, expected a tuple of size 2 at line 1 column 22" },
        { "long pair", R"({"ms":1,"values":[[12,5,0]]})", "error: invalid length 3, expected a tuple of size 2 at line 1 column 26" },
        { "stat id past 16 bits", R"({"ms":1,"values":[[70000,5]]})", "error: invalid value: integer `70000`, expected u16 at line 1 column 24" },
        { "negative value", R"({"ms":1,"values":[[12,-5]]})", R"(ok: {"ms":1,"values":[[12,-5]]})" },
        { "pair as object", R"({"ms":1,"values":[{"12":5}]})", "error: invalid type: map, expected a tuple of size 2 at line 1 column 26" },
        { "array needs all three", "[1,true]", "error: invalid length 2, expected struct StatChange with 3 elements at line 1 column 8" },
        { "array", "[1,true,[[2,3]]]", R"(ok: {"ms":1,"wholeSheet":true,"values":[[2,3]]})" },
    });
}

TEST(PingDeathStats, records_read_back_what_they_wrote)
{
    // Uses the ends of the ranges: stat ids 0 and 65535, the lowest and highest 32-bit values, and
    // the highest 64-bit time. The default record covers the null entity and the omitted changes.
    FightStats const stats[] = {
        {},
        { -7, { { 0, -2147483647 - 1 }, { 65535, 2147483647 } }, {} },
        { 5, { { 12, 340 } }, { StatChange { 0, true, { { 12, 355 } } }, StatChange { 9223372036854775807, false, {} } } },
    };
    for (auto const& record : stats) {
        std::string text = ky::json::to_text(record);
        SCOPED_TRACE(text);
        auto from_text = ky::json::read_text<FightStats>(text);
        ASSERT_TRUE(from_text) << from_text.error().message();
        EXPECT_EQ(*from_text, record);
        auto from_value = ky::json::read_value<FightStats>(ky::json::to_value(record));
        ASSERT_TRUE(from_value) << from_value.error().message();
        EXPECT_EQ(*from_value, record);
    }
    std::vector<DeathPoint> const deaths { { 1, 2, std::nullopt }, { -3, -4, 5 } };
    EXPECT_EQ(ky::json::read_text<std::vector<DeathPoint>>(ky::json::to_text(deaths)).value(), deaths);
    // The lowest 64-bit time and lowest 32-bit ping must survive the sign and the full digits.
    std::vector<PingPoint> const pings { { 0, 0 }, { -9223372036854775807 - 1, -2147483647 - 1 } };
    EXPECT_EQ(ky::json::read_text<std::vector<PingPoint>>(ky::json::to_text(pings)).value(), pings);
}

// A missing or null rects key means absent and is not an error, while an empty list is a real
// answer of 0 rects. Anything else that is not a list of valid rectangles fails.
TEST(PingDeathStats, area_rects_read_from_command_arguments)
{
    struct RectCase {
        char const* name;
        std::string_view arguments;
        std::string expected;
    } const cases[] = {
        { "no rects key", R"({"scale":1})", "absent" },
        { "rects null", R"({"rects":null,"scale":1})", "absent" },
        { "empty list", R"({"rects":[]})", "0 rects" },
        { "array and object forms", R"({"rects":[[0,0,120,40],{"x":0,"y":0,"width":120.5,"height":40}]})", "2 rects" },
        { "height missing", R"({"rects":[{"x":0,"y":0,"width":1}]})", "missing field `height`" },
        { "x as a string", R"({"rects":[{"x":"12","y":0,"width":1,"height":1}]})", "invalid type: string \"12\", expected f64" },
        { "rects as an object", R"({"rects":{"x":0,"y":0,"width":1,"height":1}})", "invalid type: map, expected a sequence" },
        { "three numbers", R"({"rects":[[0,0,1]]})", "invalid length 3, expected struct AreaRect with 4 elements" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The argument is already a parsed value here, so the errors carry no line or column,
        // unlike those from reading text.
        auto result = read_rects_argument(nlohmann::json::parse(c.arguments));
        // The result has two layers: first whether reading failed, then whether a list was given
        // at all. The order matters, as the inner layer exists only after a successful read.
        std::string got = !result ? result.error().message()
            : !*result            ? "absent"
                                  : std::to_string((*result)->size()) + " rects";
        EXPECT_EQ(got, c.expected);
    }
    // Counting rectangles would not notice swapped fields, so this compares values. An array is
    // read as x, y, width, height, and the object lists its keys in reverse to show that names
    // decide there.
    auto rects = read_rects_argument(nlohmann::json::parse(R"({"rects":[[1,2,3.5,4],{"height":8,"width":7,"y":6,"x":5}]})"));
    ASSERT_TRUE(rects && *rects);
    EXPECT_EQ(**rects, (std::vector<AreaRect> { { 1, 2, 3.5, 4 }, { 5, 6, 7, 8 } }));
}

}
}
