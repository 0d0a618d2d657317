/*
 * Pins the exact bytes the JSON writer appends to a caller's string for text, floating-point
 * numbers and integers. The checks build a Writer over a std::string, call it, then compare the
 * whole string, so an extra or missing byte fails. The float test also parses the output back,
 * which ties the shortest form to the value it came from.
 */
#include "json/writer.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace ky::json {
namespace {

// The temporary Writer is gone at the end of its statement, so the text must have reached out by
// then.
std::string written_string(std::string_view text)
{
    std::string out;
    Writer(out).string(text);
    return out;
}

TEST(Writer, escapes_strings_as_json_requires)
{
    // Undecodable input is replaced byte by byte: the two bytes of the cut sequence give two
    // U+FFFD, the three of the surrogate give three. Rows holding a NUL pass an explicit length,
    // because a bare literal would end there.
    struct Case {
        char const* name;
        std::string input;
        std::string expected;
    } const cases[] = {
        { "plain", "abc", R"("abc")" },
        { "quote and backslash", "a\"b\\c", R"("a\"b\\c")" },
        { "short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")" },
        { "other controls in lower-case hex", std::string("\x01\x1f\x0b", 3), R"("\u0001\u001f\u000b")" },
        { "nul byte", std::string("a\0b", 3), R"("a\u0000b")" },
        { "slash unescaped", "a/b", R"("a/b")" },
        { "delete unescaped", "\x7f", "\"\x7f\"" },
        { "Korean as UTF-8 bytes", "\xEA\xB2\x80\xEC\x84\xB1", "\"\xEA\xB2\x80\xEC\x84\xB1\"" },
        { "stray byte replaced", "a\xFF"
                                 "b",
            "\"a\xEF\xBF\xBD"
            "b\"" },
        { "cut sequence replaced", "\xEA\xB2", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"" },
        { "surrogate replaced", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written_string(c.input), c.expected);
    }
}

TEST(Writer, writes_floats_shortest_with_a_decimal_point_for_whole_numbers)
{
    // Plain notation covers 0.00001 up to below 1e16, and whole numbers there gain ".0". Outside
    // that range the exponent form stands without it, as in 1e16. NaN and the infinities have no
    // JSON number and become null.
    struct Case {
        double value;
        char const* expected;
    } const cases[] = {
        { 1.0, "1.0" },
        { 0.0, "0.0" },
        { -0.0, "-0.0" },
        { -1.0, "-1.0" },
        { 0.1, "0.1" },
        { 1.5, "1.5" },
        { 1234567.0, "1234567.0" },
        { 100.0 / 3.0, "33.333333333333336" },
        { 2200.0, "2200.0" },
        { 100000.0, "100000.0" },
        { 200000.0, "200000.0" },
        { -1000000.0, "-1000000.0" },
        { 1e15, "1000000000000000.0" },
        { 123456789012345.6, "123456789012345.6" },
        { 1e16, "1e16" },
        { 1.5e16, "1.5e16" },
        { 0.001234, "0.001234" },
        { 0.00001, "0.00001" },
        { 0.000001, "1e-6" },
        { 1.5e-7, "1.5e-7" },
        { 1e21, "1e21" },
        { 5e-324, "5e-324" },
        { std::numeric_limits<double>::max(), "1.7976931348623157e308" },
        { std::nan(""), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
        { -std::numeric_limits<double>::infinity(), "null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string out;
        Writer(out).floating(c.value);
        EXPECT_EQ(out, c.expected);
        // "null" cannot be read back as a number, so non-finite rows skip this. The comparison is
        // exact, as the shortest digits must still name the same double. It cannot see the sign of
        // -0.0, which the text check covers.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(std::strtod(out.c_str(), nullptr), c.value);
        }
    }
}

TEST(Writer, writes_integers_in_full)
{
    std::string out;
    // One writer serves the whole sequence: values append without separators of their own, so the
    // commas come from raw.
    Writer writer(out);
    writer.integer(std::numeric_limits<std::int64_t>::min());
    writer.raw(',');
    writer.unsigned_integer(std::numeric_limits<std::uint64_t>::max());
    writer.raw(',');
    writer.integer(0);
    EXPECT_EQ(out, "-9223372036854775808,18446744073709551615,0");
}

}
}
