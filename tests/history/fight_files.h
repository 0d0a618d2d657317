#pragma once

// Small saved fights for the history tests: a record with the few fields a test
// names, and the fight file written as the store writes it.

#include "combat/records/fight_record.h"
#include "support/temp_dir.h"
#include "json/json.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace ky::history::test {

// A finished fight of the local player "Lune" (actor 10, 6,000 of the damage) and
// "Sera" (actor 11) against target 500: eligible for personal bests in dungeon
// 650100, killed, from `start_ms` for `duration_ms`.
inline combat::FightRecord fight(std::string id, std::int64_t start_ms, std::int64_t duration_ms = 60'000)
{
    combat::FightRecord record;
    record.id = std::move(id);
    record.boss_name = "Stand-in Boss";
    record.target_id = 500;
    record.start_time_ms = start_ms;
    record.duration_ms = duration_ms;
    record.total_damage = 10'000;
    record.jobs = { "gladiator", "cleric" };
    record.details.target_id = 500;
    record.details.max_hp = 10'000;
    record.details.total_target_damage = 10'000;
    record.details.skills.push_back({ .actor_id = 10, .code = 11020000, .name = "Strike", .time = 3, .dmg = 6'000 });
    record.details.skills.push_back({ .actor_id = 11, .code = 17010000, .name = "Smite", .time = 2, .dmg = 4'000 });
    record.actors.push_back({ .actor_id = 10, .nickname = "Lune", .job = "gladiator", .server_id = 1001 });
    record.actors.push_back({ .actor_id = 11, .nickname = "S****", .job = "cleric" });
    record.app_version = "1.0.0";
    record.mob_code = 2'000'001;
    record.dungeon_id = 650'100;
    record.server_id = 1001;
    record.local_actor_id = 10;
    record.killed = true;
    return record;
}

// The same fight in the open world: it can set no personal best.
inline combat::FightRecord open_world_fight(std::string id, std::int64_t start_ms)
{
    auto record = fight(std::move(id), start_ms);
    record.dungeon_id = 0;
    return record;
}

// Writes the record as its own file would hold it, named `name` (".json" added).
inline void write_fight(std::filesystem::path const& folder, combat::FightRecord const& record, std::string const& name = {})
{
    ky::test::write_file(folder / ((name.empty() ? record.id : name) + ".json"), ky::json::to_text(record));
}

}
