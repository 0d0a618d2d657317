// The profile reader over arbitrary tails: every value it gives lies in the
// range its pattern allows, and a legion is UTF-8 of at most 24 bytes.

#include "base/text.h"
#include "capture/messages/profile_reader.h"
#include "combat/store/servers/servers.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ky::combat::ActorProfile const profile = ky::capture::read_profile(std::span<const std::uint8_t>(data, size));
    check(profile.class_index <= 7 || profile.class_index == 255);
    check(!profile.name.has_value());
    check(profile.server_id.has_value() == profile.legion.has_value());
    if (profile.server_id)
        check(ky::combat::is_valid_server_id(*profile.server_id));
    if (profile.legion)
        check(!profile.legion->empty() && profile.legion->size() <= 24 && ky::is_valid_utf8(*profile.legion));
    check(profile.level.has_value() == profile.gear_score.has_value());
    if (profile.level)
        check(*profile.level >= 1 && *profile.level <= 99 && *profile.gear_score >= 1 && *profile.gear_score <= 10'000);
    if (profile.combat_power)
        check(*profile.combat_power >= 1'000 && *profile.combat_power <= 3'000'000);
    if (profile.abyss_grade)
        check(*profile.abyss_grade >= 1 && *profile.abyss_grade <= 19);
    return 0;
}
