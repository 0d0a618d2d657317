#include "capture/messages/name_scanners.h"

#include "base/byte_reader.h"
#include "base/text.h"
#include "base/varint.h"
#include "capture/stream/character_names.h"
#include "capture/stream/record_bounds.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace ky::capture {

namespace {

constexpr std::size_t MAX_LIST_NAME = 36;
// How far after its anchor a player record's name may start.
constexpr std::size_t ANCHOR_REACH = 65;
constexpr std::size_t NAME_AFTER_PAIR_REACH = 500;
constexpr std::size_t NAME_BEFORE_END_REACH = 128;

bool is_opcode_kind(std::uint8_t byte) { return byte == 0x40 || byte == 0x41 || byte == 0x44 || byte == 0x45; }

bool fits(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t length)
{
    return start <= bytes.size() && length <= bytes.size() - start;
}

// The name of a player list at `start`: UTF-8 that clean_name accepts from its
// first byte on (so it starts with a letter or digit), two bytes or more once cleaned.
std::optional<NameAt> list_name_at(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t length)
{
    auto name = read_name_at(bytes, start, length);
    if (!name || name->name.size() < 2)
        return std::nullopt;
    return name;
}

// A player-list entry and where the walk goes on after it.
struct Found {
    NameListEntry entry;
    std::size_t next { 0 };
};

Found found(combat::EntityId entity, NameAt name, std::size_t next)
{
    return Found { NameListEntry { entity, std::move(name.name), name.start, name.end }, next };
}

// Whether `second` stands somewhere in the message right after a byte that
// `first` accepts. The scanners look at every message, and most hold none of
// their records: finding the rare second byte first lets them say so quickly.
template<typename First>
bool has_pair(std::span<const std::uint8_t> message, std::uint8_t second, First first)
{
    for (auto at = find_byte(message, 1, second); at; at = find_byte(message, *at + 1, second)) {
        if (first(message[*at - 1]))
            return true;
    }
    return false;
}

// A byte a name may start with: an ASCII letter or digit, or the lead byte of a
// longer UTF-8 character.
bool may_start_name(std::uint8_t byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte >= 0xC2;
}

// Whether a 07 byte is followed by a length of 1..36 and a byte a name may start with.
bool has_record_name(std::span<const std::uint8_t> message)
{
    for (auto at = find_byte(message, 0, 0x07); at; at = find_byte(message, *at + 1, 0x07)) {
        if (*at + 2 < message.size() && message[*at + 1] >= 1 && message[*at + 1] <= MAX_LIST_NAME && may_start_name(message[*at + 2]))
            return true;
    }
    return false;
}

// The entity of a varint that ends right before `end`: candidates of 1 to 3
// bytes, shortest first. One whose first byte follows a byte without bit 7 is
// whole and taken at once; otherwise the first candidate found serves.
std::optional<combat::EntityId> find_entity_before(std::span<const std::uint8_t> bytes, std::size_t end)
{
    std::optional<combat::EntityId> first;
    for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
        std::size_t const start = end - length;
        auto const id = varint::record_field_at(bytes, start);
        if (!id || id->length != length || !is_entity_id(id->value))
            continue;
        if (start == 0 || bytes[start - 1] < 0x80)
            return id->value;
        if (!first)
            first = id->value;
    }
    return first;
}

bool is_list_end(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return at + 2 < bytes.size() && (bytes[at] == 0x06 || bytes[at] == 0x0E) && bytes[at + 1] == 0x00 && bytes[at + 2] == 0x36;
}

