#pragma once

#include "combat/records/actor_summary.h"
#include "combat/records/buff_track.h"
#include "combat/records/ping_death_stats.h"
#include "combat/records/stagger_window.h"
#include "combat/records/target_details.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A saved fight record as the history writes it and `load_fight` answers it,
// built as JSON for the page tests that open a saved fight. The fields come in
// the writer's order; the nested parts (details, actors, buff lanes, stagger
// windows, stats) are written by their own record writers, so the text is what
// the program itself would give a page.
namespace ky::test {

class FightRecordJson {
public:
    // A record of one fight against `target_id` with every required field set
    // to an empty value: no details rows, no actors, no optional fields.
    FightRecordJson(std::string id, std::string boss_name, std::int32_t target_id);

    // The fight's span and totals; `details` below sets them from the details
    // unless they were set here.
    FightRecordJson& start(std::int64_t unix_ms);
    FightRecordJson& duration(std::int64_t ms);
    FightRecordJson& total_damage(std::int64_t damage);
    FightRecordJson& world_boss_observed_damage(std::int64_t damage);

    // The target's skill details; its target id, start, battle time and total
    // fill the record's when those were not given.
    FightRecordJson& details(combat::TargetDetailsResponse details);
    // One summary row; "jobs" and "jobIds" list the distinct classes of the
    // rows added, in the order first met, unless `jobs` set them.
    FightRecordJson& actor(combat::DetailsActorSummary actor);
    FightRecordJson& jobs(std::vector<std::string> names, std::vector<std::int32_t> ids);

    FightRecordJson& train(bool is_train);
    FightRecordJson& app_version(std::string version);
    FightRecordJson& mob_code(std::int32_t code);
    FightRecordJson& dungeon(std::int32_t dungeon_id);
    FightRecordJson& server(std::uint16_t server_id);

    // The optional fields: each is left out until set.
    FightRecordJson& buffs(std::vector<combat::BuffTrack> tracks);
    FightRecordJson& stagger(std::vector<combat::StaggerWindow> windows);
    FightRecordJson& local_actor(std::int32_t actor_id);
    FightRecordJson& killed(bool seen);
    FightRecordJson& max_hp_from_spawn(bool known);
    FightRecordJson& player_stats(combat::FightStats stats);
    // The genus as its JSON value (an object), written as given.
    FightRecordJson& player_genus(nlohmann::ordered_json genus);

    // The record as a JSON value with its keys in the writer's order.
    nlohmann::ordered_json value() const;
    // The record as compact JSON text, as a history file holds it.
    std::string text() const;

private:
    std::string m_id;
    std::string m_boss_name;
    std::int32_t m_target_id { 0 };
    std::optional<std::int64_t> m_start;
    std::optional<std::int64_t> m_duration;
    std::optional<std::int64_t> m_total_damage;
    std::optional<std::int64_t> m_world_boss_observed;
    std::optional<std::pair<std::vector<std::string>, std::vector<std::int32_t>>> m_jobs;
    combat::TargetDetailsResponse m_details;
    std::vector<combat::DetailsActorSummary> m_actors;
    bool m_train { false };
    std::string m_app_version { "1.0.0" };
    std::int32_t m_mob_code { 0 };
    std::int32_t m_dungeon { 0 };
    std::uint16_t m_server { 0 };
    std::optional<std::vector<combat::BuffTrack>> m_buffs;
    std::optional<std::vector<combat::StaggerWindow>> m_stagger;
    std::optional<std::int32_t> m_local_actor;
    std::optional<bool> m_killed;
    std::optional<bool> m_max_hp_from_spawn;
    std::optional<combat::FightStats> m_player_stats;
    std::optional<nlohmann::ordered_json> m_player_genus;
};

// An actor's summary row with the fields a page test cares about; "received"
// present with the counts given (all 0 by default).
combat::DetailsActorSummary actor_summary(std::int32_t actor_id, std::string nickname, std::string korean_job, std::int32_t job_id,
    combat::ReceivedHits received = {});

// One damage row: `hit_times` (ms from the details' start) give its hit count;
// each hit deals `damage / hits`, so min and max are that share.
combat::DetailSkillEntry damage_row(std::int32_t actor_id, std::int32_t code, std::string name, std::int32_t damage,
    std::vector<std::int64_t> hit_times, bool is_dot = false);

// One heal row of `amount` over the heals at `heal_times`.
combat::DetailSkillEntry heal_row(
    std::int32_t actor_id, std::int32_t code, std::string name, std::int32_t amount, std::vector<std::int64_t> heal_times);

// A small finished boss fight with everything a saved fight can show, worked so
// that its figures are easy to check on a page:
// - boss 7001 "Test Boss" (mob code 2000001, max HP 100000), dungeon 650100,
//   from 1760000000000 for 10 s, killed, total damage 10000;
// - three players: the local gladiator 1001 "Kaelen" (6000: 11020000 "Strike"
//   4000 in 4 hits, 11040000 "Heavy Strike" 1000 in 1 critical hit and the
//   damage over time 11030000 "Bleed" 1000 in 2 ticks), the templar 1004
//   "Tessaly" (2000: 12010000 "Shield Bash" in 2 hits) and the cleric 1007
//   "Sefi" (2000: 17010000 "Smite" in 2 hits; heals 17050000 "Healing Light"
//   3000 in 3 heals), each with a summary row;
// - ping samples at 0, 5000 and 10000 ms; the templar's death at 6000 ms,
//   revived at 8000 ms;
// - buff lanes: the gladiator's own buff 700301 on from 0 to 10000 (still on),
//   its debuff 500101 on the boss 1000-4000 with 1 stack then 4000-6000 with 2
//   (expired), and the cleric's passive 800401 on the templar;
// - one stagger window of the boss, 2000 to 5000 ms, broken by the gladiator:
//   hits of 400 (templar, 12010000), 350 (gladiator, 11020000) and 250
//   (gladiator, 11020000) of a gauge of 1000.
FightRecordJson sample_fight_record();

}
