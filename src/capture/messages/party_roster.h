#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "capture/messages/name_spans.h"
#include "combat/store/party/party.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ky::capture {

// One party roster record (02 97), found anywhere in a span: the party id, the
// dungeon it announced, whether the member list was read to its end, the
// members in the order read and where their raw names lie in the span, and the
// bytes the record was read from ([start, end) of the span).
struct PartyRoster {
    std::uint32_t party_id { 0 };
    std::uint32_t dungeon_id { 0 };
    bool complete { false };
    std::vector<combat::RosterMember> members;
    std::vector<NameSpan> name_spans;
    std::size_t start { 0 };
    std::size_t end { 0 };
};

// Every roster record of `bytes`, in order. A record is 02 97, the party id
// (u32), a name of 1..40 UTF-8 bytes after its length, a size byte of 1..12, the
// dungeon (u32), and at 18 bytes after the size byte a member count of 1..12
// (varint) followed by the member records in slot order. A record without any
// member readable is dropped. Spans shorter than 32 bytes give nothing. Pure;
// the scan never fails.
std::vector<PartyRoster> parse_party_roster(std::span<const std::uint8_t> bytes);

// The first position i from `start` to min(start + window, size - 12) that
// starts a member record of `slot`: the slot at i+1, a u16 of 1..9,999 at i+8
// (the key's server id), a name length of 1..40 at i+10 and that many UTF-8
// bytes from i+11. Pure.
std::optional<std::size_t> find_member_record(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t window, std::uint8_t slot);

// An empty slot record at `position`: 00, the slot, nine 00 bytes. Pure.
bool is_empty_slot(std::span<const std::uint8_t> bytes, std::size_t position, std::uint8_t slot);

// The roster handler, for bytes outside whole messages and bundle contents: for
// each roster, a DEBUG line, then unless the store calls it another party's,
// the roster's dungeon and the roster itself go to the store. Capture
// dispatcher's thread; each store operation takes its own lock. Answers
// NONE_FOUND when the bytes hold no roster, else nothing.
std::string_view decode_and_apply_party_rosters(Message const& message, Context& context, combat::DataStorage& store);

}
