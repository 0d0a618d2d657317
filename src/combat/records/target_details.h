#pragma once

#include "combat/records/ping_death_stats.h"
#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ky::combat {

// One row of the skill details: one actor's use of one skill (or heal). Counts 10 to 21
// of the JSON form are the row's hits that carried that mark.
struct DetailSkillEntry {
    std::int32_t actor_id { 0 };
    std::int32_t code { 0 };
    std::string name;
    std::int32_t time { 0 }; // number of hits (heal rows: heals)
    std::int32_t dmg { 0 }; // damage of those hits (heal rows: amount healed)
    std::int32_t multi_hit_count { 0 };
    std::int32_t multi_hit_damage { 0 };
    std::int32_t multi_hit_hits { 0 };
    std::int32_t min_dmg { 0 };
    std::int32_t max_dmg { 0 };
    std::int32_t crit { 0 };
    std::int32_t shield_block { 0 };
    std::int32_t parry { 0 };
    std::int32_t back { 0 };
    std::int32_t frontal { 0 };
    std::int32_t perfect { 0 };
    std::int32_t double_hit { 0 }; // key "double"
    std::int32_t iron_wall { 0 };
    std::int32_t regeneration { 0 };
    std::int32_t perfect_block { 0 };
    std::int32_t miss { 0 };
    std::int32_t resist { 0 };
    std::int32_t regen { 0 };
    std::string job; // the game's class name, empty when none
    bool is_dot { false };
    std::vector<std::int64_t> hit_timestamps; // ms from the details' start time
    std::vector<bool> specs;

    bool operator==(DetailSkillEntry const&) const = default;
};

// Everything shown for one target: totals, damage rows, heal rows, ping and deaths.
struct TargetDetailsResponse {
    std::int32_t target_id { 0 };
    std::int64_t max_hp { 0 };
    std::int64_t total_target_damage { 0 };
    std::int64_t battle_time { 0 };
    std::int64_t start_time { 0 }; // Unix ms of the first hit; origin of the relative times
    std::vector<DetailSkillEntry> skills;
    std::vector<PingPoint> ping_history;
    std::vector<DetailSkillEntry> heal_skills;
    std::optional<std::vector<DeathPoint>> deaths;

    bool operator==(TargetDetailsResponse const&) const = default;
};

// How the hits that one actor took were met.
struct ReceivedHits {
    std::int32_t shield_block { 0 };
    std::int32_t perfect_block { 0 };
    std::int32_t parry { 0 };
    std::int32_t perfect_parry { 0 };
    std::int32_t iron_wall { 0 };

    bool operator==(ReceivedHits const&) const = default;
};

}

namespace ky::json {

// Fights saved by earlier versions carry "regeneration" as "smite" and "perfectBlock"
// as "powershard"; both are still read, and written under the current keys.
template<>
struct RecordInfo<combat::DetailSkillEntry> {
    using E = combat::DetailSkillEntry;
    static constexpr std::string_view name = "DetailSkillEntry";
    static constexpr std::tuple fields {
        field<&E::actor_id>("actorId", Missing::Required),
        field<&E::code>("code", Missing::Required),
        field<&E::name>("name", Missing::Required),
        field<&E::time>("time", Missing::Required),
        field<&E::dmg>("dmg", Missing::Required),
        field<&E::multi_hit_count>("multiHitCount", Missing::Required),
        field<&E::multi_hit_damage>("multiHitDamage", Missing::Required),
        field<&E::multi_hit_hits>("multiHitHits", Missing::Default),
        field<&E::min_dmg>("minDmg", Missing::Default),
        field<&E::max_dmg>("maxDmg", Missing::Default),
        field<&E::crit>("crit", Missing::Required),
        field<&E::shield_block>("shieldBlock", Missing::Default),
        field<&E::parry>("parry", Missing::Required),
        field<&E::back>("back", Missing::Required),
        field<&E::frontal>("frontal", Missing::Default),
        field<&E::perfect>("perfect", Missing::Required),
        field<&E::double_hit>("double", Missing::Required),
        field<&E::iron_wall>("ironWall", Missing::Default),
        field<&E::regeneration>("regeneration", Missing::Default, Skip::Never, "smite"),
        field<&E::perfect_block>("perfectBlock", Missing::Default, Skip::Never, "powershard"),
        field<&E::miss>("miss", Missing::Default),
        field<&E::resist>("resist", Missing::Default),
        field<&E::regen>("regen", Missing::Required),
        field<&E::job>("job", Missing::Default),
        field<&E::is_dot>("isDot", Missing::Default),
        field<&E::hit_timestamps>("hitTimestamps", Missing::Default),
        field<&E::specs>("specs", Missing::Default),
    };
};

template<>
struct RecordInfo<combat::TargetDetailsResponse> {
    using T = combat::TargetDetailsResponse;
    static constexpr std::string_view name = "TargetDetailsResponse";
    static constexpr std::tuple fields {
        field<&T::target_id>("targetId", Missing::Required),
        field<&T::max_hp>("maxHp", Missing::Default),
        field<&T::total_target_damage>("totalTargetDamage", Missing::Required),
        field<&T::battle_time>("battleTime", Missing::Required),
        field<&T::start_time>("startTime", Missing::Default),
        field<&T::skills>("skills", Missing::Required),
        field<&T::ping_history>("pingHistory", Missing::Default),
        field<&T::heal_skills>("healSkills", Missing::Default),
        field<&T::deaths>("deaths", Missing::Default, Skip::WhenAbsent),
    };
};

template<>
struct RecordInfo<combat::ReceivedHits> {
    using R = combat::ReceivedHits;
    static constexpr std::string_view name = "ReceivedHits";
    static constexpr std::tuple fields {
        field<&R::shield_block>("shieldBlock", Missing::Default),
        field<&R::perfect_block>("perfectBlock", Missing::Default),
        field<&R::parry>("parry", Missing::Default),
        field<&R::perfect_parry>("perfectParry", Missing::Default),
        field<&R::iron_wall>("ironWall", Missing::Default),
    };
};

}
