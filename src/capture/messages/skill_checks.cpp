#include "capture/messages/skill_checks.h"

#include <algorithm>
#include <array>

namespace ky::capture {

namespace {

// Game data, Steam build 25719316: Skill and SkillEffect tables, skills whose
// every effect restores MP, SP, DP, OP, FP or AP (none restores HP). Sorted.
constexpr std::array<std::uint32_t, 61> RESOURCE_SKILLS = {
    5002, 9158, 9159, 9160, 9161, 9162, 9163, 9164, 9165, 9245, 9246, 9247, 9248, 9416, 9417, 9418,
    9419, 9584, 9585, 9586, 9587, 9780, 1010010, 1806983, 1900305, 1900504, 2010201, 2010202, 2010203,
    2010204, 2010301, 2010302, 2010303, 2010304, 2010401, 2010402, 4000301, 11010047, 11050017,
    11050018, 11060017, 11060018, 11110008, 11360017, 12110008, 12430017, 13080008, 13360017,
    15160007, 15310037, 15760007, 15760008, 16060001, 16060031, 16990002, 18140007, 18210011,
    19230011, 19280001, 19350002, 19770002
};

static_assert(std::is_sorted(RESOURCE_SKILLS.begin(), RESOURCE_SKILLS.end()));

// Every hit asks whether its skill is listed, and nearly none is: one bit per
// value of the code's low ten bits, set for the listed codes, turns most away
// before the search.
struct LowBitsFilter {
    std::array<std::uint64_t, 16> words {};

    constexpr bool may_hold(std::uint32_t code) const { return ((words[(code >> 6) & 15] >> (code & 63)) & 1) != 0; }
};

constexpr LowBitsFilter RESOURCE_SKILL_FILTER = [] {
    LowBitsFilter filter;
    for (std::uint32_t code : RESOURCE_SKILLS)
        filter.words[(code >> 6) & 15] |= std::uint64_t { 1 } << (code & 63);
    return filter;
}();

bool is_plausible_code(std::uint32_t code) { return code >= 1 && code <= 299'999'999; }

}

bool is_resource_skill(std::uint32_t skill_code)
{
    if (!RESOURCE_SKILL_FILTER.may_hold(skill_code))
        return false;
    return std::binary_search(RESOURCE_SKILLS.begin(), RESOURCE_SKILLS.end(), skill_code);
}

std::uint32_t canonical_code(i18n::SkillNames const& names, std::uint32_t skill_code)
{
    if (skill_code > 0x7fffffffu)
        return skill_code;
    return static_cast<std::uint32_t>(names.canonical_code(static_cast<std::int32_t>(skill_code)));
}

bool is_known_skill(i18n::SkillNames const& names, std::uint32_t skill_code)
{
    if (!is_plausible_code(skill_code))
        return false;
    std::uint32_t canonical = canonical_code(names, skill_code);
    if (!is_plausible_code(canonical))
        return false;
    if (canonical >= 30'000'000 && canonical <= 30'999'999)
        return true;
    return !names.get(static_cast<std::int32_t>(canonical)).empty() || !names.get(static_cast<std::int32_t>(skill_code)).empty();
}

}