// E0|E2 07, a length of 2..36 and the name, after the entity's varint.
std::optional<Found> list_after_marker(std::span<const std::uint8_t> bytes, std::size_t i)
{
    if ((bytes[i] != 0xE0 && bytes[i] != 0xE2) || i + 2 >= bytes.size() || bytes[i + 1] != 0x07)
        return std::nullopt;
    std::size_t const length = bytes[i + 2];
    if (length < 2 || length > MAX_LIST_NAME)
        return std::nullopt;
    auto const entity = find_entity_before(bytes, i);
    if (!entity)
        return std::nullopt;
    auto name = list_name_at(bytes, i + 3, length);
    if (!name)
        return std::nullopt;
    std::size_t next = i + 3 + length;
    // A second name field may follow the first; it is stepped over, no entry of its own.
    if (next < bytes.size() && bytes[next] >= 2 && bytes[next] <= MAX_LIST_NAME && list_name_at(bytes, next + 1, bytes[next]))
        next += 1 + bytes[next];
    return found(*entity, std::move(*name), next);
}

// 0F 1D 37 and an entity, then the first 00 00 with a name field after it.
std::optional<Found> list_after_pair(std::span<const std::uint8_t> bytes, std::size_t i)
{
    if (i + 3 >= bytes.size() || bytes[i] != 0x0F || bytes[i + 1] != 0x1D || bytes[i + 2] != 0x37)
        return std::nullopt;
    auto const entity = varint::record_field_at(bytes, i + 3);
    if (!entity || !is_entity_id(entity->value))
        return std::nullopt;
    std::size_t const from = i + 3 + entity->length;
    std::size_t const limit = std::min(bytes.size(), from + NAME_AFTER_PAIR_REACH);
    for (std::size_t j = from; j + 2 < limit; ++j) {
        if (is_list_end(bytes, j))
            return std::nullopt;
        if (bytes[j] != 0x00 || bytes[j + 1] != 0x00 || bytes[j + 2] < 2 || bytes[j + 2] > MAX_LIST_NAME)
            continue;
        auto name = list_name_at(bytes, j + 3, bytes[j + 2]);
        if (!name)
            return std::nullopt;
        return found(entity->value, std::move(*name), j + 3 + bytes[j + 2]);
    }
    return std::nullopt;
}

// A name field (length 2..36) that ends right at `end`, its length byte at
// `from` or later; lengths tried in increasing order.
std::optional<NameAt> name_field_ending_at(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t end)
{
    for (std::size_t length = 2; length <= MAX_LIST_NAME && length + 1 <= end; ++length) {
        std::size_t const length_byte = end - length - 1;
        if (length_byte < from || bytes[length_byte] != length)
            continue;
        if (auto name = list_name_at(bytes, length_byte + 1, length))
            return name;
    }
    return std::nullopt;
}

// 04|00 4C and an entity; the name field that ends right before 06|0E 00 36, or
// a name field that ends at that name's length byte or one byte before it.
std::optional<Found> list_before_end(std::span<const std::uint8_t> bytes, std::size_t i)
{
    if (i + 2 >= bytes.size() || (bytes[i] != 0x04 && bytes[i] != 0x00) || bytes[i + 1] != 0x4C)
        return std::nullopt;
    auto const entity = varint::record_field_at(bytes, i + 2);
    if (!entity || !is_entity_id(entity->value))
        return std::nullopt;
    std::size_t const from = i + 2 + entity->length;
    std::size_t const limit = std::min(bytes.size() >= 2 ? bytes.size() - 2 : 0, from + NAME_BEFORE_END_REACH);
    for (std::size_t t = from; t < limit; ++t) {
        if (!is_list_end(bytes, t))
            continue;
        auto name = name_field_ending_at(bytes, from, t);
        if (!name)
            return std::nullopt;
        std::size_t const length_byte = name->start - 1;
        for (std::size_t earlier_end : { length_byte, length_byte - 1 }) {
            if (earlier_end < from + 3)
                continue;
            if (auto earlier = name_field_ending_at(bytes, from, earlier_end))
                return found(entity->value, std::move(*earlier), t);
        }
        return found(entity->value, std::move(*name), t);
    }
    return std::nullopt;
}

}

