#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ky::i18n {
class NpcTable;
}

namespace ky::capture {

class KnownEntities;

// The skill a compressed bundle announced for its inner messages: (attacker, skill code).
struct PendingSkill {
    combat::EntityId entity { 0 };
    std::uint32_t skill { 0 };

    bool operator==(PendingSkill const&) const = default;
};

// The embedded hit records already decoded, by the up to 64 bytes that start at
// their 04 38: the same window inside a later message is not booked twice. The
// oldest window is forgotten first once LIMIT are kept, so memory stays bounded.
class EmbeddedMemory {
public:
    static constexpr std::size_t LIMIT = 16'384;
    static constexpr std::size_t WINDOW = 64;

    // The key of the window of `message` that starts at `at`.
    static std::string key_at(std::span<const std::uint8_t> message, std::size_t at);

    bool contains(std::string const& key) const { return m_keys.contains(key); }
    void remember(std::string key);
    std::size_t size() const { return m_order.size(); }

private:
    std::deque<std::string> m_order;
    ky::HashSet<std::string> m_keys;
};

// Where a server move goes: the capture side follows the game to the announced
// port, for packets from the announced address only. Set by the owner of the
// dispatchers (the capture dispatcher); a dispatcher without one only logs moves.
using ServerMoveFollower = void (*)(std::uint16_t port, std::array<std::uint8_t, 4> address);

// What the decoders of one stream direction keep between messages. Owned by the
// message dispatcher of that direction; one thread.
struct DecoderState {
    // Set by the skill hint of a bundle's inner message, consumed once by a hit.
    std::optional<PendingSkill> pending_skill;
    EmbeddedMemory seen_embedded;
    // The damage-over-time skill codes, loaded at start-up.
    ky::HashSet<std::uint32_t> dot_ids;
    // The NPC table that tells monsters, bosses and training dummies from summons
    // (shared with the views, read only); none counts as an empty table.
    std::shared_ptr<const i18n::NpcTable> npc_table;
    ServerMoveFollower follow_server_move { nullptr };
};

// What a row's decoder works with besides the message: the packet's time, the
// direction's decoder state and the questions it may ask. `claimed` is set once a
// stage that keeps the damage-over-time fallback away has applied a record.
struct Context {
    std::int64_t time_ms { 0 };
    DecoderState& state;
    KnownEntities const& known;
    bool claimed { false };
};

}
