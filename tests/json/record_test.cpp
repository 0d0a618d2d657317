/*
 * Tests how a struct described by a table of fields is read from JSON and written back. The table
 * gives each field its key, what happens when it is missing and when it is left out of the output.
 * A record can be read from an object, matched by key, or from an array, matched by position, and
 * from text or from a parsed value. Most tests compare the written text or the error message in
 * full, so one row often checks reading and writing together.
 */
#include "json/json.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace ky::json {
namespace {

// One field of every reading and writing rule.
struct Sample {
    std::int32_t id { 0 };
    std::string label;
    std::optional<std::int64_t> at;
    bool flag { false };
    std::int32_t count { 0 };
    std::optional<double> ratio;
    std::vector<std::int32_t> list;

    // Compares ratio as a double, so -0.0 equals 0.0 and a NaN would not even equal itself.
    bool operator==(Sample const&) const = default;
};

}

template<>
struct RecordInfo<Sample> {
    static constexpr std::string_view name = "Sample";
    // The order matters in three ways: fields are written in it, array elements are matched to it,
    // and the first missing required field is looked for in it. DefaultInObject lets "at" be left
    // out of an object but not of an array. Without a skip rule "at" is written even when absent,
    // as null. "older" is a second key accepted for count when reading; writing uses "count".
    static constexpr std::tuple fields {
        field<&Sample::id>("id", Missing::Required),
        field<&Sample::label>("label", Missing::Default, Skip::WhenEmpty),
        field<&Sample::at>("at", Missing::DefaultInObject),
        field<&Sample::flag>("flag", Missing::Default, Skip::WhenFalse),
        field<&Sample::count>("count", Missing::Default, Skip::WhenZero, "older"),
        field<&Sample::ratio>("ratio", Missing::Default, Skip::WhenAbsent),
        field<&Sample::list>("list", Missing::Required),
    };
};

