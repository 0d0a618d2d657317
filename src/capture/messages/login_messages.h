#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/entity_id.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ky::capture {

// The login and server messages: the game's move to another server (16 36), the
// login's start (an 8-byte 63 E2 message) and the login record (53 20), which
// names the local player's entity and character key. Decoders are pure; the
// row steps run on the capture dispatcher's thread.

// 16 36: two unread body bytes, the address text's length n (7..15), n bytes of
// ASCII digits and dots with exactly three dots, then a port (u16, not 0).
struct ServerMove {
    std::string address_text;
    std::uint16_t port { 0 };

    bool operator==(ServerMove const&) const = default;
};
Result<ServerMove> decode_server_move(Message const& message);

// Four dotted decimal numbers of 0..255, without leading zeros; none for any
// other text. Pure.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text);

// The 53 20 login record: the character key (u64 at 0; its top 16 bits are the
// server id), a zero u16 at 16, four skipped blocks and the entity, with at most
// eight bytes after it. Every varint is below 2^31.
struct LoginRecord {
    std::uint64_t character_key { 0 };
    combat::EntityId entity { 0 };

    bool operator==(LoginRecord const&) const = default;
};
Result<LoginRecord> decode_login_record(Message const& message);

// The server move is logged; a text that is no IPv4 address is never followed.
Result<void> decode_and_apply_server_move(Message const& message, Context& context, combat::DataStorage& store);
Result<void> apply_login_started(Message const& message, Context& context, combat::DataStorage& store);
// Binds the entity, then stores the character key under the write lock.
Result<void> decode_and_apply_login_record(Message const& message, Context& context, combat::DataStorage& store);

}
