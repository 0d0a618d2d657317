#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ky::cdn {

// "HTTP {}" with the status code, a space and its standard reason phrase
// ("HTTP 301 Moved Permanently"), or "<unknown status code>" in place of the
// phrase for a code without one. The phrase comes from our own table: HTTP/2
// sends none.
std::string status_error_text(int status);

// The standard reason phrase of a status code; empty when it has none.
std::string_view reason_phrase(int status);

// A Content-Length value: decimal digits only, no sign, no blanks inside, at
// most 2^63 - 1. Fails with "the server sent a bad Content-Length".
Result<std::uint64_t> parse_content_length(std::string_view value);

// A 206 answer's Content-Range, "bytes first-last/total" with total a number
// or "*".
struct ContentRange {
    std::uint64_t first { 0 };
    std::uint64_t last { 0 };
    std::optional<std::uint64_t> total; // absent for "*"
};

// Reads a Content-Range value; fails with "the server sent a bad Content-Range"
// for anything but the form above with first <= last < total.
Result<ContentRange> parse_content_range(std::string_view value);

}
