#include "capture/messages/hit_tail.h"

#include <algorithm>

namespace ky::capture {

namespace {

bool next_bytes_are(ByteReader const& reader, std::uint8_t first, std::uint8_t second)
{
    auto a = reader.peek(0);
    auto b = reader.peek(1);
    return a && b && *a == first && *b == second;
}

// A record boundary: a byte 01..07 followed by 00.
bool at_separator(ByteReader const& reader)
{
    auto a = reader.peek(0);
    auto b = reader.peek(1);
    return a && b && *a >= 0x01 && *a <= 0x07 && *b == 0x00;
}

// Where a record may end: the message's end, a separator, or the next 04 38.
bool at_record_end(ByteReader const& reader)
{
    return reader.at_end() || at_separator(reader) || next_bytes_are(reader, 0x04, 0x38);
}

}

std::optional<HitTail> parse_hit_tail(ByteReader reader, std::uint32_t nibble, std::uint32_t kind, std::uint32_t amount)
{
    std::size_t const start = reader.position();
    HitTail tail;
    tail.amount = amount;
    if (nibble == 4) {
        // Checked first: a record at the message's end is common, and a failed read costs an error.
        if (reader.at_end())
            return std::nullopt;
        auto hint = reader.varint31();
        if (!hint || *hint < 1 || *hint > 25)
            return std::nullopt;
        tail.hint = *hint;
    }
    if ((kind & 0x20) != 0) {
        auto count = reader.varint31();
        if (!count || *count < 1 || *count > 25)
            return std::nullopt;
        std::uint64_t sum = 0;
        for (std::uint32_t i = 0; i < *count; ++i) {
            auto part = reader.varint31();
            if (!part)
                return std::nullopt;
            sum += *part;
        }
        if (sum >= amount)
            return std::nullopt;
        tail.parts = *count;
        tail.part_sum = sum;
    }
    if ((kind & 0x40) != 0) {
        auto groups = reader.varint31();
        if (!groups || *groups < 1 || *groups > 8)
            return std::nullopt;
        if (!reader.skip(static_cast<std::size_t>(*groups) * 4))
            return std::nullopt;
    }
    if (!at_record_end(reader))
        return std::nullopt;
    tail.end = reader.position() - start;
    return tail;
}

namespace {

// The hit-count hint: none at a separator or the end; a first value of 26 or more
// gives way to the value after it when that one is below 26.
std::uint32_t read_hint(ByteReader& reader)
{
    if (reader.at_end() || at_separator(reader))
        return 0;
    ByteReader const before = reader;
    auto first = reader.varint31();
    if (!first)
        return 0;
    if (*first < 26)
        return *first;
    if (at_separator(reader))
        return 0;
    auto second = reader.varint31();
    if (!second)
        return 0;
    if (*second < 26)
        return *second;
    reader = before;
    return 0;
}

struct Parts {
    std::uint32_t count { 0 };
    std::uint64_t sum { 0 };
    std::uint32_t first { 0 };
    bool complete { false };
    bool all_equal { true };
};

// Up to `hint` part values of 50..cap each, until a boundary, a malformed value
// or the end of the message.
Parts read_parts(ByteReader& reader, std::uint32_t hint, std::uint32_t amount)
{
    Parts parts;
    if (hint < 1 || reader.at_end())
        return parts;
    std::uint64_t const cap = std::max<std::uint32_t>(amount, 500'000);
    auto at_boundary = [&] { return at_separator(reader) || next_bytes_are(reader, 0x04, 0x38); };
    std::optional<std::uint32_t> first;
    if (!at_boundary()) {
        if (auto value = reader.varint31())
            first = *value;
    }
    if (!first || *first < 50 || *first > cap)
        return parts;
    parts.first = *first;
    parts.count = 1;
    parts.sum = *first;
    while (true) {
        if (parts.count >= hint || reader.at_end() || at_boundary()) {
            parts.complete = true;
            return parts;
        }
        auto next = reader.varint31();
        if (!next) {
            parts.complete = true;
            return parts;
        }
        if (*next < 50 || *next > cap) {
            parts.sum = 0;
            return parts;
        }
        parts.sum += *next;
        parts.count += 1;
        if (*next != parts.first)
            parts.all_equal = false;
    }
}

}

std::optional<HitTail> parse_heuristic_tail(ByteReader reader, std::uint32_t kind, std::uint32_t amount)
{
    std::size_t const start = reader.position();
    HitTail tail;

    // A value the game puts before the hint on these kinds; a malformed one stays.
    if ((kind & 0x10) != 0 && (kind & 0x20) != 0 && !reader.at_end())
        (void)reader.varint31();

    std::uint32_t const hint = read_hint(reader);
    tail.hint = hint;

    // An implausible amount ends the record before its parts are read.
    if (amount > MAX_HIT_AMOUNT)
        return std::nullopt;

    Parts parts = read_parts(reader, hint, amount);

    // One part value standing for M equal parts, and amounts that carry the
    // parts' sum besides the main hit.
    if (kind == 0x36) {
        if (parts.count == 1 && hint >= 2 && parts.complete) {
            parts.count = hint;
            parts.sum = static_cast<std::uint64_t>(parts.first) * hint;
        }
        if (parts.complete && parts.count > 0 && parts.all_equal) {
            std::int64_t rest = static_cast<std::int64_t>(amount) - static_cast<std::int64_t>(parts.count) * parts.first;
            if (rest <= static_cast<std::int64_t>(parts.first) && amount / 10 == parts.first)
                amount = parts.first;
        }
    }

    tail.parts = parts.count;
    tail.part_sum = parts.sum;
    tail.amount = amount;
    tail.end = reader.position() - start;
    return tail;
}

}
