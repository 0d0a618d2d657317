#pragma once

#include "json/record.h"

#include <cstdint>
#include <optional>

namespace ky::ranks {

// The reference DPS values of the combat-power ranking at one combat power.
struct Figures {
    std::int64_t cp { 0 }; // the combat power the figures are for
    std::int64_t typ { 0 }; // DPS at the 50th percentile position
    std::int64_t p75 { 0 };
    std::int64_t p90 { 0 };

    bool operator==(Figures const&) const = default;
};

// One rank figure: where an actor's DPS stands in a ranking pool.
struct Parse {
    std::optional<std::int32_t> pct; // 0 to 100; absent when the actor was not ranked
    std::uint32_t n { 0 }; // results in the pool entry
    std::int64_t built_ms { 0 }; // when the pools were built, Unix ms
    std::optional<Figures> fig; // combat-power ranking only

    bool operator==(Parse const&) const = default;
};

}

namespace ky::json {

template<>
struct RecordInfo<ranks::Figures> {
    static constexpr std::string_view name = "Figures";
    static constexpr std::tuple fields {
        field<&ranks::Figures::cp>("cp", Missing::Required),
        field<&ranks::Figures::typ>("typ", Missing::Required),
        field<&ranks::Figures::p75>("p75", Missing::Required),
        field<&ranks::Figures::p90>("p90", Missing::Required),
    };
};

// "pct" is written as null when absent and may be missing from an object, but holds
// its place in the array form; "fig" is left out when absent and may end the array early.
template<>
struct RecordInfo<ranks::Parse> {
    static constexpr std::string_view name = "Parse";
    static constexpr std::tuple fields {
        field<&ranks::Parse::pct>("pct", Missing::DefaultInObject),
        field<&ranks::Parse::n>("n", Missing::Required),
        field<&ranks::Parse::built_ms>("builtMs", Missing::Required),
        field<&ranks::Parse::fig>("fig", Missing::Default, Skip::WhenAbsent),
    };
};

}
