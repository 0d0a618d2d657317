#pragma once

#include <cstdint>
#include <optional>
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

}
