/*
 * Turns status codes into fixed texts and reads the two length headers strictly. Both parsers trim
 * the outer blanks and rely on read_decimal for each number, so signs, inner spaces and values of
 * 2^63 or more are refused rather than partly read. A refusal comes back as an Error with a fixed
 * message that does not repeat the server's text.
 */
#include "cdn/response_headers.h"

#include <array>
#include <fmt/format.h>
#include <limits>
#include <utility>

namespace ky::cdn {

namespace {

// One status code and its phrase; reason_phrase finds it by a linear search, so the order of the
// rows does not matter to it.
struct StatusRow {
    int status;
    std::string_view phrase;
};

// The registered status codes with their standard phrases. HTTP/2 carries no
// reason phrase at all, and an HTTP/1.1 server may send any text, so the
// phrase a user reads always comes from here.
constexpr std::array STATUS_ROWS {
    StatusRow { 100, "Continue" },
    StatusRow { 101, "Switching Protocols" },
    StatusRow { 102, "Processing" },
    StatusRow { 103, "Early Hints" },
    StatusRow { 200, "OK" },
    StatusRow { 201, "Created" },
    StatusRow { 202, "Accepted" },
    StatusRow { 203, "Non-Authoritative Information" },
    StatusRow { 204, "No Content" },
    StatusRow { 205, "Reset Content" },
    StatusRow { 206, "Partial Content" },
    StatusRow { 207, "Multi-Status" },
    StatusRow { 208, "Already Reported" },
    StatusRow { 226, "IM Used" },
    StatusRow { 300, "Multiple Choices" },
    StatusRow { 301, "Moved Permanently" },
    StatusRow { 302, "Found" },
    StatusRow { 303, "See Other" },
    StatusRow { 304, "Not Modified" },
    StatusRow { 305, "Use Proxy" },
    StatusRow { 307, "Temporary Redirect" },
    StatusRow { 308, "Permanent Redirect" },
    StatusRow { 400, "Bad Request" },
    StatusRow { 401, "Unauthorized" },
    StatusRow { 402, "Payment Required" },
    StatusRow { 403, "Forbidden" },
    StatusRow { 404, "Not Found" },
    StatusRow { 405, "Method Not Allowed" },
    StatusRow { 406, "Not Acceptable" },
    StatusRow { 407, "Proxy Authentication Required" },
    StatusRow { 408, "Request Timeout" },
    StatusRow { 409, "Conflict" },
    StatusRow { 410, "Gone" },
    StatusRow { 411, "Length Required" },
    StatusRow { 412, "Precondition Failed" },
    StatusRow { 413, "Payload Too Large" },
    StatusRow { 414, "URI Too Long" },
    StatusRow { 415, "Unsupported Media Type" },
    StatusRow { 416, "Range Not Satisfiable" },
    StatusRow { 417, "Expectation Failed" },
    StatusRow { 418, "I'm a teapot" },
    StatusRow { 421, "Misdirected Request" },
    StatusRow { 422, "Unprocessable Entity" },
    StatusRow { 423, "Locked" },
    StatusRow { 424, "Failed Dependency" },
    StatusRow { 426, "Upgrade Required" },
    StatusRow { 428, "Precondition Required" },
    StatusRow { 429, "Too Many Requests" },
    StatusRow { 431, "Request Header Fields Too Large" },
    StatusRow { 451, "Unavailable For Legal Reasons" },
    StatusRow { 500, "Internal Server Error" },
    StatusRow { 501, "Not Implemented" },
    StatusRow { 502, "Bad Gateway" },
    StatusRow { 503, "Service Unavailable" },
    StatusRow { 504, "Gateway Timeout" },
    StatusRow { 505, "HTTP Version Not Supported" },
    StatusRow { 506, "Variant Also Negotiates" },
    StatusRow { 507, "Insufficient Storage" },
    StatusRow { 508, "Loop Detected" },
    StatusRow { 510, "Not Extended" },
    StatusRow { 511, "Network Authentication Required" },
};

// 2^63 - 1, so that an accepted length also fits a signed 64-bit integer.
constexpr std::uint64_t LARGEST_LENGTH = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_spaces_and_tabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Decimal digits only, below 2^63.
std::optional<std::uint64_t> read_decimal(std::string_view text)
{
    // Nineteen digits at most keep the sum below from wrapping: even nineteen nines stay under
    // 2^64. The limit itself has nineteen digits, so the check after the loop is still needed.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c))
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > LARGEST_LENGTH)
        return std::nullopt;
    return value;
}

}

// The view points at static text and stays valid; a code that is not in the table gives an empty
// one.
std::string_view reason_phrase(int status)
{
    for (auto const& row : STATUS_ROWS) {
        if (row.status == status)
            return row.phrase;
    }
    return {};
}

// 404 gives "HTTP 404 Not Found"; an unlisted code such as 299 gives "HTTP 299 <unknown status
// code>".
std::string status_error_text(int status)
{
    auto const phrase = reason_phrase(status);
    return fmt::format("HTTP {} {}", status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

// " 42 " gives 42; an empty value, "+42" and a list such as "42, 42" are errors.
Result<std::uint64_t> parse_content_length(std::string_view value)
{
    if (auto length = read_decimal(trim_spaces_and_tabs(value)))
        return *length;
    return Error("the server sent a bad Content-Length");
}

Result<ContentRange> parse_content_range(std::string_view value)
{
    Error const bad("the server sent a bad Content-Range");
    auto text = trim_spaces_and_tabs(value);
    // The unit is case-insensitive; nothing but bytes is ever asked for.
    if (text.size() < 6)
        return bad;
    // The five letters of the unit and the single space that must follow it.
    auto const unit = text.substr(0, 6);
    for (std::size_t i = 0; i < 5; ++i) {
        // Bit 0x20 folds a capital to its small letter, so "Bytes" matches too.
        if ((unit[i] | 0x20) != "bytes"[i])
            return bad;
    }
    if (unit[5] != ' ')
        return bad;
    text.remove_prefix(6);
    auto const dash = text.find('-');
    auto const slash = text.find('/');
    // The dash must come before the slash, or the length computed for the last position below
    // would wrap.
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash)
        return bad;
    // Nothing is trimmed inside the range: "500 -999/1000" fails, and so does a missing number, as
    // in "500-/1000".
    auto const first = read_decimal(text.substr(0, dash));
    auto const last = read_decimal(text.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *first > *last)
        return bad;
    ContentRange range { .first = *first, .last = *last, .total = std::nullopt };
    auto const total_text = text.substr(slash + 1);
    // A "*" means that the server does not know the full size; total then stays absent.
    if (total_text != "*") {
        auto const total = read_decimal(total_text);
        // The last position is inclusive and counts from 0, so it must lie below the total: 999 of
        // 1000 passes, 1000 of 1000 does not.
        if (!total || *last >= *total)
            return bad;
        range.total = *total;
    }
    return range;
}

}
