/*
 * Turns the hits stored for the local player into a recap of one death. from_samples first rejects
 * a repeated report, then takes the killer's samples and afterwards those of the remaining
 * attackers, which leaves the store without samples. The killer's run yields damage, hits, rate
 * and skills; the other runs become assists, joined with the stored profiles. The order of these
 * steps matters, since each take removes what it returns.
 */
#include "combat/store/kda/death_recap.h"

#include "combat/store/core/store_records.h"
#include "combat/store/kda/death_recap_store.h"
#include "combat/store/kda/samples.h"
#include "data_files/job.h"

#include <algorithm>
#include <limits>

namespace ky::combat {

namespace {

std::int64_t damage_of(std::vector<RecapSample> const& run)
{
    std::int64_t damage = 0;
    for (RecapSample const& sample : run)
        damage = saturating_sum(damage, sample.amount);
    return damage;
}

// damage × 1000 / duration, truncated, holding at the i64 bounds.
std::int64_t rate_of(std::int64_t damage, std::int64_t duration_ms)
{
    // The 128-bit product keeps large damages from overflowing when multiplied by 1,000. 5,000
    // damage over 2,500 ms gives 2,000; 3,000 over 200 ms is rated over a full second and gives
    // 3,000, not 15,000.
    auto const rate = static_cast<__int128>(damage) * 1'000 / std::max(duration_ms, DeathRecap::MIN_DPS_SPAN_MS);
    return static_cast<std::int64_t>(std::clamp<__int128>(rate, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
}

// One entry per skill in the order the skills first occur in the run, by
// damage afterwards; equal damages keep that order.
std::vector<DeathRecapSkill> skills_of(std::vector<RecapSample> const& run)
{
    std::vector<DeathRecapSkill> skills;
    for (RecapSample const& sample : run) {
        auto entry = std::ranges::find(skills, sample.skill, &DeathRecapSkill::id);
        // The insert may move the vector's storage, so entry is taken anew from its result.
        if (entry == skills.end())
            entry = skills.insert(skills.end(), DeathRecapSkill { sample.skill, std::nullopt, 0, 0 });
        entry->damage = saturating_sum(entry->damage, sample.amount);
        ++entry->hits;
    }
    std::ranges::stable_sort(skills, std::ranges::greater {}, &DeathRecapSkill::damage);
    return skills;
}

std::vector<DeathRecapAssist> assists_of(DeathRecapStore const& store, HashMap<EntityId, std::deque<RecapSample>> queues, std::int64_t at,
    HashSet<std::string> const& party_names)
{
    std::vector<DeathRecapAssist> assists;
    // The queues were passed by value, so each one can be moved into recent_run without a copy.
    for (auto& [attacker, queue] : queues) {
        auto const run = samples::recent_run(std::optional(std::move(queue)), at);
        if (run.empty())
            continue;
        auto const profile = store.profile_of(attacker);
        // An attacker without a profile or a name can't be matched to the party and stays in the
        // list, unnamed.
        if (profile && profile->name && party_names.contains(*profile->name))
            continue;
        std::int64_t const damage = damage_of(run);
        // Runs that add up to no damage are no help in the kill.
        if (damage <= 0)
            continue;
        DeathRecapAssist assist;
        if (profile) {
            assist.name = profile->name;
            assist.legion = profile->legion;
            assist.server_id = profile->server_id;
            assist.class_key = data_files::job_key_of_index(profile->class_index);
            assist.level = profile->level;
            assist.gear_score = profile->gear_score;
            assist.combat_power = profile->combat_power;
            assist.abyss_grade = profile->abyss_grade;
        }
        assist.damage = damage;
        assist.hits = static_cast<std::uint32_t>(run.size());
        assists.push_back(std::move(assist));
    }
    // Sorted before the cut so that the highest damages survive it. Equal damages come in no fixed
    // order.
    std::ranges::sort(assists, std::ranges::greater {}, &DeathRecapAssist::damage);
    if (assists.size() > DeathRecap::ASSIST_LIMIT)
        assists.resize(DeathRecap::ASSIST_LIMIT);
    return assists;
}

DeathRecapKiller killer_of(KillerInfo const& killer, std::optional<ActorProfile> const& profile)
{
    DeathRecapKiller result;
    result.name = killer.name;
    result.server_id = killer.server;
    result.legion = killer.legion;
    if (!profile)
        return result;
    // The kill record's legion wins and the profile fills in only a missing one. Name and server
    // come from the kill record alone.
    if (!result.legion)
        result.legion = profile->legion;
    result.class_key = data_files::job_key_of_index(profile->class_index);
    result.level = profile->level;
    result.gear_score = profile->gear_score;
    result.combat_power = profile->combat_power;
    result.abyss_grade = profile->abyss_grade;
    return result;
}

}

std::optional<DeathRecap> DeathRecap::from_samples(DeathRecapStore& store, KillerInfo const& killer, std::int64_t at,
    HashSet<std::string> const& party_names)
{
    // Checked before anything is taken, so a repeated report leaves the samples and the noted time
    // as they are.
    if (store.repeats_last_recap(killer.entity, at, REPEAT_MS))
        return std::nullopt;
    store.set_last_recap(killer.entity, at);

    // Taken ahead of the others so that the killer can't appear among its own assists.
    auto const run = samples::recent_run(store.take_samples(killer.entity), at);
    DeathRecap recap;
    recap.at = at;
    recap.assists = assists_of(store, store.take_all_samples(), at, party_names);
    recap.damage = damage_of(run);
    recap.hits = static_cast<std::uint32_t>(run.size());
    if (!run.empty()) {
        // Measured from the last element of the run to the death, and 0 if that sample is stamped
        // later. A sample at 97,500 and a death at 100,000 give 2,500 ms.
        std::int64_t const duration = std::max<std::int64_t>(saturating_sub(at, run.back().at), 0);
        recap.duration_ms = duration;
        recap.dps = rate_of(recap.damage, duration);
        recap.skills = skills_of(run);
    }
    recap.killer = killer_of(killer, store.profile_of(killer.entity));
    return recap;
}

}
