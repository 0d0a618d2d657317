#pragma once

// One saved fight: the figures of the fight against one target, the target's skill
// details, one summary row per actor, the buff lanes and stagger windows, and the
// local player's stats and genus. The history keeps each as one file; the details
// window shows it again after the live store has moved on.

#include "character_sheets/genus.h"
#include "combat/records/actor_summary.h"
#include "combat/records/buff_track.h"
#include "combat/records/ping_death_stats.h"
#include "combat/records/stagger_window.h"
#include "combat/records/target_details.h"
#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace ky::combat {

struct FightRecord {
    std::string id; // "auto_{targetId}_{startTimeMs}" for the meter's own snapshots
    std::string boss_name;
    std::int32_t target_id { 0 };
    std::int64_t start_time_ms { 0 }; // Unix ms of the first hit
    std::int64_t duration_ms { 0 };
    std::int64_t total_damage { 0 };
    std::optional<std::int64_t> world_boss_observed_damage;
    std::vector<std::string> jobs;
    std::vector<std::int32_t> job_ids;
    TargetDetailsResponse details;
    std::vector<DetailsActorSummary> actors;
    bool is_train { false };
    std::string app_version;
    std::int32_t mob_code { 0 };
    std::int32_t dungeon_id { 0 }; // 0 for the open world
    std::uint16_t server_id { 0 };
    std::optional<std::vector<BuffTrack>> buffs;
    std::optional<std::vector<StaggerWindow>> stagger;
    std::optional<std::int32_t> local_actor_id;
    std::optional<bool> killed;
    std::optional<bool> max_hp_from_spawn;
    std::optional<FightStats> player_stats;
    std::optional<character_sheets::Genus> player_genus;

    bool operator==(FightRecord const&) const = default;
};

}

namespace ky::json {

template<>
struct RecordInfo<combat::FightRecord> {
    using S = combat::FightRecord;
    static constexpr std::string_view name = "FightRecord";
    static constexpr std::tuple fields {
        field<&S::id>("id", Missing::Required),
        field<&S::boss_name>("bossName", Missing::Required),
        field<&S::target_id>("targetId", Missing::Required),
        field<&S::start_time_ms>("startTimeMs", Missing::Required),
        field<&S::duration_ms>("durationMs", Missing::Required),
        field<&S::total_damage>("totalDamage", Missing::Required),
        field<&S::world_boss_observed_damage>("worldBossObservedDamage", Missing::Default, Skip::WhenAbsent),
        field<&S::jobs>("jobs", Missing::Required),
        field<&S::job_ids>("jobIds", Missing::Default),
        field<&S::details>("details", Missing::Required),
        field<&S::actors>("actors", Missing::Required),
        field<&S::is_train>("isTrain", Missing::Default),
        field<&S::app_version>("appVersion", Missing::Default),
        field<&S::mob_code>("mobCode", Missing::Default),
        field<&S::dungeon_id>("dungeonId", Missing::Default),
        field<&S::server_id>("serverId", Missing::Default),
        field<&S::buffs>("buffs", Missing::Default, Skip::WhenAbsent),
        field<&S::stagger>("stagger", Missing::Default, Skip::WhenAbsent),
        field<&S::local_actor_id>("localActorId", Missing::Default, Skip::WhenAbsent),
        field<&S::killed>("killed", Missing::Default, Skip::WhenAbsent),
        field<&S::max_hp_from_spawn>("maxHpFromSpawn", Missing::Default, Skip::WhenAbsent),
        field<&S::player_stats>("playerStats", Missing::Default, Skip::WhenAbsent),
        field<&S::player_genus>("playerGenus", Missing::Default, Skip::WhenAbsent),
    };
};

}
