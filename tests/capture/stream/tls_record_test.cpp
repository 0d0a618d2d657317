/*
 * Runs sample headers through two checks of differing strictness. tls_record_size needs the whole
 * five-byte header and a body length of 1 to 16,640, and returns header plus body, or 0.
 * starts_like_tls_record needs only three bytes and looks at the content type and version.
 */
#include "capture/stream/tls_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace ky::capture {
namespace {

TEST(TlsRecord, header_gives_the_record_size_within_the_limits)
{
    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
        // Taken from the length field, not from the bytes present: 0x0010 gives 5 + 16 = 21
        // although only the header is there.
        std::size_t size;
        // Can be true where the size is 0, as for SSL 3.0 or a bad length.
        bool starts_like;
    } const cases[] = {
        { "application data, TLS 1.2", { 0x17, 0x03, 0x03, 0x00, 0x10 }, 21, true },
        { "change cipher spec", { 0x14, 0x03, 0x03, 0x00, 0x01, 0x01 }, 6, true },
        { "alert", { 0x15, 0x03, 0x01, 0x00, 0x02 }, 7, true },
        { "handshake, TLS 1.3 version", { 0x16, 0x03, 0x04, 0x00, 0x05 }, 10, true },
        { "longest body", { 0x17, 0x03, 0x03, 0x41, 0x00 }, 5 + 16'640, true },
        { "body one past the limit", { 0x17, 0x03, 0x03, 0x41, 0x01 }, 0, true },
        { "empty body", { 0x17, 0x03, 0x03, 0x00, 0x00 }, 0, true },
        { "SSL 3.0 version", { 0x16, 0x03, 0x00, 0x00, 0x05 }, 0, true },
        { "version past 03 04", { 0x17, 0x03, 0x05, 0x00, 0x10 }, 0, false },
        { "major version not 3", { 0x17, 0x02, 0x03, 0x00, 0x10 }, 0, false },
        { "content type below", { 0x13, 0x03, 0x03, 0x00, 0x10 }, 0, false },
        { "content type above", { 0x18, 0x03, 0x03, 0x00, 0x10 }, 0, false },
        { "four bytes: no whole header", { 0x17, 0x03, 0x03, 0x00 }, 0, true },
        { "three bytes", { 0x17, 0x03, 0x03 }, 0, true },
        { "two bytes", { 0x17, 0x03 }, 0, false },
        { "empty", {}, 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tls_record_size(c.bytes), c.size);
        EXPECT_EQ(starts_like_tls_record(c.bytes), c.starts_like);
    }
}

}
}
