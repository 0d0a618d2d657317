/*
 * Tests the step that turns JSON text into a tree of values which remember where in the text they
 * ended. parse_text accepts or refuses the text and picks integer or float for each number;
 * position_suffix turns a byte offset into the line and column that end a message. from_parsed
 * builds the same kind of tree from a value already parsed by nlohmann, where no offsets exist.
 * Both ways stop at a nesting limit.
 */
#include "json/parse.h"

#include "base/text.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace ky::json {
namespace {

// White space means just the four characters of the JSON grammar, so a byte order mark or a
// no-break space is refused. A number too large for a double is an error too and does not turn
// into infinity.
TEST(Parse, accepts_only_one_value_with_json_white_space_around_it)
{
    struct Case {
        char const* name;
        std::string text;
        bool accepted;
    } const cases[] = {
        { "bare object", "{}", true },
        { "space, tab, line feed, carriage return around", " \t\r\n[1] \t\r\n", true },
        { "trailing letter", "{} x", false },
        { "second value", "{} {}", false },
        { "trailing comma inside", "[1,]", false },
        { "empty text", "", false },
        { "only white space", "  \n", false },
        { "byte order mark before the value", "\xEF\xBB\xBF{}", false },
        { "no-break space after the value", "{}\xC2\xA0", false },
        { "comment after the value", "{} // note", false },
        { "a lone string is still one value", "\"x\"", true },
        { "control character inside a string", "\"a\x01\"", false },
        { "ill-formed UTF-8 inside a string", "\"\xC0\xAF\"", false },
        { "number beyond the float range", "1e400", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_text(c.text).has_value(), c.accepted);
    }
}

TEST(Parse, syntax_errors_end_with_line_and_column)
{
    auto result = parse_text("{\n  \"a\": tru}");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("invalid literal"), std::string::npos) << result.error().message();
    EXPECT_TRUE(result.error().message().ends_with(" at line 2 column 11")) << result.error().message();

    auto trailing = parse_text("[1] x");
    ASSERT_FALSE(trailing);
    EXPECT_TRUE(trailing.error().message().ends_with(" at line 1 column 5")) << trailing.error().message();
}

TEST(Parse, syntax_errors_are_short_well_formed_text)
{
    // The parser quotes the bad token; here it is long and holds a stray byte.
    std::string text = "[\"" + std::string(5000, 'a') + "\xFF\"]";
    auto result = parse_text(text);
    ASSERT_FALSE(result);
    std::string const& message = result.error().message();
    EXPECT_TRUE(is_valid_utf8(message)) << message;
    // The quoted token is over 5000 bytes long, so it must have been cut, which the dots below
    // show. The column is not affected by the cut: bracket, quote and 5000 letters put the stray
    // byte at 5003.
    EXPECT_LT(message.size(), 300u);
    EXPECT_NE(message.find("..."), std::string::npos);
    EXPECT_TRUE(message.ends_with(" at line 1 column 5003")) << message;
}

// Repeats must survive parsing because the types read from it treat them differently: a map keeps
// the last value, a record reports a duplicate field.
TEST(Parse, keeps_object_members_in_order_with_repeats)
{
    auto result = parse_text(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(result);
    auto const& members = result->members();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].key, "b");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[2].key, "b");
    EXPECT_EQ(members[2].value.as_unsigned(), 3u);
}

TEST(Parse, sorts_numbers_into_integers_and_floats)
{
    // -0 has no sign left as an integer and lands with the unsigned ones, while -0.0 is a float.
    // Negative integers are signed down to the lowest 64-bit value.
    struct Case {
        char const* text;
        Value::Kind kind;
    } const cases[] = {
        { "0", Value::Kind::Unsigned },
        { "-0", Value::Kind::Unsigned },
        { "18446744073709551615", Value::Kind::Unsigned },
        { "-9223372036854775808", Value::Kind::Integer },
        { "-1", Value::Kind::Integer },
        // Beyond the 64-bit integers a number can only be a float.
        { "18446744073709551616", Value::Kind::Float },
        { "-9223372036854775809", Value::Kind::Float },
        { "1.0", Value::Kind::Float },
        { "2e3", Value::Kind::Float },
        { "-0.0", Value::Kind::Float },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = parse_text(c.text);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->kind(), c.kind);
    }
    // Both ends of the integer range must come back exactly, which a detour through a double would
    // not allow.
    EXPECT_EQ(parse_text("18446744073709551615")->as_unsigned(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parse_text("-9223372036854775808")->as_integer(), std::numeric_limits<std::int64_t>::min());
}

