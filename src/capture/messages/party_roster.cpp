#include "capture/messages/party_roster.h"

#include "base/byte_reader.h"
#include "base/text.h"
#include "base/varint.h"
#include "capture/messages/party_join.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/party/party_write.h"
#include "logging/log.h"

#include <algorithm>

namespace ky::capture {

namespace {

constexpr std::size_t MIN_SPAN = 32;
// A header needs this many bytes after its start before it is tried.
constexpr std::size_t HEADER_ROOM = 24;
constexpr std::size_t MAX_ROSTER_NAME = 40;
constexpr std::uint8_t MAX_SIZE = 12;
constexpr std::uint32_t MAX_MEMBERS = 12;
// The member count sits this far after the size byte.
constexpr std::size_t COUNT_OFFSET = 18;
// A member record needs this many bytes before it is tried.
constexpr std::size_t MIN_MEMBER_ROOM = 20;
// The member body starts after the unused byte, the slot, the key and the name length.
constexpr std::size_t MEMBER_HEAD = 11;
constexpr std::size_t EMPTY_SLOT = 11;
// How far the next member may lie: a member's stretch per slot skipped after
// an empty one, and the gap after a member.
constexpr std::size_t SLOT_STRETCH = 48;
constexpr std::size_t NEXT_WINDOW = 32;
constexpr std::uint8_t NO_SLOT = 255;
constexpr std::uint16_t MAX_MEMBER_SERVER = 9'999;

std::string_view roster_text_at(std::span<const std::uint8_t> bytes, std::size_t position, std::size_t length)
{
    return { reinterpret_cast<char const*>(bytes.data() + position), length };
}

// `length` bytes at `position` inside `bytes` that are valid UTF-8.
bool utf8_inside(std::span<const std::uint8_t> bytes, std::size_t position, std::size_t length)
{
    return position <= bytes.size() && length <= bytes.size() - position && is_valid_utf8(roster_text_at(bytes, position, length));
}

struct RosterHeader {
    std::size_t start { 0 }; // where the 02 97 lies
    std::uint32_t party_id { 0 };
    std::uint32_t dungeon_id { 0 };
    std::uint32_t count { 0 };
    std::size_t members { 0 }; // where the first member record starts
};

std::optional<RosterHeader> read_roster_header(std::span<const std::uint8_t> bytes, std::size_t i)
{
    ByteReader reader(bytes.subspan(i));
    auto const kind = reader.u16_be();
    auto const party_id = reader.u32_le();
    auto const name_length = reader.u8();
    if (!kind || *kind != 0x0297 || !party_id || !name_length || *name_length < 1 || *name_length > MAX_ROSTER_NAME)
        return std::nullopt;
    std::size_t const name = i + 7;
    if (!utf8_inside(bytes, name, *name_length))
        return std::nullopt;
    std::size_t const q = name + *name_length;
    (void)reader.skip(*name_length); // inside, as tested above
    auto const size = reader.u8();
    auto const dungeon = reader.u32_le(); // q + 5 must not pass the end
    if (!size || *size < 1 || *size > MAX_SIZE || !dungeon)
        return std::nullopt;
    auto const count = varint::record_field_at(bytes, q + COUNT_OFFSET);
    if (!count || count->value < 1 || count->value > MAX_MEMBERS)
        return std::nullopt;
    return RosterHeader { i, *party_id, *dungeon, count->value, q + COUNT_OFFSET + count->length };
}

// Where the member loop goes on after an empty slot: the first member record of
// a later slot, each looked for within a stretch per slot skipped.
std::optional<std::size_t> after_empty_slot(std::span<const std::uint8_t> bytes, std::size_t m, std::uint8_t slot, std::uint32_t count)
{
    for (std::uint32_t next = slot + 1u; next <= count; ++next) {
        if (auto hit = find_member_record(bytes, m + MEMBER_HEAD, (next - slot) * SLOT_STRETCH, static_cast<std::uint8_t>(next)))
            return hit;
    }
    return std::nullopt;
}

// Where the member loop goes on after a member ending at `end`: the next
// slot's member record, else its empty slot record.
std::optional<std::size_t> after_member(std::span<const std::uint8_t> bytes, std::size_t end, std::uint8_t slot)
{
    auto const next = static_cast<std::uint8_t>(slot + 1);
    if (auto hit = find_member_record(bytes, end, NEXT_WINDOW, next))
        return hit;
    if (bytes.size() < EMPTY_SLOT)
        return std::nullopt;
    std::size_t const last = std::min(end + NEXT_WINDOW, bytes.size() - EMPTY_SLOT);
    for (std::size_t p = end; p <= last; ++p) {
        if (is_empty_slot(bytes, p, next))
            return p;
    }
    return std::nullopt;
}

PartyRoster read_members(std::span<const std::uint8_t> bytes, RosterHeader const& header)
{
    PartyRoster roster { header.party_id, header.dungeon_id, false, {}, {}, header.start, header.members };
    std::size_t m = header.members;
    for (std::uint32_t tried = 0;; ++tried) {
        if (tried >= header.count || m > bytes.size() || bytes.size() - m < MIN_MEMBER_ROOM) {
            roster.complete = false;
            return roster;
        }
        std::uint8_t const slot = bytes[m + 1];
        std::uint64_t const key = *u64_le_at(bytes, m + 2); // inside: 20 bytes remain
        std::uint8_t const name_length = bytes[m + 10];
        std::optional<std::size_t> next;
        if (name_length == 0) {
            roster.end = std::max(roster.end, m + EMPTY_SLOT);
            roster.complete = true;
            if (slot == NO_SLOT || slot >= header.count)
                return roster;
            next = after_empty_slot(bytes, m, slot, header.count);
        } else {
            auto join = parse_party_join(bytes, m + MEMBER_HEAD, name_length, slot, key);
            if (!join) {
                roster.complete = false;
                return roster;
            }
            roster.name_spans.push_back({ join->name_start, join->name_end });
            roster.end = std::max(roster.end, join->end);
            combat::RosterEntry const entry = roster_entry(*join);
            roster.members.emplace_back(std::move(join->name), entry);
            if (slot >= header.count) {
                roster.complete = true;
                return roster;
            }
            next = after_member(bytes, join->end, slot);
            if (!next) {
                roster.complete = false;
                return roster;
            }
        }
        if (!next)
            return roster;
        m = *next;
    }
}

}

std::vector<PartyRoster> parse_party_roster(std::span<const std::uint8_t> bytes)
{
    std::vector<PartyRoster> rosters;
    if (bytes.size() < MIN_SPAN)
        return rosters;
    std::size_t i = 0;
    while (i + HEADER_ROOM < bytes.size()) {
        // Every record starts with 02: skip to the next one.
        auto const at = find_byte(bytes, i, 0x02);
        if (!at || *at + HEADER_ROOM >= bytes.size())
            break;
        i = *at;
        auto const header = read_roster_header(bytes, i);
        if (!header) {
            ++i;
            continue;
        }
        PartyRoster roster = read_members(bytes, *header);
        if (roster.members.empty()) {
            ++i;
            continue;
        }
        rosters.push_back(std::move(roster));
        i += 2;
    }
    return rosters;
}

std::optional<std::size_t> find_member_record(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t window, std::uint8_t slot)
{
    if (bytes.size() < 12)
        return std::nullopt;
    std::size_t const last = std::min(start + window, bytes.size() - 12);
    for (std::size_t i = start; i <= last; ++i) {
        if (bytes[i + 1] != slot)
            continue;
        auto const server = u16_le_at(bytes, i + 8);
        std::uint8_t const name_length = bytes[i + 10];
        if (!server || *server < 1 || *server > MAX_MEMBER_SERVER || name_length < 1 || name_length > MAX_ROSTER_NAME)
            continue;
        if (utf8_inside(bytes, i + MEMBER_HEAD, name_length))
            return i;
    }
    return std::nullopt;
}

bool is_empty_slot(std::span<const std::uint8_t> bytes, std::size_t position, std::uint8_t slot)
{
    if (position > bytes.size() || bytes.size() - position < EMPTY_SLOT)
        return false;
    if (bytes[position] != 0x00 || bytes[position + 1] != slot)
        return false;
    for (std::size_t i = 2; i < EMPTY_SLOT; ++i) {
        if (bytes[position + i] != 0x00)
            return false;
    }
    return true;
}

std::string_view decode_and_apply_party_rosters(Message const& message, Context&, combat::DataStorage& store)
{
    std::vector<PartyRoster> rosters = parse_party_roster(message.bytes);
    if (rosters.empty())
        return NONE_FOUND;
    for (PartyRoster& roster : rosters) {
        KY_DEBUG("Party roster: {} members (complete={}, dungeon={})", roster.members.size(), roster.complete, roster.dungeon_id);
        if (store.party().roster_is_foreign(roster.party_id, roster.members, roster.complete))
            continue;
        // Dungeon ids are kept as the store's i32; the wire's u32 keeps its bits.
        store.party().set_roster_dungeon(static_cast<std::int32_t>(roster.dungeon_id));
        store.party().apply_party_roster(roster.party_id, std::move(roster.members), roster.complete);
    }
    return {};
}

}
