#pragma once

// The local character's genus as the character sheets keep it: the active preset,
// the insights with their presets and stat lines, and the totals the game lists.
// A saved fight carries the genus of the fight's time in the same JSON form.
// Beside them the skill levels and specialities the sheets keep.

#include "json/record.h"

#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace ky::character_sheets {

struct Line {
    std::uint8_t slot { 0 };
    std::uint8_t grade { 0 }; // 0 None … 6 Mythic
    std::uint16_t stat { 0 };
    std::int64_t value { 0 }; // raw, before the stat table's divide and percent rules
    bool locked { false };

    bool operator==(Line const&) const = default;
};

struct Preset {
    std::uint8_t id { 0 };
    std::uint8_t slots { 0 };
    std::vector<Line> lines;

    bool operator==(Preset const&) const = default;
};

struct Insight {
    std::uint8_t genus { 0 };
    std::uint32_t level { 0 };
    std::uint64_t exp { 0 };
    std::vector<Preset> presets;

    bool operator==(Insight const&) const = default;
};

struct Genus {
    std::uint8_t preset { 0 };
    std::vector<Insight> insights;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> totals;

    bool operator==(Genus const&) const = default;
};

// One skill's level as the game lists it: the level in use and the base level
// it grew from.
struct SkillLevel {
    std::uint32_t skill { 0 };
    std::uint8_t level { 0 };
    std::uint8_t base_level { 0 };

    bool operator==(SkillLevel const&) const = default;
};

// The specialities chosen for one skill: each filled slot as (the slot's byte as
// the game sends it, the chosen speciality's skill code), and how many slots the
// game listed for the skill.
struct Specialities {
    std::uint32_t skill { 0 };
    std::vector<std::pair<std::uint8_t, std::uint32_t>> chosen;
    std::uint8_t slots { 0 };

    bool operator==(Specialities const&) const = default;
};

}

namespace ky::json {

template<>
struct RecordInfo<character_sheets::Line> {
    using S = character_sheets::Line;
    static constexpr std::string_view name = "Line";
    static constexpr std::tuple fields {
        field<&S::slot>("slot", Missing::Required),
        field<&S::grade>("grade", Missing::Required),
        field<&S::stat>("stat", Missing::Required),
        field<&S::value>("value", Missing::Required),
        field<&S::locked>("locked", Missing::Default, Skip::WhenFalse),
    };
};

template<>
struct RecordInfo<character_sheets::Preset> {
    using S = character_sheets::Preset;
    static constexpr std::string_view name = "Preset";
    static constexpr std::tuple fields {
        field<&S::id>("id", Missing::Required),
        field<&S::slots>("slots", Missing::Required),
        field<&S::lines>("lines", Missing::Required),
    };
};

template<>
struct RecordInfo<character_sheets::Insight> {
    using S = character_sheets::Insight;
    static constexpr std::string_view name = "Insight";
    static constexpr std::tuple fields {
        field<&S::genus>("genus", Missing::Required),
        field<&S::level>("level", Missing::Required),
        field<&S::exp>("exp", Missing::Required),
        field<&S::presets>("presets", Missing::Required),
    };
};

template<>
struct RecordInfo<character_sheets::Genus> {
    using S = character_sheets::Genus;
    static constexpr std::string_view name = "Genus";
    static constexpr std::tuple fields {
        field<&S::preset>("preset", Missing::Required),
        field<&S::insights>("insights", Missing::Required),
        field<&S::totals>("totals", Missing::Default, Skip::WhenEmpty),
    };
};

template<>
struct RecordInfo<character_sheets::SkillLevel> {
    using S = character_sheets::SkillLevel;
    static constexpr std::string_view name = "SkillLevel";
    static constexpr std::tuple fields {
        field<&S::skill>("skill", Missing::Required),
        field<&S::level>("level", Missing::Required),
        field<&S::base_level>("baseLevel", Missing::Required),
    };
};

template<>
struct RecordInfo<character_sheets::Specialities> {
    using S = character_sheets::Specialities;
    static constexpr std::string_view name = "Specialities";
    static constexpr std::tuple fields {
        field<&S::skill>("skill", Missing::Required),
        field<&S::chosen>("chosen", Missing::Required),
        field<&S::slots>("slots", Missing::Required),
    };
};

}
