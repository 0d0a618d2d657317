/*
 * Builds the JSON of one fight record for tests. Chained setters store values in a FightRecordJson
 * and each return the same builder, so calls can come in any order before value() or text().
 * value() assembles the object from what is held: values not set are taken from the details and
 * the actors, and optional keys with no value are left out. Nested records pass through their own
 * writers, so they have the shape those writers give. The free functions at the end make actors
 * and skill rows, and combine them into one complete sample fight.
 */
#include "support/fight_record_json.h"

#include "json/json.h"

#include <algorithm>
#include <utility>

namespace ky::test {

namespace {

// A nested record written by its own writer, as a JSON value in its key order.
// The writers only make valid JSON, so the parse cannot fail.
template<typename T>
nlohmann::ordered_json written(T const& record)
{
    // With exceptions off, a text that did not parse would give a discarded value here instead of
    // throwing.
    return nlohmann::ordered_json::parse(ky::json::to_text(record), nullptr, /* allow_exceptions= */ false);
}

}

FightRecordJson::FightRecordJson(std::string id, std::string boss_name, std::int32_t target_id)
    : m_id(std::move(id))
    , m_boss_name(std::move(boss_name))
    , m_target_id(target_id)
{
    // The details carry a target id of their own, so a record built without details() still names
    // one target in both places.
    m_details.target_id = target_id;
}

FightRecordJson& FightRecordJson::start(std::int64_t unix_ms)
{
    m_start = unix_ms;
    return *this;
}

FightRecordJson& FightRecordJson::duration(std::int64_t ms)
{
    m_duration = ms;
    return *this;
}

FightRecordJson& FightRecordJson::total_damage(std::int64_t damage)
{
    m_total_damage = damage;
    return *this;
}

// Has no fallback in the details: without this call the key is absent.
FightRecordJson& FightRecordJson::world_boss_observed_damage(std::int64_t damage)
{
    m_world_boss_observed = damage;
    return *this;
}

// Replaces the details whole, including the target id the constructor put there, so the caller's
// details must carry the same id as the record.
FightRecordJson& FightRecordJson::details(combat::TargetDetailsResponse details)
{
    m_details = std::move(details);
    return *this;
}

FightRecordJson& FightRecordJson::actor(combat::DetailsActorSummary actor)
{
    m_actors.push_back(std::move(actor));
    return *this;
}

// Turns off the lists value() derives from the actors. Two empty lists count as set too, and are
// written as empty arrays.
FightRecordJson& FightRecordJson::jobs(std::vector<std::string> names, std::vector<std::int32_t> ids)
{
    m_jobs = std::pair { std::move(names), std::move(ids) };
    return *this;
}

FightRecordJson& FightRecordJson::train(bool is_train)
{
    m_train = is_train;
    return *this;
}

FightRecordJson& FightRecordJson::app_version(std::string version)
{
    m_app_version = std::move(version);
    return *this;
}

FightRecordJson& FightRecordJson::mob_code(std::int32_t code)
{
    m_mob_code = code;
    return *this;
}

FightRecordJson& FightRecordJson::dungeon(std::int32_t dungeon_id)
{
    m_dungeon = dungeon_id;
    return *this;
}

FightRecordJson& FightRecordJson::server(std::uint16_t server_id)
{
    m_server = server_id;
    return *this;
}

FightRecordJson& FightRecordJson::buffs(std::vector<combat::BuffTrack> tracks)
{
    m_buffs = std::move(tracks);
    return *this;
}

FightRecordJson& FightRecordJson::stagger(std::vector<combat::StaggerWindow> windows)
{
    m_stagger = std::move(windows);
    return *this;
}

FightRecordJson& FightRecordJson::local_actor(std::int32_t actor_id)
{
    m_local_actor = actor_id;
    return *this;
}

// False is a value of its own: killed(false) writes the key, while no call leaves it out.
FightRecordJson& FightRecordJson::killed(bool seen)
{
    m_killed = seen;
    return *this;
}

FightRecordJson& FightRecordJson::max_hp_from_spawn(bool known)
{
    m_max_hp_from_spawn = known;
    return *this;
}

FightRecordJson& FightRecordJson::player_stats(combat::FightStats stats)
{
    m_player_stats = std::move(stats);
    return *this;
}

// Taken as ready JSON and written as given, without a writer in between.
FightRecordJson& FightRecordJson::player_genus(nlohmann::ordered_json genus)
{
    m_player_genus = std::move(genus);
    return *this;
}

nlohmann::ordered_json FightRecordJson::value() const
{
    std::vector<std::string> job_names;
    std::vector<std::int32_t> job_ids;
    if (m_jobs) {
        job_names = m_jobs->first;
        job_ids = m_jobs->second;
    } else {
        // Names and ids are collected apart, each once and in the order first seen. Actors with
        // 검성/11, 검성/0 and 수호성/12 give two names and the ids 11 and 12. An actor with only one of
        // the two shifts the lists against each other, so do not pair them by index.
        for (combat::DetailsActorSummary const& actor : m_actors) {
            if (!actor.job.empty() && std::find(job_names.begin(), job_names.end(), actor.job) == job_names.end())
                job_names.push_back(actor.job);
            if (actor.job_id != 0 && std::find(job_ids.begin(), job_ids.end(), actor.job_id) == job_ids.end())
                job_ids.push_back(actor.job_id);
        }
    }

    // An ordered object keeps keys as inserted, so the order of the statements below is the key
    // order of the text.
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["id"] = m_id;
    record["bossName"] = m_boss_name;
    record["targetId"] = m_target_id;
    // An explicit 0 counts as set and wins over the details; only a missing call falls back.
    record["startTimeMs"] = m_start.value_or(m_details.start_time);
    record["durationMs"] = m_duration.value_or(m_details.battle_time);
    record["totalDamage"] = m_total_damage.value_or(m_details.total_target_damage);
    if (m_world_boss_observed)
        record["worldBossObservedDamage"] = *m_world_boss_observed;
    record["jobs"] = job_names;
    record["jobIds"] = job_ids;
    record["details"] = written(m_details);
    record["actors"] = written(m_actors);
    record["isTrain"] = m_train;
    record["appVersion"] = m_app_version;
    record["mobCode"] = m_mob_code;
    record["dungeonId"] = m_dungeon;
    record["serverId"] = m_server;
    // An empty list that was set is still written, as an empty array, unlike one never set.
    if (m_buffs)
        record["buffs"] = written(*m_buffs);
    if (m_stagger)
        record["stagger"] = written(*m_stagger);
    if (m_local_actor)
        record["localActorId"] = *m_local_actor;
    if (m_killed)
        record["killed"] = *m_killed;
    if (m_max_hp_from_spawn)
        record["maxHpFromSpawn"] = *m_max_hp_from_spawn;
    if (m_player_stats)
        record["playerStats"] = written(*m_player_stats);
    if (m_player_genus)
        record["playerGenus"] = *m_player_genus;
    return record;
}

// Compact, without whitespace. dump() throws if a string is not valid UTF-8.
std::string FightRecordJson::text() const { return value().dump(); }

combat::DetailsActorSummary actor_summary(
    std::int32_t actor_id, std::string nickname, std::string korean_job, std::int32_t job_id, combat::ReceivedHits received)
{
    combat::DetailsActorSummary summary;
    summary.actor_id = actor_id;
    summary.nickname = std::move(nickname);
    summary.job = std::move(korean_job);
    summary.job_id = job_id;
    summary.received = received;
    return summary;
}

// The damage is the total of the row, split evenly over its hits: 4'000 over four times gives a
// smallest and largest hit of 1'000.
combat::DetailSkillEntry damage_row(
    std::int32_t actor_id, std::int32_t code, std::string name, std::int32_t damage, std::vector<std::int64_t> hit_times, bool is_dot)
{
    combat::DetailSkillEntry row;
    row.actor_id = actor_id;
    row.code = code;
    row.name = std::move(name);
    // Counted before the times are moved into the row below.
    row.time = static_cast<std::int32_t>(hit_times.size());
    row.dmg = damage;
    // Whole-number division drops the remainder, and a row without hit times gets 0 rather than a
    // division by zero.
    std::int32_t const share = row.time > 0 ? damage / row.time : 0;
    row.min_dmg = share;
    row.max_dmg = share;
    row.is_dot = is_dot;
    row.hit_timestamps = std::move(hit_times);
    row.specs = std::vector<bool>(5, false);
    return row;
}

// The healed amount goes in the damage field; smallest, largest and specs keep their defaults.
combat::DetailSkillEntry heal_row(
    std::int32_t actor_id, std::int32_t code, std::string name, std::int32_t amount, std::vector<std::int64_t> heal_times)
{
    combat::DetailSkillEntry row;
    row.actor_id = actor_id;
    row.code = code;
    row.name = std::move(name);
    row.time = static_cast<std::int32_t>(heal_times.size());
    row.dmg = amount;
    row.hit_timestamps = std::move(heal_times);
    return row;
}

FightRecordJson sample_fight_record()
{
    constexpr std::int32_t BOSS = 7001;
    constexpr std::int32_t GLADIATOR = 1001;
    constexpr std::int32_t TEMPLAR = 1004;
    constexpr std::int32_t CLERIC = 1007;
    constexpr std::int64_t START = 1'760'000'000'000;

    combat::TargetDetailsResponse details;
    details.target_id = BOSS;
    details.max_hp = 100'000;
    details.total_target_damage = 10'000;
    details.battle_time = 10'000;
    details.start_time = START;
    // The rows add up to total_target_damage: 4'000 + 1'000 + 2'000 + 2'000 + 1'000 = 10'000. Hit
    // times count from the start of the fight and stay within battle_time; change these together.
    details.skills = {
        damage_row(GLADIATOR, 11'020'000, "Strike", 4'000, { 0, 2'500, 5'000, 7'500 }),
        damage_row(GLADIATOR, 11'030'000, "Bleed", 1'000, { 3'000, 6'000 }, true),
        damage_row(TEMPLAR, 12'010'000, "Shield Bash", 2'000, { 1'000, 9'000 }),
        damage_row(CLERIC, 17'010'000, "Smite", 2'000, { 8'000, 10'000 }),
        damage_row(GLADIATOR, 11'040'000, "Heavy Strike", 1'000, { 4'000 }),
    };
    // Marks the single hit of the last row, so a row added after it would take the mark instead.
    details.skills.back().crit = 1;
    details.ping_history = { { 0, 40 }, { 5'000, 55 }, { 10'000, 48 } };
    details.heal_skills = { heal_row(CLERIC, 17'050'000, "Healing Light", 3'000, { 2'000, 6'500, 8'500 }) };
    details.deaths = std::vector<combat::DeathPoint> { { TEMPLAR, 6'000, 8'000 } };

    combat::StaggerWindow window;
    window.entity = BOSS;
    // The same code as the record's own mob_code() below.
    window.mob_code = 2'000'001;
    window.max = 1'000;
    window.start = 2'000;
    window.end = 5'000;
    window.result = combat::StaggerResult::Break;
    window.ended = combat::StaggerEnd::Break;
    // The amounts reach the window's max exactly, 400 + 350 + 250 = 1'000, with the last hit at
    // its end.
    window.hits = {
        { 2'500, TEMPLAR, 12'010'000, 400, false },
        { 3'500, GLADIATOR, 11'020'000, 350, false },
        { 5'000, GLADIATOR, 11'020'000, 250, false },
    };

    // The id spells out BOSS and START, so it must be edited along with them.
    FightRecordJson record("auto_7001_1760000000000", "Test Boss", BOSS);
    // Start, duration, total damage and jobs are not set, so value() derives them: the job ids
    // come out as 11, 12 and 17.
    record.details(std::move(details))
        .actor(actor_summary(GLADIATOR, "Kaelen", "검성", 11, { 1, 0, 2, 0, 0 }))
        .actor(actor_summary(TEMPLAR, "Tessaly", "수호성", 12, { 3, 1, 0, 0, 2 }))
        .actor(actor_summary(CLERIC, "Sefi", "치유성", 17))
        .mob_code(2'000'001)
        .dungeon(650'100)
        .server(1'003)
        .buffs({
            { GLADIATOR, false, 700'301, GLADIATOR, 0, false, "0,10000,1,10", 10'000 },
            { BOSS, false, 500'101, GLADIATOR, 11'020'000, false, "1000,4000,1,0;4000,6000,2,1", 5'000 },
            { TEMPLAR, false, 800'401, CLERIC, 0, true, "", 10'000 },
        })
        .stagger({ window })
        .local_actor(GLADIATOR)
        .killed(true)
        .max_hp_from_spawn(true);
    return record;
}

}
