#pragma once

#include "base/result.h"
#include "json/value.h"

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace ky::json {

// Deeper nesting than this is refused, so that hostile input cannot exhaust the stack
// of the recursive record readers.
inline constexpr std::size_t MAX_DEPTH = 128;

// Reads text that holds exactly one JSON value, with only space, tab, line feed and
// carriage return around it. Object members keep their order and repeats. A syntax
// error gives the parser's text followed by " at line {} column {}". Any thread.
Result<Value> parse_text(std::string_view text);

// The same with a tighter limit: containers nested deeper than `max_depth` (at
// most MAX_DEPTH) are refused, for records whose format allows fewer levels.
Result<Value> parse_text(std::string_view text, std::size_t max_depth);

// Takes a value that was already parsed elsewhere (a command argument). Its objects
// can no longer hold a key twice, and it carries no positions. Fails only on nesting
// deeper than MAX_DEPTH. Any thread.
Result<Value> from_parsed(nlohmann::json const& parsed);

// " at line {} column {}" for a byte offset in `text`: lines count from 1, the column
// is the number of bytes of that line up to the offset.
std::string position_suffix(std::string_view text, std::size_t offset);

}
