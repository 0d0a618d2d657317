/*
 * Pins down how JSON text becomes C++ values and how these are written back, down to the exact
 * error messages. Most tests hand check_reads a table for one type; a row holds a name, the JSON
 * text, and either "ok: " with the value written again or "error: " with the message. The column
 * in a message counts the bytes up to the end of the value or key at fault. The remaining tests
 * call read_text, read_value and to_value directly, where a table does not fit.
 */
#include "json/json.h"

#include "support/record_reads.h"

#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ky::json {
namespace {

TEST(Codec, integers_must_be_json_integers_within_their_width)
{
    // An integer of the wrong size or sign is an invalid value, not an invalid type. The message
    // points at its last digit: column 3 for 256.
    test::check_reads<std::uint8_t>({
        { "255", "255", "ok: 255" },
        { "256", "256", "error: invalid value: integer `256`, expected u8 at line 1 column 3" },
        { "negative", "-1", "error: invalid value: integer `-1`, expected u8 at line 1 column 2" },
    });
    test::check_reads<std::uint16_t>({
        { "65535", "65535", "ok: 65535" },
        { "65536", "65536", "error: invalid value: integer `65536`, expected u16 at line 1 column 5" },
    });
    // The way a number is written decides, not its worth: 2.0 and 1e3 are whole but count as
    // floats and are refused. The message shows the float after conversion, so 1e3 appears as
    // 1000.0, while the column still follows the three bytes of the text.
    test::check_reads<std::int32_t>({
        { "lowest", "-2147483648", "ok: -2147483648" },
        { "above", "2147483648", "error: invalid value: integer `2147483648`, expected i32 at line 1 column 10" },
        { "below", "-2147483649", "error: invalid value: integer `-2147483649`, expected i32 at line 1 column 11" },
        { "whole float", "2.0", "error: invalid type: floating point `2.0`, expected i32 at line 1 column 3" },
        { "exponent", "1e3", "error: invalid type: floating point `1000.0`, expected i32 at line 1 column 3" },
        { "string", "\"12\"", "error: invalid type: string \"12\", expected i32 at line 1 column 4" },
        { "null", "null", "error: invalid type: null, expected i32 at line 1 column 4" },
        { "boolean", "true", "error: invalid type: boolean `true`, expected i32 at line 1 column 4" },
        { "list", "[1]", "error: invalid type: sequence, expected i32 at line 1 column 3" },
        { "object", "{}", "error: invalid type: map, expected i32 at line 1 column 2" },
    });
    // One past the largest value no longer fits a 64-bit integer, so it has become a float before
    // the width is checked. That is why the error speaks of a type here.
    test::check_reads<std::uint64_t>({
        { "largest", "18446744073709551615", "ok: 18446744073709551615" },
        { "beyond 64 bits is a float", "18446744073709551616", "error: invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 20" },
    });
    // 9223372036854775808 is too large for i64 but still fits an unsigned 64-bit integer, so it
    // stays an integer and fails on its value.
    test::check_reads<std::int64_t>({
        { "lowest", "-9223372036854775808", "ok: -9223372036854775808" },
        { "above", "9223372036854775808", "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19" },
    });
}

TEST(Codec, floats_take_any_number)
{
    // Integers are converted, and large ones may be rounded: 18446744073709551615 has no exact
    // double and becomes 2 to the power of 64, written as 1.8446744073709552e19.
    test::check_reads<double>({
        { "integer", "1", "ok: 1.0" },
        { "negative integer", "-7", "ok: -7.0" },
        { "fraction", "0.25", "ok: 0.25" },
        { "large unsigned", "18446744073709551615", "ok: 1.8446744073709552e19" },
        { "null", "null", "error: invalid type: null, expected f64 at line 1 column 4" },
        { "string", "\"1\"", "error: invalid type: string \"1\", expected f64 at line 1 column 3" },
    });
}

TEST(Codec, texts_booleans_and_optionals)
{
    test::check_reads<std::string>({
        { "text", R"("a\u00e9")", "ok: \"a\xC3\xA9\"" },
        { "number", "1", "error: invalid type: integer `1`, expected a string at line 1 column 1" },
    });
    test::check_reads<bool>({
        { "false", "false", "ok: false" },
        { "number", "0", "error: invalid type: integer `0`, expected a boolean at line 1 column 1" },
    });
    test::check_reads<std::optional<std::int32_t>>({
        { "null is absent", "null", "ok: null" },
        { "value", "5", "ok: 5" },
        { "wrong type names the inner type", "\"5\"", "error: invalid type: string \"5\", expected i32 at line 1 column 3" },
    });
}

TEST(Codec, lists_and_pairs)
{
    test::check_reads<std::vector<std::int64_t>>({
        { "empty", "[]", "ok: []" },
        { "elements in order", "[3,1,2]", "ok: [3,1,2]" },
        { "null is no list", "null", "error: invalid type: null, expected a sequence at line 1 column 4" },
        { "bad element fails the list", "[1,\"x\"]", "error: invalid type: string \"x\", expected i64 at line 1 column 6" },
    });
    using Pairs = std::vector<std::pair<std::uint16_t, std::int32_t>>;
    // A pair is an array of exactly two elements. The list keeps order and repeats, so 12 may come
    // first in two pairs, which a map would merge. Length errors point at the end of the inner
    // array, as in column 5 for [[12]].
    test::check_reads<Pairs>({
        { "pairs", "[[12,355],[15,0],[12,-5]]", "ok: [[12,355],[15,0],[12,-5]]" },
        { "short pair", "[[12]]", "error: invalid length 1, expected a tuple of size 2 at line 1 column 5" },
        { "long pair", "[[12,5,0]]", "error: invalid length 3, expected a tuple of size 2 at line 1 column 9" },
        { "object pair", "[{\"a\":1}]", "error: invalid type: map, expected a tuple of size 2 at line 1 column 8" },
        { "stat id past 16 bits", "[[70000,5]]", "error: invalid value: integer `70000`, expected u16 at line 1 column 7" },
    });
}

TEST(Codec, maps_with_integer_keys_take_plain_decimal_keys)
{
    using StatMap = std::map<std::uint16_t, std::int32_t>;
    // Keys are sorted as numbers, so 7 comes before 12, though as text "12" would come first. A
    // key in plain decimal form that does not fit, such as 65536 or -1, is reported as an integer
    // out of range. Anything else, a leading zero or plus sign included, is no number at all.
    // Columns point at the closing quote of the key.
    test::check_reads<StatMap>({
        { "written in ascending order", R"({"12":340,"7":1})", R"(ok: {"7":1,"12":340})" },
        { "a repeated key keeps its last value", R"({"7":1,"7":2})", R"(ok: {"7":2})" },
        { "largest key", R"({"65535":0})", R"(ok: {"65535":0})" },
        { "key past the width", R"({"65536":0})", "error: invalid value: integer `65536`, expected u16 at line 1 column 8" },
        { "negative key", R"({"-1":0})", "error: invalid value: integer `-1`, expected u16 at line 1 column 5" },
        { "letters", R"({"a":0})", "error: invalid value: expected key to be a number in quotes at line 1 column 4" },
        { "digits then letters", R"({"7a":0})", "error: invalid value: expected key to be a number in quotes at line 1 column 5" },
        { "plus sign", R"({"+7":0})", "error: invalid value: expected key to be a number in quotes at line 1 column 5" },
        { "leading zero", R"({"07":0})", "error: invalid value: expected key to be a number in quotes at line 1 column 5" },
        { "space", R"({" 7":0})", "error: invalid value: expected key to be a number in quotes at line 1 column 5" },
        { "empty key", R"({"":0})", "error: invalid value: expected key to be a number in quotes at line 1 column 3" },
        { "a list is no map", "[]", "error: invalid type: sequence, expected a map at line 1 column 2" },
    });
    using SignedMap = std::map<std::int32_t, std::int64_t>;
    // A key stays an integer however long it is: the one with twenty nines is quoted digit for
    // digit, whereas a value of that size would have turned into a float.
    test::check_reads<SignedMap>({
        { "negative keys keep their sign", R"({"-5":1,"3":2})", R"(ok: {"-5":1,"3":2})" },
        { "lowest", R"({"-2147483648":1})", R"(ok: {"-2147483648":1})" },
        { "below", R"({"-2147483649":1})", "error: invalid value: integer `-2147483649`, expected i32 at line 1 column 14" },
        { "beyond 64 bits", R"({"99999999999999999999":1})", "error: invalid value: integer `99999999999999999999`, expected i32 at line 1 column 23" },
    });
    using TextMap = std::map<std::string, std::int32_t>;
    // Capital B is byte 42 in hexadecimal and sorts before a, which is 61.
    test::check_reads<TextMap>({
        { "text keys in byte order", R"({"b":1,"B":2,"a":3})", R"(ok: {"B":2,"a":3,"b":1})" },
    });
}

TEST(Codec, unordered_maps_read_and_write_every_entry)
{
    // An unordered map has no fixed order of entries, so the text is read back and compared as a
    // map instead of being matched as a string.
    auto result = read_text<std::unordered_map<std::int32_t, std::int64_t>>(R"({"9":1,"100":2,"-3":3})");
    ASSERT_TRUE(result);
    std::unordered_map<std::int32_t, std::int64_t> expected { { 9, 1 }, { 100, 2 }, { -3, 3 } };
    EXPECT_EQ(*result, expected);
    auto again = read_text<std::unordered_map<std::int32_t, std::int64_t>>(to_text(*result));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, expected);
    // The value form sorts its keys as text, which makes this dump predictable: "-3" before "100"
    // before "9".
    EXPECT_EQ(to_value(expected).dump(), R"({"-3":3,"100":2,"9":1})");
}