TEST(Parse, remembers_where_values_and_keys_end)
{
    auto result = parse_text("{\"a\":\"xy\",\n\"b\":[true]}");
    ASSERT_TRUE(result);
    auto const& members = result->members();
    // Offsets count from 0 and point just past the end. The key "a" fills bytes 1 to 3, so its
    // offset is 4; "xy" with its quotes fills 5 to 8, so it ends at 9.
    EXPECT_EQ(members[0].key_offset, 4u);
    EXPECT_EQ(members[0].value.end_offset(), 9u);
    EXPECT_EQ(members[1].value.items()[0].end_offset(), 20u);
    EXPECT_EQ(members[1].value.end_offset(), 21u);
    EXPECT_EQ(result->end_offset(), 22u);
}

TEST(Parse, position_suffix_counts_lines_and_bytes_of_the_line)
{
    std::string text = "ab\ncde\nf";
    EXPECT_EQ(position_suffix(text, 0), " at line 1 column 0");
    EXPECT_EQ(position_suffix(text, 2), " at line 1 column 2");
    EXPECT_EQ(position_suffix(text, 3), " at line 2 column 0");
    EXPECT_EQ(position_suffix(text, 5), " at line 2 column 2");
    EXPECT_EQ(position_suffix(text, 99), " at line 3 column 1");
}

TEST(Parse, refuses_nesting_past_the_limit)
{
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_text(nested(MAX_DEPTH)));
    auto deep = parse_text(nested(MAX_DEPTH + 1));
    ASSERT_FALSE(deep);
    // The error points at the first bracket past the limit. Column 129 therefore means that 128
    // levels are allowed, just as a limit of 3 fails at column 4 below.
    EXPECT_EQ(deep.error().message(), "recursion limit exceeded at line 1 column 129");
    // Far deeper input fails the same way instead of exhausting the stack.
    EXPECT_FALSE(parse_text(nested(200000)));

    // A record may allow fewer levels, never more.
    EXPECT_TRUE(parse_text(nested(3), 3));
    auto tighter = parse_text(nested(4), 3);
    ASSERT_FALSE(tighter);
    EXPECT_EQ(tighter.error().message(), "recursion limit exceeded at line 1 column 4");
    // A limit above MAX_DEPTH is brought down to it; otherwise this text would be accepted.
    EXPECT_FALSE(parse_text(nested(MAX_DEPTH + 1), MAX_DEPTH + 10));
}

TEST(Parse, converts_a_parsed_value_without_positions)
{
    auto parsed = nlohmann::json::parse(R"({"n":-3,"u":7,"f":1.5,"s":"x","b":false,"z":null,"l":[1]})");
    auto result = from_parsed(parsed);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->kind(), Value::Kind::Object);
    auto const& members = result->members();
    ASSERT_EQ(members.size(), 7u);
    for (auto const& member : members) {
        SCOPED_TRACE(member.key);
        // The missing offsets must be marked as such, since 0 would be a real position.
        EXPECT_EQ(member.key_offset, Value::NO_OFFSET);
        EXPECT_EQ(member.value.end_offset(), Value::NO_OFFSET);
    }
    // A parsed object has its own key order, here the sorted one.
    EXPECT_EQ(members[0].key, "b");
    EXPECT_FALSE(members[0].value.as_bool());
    EXPECT_EQ(members[1].value.as_float(), 1.5);
    EXPECT_EQ(members[2].value.items().size(), 1u);
    EXPECT_EQ(members[3].value.as_integer(), -3);
    EXPECT_EQ(members[4].value.as_string(), "x");
    EXPECT_EQ(members[5].value.as_unsigned(), 7u);
    EXPECT_TRUE(members[6].value.is_null());
    // A signed value built in memory that is not negative reads as any other integer.
    EXPECT_EQ(from_parsed(nlohmann::json(std::int64_t { 5 }))->kind(), Value::Kind::Unsigned);

    nlohmann::json deep = nlohmann::json::array();
    // Each round wraps the array in one more, so with the innermost one the depth is MAX_DEPTH +
    // 6.
    for (std::size_t i = 0; i < MAX_DEPTH + 5; ++i)
        deep = nlohmann::json::array({ std::move(deep) });
    auto refused = from_parsed(deep);
    ASSERT_FALSE(refused);
    // The whole message is compared, which also shows that no position is added.
    EXPECT_EQ(refused.error().message(), "recursion limit exceeded");
}

}
}
