#pragma once

#include "combat/store/buff_entry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace ky::combat {

// The records the buff tracker takes: what one buff, stat, buff-list, death or
// map-load message says, as the message decoders give it. Plain data.

// One buff as a message states it.
struct AbnormalRecord {
    std::optional<std::int64_t> duration; // ms
    std::optional<std::int64_t> end; // Unix ms by the server's clock
    std::optional<std::uint32_t> stacks;
    std::uint32_t entity { 0 }; // the entity that carries the buff
    std::uint32_t instance { 0 }; // with the entity, names a live buff
    std::uint32_t abnormal { 0 }; // the buff's id
    std::uint32_t caster { 0 }; // 0 when the message does not say
    std::uint8_t category { 0 };

    bool operator==(AbnormalRecord const&) const = default;
};

// One entry of a removal list.
struct AbnormalRemoval {
    std::uint32_t instance { 0 };
    std::uint8_t how { 0 }; // 1: ran out; else the game's removal code
    std::optional<std::uint32_t> taken_off; // the skill that took it off

    bool operator==(AbnormalRemoval const&) const = default;
};

struct AbnormalApplied {
    AbnormalRecord record;
    bool operator==(AbnormalApplied const&) const = default;
};
struct AbnormalChanged {
    AbnormalRecord record;
    bool operator==(AbnormalChanged const&) const = default;
};
struct AbnormalRemoved {
    std::uint32_t entity { 0 };
    std::vector<AbnormalRemoval> removals;
    bool operator==(AbnormalRemoved const&) const = default;
};
struct AbnormalStats {
    std::optional<std::uint32_t> entity; // set for a change of the own stats
    std::vector<std::pair<std::uint16_t, std::uint32_t>> stats; // (id, value) in message order
    // The whole message, length prefix included: the fight files keep the own
    // stat messages as the game sent them.
    std::vector<std::uint8_t> message;
    bool operator==(AbnormalStats const&) const = default;
};
struct AbnormalListed {
    std::uint32_t entity { 0 };
    bool is_self { false };
    std::vector<AbnormalRecord> records;
    bool operator==(AbnormalListed const&) const = default;
};
// A death notice: the entity and the kind of death.
struct AbnormalDeath {
    std::uint32_t entity { 0 };
    std::uint32_t kind { 0 };
    bool operator==(AbnormalDeath const&) const = default;
};
// A map load, whatever its body.
struct AbnormalMapLoad {
    bool operator==(AbnormalMapLoad const&) const = default;
};
using AbnormalMessage
    = std::variant<AbnormalApplied, AbnormalChanged, AbnormalRemoved, AbnormalStats, AbnormalListed, AbnormalDeath, AbnormalMapLoad>;

namespace abnormal {

// The game's end time for a buff without end.
inline constexpr std::int64_t NO_END = 4'102'412'400'000;

// The message kinds, opcode bytes in wire order.
enum class Kind : std::uint8_t {
    Other,
    Added, // 2A 38
    Changed, // 2B 38
    Removed, // 2C 38
    OwnStats, // 49 36
    OwnStatsChanged, // 4A 36
    SelfIdentity, // 33 36
    Spawn, // 41 36
    PlayerSpawn, // 45 36
    DeathNotice, // 42 36
    MapLoad, // 21 36
};

// The kind of a whole message (length prefix included) and where its body
// starts, after the two opcode bytes; Other when the prefix does not end within
// five bytes and the message, or the opcode is not one of the above. Pure.
struct Framed {
    Kind kind { Kind::Other };
    std::size_t body { 0 };
};
Framed kind_of(std::span<const std::uint8_t> message);

// Decodes a buff, stat or buff-list message (length prefix included); none for
// any other kind and for a message that breaks its layout anywhere: never a
// partial result. Pure; any thread.
std::optional<AbnormalMessage> parse(std::span<const std::uint8_t> message);

// The entries that belong to the window [from, to]: a finished piece when it
// started by `to` and ended at or after `from`, a live entry when it started by
// `to`. Finished pieces first, in the order they ended, then the live entries.
std::vector<BuffEntry> active_filter(std::span<const BuffEntry> segments,
    std::map<std::pair<std::uint32_t, std::uint32_t>, BuffEntry> const& live, std::int64_t from, std::int64_t to);

}

}