namespace {

// Writes the record back on success, so a field that holds its skipped value is gone from the
// result even if the input named it.
std::string outcome(std::string_view text)
{
    auto result = read_text<Sample>(text);
    if (!result)
        return "error: " + result.error().message();
    return "ok: " + to_text(*result);
}

TEST(Record, reads_the_object_form)
{
    // Three positions occur in the errors. A bad value is reported at its own end, a duplicate at
    // the end of the second key, and a missing field at the end of the object. A duplicate is
    // named after the field, not the key, so "older" after "count" reports `count`. Equal values
    // do not excuse a repeat, and only keys that belong to no field may come twice.
    struct Case {
        char const* name;
        std::string_view text;
        std::string expected;
    } const cases[] = {
        { "all fields", R"({"id":1,"label":"a","at":5,"flag":true,"count":2,"ratio":0.5,"list":[1]})",
            R"(ok: {"id":1,"label":"a","at":5,"flag":true,"count":2,"ratio":0.5,"list":[1]})" },
        { "keys in any order", R"({"list":[],"count":3,"id":-4})", R"(ok: {"id":-4,"at":null,"count":3,"list":[]})" },
        { "only the required keys", R"({"id":1,"list":[]})", R"(ok: {"id":1,"at":null,"list":[]})" },
        { "unknown keys of any kind are skipped",
            R"({"x":{"y":[1,{"z":null}],"y":2},"id":1,"w":[[]],"list":[],"v":"s","u":1.5e3,"t":false})",
            R"(ok: {"id":1,"at":null,"list":[]})" },
        { "keys are case-sensitive", R"({"id":1,"list":[],"Flag":true,"ID":2})", R"(ok: {"id":1,"at":null,"list":[]})" },
        { "optional null is absent", R"({"id":1,"at":null,"ratio":null,"list":[]})", R"(ok: {"id":1,"at":null,"list":[]})" },
        { "older key fills the field", R"({"id":1,"older":7,"list":[]})", R"(ok: {"id":1,"at":null,"count":7,"list":[]})" },
        { "zero-valued fields given explicitly", R"({"id":0,"label":"","flag":false,"count":0,"list":[]})", R"(ok: {"id":0,"at":null,"list":[]})" },
        { "a key twice", R"({"id":1,"list":[],"id":2})", "error: duplicate field `id` at line 1 column 22" },
        { "a key twice with equal values", R"({"flag":true,"flag":true,"id":1,"list":[]})", "error: duplicate field `flag` at line 1 column 19" },
        { "older key and own key", R"({"id":1,"count":1,"older":2,"list":[]})", "error: duplicate field `count` at line 1 column 25" },
        { "unknown keys may repeat", R"({"x":1,"x":2,"id":1,"list":[]})", R"(ok: {"id":1,"at":null,"list":[]})" },
        { "missing required names the first in declaration order", "{}", "error: missing field `id` at line 1 column 2" },
        { "missing required list", R"({"id":1,"label":"a"})", "error: missing field `list` at line 1 column 20" },
        { "null for a plain field", R"({"id":null,"list":[]})", "error: invalid type: null, expected i32 at line 1 column 10" },
        { "null for a list", R"({"id":1,"list":null})", "error: invalid type: null, expected a sequence at line 1 column 19" },
        { "null for a defaulted boolean", R"({"id":1,"flag":null,"list":[]})", "error: invalid type: null, expected a boolean at line 1 column 19" },
        { "bad value of a known field", R"({"id":1.5,"list":[]})", "error: invalid type: floating point `1.5`, expected i32 at line 1 column 9" },
        { "not a record", R"("id")", "error: invalid type: string \"id\", expected struct Sample at line 1 column 4" },
        { "null is not a record", "null", "error: invalid type: null, expected struct Sample at line 1 column 4" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

TEST(Record, reads_the_array_form_in_declaration_order)
{
    // When elements run out, defaults fill the following fields until one has none for the array
    // form; the length reported is that field's index. With [1] the label at index 1 is filled and
    // "at" at index 2 stops, giving length 2. With [1,"a",null] flag, count and ratio are filled
    // and the list at index 6 stops, giving length 6. With too many elements the real number is
    // reported.
    struct Case {
        char const* name;
        std::string_view text;
        std::string expected;
    } const cases[] = {
        { "every position", R"([1,"a",5,true,2,0.5,[3]])", R"(ok: {"id":1,"label":"a","at":5,"flag":true,"count":2,"ratio":0.5,"list":[3]})" },
        { "nulls for the optionals", R"([1,"",null,false,0,null,[]])", R"(ok: {"id":1,"at":null,"list":[]})" },
        { "defaults fill in until a field without one", "[1]", "error: invalid length 2, expected struct Sample with 7 elements at line 1 column 3" },
        { "an optional without default holds its place", R"([1,"a"])", "error: invalid length 2, expected struct Sample with 7 elements at line 1 column 7" },
        { "defaults in between, then the required list", R"([1,"a",null])", "error: invalid length 6, expected struct Sample with 7 elements at line 1 column 12" },
        { "one element too many", R"([1,"",null,false,0,null,[],9])", "error: invalid length 8, expected struct Sample with 7 elements at line 1 column 29" },
        { "empty array", "[]", "error: invalid length 0, expected struct Sample with 7 elements at line 1 column 2" },
        { "wrong kind at a position", R"([1,2,null,false,0,null,[]])", "error: invalid type: integer `2`, expected a string at line 1 column 4" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

TEST(Record, writes_skip_rules_in_both_forms)
{
    Sample zero;
    // Label, flag, count and ratio are left out by their rules. The id of 0 and the empty list
    // stay, as their fields have no such rule and are required when reading.
    EXPECT_EQ(to_text(zero), R"({"id":0,"at":null,"list":[]})");
    EXPECT_EQ(to_value(zero).dump(), R"({"at":null,"id":0,"list":[]})");

    Sample full { 3, "x", 9, true, -1, 2.5, { 1, 2 } };
    EXPECT_EQ(to_text(full), R"({"id":3,"label":"x","at":9,"flag":true,"count":-1,"ratio":2.5,"list":[1,2]})");
    // The value form lists keys in byte order.
    EXPECT_EQ(to_value(full).dump(), R"({"at":9,"count":-1,"flag":true,"id":3,"label":"x","list":[1,2],"ratio":2.5})");
}

TEST(Record, reads_back_what_it_wrote)
{
    // The third record holds the lowest integers and a label with a quote, a backslash, a line
    // feed and a three-byte character, which test the escapes. The lowest 64-bit number is written
    // as a subtraction because its digits without the sign fit no signed type.
    Sample const records[] = {
        {},
        { 3, "x", 9, true, -1, 2.5, { 1, 2 } },
        { -2147483647 - 1, "\"\\\n\xEA\xB2\x80", -9223372036854775807 - 1, false, 2147483647, -0.0, {} },
        { 1, "", std::nullopt, true, 0, 1e300, { -1 } },
    };
    for (auto const& record : records) {
        std::string text = to_text(record);
        SCOPED_TRACE(text);
        auto from_text = read_text<Sample>(text);
        ASSERT_TRUE(from_text) << from_text.error().message();
        EXPECT_EQ(*from_text, record);
        // Takes the other route as well, through the value form, which has its own writer and
        // reader calls.
        auto from_value = read_value<Sample>(to_value(record));
        ASSERT_TRUE(from_value) << from_value.error().message();
        EXPECT_EQ(*from_value, record);
    }
}

TEST(Record, a_non_finite_float_is_written_as_null)
{
    Sample record;
    // The optional holds a value, so WhenAbsent does not skip the key, and the infinity becomes
    // null. Reading that null again would give an absent ratio, so this record does not survive a
    // round trip.
    record.ratio = std::numeric_limits<double>::infinity();
    EXPECT_EQ(to_text(record), R"({"id":0,"at":null,"ratio":null,"list":[]})");
    EXPECT_TRUE(to_value(record)["ratio"].is_null());
}

TEST(Record, value_reader_follows_the_same_rules)
{
    // The expected column holds either the written record or the bare message without a position.
    // The duplicate is made from two different keys because nlohmann's object holds each key once,
    // so a plain repeat would be gone before the reader sees it.
    struct Case {
        char const* name;
        std::string_view text;
        std::string expected;
    } const cases[] = {
        { "object", R"({"older":4,"id":1,"list":[2],"x":[1]})", R"({"id":1,"at":null,"count":4,"list":[2]})" },
        { "array", R"([1,"a",null])", "invalid length 6, expected struct Sample with 7 elements" },
        { "missing", R"({"list":[]})", "missing field `id`" },
        { "older key and own key", R"({"id":1,"count":1,"older":2,"list":[]})", "duplicate field `count`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = read_value<Sample>(nlohmann::json::parse(c.text));
        EXPECT_EQ(result ? to_text(*result) : result.error().message(), c.expected);
    }
}

TEST(Record, failures_inside_nested_values_fail_the_record)
{
    auto result = read_text<std::vector<Sample>>("[{\"id\":1,\"list\":[]},\n{\"id\":2,\"list\":[\"x\"]}]");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "invalid type: string \"x\", expected i32 at line 2 column 19");
}

}
}
