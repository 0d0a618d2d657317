#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/store/party/party.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ky::capture {

// A character who joined the party (0B 97), or a member of a roster record: the
// member body that follows a name length. Names are reduced to letters and
// digits; the server field is searched for, as the fields before it vary in
// length.
struct PartyJoin {
    std::string name; // never empty
    std::uint64_t figure_at_server_field { 0 }; // at most 100,000,000
    std::uint64_t character_key { 0 }; // its top 16 bits are the server id
    std::uint32_t first_figure { 0 }; // 1..200
    std::uint32_t second_figure { 0 }; // at most 1,000,000
    std::uint16_t server_id { 0 };
    std::uint8_t slot { 0 };
    std::uint8_t class_index { 255 };
    std::size_t name_start { 0 };
    std::size_t name_end { 0 };
    std::size_t end { 0 }; // the offset after the figure at the server field

    bool operator==(PartyJoin const&) const = default;
};

// The store's party entry of a join (everything but the name and offsets).
combat::RosterEntry roster_entry(PartyJoin const& join);

// Keeps ASCII letters and digits and, above U+00A9, letters and numbers of any
// script; drops everything else. `text` must be valid UTF-8. Pure.
std::string normalise_name(std::string_view text);

// The first offset i with from <= i <= min(to, size - 2) whose u16 equals
// `server`; none when there is none. Pure.
std::optional<std::size_t> find_server_id(std::span<const std::uint8_t> message, std::size_t from, std::size_t to, std::uint16_t server);

// The member body of `name_length` bytes of name at `name_start`: the name (at
// most 40 bytes, valid UTF-8, not empty once normalised), the class code, two
// figures and the server field with the figure five bytes after it. None when
// any test fails. Pure.
std::optional<PartyJoin> parse_party_join(
    std::span<const std::uint8_t> message, std::size_t name_start, std::size_t name_length, std::uint8_t slot, std::uint64_t character_key);

// 0B 97: one unread byte, the slot (1..12), the character key (u64, server id
// 1000..2999), the name length (not 0) and the member body.
Result<PartyJoin> decode_party_join(Message const& message);

// Row steps on the capture dispatcher's thread: the store's party join with the
// name and entry, and the party left message (its test is the row's).
Result<void> decode_and_apply_party_join(Message const& message, Context& context, combat::DataStorage& store);
Result<void> apply_party_left(Message const& message, Context& context, combat::DataStorage& store);

}
