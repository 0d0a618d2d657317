/*
 * Builds the errors that record readers return, each pairing a message with the byte offset it
 * concerns. When a found value is at fault, the message quotes it through describe and takes the
 * offset from that value's end; the other builders get their offset from the caller. Nothing here
 * throws or logs on its own: a reader wraps the result in tl::unexpected and passes it up.
 */
#include "json/read_error.h"

#include "json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace ky::json {

namespace {

// A float as the messages quote it: the shorter of the plain and the exponent
// form, a whole number keeping ".0".
std::string quoted_float(double value)
{
    std::array<char, 40> digits;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    std::string text(digits.data(), end);
    // 5.0 prints as "5" and becomes "5.0", while 100000.0 prints as "1e+05", which already shows
    // it is a float. Infinity and NaN are excluded, or they would read "inf.0" and "nan.0".
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text.append(".0");
    return text;
}

}

std::string describe(Value const& value)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return "null";
    case Value::Kind::Boolean:
        return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Integer:
        return fmt::format("integer `{}`", value.as_integer());
    case Value::Kind::Unsigned:
        return fmt::format("integer `{}`", value.as_unsigned());
    case Value::Kind::Float:
        return fmt::format("floating point `{}`", quoted_float(value.as_float()));
    case Value::Kind::String: {
        std::string text = "string ";
        // The writer appends to the same string, so the text follows the prefix already quoted and
        // escaped.
        Writer(text).string(value.as_string());
        return text;
    }
    case Value::Kind::Array:
        return "sequence";
    case Value::Kind::Object:
        return "map";
    }
    return "value";
}

ReadError invalid_type(Value const& found, std::string_view expected)
{
    return { fmt::format("invalid type: {}, expected {}", describe(found), expected), found.end_offset() };
}

// The noun comes from describe, so a Float passed here is called floating point rather than
// integer.
ReadError integer_out_of_range(Value const& found, std::string_view expected)
{
    return { fmt::format("invalid value: {}, expected {}", describe(found), expected), found.end_offset() };
}

ReadError key_out_of_range(std::string_view key, std::string_view expected, std::size_t offset)
{
    return { fmt::format("invalid value: integer `{}`, expected {}", key, expected), offset };
}

ReadError key_not_a_number(std::size_t offset)
{
    return { "invalid value: expected key to be a number in quotes", offset };
}

ReadError invalid_length(std::size_t length, std::string_view expected, std::size_t offset)
{
    return { fmt::format("invalid length {}, expected {}", length, expected), offset };
}

ReadError missing_field(std::string_view key, std::size_t offset)
{
    return { fmt::format("missing field `{}`", key), offset };
}

ReadError duplicate_field(std::string_view key, std::size_t offset)
{
    return { fmt::format("duplicate field `{}`", key), offset };
}

// The wording follows the number of names: none, one, two joined by "or", or a comma-separated
// list.
ReadError unknown_variant(std::string_view name, std::span<std::string_view const> names, std::size_t offset)
{
    std::string expected;
    if (names.empty()) {
        expected = "there are no variants";
    } else if (names.size() == 1) {
        expected = fmt::format("expected `{}`", names[0]);
    } else if (names.size() == 2) {
        expected = fmt::format("expected `{}` or `{}`", names[0], names[1]);
    } else {
        expected = "expected one of ";
        for (std::size_t i = 0; i < names.size(); ++i)
            expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
    }
    return { fmt::format("unknown variant `{}`, {}", name, expected), offset };
}

}
