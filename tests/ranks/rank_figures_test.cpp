/*
 * Pins down the JSON forms of Parse and Figures, including the exact error texts. Both records can
 * be read from an object or from an array in field order, either straight from text or from an
 * already parsed value. Errors from text end with a line and column, while those from a value have
 * no position to give. Writing always gives the object form, and a written record must read back
 * equal by both routes.
 */
#include "ranks/rank_figures.h"

#include "json/json.h"

#include <gtest/gtest.h>

namespace ky::ranks {
namespace {

// Turns a read into one string, so that a case can expect either the record written out again or
// an error. The prefix keeps the two from being confused.
std::string outcome(std::string_view text)
{
    auto result = ky::json::read_text<Parse>(text);
    if (!result)
        return "error: " + result.error().message();
    return "ok: " + ky::json::to_text(*result);
}

TEST(RankFigures, reads_parse_in_both_forms)
{
    // An absent pct is written as null, but an absent fig is left out. In an array fig may be
    // missing at the end, so three elements read and two don't, although the message speaks of 4.
    // When several fields are missing the first in field order is named, and the column is then
    // that of the closing bracket: {"pct":50} fails at column 10.
    struct Case {
        char const* name;
        std::string_view text;
        std::string expected;
    } const cases[] = {
        { "only n and builtMs", R"({"n":3,"builtMs":5})", R"(ok: {"pct":null,"n":3,"builtMs":5})" },
        { "everything", R"({"pct":87,"n":120,"builtMs":1700000000000,"fig":{"cp":4200,"typ":10,"p75":20,"p90":30}})",
            R"(ok: {"pct":87,"n":120,"builtMs":1700000000000,"fig":{"cp":4200,"typ":10,"p75":20,"p90":30}})" },
        { "only pct", R"({"pct":50})", "error: missing field `n` at line 1 column 10" },
        { "n before builtMs", R"({"pct":50,"builtMs":1})", "error: missing field `n` at line 1 column 22" },
        { "builtMs missing", R"({"n":1})", "error: missing field `builtMs` at line 1 column 7" },
        { "fig null is absent", R"({"n":1,"builtMs":2,"fig":null})", R"(ok: {"pct":null,"n":1,"builtMs":2})" },
        { "fig as an array", R"({"n":1,"builtMs":2,"fig":[1,2,3,4]})", R"(ok: {"pct":null,"n":1,"builtMs":2,"fig":{"cp":1,"typ":2,"p75":3,"p90":4}})" },
        { "three elements, pct null", "[null,3,5]", R"(ok: {"pct":null,"n":3,"builtMs":5})" },
        { "four elements", "[9,3,5,[1,2,3,4]]", R"(ok: {"pct":9,"n":3,"builtMs":5,"fig":{"cp":1,"typ":2,"p75":3,"p90":4}})" },
        { "two elements", "[null,3]", "error: invalid length 2, expected struct Parse with 4 elements at line 1 column 8" },
        { "pct alone in an array", "[50]", "error: invalid length 1, expected struct Parse with 4 elements at line 1 column 4" },
        { "five elements", "[1,2,3,null,5]", "error: invalid length 5, expected struct Parse with 4 elements at line 1 column 14" },
        { "negative n", R"({"n":-1,"builtMs":2})", "error: invalid value: integer `-1`, expected u32 at line 1 column 7" },
        { "pct as a float", R"({"pct":50.0,"n":1,"builtMs":2})", "error: invalid type: floating point `50.0`, expected i32 at line 1 column 11" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

TEST(RankFigures, figures_need_all_four_keys)
{
    // The key named is the first one missing in the order cp, typ, p75, p90, whatever else is
    // absent. Unknown keys are ignored, but an array must have exactly four elements.
    struct Case {
        char const* name;
        std::string_view text;
        std::string expected;
    } const cases[] = {
        { "without p90", R"({"cp":1,"typ":2,"p75":3})", "missing field `p90`" },
        { "empty object names cp first", "{}", "missing field `cp`" },
        { "without typ and p75", R"({"cp":1,"p90":2})", "missing field `typ`" },
        { "extra key ignored", R"({"cp":1,"typ":2,"p75":3,"p90":4,"p99":5})", R"({"cp":1,"typ":2,"p75":3,"p90":4})" },
        { "three elements", "[1,2,3]", "invalid length 3, expected struct Figures with 4 elements" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = ky::json::read_value<Figures>(nlohmann::json::parse(c.text));
        EXPECT_EQ(result ? ky::json::to_text(*result) : result.error().message(), c.expected);
    }
}

TEST(RankFigures, value_form_lists_keys_in_byte_order)
{
    // A nlohmann::json object sorts its keys, so builtMs comes first here and p75 stands before
    // typ. The text form keeps the field order instead, so the two outputs can't be compared as
    // strings.
    Parse parse { 42, 7, -3, Figures { 1, 2, 3, 4 } };
    EXPECT_EQ(ky::json::to_value(parse).dump(), R"({"builtMs":-3,"fig":{"cp":1,"p75":3,"p90":4,"typ":2},"n":7,"pct":42})");
    EXPECT_EQ(ky::json::to_value(Parse {}).dump(), R"({"builtMs":0,"n":0,"pct":null})");
}

TEST(RankFigures, reads_back_what_it_wrote)
{
    // The second record keeps zeros apart from absent values: a pct of 0 and all-zero figures must
    // not come back as none. The third holds the limits of the integer types, which would lose
    // digits if they passed through a double. The lowest value is written as a subtraction because
    // its positive half doesn't fit a signed 64-bit literal.
    Parse const records[] = {
        {},
        { 0, 0, 0, Figures {} },
        { 100, 4294967295u, 9223372036854775807, Figures { -1, 9223372036854775807, -9223372036854775807 - 1, 0 } },
        { std::nullopt, 12, 1700000000000, std::nullopt },
    };
    for (auto const& record : records) {
        std::string text = ky::json::to_text(record);
        SCOPED_TRACE(text);
        auto from_text = ky::json::read_text<Parse>(text);
        ASSERT_TRUE(from_text) << from_text.error().message();
        EXPECT_EQ(*from_text, record);
        auto from_value = ky::json::read_value<Parse>(ky::json::to_value(record));
        ASSERT_TRUE(from_value) << from_value.error().message();
        EXPECT_EQ(*from_value, record);
    }
}

}
}
