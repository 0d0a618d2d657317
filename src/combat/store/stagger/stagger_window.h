#pragma once

#include <cstdint>
#include <vector>

namespace ky::combat {

// Why a stagger window ended.
enum class StaggerEnd : std::uint8_t {
    Break,
    Reset, // the gauge went back without a break
    Death,
    Despawn,
    FightEnd, // still open when the viewed span ended
};

// Whether a stagger window ended in a break.
enum class StaggerResult : std::uint8_t {
    Break,
    Missed,
};

// One hit that took stagger off a gauge. Times count from the start of the
// span the windows were taken for.
struct StaggerHit {
    std::int64_t t { 0 };
    std::int32_t actor { 0 }; // a summon counted as its owner; 0 when no hit was seen
    std::int32_t skill { 0 };
    std::uint32_t value { 0 };
    bool ambiguous { false }; // another player hit at the same moment

    bool operator==(StaggerHit const&) const = default;
};

// One depletion of a boss's stagger gauge, as the fight views show it.
struct StaggerWindow {
    std::int32_t entity { 0 };
    std::int32_t mob_code { 0 };
    std::uint32_t max { 0 };
    std::int64_t start { 0 };
    std::int64_t end { 0 };
    StaggerResult result { StaggerResult::Missed };
    StaggerEnd ended { StaggerEnd::FightEnd };
    std::uint32_t missing { 0 };
    bool incomplete { false };
    std::vector<StaggerHit> hits; // in time order

    bool operator==(StaggerWindow const&) const = default;
};

}
