// The genus as a saved fight carries it: an optional record whose JSON form is the
// character sheets' own, read strictly and written compactly.

#include "character_sheets/genus.h"

#include "support/record_reads.h"
#include "json/json.h"

#include <gtest/gtest.h>

namespace ky::character_sheets {
namespace {

using OptionalGenus = std::optional<Genus>;

// A row is a name, the text to read and the expected result: "ok: " with the value written out
// again, or "error: " with the message. The output may differ from the input: a false locked and
// absent totals are not written, members come in a fixed order, and the array form is written as
// an object. Unknown members are skipped, however deep, but a known one given twice is refused.
TEST(Genus, reads_and_writes_by_its_rules)
{
    // Columns count from 1 and give the last character read when the error was found: {"preset":1}
    // has 12 characters and misses insights at column 12, and a repeated key is caught at its
    // closing quote, before its value. In the array form values go by position and only the last
    // one, totals, may be absent, so [1,[]] reads and [1] does not. Integers are strict: 1.0 is
    // refused though it is whole, and 18446744073709551616, one above the largest u64, counts as
    // floating point and is refused too.
    test::check_reads<OptionalGenus>({
        { "null is no genus", "null", "ok: null" },
        { "without totals, written without them", R"({"preset":1,"insights":[]})", R"(ok: {"preset":1,"insights":[]})" },
        { "a line without locked is unlocked and written without it",
            R"({"preset":2,"insights":[{"genus":3,"level":4,"exp":5,"presets":[{"id":2,"slots":3,"lines":[{"slot":0,"grade":6,"stat":17,"value":-40}]}]}]})",
            R"(ok: {"preset":2,"insights":[{"genus":3,"level":4,"exp":5,"presets":[{"id":2,"slots":3,"lines":[{"slot":0,"grade":6,"stat":17,"value":-40}]}]}]})" },
        { "a locked line ends with locked true",
            R"({"preset":0,"insights":[{"genus":1,"level":1,"exp":1,"presets":[{"id":0,"slots":1,"lines":[{"locked":true,"slot":0,"grade":1,"stat":2,"value":3}]}]}]})",
            R"(ok: {"preset":0,"insights":[{"genus":1,"level":1,"exp":1,"presets":[{"id":0,"slots":1,"lines":[{"slot":0,"grade":1,"stat":2,"value":3,"locked":true}]}]}]})" },
        { "totals are pairs in order", R"({"preset":1,"insights":[],"totals":[[1,1001],[2,1002]]})",
            R"(ok: {"preset":1,"insights":[],"totals":[[1,1001],[2,1002]]})" },
        { "unknown members are skipped and lost", R"({"preset":1,"later":{"x":[1,{"y":null}]},"insights":[]})", R"(ok: {"preset":1,"insights":[]})" },
        { "array form", R"([1,[[3,4,5,[[2,3,[[0,6,17,-40,true]]]]]]])",
            R"(ok: {"preset":1,"insights":[{"genus":3,"level":4,"exp":5,"presets":[{"id":2,"slots":3,"lines":[{"slot":0,"grade":6,"stat":17,"value":-40,"locked":true}]}]}]})" },
        { "array form without the defaulted totals", "[1,[]]", R"(ok: {"preset":1,"insights":[]})" },
        { "a string is the wrong kind", R"("genus")", R"(error: invalid type: string "genus", expected struct Genus at line 1 column 7)" },
        { "insights are required", R"({"preset":1})", "error: missing field `insights` at line 1 column 12" },
        { "a key twice", R"({"preset":1,"preset":2,"insights":[]})", "error: duplicate field `preset` at line 1 column 20" },
        { "array form ending before a required field", "[1]", "error: invalid length 1, expected struct Genus with 3 elements at line 1 column 3" },
        { "array form too long", "[1,[],[],4]", "error: invalid length 4, expected struct Genus with 3 elements at line 1 column 11" },
        { "a preset of 256", R"({"preset":256,"insights":[]})", "error: invalid value: integer `256`, expected u8 at line 1 column 13" },
        { "a fraction for an integer", R"({"preset":1.0,"insights":[]})", "error: invalid type: floating point `1.0`, expected u8 at line 1 column 13" },
        { "a number beyond 64 bits is a float", R"({"preset":1,"insights":[{"genus":1,"level":1,"exp":18446744073709551616,"presets":[]}]})",
            "error: invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 71" },
        { "a negative level", R"({"preset":1,"insights":[{"genus":1,"level":-1,"exp":0,"presets":[]}]})",
            "error: invalid value: integer `-1`, expected u32 at line 1 column 45" },
        { "a total pair of one element", R"({"preset":1,"insights":[],"totals":[[1]]})", "error: invalid length 1, expected a tuple of size 2 at line 1 column 39" },
        { "a total pair of three elements", R"({"preset":1,"insights":[],"totals":[[1,2,3]]})",
            "error: invalid length 3, expected a tuple of size 2 at line 1 column 43" },
        { "insights null", R"({"preset":1,"insights":null})", "error: invalid type: null, expected a sequence at line 1 column 27" },
        { "a line without its value", R"({"preset":1,"insights":[{"genus":1,"level":1,"exp":1,"presets":[{"id":0,"slots":1,"lines":[{"slot":0,"grade":1,"stat":2}]}]}]})",
            "error: missing field `value` at line 1 column 120" },
    });
}

// Equality is checked on the records, not on text, so a field lost in writing or narrowed in
// reading shows up here.
TEST(Genus, reads_back_equal_from_both_forms)
{
    // The values sit at or near the edges of their fields: the largest u64 as exp, 65535 as stat,
    // a total above the signed 32-bit range and a line value of minus nine billion, which 32 bits
    // cannot hold.
    Genus genus;
    genus.preset = 2;
    genus.totals = { { 1, 4'000'000'000u }, { 255, 0 } };
    Insight insight { .genus = 9, .level = 12, .exp = 18'446'744'073'709'551'615ull, .presets = {} };
    // One line is locked and one is not. The unlocked one is written without the member, so its
    // false has to come back from the default.
    insight.presets.push_back({ .id = 2, .slots = 4, .lines = { { .slot = 1, .grade = 6, .stat = 65535, .value = -9'000'000'000, .locked = true }, { .slot = 2, .grade = 0, .stat = 3, .value = 0, .locked = false } } });
    insight.presets.push_back({ .id = 3, .slots = 0, .lines = {} });
    // The empty insight is there so that zeros and empty lists survive as well.
    genus.insights = { insight, Insight {} };

    // Text and value tree are separate ways out and back, so each is checked by itself. Stopping
    // on failure keeps the comparison from using a result that is not there; the message is built
    // only in that case.
    auto from_text = ky::json::read_text<Genus>(ky::json::to_text(genus));
    ASSERT_TRUE(from_text) << from_text.error().message();
    EXPECT_EQ(*from_text, genus);
    auto from_value = ky::json::read_value<Genus>(ky::json::to_value(genus));
    ASSERT_TRUE(from_value) << from_value.error().message();
    EXPECT_EQ(*from_value, genus);
}

TEST(Genus, skill_levels_and_specialities_read_and_write_every_field)
{
    // Nothing has a default here: a missing base level is an error, where a genus line without
    // locked is accepted. A level must fit in a byte, so 256 is refused at its last digit.
    test::check_reads<SkillLevel>({
        { "every field written", R"({"skill":11020000,"level":5,"baseLevel":3})", R"(ok: {"skill":11020000,"level":5,"baseLevel":3})" },
        { "the base level is required", R"({"skill":11020000,"level":5})", "error: missing field `baseLevel` at line 1 column 28" },
        { "a level of 256", R"({"skill":1,"level":256,"baseLevel":3})", "error: invalid value: integer `256`, expected u8 at line 1 column 22" },
    });
    // An empty choice is written as [], unlike absent totals in a genus, which vanish. The slot
    // count must be given even when nothing is chosen, and its absence is noticed at the closing
    // brace, column 30.
    test::check_reads<Specialities>({
        { "chosen pairs in order", R"({"skill":12340000,"chosen":[[1,12345678],[3,12340001]],"slots":4})",
            R"(ok: {"skill":12340000,"chosen":[[1,12345678],[3,12340001]],"slots":4})" },
        { "nothing chosen is written as an empty list", R"({"skill":12340000,"chosen":[],"slots":2})", R"(ok: {"skill":12340000,"chosen":[],"slots":2})" },
        { "slots are required", R"({"skill":12340000,"chosen":[]})", "error: missing field `slots` at line 1 column 30" },
    });
}

}
}
