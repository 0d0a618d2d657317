/*
 * Checks the pure functions that turn response fields into values or error texts, each through a
 * table of inputs. Rejected headers must yield one fixed message per header that does not repeat
 * what the server sent.
 */
#include "cdn/response_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ky::cdn {
namespace {

TEST(ResponseHeaders, status_texts_come_from_our_own_phrases)
{
    struct Case {
        int status;
        char const* expected;
    };
    // The phrase is looked up by number. Codes without one, even 0, still give a text that names
    // the code.
    Case const cases[] = {
        { 301, "HTTP 301 Moved Permanently" },
        { 302, "HTTP 302 Found" },
        { 308, "HTTP 308 Permanent Redirect" },
        { 404, "HTTP 404 Not Found" },
        { 416, "HTTP 416 Range Not Satisfiable" },
        { 500, "HTTP 500 Internal Server Error" },
        { 503, "HTTP 503 Service Unavailable" },
        { 599, "HTTP 599 <unknown status code>" },
        { 0, "HTTP 0 <unknown status code>" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(status_error_text(c.status), c.expected);
    }
}

TEST(ResponseHeaders, content_length_takes_plain_decimals_only)
{
    struct Case {
        char const* text;
        std::optional<std::uint64_t> expected;
    };
    // The largest value taken is 2^63 - 1, so 9223372036854775808 is refused although it would fit
    // the unsigned result type, and 2^64 would not fit at all. Spaces around the number are
    // dropped, but a space, sign or comma within the text makes it bad.
    Case const cases[] = {
        { "0", 0 },
        { "65536", 65536 },
        { " 268435457 ", 268435457 },
        { "9223372036854775807", 9223372036854775807ull },
        { "9223372036854775808", std::nullopt },
        { "18446744073709551616", std::nullopt },
        { "", std::nullopt },
        { "-1", std::nullopt },
        { "+5", std::nullopt },
        { "1 2", std::nullopt },
        { "12a", std::nullopt },
        { "0x10", std::nullopt },
        { "1,1", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto length = parse_content_length(c.text);
        if (c.expected) {
            ASSERT_TRUE(length.has_value());
            EXPECT_EQ(*length, *c.expected);
        } else {
            ASSERT_FALSE(length.has_value());
            EXPECT_EQ(length.error().message(), "the server sent a bad Content-Length");
        }
    }
}

TEST(ResponseHeaders, content_range_reads_first_last_and_total)
{
    struct Case {
        char const* text;
        bool valid;
        std::uint64_t first;
        std::uint64_t last;
        std::optional<std::uint64_t> total;
    };
    // Both ends are inclusive and start at 0, so the last byte must be below the total: 100-199
    // fits a total of 200 but not 199. A total of * is valid and leaves it empty. The unit may be
    // written in either case, while a missing total or a range of * is refused.
    Case const cases[] = {
        { "bytes 100-199/200", true, 100, 199, 200 },
        { "bytes 0-0/1", true, 0, 0, 1 },
        { "Bytes 5-9/*", true, 5, 9, std::nullopt },
        { "  bytes 7-8/9 ", true, 7, 8, 9 },
        { "bytes 100-199/199", false, 0, 0, std::nullopt },
        { "bytes 200-100/300", false, 0, 0, std::nullopt },
        { "bytes */200", false, 0, 0, std::nullopt },
        { "bytes 1-2", false, 0, 0, std::nullopt },
        { "bytes=1-2/3", false, 0, 0, std::nullopt },
        { "items 1-2/3", false, 0, 0, std::nullopt },
        { "bytes -1-2/3", false, 0, 0, std::nullopt },
        { "bytes 1-/3", false, 0, 0, std::nullopt },
        { "bytes 1-2/3/4", false, 0, 0, std::nullopt },
        { "", false, 0, 0, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto range = parse_content_range(c.text);
        // Stops the test on a mismatch, because the lines below read either the error or the range
        // and need to know which is there.
        ASSERT_EQ(range.has_value(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(range.error().message(), "the server sent a bad Content-Range");
            continue;
        }
        EXPECT_EQ(range->first, c.first);
        EXPECT_EQ(range->last, c.last);
        EXPECT_EQ(range->total, c.total);
    }
}

}
}
