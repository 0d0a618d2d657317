#pragma once

#include "json/value.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace ky::json {

// A failed read of a record: the message and the offset in the text where the fault
// was noticed (Value::NO_OFFSET when the input was not text). The public readers turn
// it into an Error with the position appended.
struct ReadError {
    std::string message;
    std::size_t offset { Value::NO_OFFSET };
};

using ReadStatus = tl::expected<void, ReadError>;

// How a found value is named in messages: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(Value const& value);

// "invalid type: {found}, expected {expected}"
ReadError invalid_type(Value const& found, std::string_view expected);
// "invalid value: integer `{}`, expected {expected}"
ReadError integer_out_of_range(Value const& found, std::string_view expected);
// "invalid value: integer `{}`, expected {expected}" for a map key given as text.
ReadError key_out_of_range(std::string_view key, std::string_view expected, std::size_t offset);
// "invalid value: expected key to be a number in quotes"
ReadError key_not_a_number(std::size_t offset);
// "invalid length {length}, expected {expected}"
ReadError invalid_length(std::size_t length, std::string_view expected, std::size_t offset);
// "missing field `{key}`"
ReadError missing_field(std::string_view key, std::size_t offset);
// "duplicate field `{key}`"
ReadError duplicate_field(std::string_view key, std::size_t offset);
// "unknown variant `{name}`, expected one of `a`, `b`, ..."
ReadError unknown_variant(std::string_view name, std::span<std::string_view const> names, std::size_t offset);

}
