#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ky::combat {

// One decoded hit, never a heal (heals go to RecordingWrite::record_heal). Built by
// the hit decoders on the capture dispatcher's thread and consumed by
// RecordingWrite::record_damage.
struct DamageEvent {
    // Hit flag codes 0 to 9 in the order the decoder found them: 0 back, 1 critical,
    // 2 shield block, 3 parry, 4 perfect, 5 double, 6 front, 7 iron wall,
    // 8 regeneration, 9 perfect block.
    std::vector<std::uint8_t> flags;
    // The whole message as upper-case hex pairs joined by one space. Nothing reads
    // it, so the hit decoder leaves it empty rather than write text for every hit;
    // capture::hex_text gives it from the message where it is needed.
    std::string raw_hex;
    std::uint64_t seq { 0 };
    std::int64_t time_ms { 0 };
    std::uint32_t attacker_id { 0 };
    std::uint32_t target_id { 0 };
    std::uint32_t amount { 0 };
    std::uint32_t skill_code { 0 };
    std::uint32_t result_code { 0 };
    std::uint32_t multi_hits { 0 };
    std::uint32_t multi_hit_damage { 0 };
    std::uint32_t trailer_value { 0 };
    bool is_dot { false };
    std::array<bool, 5> specs {};

    // A fresh event: the next process-wide sequence number (the first is 1) and the
    // current event clock as its time; everything else empty. Any thread.
    static DamageEvent make_new();

    bool has_flag(std::uint8_t code) const;
};

}