enum class Outcome : std::uint8_t {
    Kill,
    Wipe,
    Unconfirmed,
};

}

// Stands outside the unnamed namespace because a specialization must be declared in a namespace
// that encloses its template.
template<>
struct EnumInfo<Outcome> {
    static constexpr std::string_view name = "Outcome";
    // The order here is the order in which the unknown variant error lists the names. The size
    // must match the entries, since a larger one would add a zero-valued pair with an empty name.
    static constexpr std::array<std::pair<Outcome, std::string_view>, 3> values { {
        { Outcome::Kill, "kill" },
        { Outcome::Wipe, "wipe" },
        { Outcome::Unconfirmed, "unconfirmed" },
    } };
};

namespace {

TEST(Codec, enumerations_read_from_the_name_or_a_one_key_object)
{
    // In the object form the key is the name and its value must be null; {"kill":1} is refused.
    // Both forms are written back as the plain name.
    test::check_reads<Outcome>({
        { "name", R"("wipe")", R"(ok: "wipe")" },
        { "one-key object", R"({"unconfirmed":null})", R"(ok: "unconfirmed")" },
        { "unknown name", R"("draw")", "error: unknown variant `draw`, expected one of `kill`, `wipe`, `unconfirmed` at line 1 column 6" },
        { "object with a value", R"({"kill":1})", "error: invalid type: map, expected enum Outcome at line 1 column 10" },
        { "number", "0", "error: invalid type: integer `0`, expected enum Outcome at line 1 column 1" },
    });
    EXPECT_EQ(to_value(Outcome::Kill), nlohmann::json("kill"));
}

TEST(Codec, value_reader_gives_the_same_result_without_a_position)
{
    // A value that is already parsed has lost its source text, so the message ends without line
    // and column.
    auto parsed = nlohmann::json::parse(R"({"7":"x"})");
    auto result = read_value<std::map<std::uint16_t, std::int32_t>>(parsed);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "invalid type: string \"x\", expected i32");
}

TEST(Codec, value_form_of_numbers)
{
    // Goes through as an unsigned integer; a signed one or a double could not hold it exactly.
    EXPECT_EQ(to_value(std::numeric_limits<std::uint64_t>::max()).dump(), "18446744073709551615");
    EXPECT_EQ(to_value(std::int32_t { -5 }).dump(), "-5");
    EXPECT_EQ(to_value(1.0).dump(), "1.0");
    // JSON has no spelling for NaN or infinity, so null takes their place.
    EXPECT_TRUE(to_value(std::numeric_limits<double>::quiet_NaN()).is_null());
    EXPECT_TRUE(to_value(-std::numeric_limits<double>::infinity()).is_null());
    // A text that is not well-formed UTF-8 still gives a value that can be dumped.
    EXPECT_EQ(to_value(std::string("a\xFF")).dump(), "\"a\xEF\xBF\xBD\"");
}

}
}
