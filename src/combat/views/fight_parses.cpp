/*
 * Ranks each actor of a killed fight against the pools. Damage is summed per actor from the skill
 * rows, divided by the fight's length, and looked up by boss, dungeon and class in v1 and, with
 * combat power as well, in v2. The two results go to the pair of fields that ParsePair selects,
 * which is cleared first so that a repeated call leaves no stale figure.
 */
#include "combat/views/fight_parses.h"

#include "base/hash_map.h"
#include "ranks/rank_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ky::ranks {

namespace {

std::uint8_t class_code_of(std::int32_t job_id)
{
    // Ids that do not fit a byte become 0 instead of wrapping: 257 would otherwise pass as class
    // 1.
    return job_id >= 0 && job_id <= std::numeric_limits<std::uint8_t>::max() ? static_cast<std::uint8_t>(job_id) : 0;
}

}

void fill_fight_parses(combat::FightRecord& record, std::shared_ptr<PoolsV1 const> const& v1, std::shared_ptr<PoolsV2 const> const& v2,
    ParsePair pair)
{
    auto slots = [pair](combat::DetailsActorSummary& actor) {
        return pair == ParsePair::AtRecord ? std::pair { &actor.parse, &actor.parse_cp } : std::pair { &actor.parse_now, &actor.parse_cp_now };
    };
    if (record.killed != true) {
        for (combat::DetailsActorSummary& actor : record.actors) {
            auto [overall, by_cp] = slots(actor);
            overall->reset();
            by_cp->reset();
        }
        return;
    }
    HashMap<std::int32_t, double> damage;
    for (combat::DetailSkillEntry const& entry : record.details.skills)
        damage[entry.actor_id] += static_cast<double>(entry.dmg);
    // Counts ids from the skill rows, so one that has no entry in record.actors still counts.
    std::size_t const actors_with_damage
        = static_cast<std::size_t>(std::count_if(damage.begin(), damage.end(), [](auto const& sum) { return sum.second > 0; }));
    // The one-second floor avoids a division by zero and inflated rates: 9,000 damage in 400 ms
    // gives 9,000 per second, not 22,500.
    double const seconds = std::max(static_cast<double>(record.duration_ms) / 1'000.0, 1.0);
    double const total = static_cast<double>(record.total_damage);

    for (combat::DetailsActorSummary& actor : record.actors) {
        auto [overall, by_cp] = slots(actor);
        overall->reset();
        by_cp->reset();
        auto found = damage.find(actor.actor_id);
        if (found == damage.end() || !(found->second > 0))
            continue;
        double const dealt = found->second;
        double const dps = dealt / seconds;
        std::uint8_t const class_code = class_code_of(actor.job_id);
        if (v1) {
            if (std::optional<PoolEntryRef> entry = v1->find_pool(record.mob_code, record.dungeon_id, class_code)) {
                Parse parse;
                // An unranked share leaves only pct at its default; the pool's result count and
                // build time are still reported.
                if (share_is_ranked(dealt, total, actors_with_damage))
                    parse.pct = v1->percentile(*entry, dps, v1->min_ranked(), v1->point_count());
                parse.n = entry->results;
                parse.built_ms = v1->built_ms();
                *overall = parse;
            }
        }
        if (v2) {
            *by_cp = v2->parse_percentile(record.mob_code, record.dungeon_id, class_code, actor.combat_power, dps, dealt, total,
                static_cast<std::int32_t>(std::min<std::size_t>(actors_with_damage, std::numeric_limits<std::int32_t>::max())));
        }
    }
}

}
