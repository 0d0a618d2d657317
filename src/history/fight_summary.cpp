#include "data_files/game_tables.h"
#include "history/fight_history.h"

#include <algorithm>

namespace ky::history {

namespace {

bool is_hash_or_digit(char c)
{
    return c == '#' || (c >= '0' && c <= '9');
}

// A name that can only be a player's own: not masked, and more than a bare number
// (a "#402" row is an actor the meter could not name).
bool names_a_player(std::string_view nickname)
{
    if (nickname.empty() || nickname.find('*') != std::string_view::npos)
        return false;
    return std::any_of(nickname.begin(), nickname.end(), [](char c) { return !is_hash_or_digit(c); });
}

// The local player's row: by the recorded actor id when there is one, else the one
// row that names a player.
combat::DetailsActorSummary const* local_row(combat::FightRecord const& record)
{
    if (record.local_actor_id) {
        for (auto const& actor : record.actors) {
            if (actor.actor_id == *record.local_actor_id)
                return &actor;
        }
        return nullptr;
    }
    combat::DetailsActorSummary const* found = nullptr;
    for (auto const& actor : record.actors) {
        if (!names_a_player(actor.nickname))
            continue;
        if (found != nullptr)
            return nullptr;
        found = &actor;
    }
    return found;
}

std::int64_t actor_damage_of(combat::FightRecord const& record, std::int32_t actor_id)
{
    std::int64_t total = 0;
    for (auto const& row : record.details.skills) {
        if (row.actor_id == actor_id)
            total += row.dmg;
    }
    return total;
}

// A row counts as a party member's when it carries an account id; without any
// account id in the fight, when its name is not only marks and digits.
std::vector<std::string> member_jobs(combat::FightRecord const& record)
{
    bool const any_account = std::any_of(record.actors.begin(), record.actors.end(), [](auto const& actor) { return actor.dbid != 0; });
    std::vector<std::string> jobs;
    for (auto const& actor : record.actors) {
        if (actor.job.empty())
            continue;
        bool member = false;
        if (any_account) {
            member = actor.dbid != 0;
        } else {
            auto const& name = actor.nickname;
            member = name.empty() || std::any_of(name.begin(), name.end(), [](char c) { return c != '*' && !is_hash_or_digit(c); });
        }
        if (member)
            jobs.push_back(actor.job);
    }
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

// "kill" or "wipe" when the record says so; otherwise judged from the damage dealt
// against the target's HP, leaving the near misses and the huge targets
// unconfirmed. Worked in 128 bits so that no figure read from a file overflows.
std::string outcome_of(combat::FightRecord const& record)
{
    if (record.killed)
        return *record.killed ? "kill" : "wipe";
    __int128 const max_hp = record.details.max_hp;
    __int128 const dealt = std::max(record.details.total_target_damage, record.total_damage);
    if (max_hp <= 0)
        return "unconfirmed";
    if (100 * dealt < 95 * max_hp)
        return "wipe";
    if (dealt >= max_hp && max_hp < 100'000'000)
        return "kill";
    return "unconfirmed";
}

}

FightSummary summary_from_record(combat::FightRecord const& record, game_tables::BossData const& bosses)
{
    FightSummary summary;
    summary.id = record.id;
    summary.boss_name = record.boss_name;
    summary.target_id = record.target_id;
    summary.start_time_ms = record.start_time_ms;
    summary.duration_ms = record.duration_ms;
    summary.total_damage = record.total_damage;
    summary.world_boss_observed_damage = record.world_boss_observed_damage;
    summary.jobs = record.jobs;
    summary.job_ids = record.job_ids;
    summary.is_train = record.is_train;
    summary.is_live = false;
    summary.app_version = record.app_version;
    summary.mob_code = record.mob_code;
    summary.dungeon_id = record.dungeon_id;
    summary.member_jobs = member_jobs(record);
    summary.my_server = record.server_id;
    if (auto const* local = local_row(record)) {
        summary.my_name = local->nickname;
        summary.my_job = local->job;
        if (local->server_id != 0)
            summary.my_server = local->server_id;
        summary.my_damage = actor_damage_of(record, local->actor_id);
    }
    summary.my_certain = record.local_actor_id.has_value() || record.dungeon_id != 0;
    summary.outcome = outcome_of(record);
    summary.final_boss = bosses.is_final_boss(record.mob_code);
    summary.raid = bosses.is_raid(record.dungeon_id);
    summary.dungeon_tier = bosses.tier_of(record.dungeon_id);
    return summary;
}

}
