/*
 * Tests leading bytes against the TLS record header, once in full to get the record's size and
 * once on three bytes only.
 */
#include "capture/stream/tls_record.h"

namespace ky::capture {

namespace {

bool is_tls_content_type(std::uint8_t byte) { return byte >= 0x14 && byte <= 0x17; }

}

std::size_t tls_record_size(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < TLS_RECORD_HEADER_BYTES)
        return 0;
    if (!is_tls_content_type(bytes[0]) || bytes[1] != 0x03 || bytes[2] < 0x01 || bytes[2] > 0x04)
        return 0;
    std::size_t length = static_cast<std::size_t>(bytes[3]) << 8 | bytes[4];
    if (length < 1 || length > MAX_TLS_RECORD_LENGTH)
        return 0;
    // Length bytes 01 2C give 300, so the result is 305.
    return TLS_RECORD_HEADER_BYTES + length;
}

bool starts_like_tls_record(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 3 && is_tls_content_type(bytes[0]) && bytes[1] == 0x03 && bytes[2] <= 0x04;
}

}
