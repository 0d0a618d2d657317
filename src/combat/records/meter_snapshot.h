#pragma once

#include "ranks/rank_figures.h"
#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ky::combat {

// One row of the meter's damage table: a player with everything their summons did,
// a party member, or the "Others" row of an open-world boss.
struct MeterRow {
    std::string job; // Korean class name, a remembered class text or "Unknown"; empty for "Others"
    double dps { 0 };
    double amount { 0 };
    double damage_contribution { 0 }; // percent of the table's total damage
    std::string nickname;
    std::int64_t combat_power { 0 };
    std::int32_t gear_score { 0 };
    bool is_supporter { false };
    bool uses_kyrdane { false };
    bool is_others { false };
    double hps { 0 };
    double heal_amount { 0 };
    std::int64_t damage_received { 0 };
    std::int64_t stagger { 0 };
    std::unordered_map<std::int32_t, std::int64_t> stagger_skills; // skill code to stagger
    std::int32_t deaths { 0 };
    std::optional<ranks::Parse> parse;
    std::optional<ranks::Parse> parse_cp;

    bool operator==(MeterRow const&) const = default;
};

// The meter's picture of the fight at one moment. Written as JSON text (the reply of
// get_dps_snapshot) or built as a JSON value (the payload of "dps-update").
struct DpsSnapshot {
    std::unordered_map<std::int32_t, MeterRow> map; // row id to row
    std::string target_name;
    std::string target_mode;
    std::int32_t target_id { 0 };
    std::vector<std::int32_t> detail_target_ids; // ascending
    std::int64_t battle_time { 0 };
    std::optional<std::int64_t> local_player_id;
    std::int64_t target_max_hp { 0 };
    std::int64_t target_total_damage { 0 };
    std::int64_t target_current_hp { 0 };
    double target_stagger_pct { 0 };
    bool target_is_boss { false };
    bool train_limit_reached { false };
    std::int32_t target_mob_code { 0 };
    std::int32_t dungeon_id { 0 };
    std::uint64_t party_generation { 0 };
    std::uint64_t zone_generation { 0 };
    std::uint64_t instance_generation { 0 };

    // The snapshot of a meter with nothing chosen: no rows, mode "bossTargets", no
    // local player, current HP -1, stagger -1.0, every other number 0 and every flag false.
    static DpsSnapshot empty();

    bool operator==(DpsSnapshot const&) const = default;
};

}

namespace ky::json {

// The writers leave out "staggerSkills" when empty, "deaths" when 0 and the two parses
// when absent. Rows are never read by the program; the reading rules make the written
// form read back whole.
template<>
struct RecordInfo<combat::MeterRow> {
    using R = combat::MeterRow;
    static constexpr std::string_view name = "MeterRow";
    static constexpr std::tuple fields {
        field<&R::job>("job", Missing::Required),
        field<&R::dps>("dps", Missing::Required),
        field<&R::amount>("amount", Missing::Required),
        field<&R::damage_contribution>("damageContribution", Missing::Required),
        field<&R::nickname>("nickname", Missing::Required),
        field<&R::combat_power>("combatPower", Missing::Required),
        field<&R::gear_score>("gearScore", Missing::Required),
        field<&R::is_supporter>("isSupporter", Missing::Required),
        field<&R::uses_kyrdane>("usesKyrdane", Missing::Required),
        field<&R::is_others>("isOthers", Missing::Required),
        field<&R::hps>("hps", Missing::Required),
        field<&R::heal_amount>("healAmount", Missing::Required),
        field<&R::damage_received>("damageReceived", Missing::Required),
        field<&R::stagger>("stagger", Missing::Required),
        field<&R::stagger_skills>("staggerSkills", Missing::Default, Skip::WhenEmpty),
        field<&R::deaths>("deaths", Missing::Default, Skip::WhenZero),
        field<&R::parse>("parse", Missing::Default, Skip::WhenAbsent),
        field<&R::parse_cp>("parseCp", Missing::Default, Skip::WhenAbsent),
    };
};

// Every key is always written; "localPlayerId" as null while unknown.
template<>
struct RecordInfo<combat::DpsSnapshot> {
    using S = combat::DpsSnapshot;
    static constexpr std::string_view name = "DpsSnapshot";
    static constexpr std::tuple fields {
        field<&S::map>("map", Missing::Required),
        field<&S::target_name>("targetName", Missing::Required),
        field<&S::target_mode>("targetMode", Missing::Required),
        field<&S::target_id>("targetId", Missing::Required),
        field<&S::detail_target_ids>("detailTargetIds", Missing::Required),
        field<&S::battle_time>("battleTime", Missing::Required),
        field<&S::local_player_id>("localPlayerId", Missing::DefaultInObject),
        field<&S::target_max_hp>("targetMaxHp", Missing::Required),
        field<&S::target_total_damage>("targetTotalDamage", Missing::Required),
        field<&S::target_current_hp>("targetCurrentHp", Missing::Required),
        field<&S::target_stagger_pct>("targetStaggerPct", Missing::Required),
        field<&S::target_is_boss>("targetIsBoss", Missing::Required),
        field<&S::train_limit_reached>("trainLimitReached", Missing::Required),
        field<&S::target_mob_code>("targetMobCode", Missing::Required),
        field<&S::dungeon_id>("dungeonId", Missing::Required),
        field<&S::party_generation>("partyGeneration", Missing::Required),
        field<&S::zone_generation>("zoneGeneration", Missing::Required),
        field<&S::instance_generation>("instanceGeneration", Missing::Required),
    };
};

}
