#pragma once

#include "base/result.h"
#include "json/record.h"

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace ky::combat {

// One ping sample of a fight. Times count from the fight's start.
struct PingPoint {
    std::int64_t ts_ms { 0 };
    std::int32_t ping_ms { 0 };

    bool operator==(PingPoint const&) const = default;
};

// One death of a player during a fight, with the revival when one followed.
struct DeathPoint {
    std::int32_t actor_id { 0 };
    std::int64_t ts_ms { 0 };
    std::optional<std::int64_t> revived_ms;

    bool operator==(DeathPoint const&) const = default;
};

// One change of stat values: with `whole_sheet` its pairs replace every value held
// before, otherwise each pair sets only its own stat.
struct StatChange {
    std::int64_t ms { 0 };
    bool whole_sheet { false };
    std::vector<std::pair<std::uint16_t, std::int32_t>> values; // (stat id, value)

    bool operator==(StatChange const&) const = default;
};

// The local player's stat values over a fight: those in force at its start and every
// change during it.
struct FightStats {
    std::optional<std::int32_t> entity;
    std::map<std::uint16_t, std::int32_t> at_start; // stat id to value
    std::vector<StatChange> changes; // in time order

    bool operator==(FightStats const&) const = default;
};

// One rectangle of a plugin widget's page, in the page's CSS pixels. Only read.
struct AreaRect {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };

    bool operator==(AreaRect const&) const = default;
};

// Reads the optional argument "rects" of a command's parsed arguments: a missing key
// or null gives nothing, otherwise it must be an array of AreaRect (each an object or
// an array). The error text is the reader's message. Any thread.
Result<std::optional<std::vector<AreaRect>>> read_rects_argument(nlohmann::json const& arguments);

}

namespace ky::json {

template<>
struct RecordInfo<combat::PingPoint> {
    static constexpr std::string_view name = "PingPoint";
    static constexpr std::tuple fields {
        field<&combat::PingPoint::ts_ms>("tsMs", Missing::Required),
        field<&combat::PingPoint::ping_ms>("pingMs", Missing::Required),
    };
};

template<>
struct RecordInfo<combat::DeathPoint> {
    static constexpr std::string_view name = "DeathPoint";
    static constexpr std::tuple fields {
        field<&combat::DeathPoint::actor_id>("actorId", Missing::Required),
        field<&combat::DeathPoint::ts_ms>("tsMs", Missing::Required),
        field<&combat::DeathPoint::revived_ms>("revivedMs", Missing::Default, Skip::WhenAbsent),
    };
};

template<>
struct RecordInfo<combat::StatChange> {
    static constexpr std::string_view name = "StatChange";
    static constexpr std::tuple fields {
        field<&combat::StatChange::ms>("ms", Missing::Required),
        field<&combat::StatChange::whole_sheet>("wholeSheet", Missing::Default, Skip::WhenFalse),
        field<&combat::StatChange::values>("values", Missing::Required),
    };
};

// "entity" is written as null when absent and holds its place in the array form.
template<>
struct RecordInfo<combat::FightStats> {
    static constexpr std::string_view name = "FightStats";
    static constexpr std::tuple fields {
        field<&combat::FightStats::entity>("entity", Missing::DefaultInObject),
        field<&combat::FightStats::at_start>("atStart", Missing::Required),
        field<&combat::FightStats::changes>("changes", Missing::Default, Skip::WhenEmpty),
    };
};

template<>
struct RecordInfo<combat::AreaRect> {
    static constexpr std::string_view name = "AreaRect";
    static constexpr std::tuple fields {
        field<&combat::AreaRect::x>("x", Missing::Required),
        field<&combat::AreaRect::y>("y", Missing::Required),
        field<&combat::AreaRect::width>("width", Missing::Required),
        field<&combat::AreaRect::height>("height", Missing::Required),
    };
};

}
