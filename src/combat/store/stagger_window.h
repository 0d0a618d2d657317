#pragma once

#include "json/record.h"

#include <array>
#include <cstdint>
#include <utility>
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

namespace ky::json {

template<>
struct EnumInfo<combat::StaggerEnd> {
    static constexpr std::string_view name = "End";
    static constexpr std::array<std::pair<combat::StaggerEnd, std::string_view>, 5> values { {
        { combat::StaggerEnd::Break, "break" },
        { combat::StaggerEnd::Reset, "reset" },
        { combat::StaggerEnd::Death, "death" },
        { combat::StaggerEnd::Despawn, "despawn" },
        { combat::StaggerEnd::FightEnd, "fightEnd" },
    } };
};

template<>
struct EnumInfo<combat::StaggerResult> {
    static constexpr std::string_view name = "StaggerResult";
    static constexpr std::array<std::pair<combat::StaggerResult, std::string_view>, 2> values { {
        { combat::StaggerResult::Break, "break" },
        { combat::StaggerResult::Missed, "missed" },
    } };
};

// The array form may end before "ambiguous".
template<>
struct RecordInfo<combat::StaggerHit> {
    static constexpr std::string_view name = "StaggerHit";
    static constexpr std::tuple fields {
        field<&combat::StaggerHit::t>("t", Missing::Required),
        field<&combat::StaggerHit::actor>("actor", Missing::Required),
        field<&combat::StaggerHit::skill>("skill", Missing::Required),
        field<&combat::StaggerHit::value>("value", Missing::Required),
        field<&combat::StaggerHit::ambiguous>("ambiguous", Missing::Default, Skip::WhenFalse),
    };
};

// "hits" is required, so the array form holds every element up to it.
template<>
struct RecordInfo<combat::StaggerWindow> {
    static constexpr std::string_view name = "StaggerWindow";
    static constexpr std::tuple fields {
        field<&combat::StaggerWindow::entity>("entity", Missing::Required),
        field<&combat::StaggerWindow::mob_code>("mobCode", Missing::Default),
        field<&combat::StaggerWindow::max>("max", Missing::Required),
        field<&combat::StaggerWindow::start>("start", Missing::Required),
        field<&combat::StaggerWindow::end>("end", Missing::Required),
        field<&combat::StaggerWindow::result>("result", Missing::Required),
        field<&combat::StaggerWindow::ended>("ended", Missing::Required),
        field<&combat::StaggerWindow::missing>("missing", Missing::Default),
        field<&combat::StaggerWindow::incomplete>("incomplete", Missing::Default, Skip::WhenFalse),
        field<&combat::StaggerWindow::hits>("hits", Missing::Required),
    };
};

}