std::vector<PlayerRecordCandidate> scan_player_records(std::span<const std::uint8_t> message)
{
    struct Anchor {
        combat::EntityId entity;
        std::size_t end;
    };
    std::vector<PlayerRecordCandidate> candidates;
    if (!has_record_name(message))
        return candidates;
    std::optional<Anchor> anchor;
    for (std::size_t i = 0; i < message.size(); ++i) {
        std::uint8_t const byte = message[i];
        if (byte == 0x36 && (i == 0 || !is_opcode_kind(message[i - 1]))) {
            auto const entity = varint::record_field_at(message, i + 1);
            if (entity && entity->value > 99)
                anchor = Anchor { entity->value, i + 1 + entity->length };
            else
                anchor.reset();
            continue;
        }
        if (byte != 0x07 || i + 1 >= message.size() || !anchor || i < anchor->end || i - anchor->end >= ANCHOR_REACH)
            continue;
        std::size_t const length = message[i + 1];
        if (length < 1 || length > MAX_LIST_NAME || !fits(message, i + 2, length))
            continue;
        std::string_view const text = text_of_bytes(message.subspan(i + 2, length));
        if (is_valid_utf8(text) && clean_name(text))
            candidates.push_back({ anchor->entity, i + 2, length });
    }
    return candidates;
}

std::vector<NameListEntry> scan_name_list(std::span<const std::uint8_t> message)
{
    std::vector<NameListEntry> entries;
    std::size_t i = 1;
    while (i + 2 < message.size()) {
        // An entry starts at a byte of F0 or more followed by A3 or 03; the
        // search hops from one byte of F0 or more to the next.
        auto const start = find_byte_at_least(message, i, 0xF0);
        if (!start || *start + 2 >= message.size())
            break;
        i = *start;
        std::uint8_t const next = message[i + 1];
        if (next != 0xA3 && next != 0x03) {
            ++i;
            continue;
        }
        std::optional<NameListEntry> entry;
        std::size_t const length = message[i + 2];
        for (std::size_t back = std::min<std::size_t>(8, i); back >= 1 && !entry; --back) {
            auto const entity = varint::record_field_at(message, i - back);
            if (!entity || entity->length != back || entity->value < 100 || entity->value > 99'999)
                continue;
            if (length < 1 || length > MAX_LIST_NAME || !fits(message, i + 3, length))
                break;
            std::string_view const text = text_of_bytes(message.subspan(i + 3, length));
            auto name = is_valid_utf8(text) ? clean_name(text) : std::nullopt;
            if (!name)
                break;
            entry = NameListEntry { entity->value, std::move(*name), i + 3, i + 3 + length };
        }
        if (!entry) {
            ++i;
            continue;
        }
        i = entry->end;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

std::vector<NameListEntry> scan_player_list(std::span<const std::uint8_t> message)
{
    std::vector<NameListEntry> entries;
    bool const any_layout = has_pair(message, 0x07, [](std::uint8_t b) { return b == 0xE0 || b == 0xE2; })
        || has_pair(message, 0x1D, [](std::uint8_t b) { return b == 0x0F; }) || has_pair(message, 0x4C, [](std::uint8_t b) { return b == 0x04 || b == 0x00; });
    if (!any_layout)
        return entries;
    std::size_t i = 0;
    while (i < message.size()) {
        // Each layout starts with its own two bytes.
        std::uint8_t const first = message[i];
        std::uint8_t const second = i + 1 < message.size() ? message[i + 1] : 0;
        bool const marker = (first == 0xE0 || first == 0xE2) && second == 0x07;
        bool const pair = first == 0x0F && second == 0x1D;
        bool const before_end = (first == 0x04 || first == 0x00) && second == 0x4C;
        if (!marker && !pair && !before_end) {
            ++i;
            continue;
        }
        std::optional<Found> hit;
        if (marker)
            hit = list_after_marker(message, i);
        else if (pair)
            hit = list_after_pair(message, i);
        else
            hit = list_before_end(message, i);
        if (!hit) {
            ++i;
            continue;
        }
        i = std::max(i + 1, hit->next);
        entries.push_back(std::move(hit->entry));
    }
    return entries;
}

}
