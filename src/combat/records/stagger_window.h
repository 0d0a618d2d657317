/*
 * Compile-time tables tie the stagger enums and records to their JSON texts and keys. A window
 * nests its hits, so its own table leads to the hit table for each element. The order of the
 * fields is part of the format, because the array form goes by position.
 */
#pragma once

// The JSON forms of the stagger windows, which the store hands out as plain records.

#include "combat/store/stagger/stagger_window.h"
#include "json/record.h"

#include <array>
#include <string_view>
#include <tuple>
#include <utility>

namespace ky::json {

// A new enumerator needs a row here and a larger array size. Too many rows fail to compile, but
// too few leave a zeroed pair with an empty text.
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

// "break" occurs in both enums, so the text alone does not tell which enum it belongs to.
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
    // "mobCode" and "missing" may be absent when read but are still written, while "incomplete" is
    // written only when true.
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
