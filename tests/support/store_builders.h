#pragma once

#include "combat/store/damage_event.h"
#include "combat/store/data_storage.h"
#include "support/log_capture.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace ky::test {

// A damage event with the fields a store test cares about.
struct Hit {
    std::uint32_t attacker { 0 };
    std::uint32_t target { 0 };
    std::uint32_t skill { 11'020'000 };
    std::uint32_t amount { 100 };
    std::int64_t at { 1'000 };
    std::uint32_t parts { 0 };
    std::uint32_t part_damage { 0 };
    bool dot { false };
    std::vector<std::uint8_t> flags {};
};

combat::DamageEvent damage_event(Hit const& hit);

}
