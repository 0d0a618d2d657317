#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace ky::combat {

// One application of a buff or debuff on one entity, as the fight views read
// the buff tracker's records.
struct BuffSpan {
    std::int32_t holder { 0 };
    std::uint32_t id { 0 };
    std::int32_t caster { 0 };
    std::int64_t start { 0 };
    bool ended { false };
    std::int64_t end_time { 0 }; // meaningful when ended
    std::uint8_t end_reason { 0 }; // the tracker's end tag, 0 to 9
    std::uint8_t end_detail { 0 }; // the game's removal code, for a removal
    std::vector<std::uint32_t> skill_codes;
    // (time, stack count) in time order, each valid until the next.
    std::vector<std::pair<std::int64_t, std::int32_t>> stack_history;
    bool passive { false };

    bool operator==(BuffSpan const&) const = default;
};

}
