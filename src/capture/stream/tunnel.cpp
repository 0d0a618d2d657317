#include "capture/stream/tunnel.h"

#include "base/byte_reader.h"

#include <algorithm>

namespace ky::capture {

namespace {

constexpr std::uint8_t RECORD_TYPE = 0x01;
constexpr std::size_t HEADER_SIZE = 4;
constexpr std::size_t MIN_AREA = 8;
constexpr std::size_t MAX_AREA = 0x10000;
// Without a confirmed pair of records, an active reader keeps this many trailing bytes
// for a later search and drops the rest.
constexpr std::size_t KEPT_TAIL = 0x10000;
constexpr std::uint8_t SHORT_ITEM = 0x05;
constexpr std::uint8_t LONG_ITEM = 0x09;

// The item area's length when a record header stands at `at`, else nothing. The
// item area always opens with the item 05 01 01.
std::optional<std::size_t> record_area_at(std::span<const std::uint8_t> input, std::size_t at)
{
    if (at >= input.size() || input.size() - at < 8 || input[at] != RECORD_TYPE)
        return std::nullopt;
    // The opening item is the rarer sight in a bare stream, full of 01 bytes: test it first.
    if (input[at + 4] != SHORT_ITEM || input[at + 5] != 0x01 || input[at + 6] != 0x01)
        return std::nullopt;
    std::size_t area = input[at + 1] | input[at + 2] << 8 | input[at + 3] << 16;
    if (area < MIN_AREA || area > MAX_AREA)
        return std::nullopt;
    return area;
}

bool record_complete(std::span<const std::uint8_t> input, std::size_t at, std::size_t area)
{
    return area + HEADER_SIZE <= input.size() - at;
}

// Two complete records back to back starting at `at`.
bool confirmed_pair_at(std::span<const std::uint8_t> input, std::size_t at)
{
    auto first = record_area_at(input, at);
    if (!first || !record_complete(input, at, *first))
        return false;
    std::size_t second_at = at + HEADER_SIZE + *first;
    auto second = record_area_at(input, second_at);
    return second && record_complete(input, second_at, *second);
}

// A bare stream passes through here whole on every call until a pair turns up, so
// the search jumps between the bytes that can open a record's item area (05, four
// bytes after the record type), which are rarer in game messages than 01, and
// tests the record there; the first hit is still the lowest offset.
std::optional<std::size_t> find_confirmed_pair(std::span<const std::uint8_t> input, std::size_t from)
{
    constexpr std::size_t ITEM_AREA_OFFSET = HEADER_SIZE;
    if (from >= input.size() || input.size() - from <= ITEM_AREA_OFFSET)
        return std::nullopt;
    for (auto item = find_byte(input, from + ITEM_AREA_OFFSET, SHORT_ITEM); item; item = find_byte(input, *item + 1, SHORT_ITEM)) {
        std::size_t const offset = *item - ITEM_AREA_OFFSET;
        if (confirmed_pair_at(input, offset))
            return offset;
    }
    return std::nullopt;
}

}

std::optional<std::size_t> TunnelReader::unwrap(std::span<const std::uint8_t> input)
{
    if (m_active)
        return read_records(input, 0);
    if (input.empty())
        return std::nullopt;
    auto start = find_confirmed_pair(input, 0);
    if (!start)
        return std::nullopt;
    // The bytes before the first record are consumed unread.
    m_active = true;
    return read_records(input, *start);
}

std::size_t TunnelReader::read_records(std::span<const std::uint8_t> input, std::size_t position)
{
    while (true) {
        if (auto area = record_area_at(input, position)) {
            if (!record_complete(input, position, *area))
                return position;
            read_items(input.subspan(position + HEADER_SIZE, *area));
            position += HEADER_SIZE + *area;
            continue;
        }
        // The next header may still be arriving.
        if (input.size() - position < 8)
            return position;
        if (auto next = find_confirmed_pair(input, position + 1)) {
            position = *next;
            continue;
        }
        std::size_t tail_start = input.size() > KEPT_TAIL ? input.size() - KEPT_TAIL : 0;
        return std::max(position, tail_start);
    }
}

void TunnelReader::read_items(std::span<const std::uint8_t> items)
{
    // An unknown item type or a value running past the area ends the record's items;
    // the payload read before stays.
    ByteReader reader(items);
    while (reader.remaining() >= 3) {
        std::uint8_t type = reader.peek().value();
        if (type != SHORT_ITEM && type != LONG_ITEM)
            return;
        if (type == LONG_ITEM && reader.remaining() < 4)
            return;
        (void)reader.skip(1); // the type, present as peeked
        std::uint8_t tag = reader.u8().value();
        std::size_t size = type == SHORT_ITEM ? reader.u8().value() : reader.u16_le().value();
        auto value = reader.bytes(size);
        if (!value)
            return;
        if (tag == PAYLOAD_TAG)
            m_payload.insert(m_payload.end(), value->begin(), value->end());
    }
}

void TunnelReader::consume_payload(std::size_t count)
{
    count = std::min(count, m_payload.size());
    m_payload.erase(m_payload.begin(), m_payload.begin() + static_cast<std::ptrdiff_t>(count));
}

}
