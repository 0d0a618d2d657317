#pragma once

// One character sheet: what the meter remembers about one of the player's own
// characters, with the time each part was taken. Kept in character_sheets.json
// (the file form: members in declaration order, the last seven only when they
// hold something) and handed to plugins as a JSON value (the same members,
// sorted by name).

#include "character_sheets/genus.h"
#include "json/record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace ky::character_sheets {

using StatMap = std::map<std::uint16_t, std::int32_t>;

struct Sheet {
    std::string name; // trimmed; never changes after the sheet is made
    std::uint16_t server_id { 0 };
    // The class's display name ("Gladiator" … "Fighter"), not its JSON key.
    std::optional<std::string> character_class;
    std::optional<std::uint32_t> level;
    std::optional<std::int64_t> combat_power;
    std::optional<std::int32_t> gear_score;
    StatMap stats;
    std::optional<std::int64_t> stats_at;
    std::optional<Genus> genus;
    std::optional<std::int64_t> genus_at;
    std::int64_t seen_at { 0 }; // when the character last became the local player
    std::optional<std::uint64_t> character_id;
    StatMap base_stats;
    std::optional<std::int64_t> base_stats_at;
    std::vector<std::uint32_t> buffs_at_stats;
    std::vector<SkillLevel> skills;
    std::vector<Specialities> specialities;
    std::optional<std::int64_t> skills_at; // of skills and specialities

    bool operator==(Sheet const&) const = default;
};

}

namespace ky::json {

template<>
struct RecordInfo<character_sheets::Sheet> {
    using S = character_sheets::Sheet;
    static constexpr std::string_view name = "Sheet";
    static constexpr std::tuple fields {
        field<&S::name>("name", Missing::Required),
        field<&S::server_id>("serverId", Missing::Required),
        field<&S::character_class>("class", Missing::Default),
        field<&S::level>("level", Missing::Default),
        field<&S::combat_power>("combatPower", Missing::Default),
        field<&S::gear_score>("gearScore", Missing::Default),
        field<&S::stats>("stats", Missing::Default),
        field<&S::stats_at>("statsAt", Missing::Default),
        field<&S::genus>("genus", Missing::Default),
        field<&S::genus_at>("genusAt", Missing::Default),
        field<&S::seen_at>("seenAt", Missing::Required),
        field<&S::character_id>("characterId", Missing::Default, Skip::WhenAbsent),
        field<&S::base_stats>("baseStats", Missing::Default, Skip::WhenEmpty),
        field<&S::base_stats_at>("baseStatsAt", Missing::Default, Skip::WhenAbsent),
        field<&S::buffs_at_stats>("buffsAtStats", Missing::Default, Skip::WhenEmpty),
        field<&S::skills>("skills", Missing::Default, Skip::WhenEmpty),
        field<&S::specialities>("specialities", Missing::Default, Skip::WhenEmpty),
        field<&S::skills_at>("skillsAt", Missing::Default, Skip::WhenAbsent),
    };
};

}
