/*
 * Reduces the meter rows of a world boss fight to the party's own rows plus one row for everybody
 * else's damage. That remainder is not summed from hits: it is the HP the boss has lost since its
 * baseline, less what the party dealt. The baselines belong to the caller and must survive between
 * calls, because each call compares the current HP with the one stored at first sight. Stale
 * baselines are pruned before the current boss is looked up or added.
 */
#include "base/saturate.h"
#include "combat/views/meter_rows.h"

#include <algorithm>
#include <array>

namespace ky::combat {

namespace {

// Mob codes of the open-world bosses, ascending.
constexpr std::array<std::uint32_t, 56> WORLD_BOSSES {
    2100003,
    2100040,
    2100050,
    2100076,
    2100077,
    2100079,
    2100141,
    2100177,
    2100178,
    2100582,
    2100617,
    2100661,
    2100708,
    2100718,
    2100876,
    2100877,
    2100988,
    2100989,
    2100991,
    2101016,
    2101074,
    2101120,
    2101122,
    2101131,
    2400017,
    2400074,
    2400140,
    2400141,
    2400212,
    2400223,
    2400274,
    2400335,
    2400353,
    2400358,
    2400419,
    2400424,
    2400425,
    2400474,
    2400504,
    2400593,
    2400607,
    2400608,
    2400659,
    2400709,
    2400800,
    2400853,
    2400854,
    2400855,
    2600068,
    2600084,
    2600089,
    2600093,
    2600094,
    2600096,
    2600097,
    2600098,
};

// Forgets bosses that left the store or started a new fight, and makes room for
// one more by dropping the one seen last the longest ago.
void prune_baselines(HashMap<EntityId, WorldBossBaseline>& baselines, WorldBossFight const& fight)
{
    // The same entity id with another first hit time is a new fight, so its old baseline must not
    // be measured against the new HP.
    std::erase_if(baselines, [&](auto const& entry) {
        auto found = fight.targets.find(entry.first);
        return found == fight.targets.end() || found->second.first_ms != entry.second.first_ms;
    });
    // A boss that already has an entry adds none, so nothing needs to be evicted for it.
    if (baselines.contains(fight.target) || baselines.size() < DpsCalculator::MAX_WORLD_BOSSES)
        return;
    auto oldest = baselines.begin();
    for (auto it = baselines.begin(); it != baselines.end(); ++it) {
        if (it->second.last_seen_ms < oldest->second.last_seen_ms)
            oldest = it;
    }
    baselines.erase(oldest);
}

// The HP the boss lost since the meter first saw it; none without a known HP.
std::optional<std::int64_t> lost_since_first_sight(HashMap<EntityId, WorldBossBaseline>& baselines, WorldBossFight const& fight)
{
    auto target = fight.targets.find(fight.target);
    if (fight.hp < 0 || target == fight.targets.end())
        return std::nullopt;
    TargetTotals const& t = target->second;
    // Must come before try_emplace, which would otherwise find and reuse the entry of an earlier
    // fight.
    prune_baselines(baselines, fight);
    auto [slot, created] = baselines.try_emplace(t.target);
    WorldBossBaseline& entry = slot->second;
    if (created) {
        // Damage dealt before this first sight is in the HP already; it is not counted twice.
        std::int64_t observed = saturating_cast<std::int64_t>(fight.total);
        entry = { t.first_ms, t.last_ms, t.total, observed, observed };
        // With 300 damage seen and 700 HP left the baseline is 1000, so this call returns 300; at
        // 600 HP a later call returns 400.
        entry.baseline = saturating_sum(observed, fight.hp);
    }
    // A boss healed above its baseline counts as having lost nothing.
    std::int64_t lost = std::max<std::int64_t>(saturating_sub(entry.baseline, fight.hp), 0);
    // Only a newer hit refreshes the entry, so eviction follows combat time, not how often the
    // meter is drawn.
    if (entry.last_seen_ms < t.last_ms) {
        entry.last_seen_ms = t.last_ms;
        entry.total_seen = t.total;
        entry.observed = lost;
    }
    return lost;
}

}

// The binary search relies on the table staying in ascending order; a code inserted out of place
// could be missed.
bool is_world_boss(std::uint32_t mob_code) { return std::binary_search(WORLD_BOSSES.begin(), WORLD_BOSSES.end(), mob_code); }

double keep_party_and_others(HashMap<EntityId, MeterRow>& rows, HashMap<EntityId, WorldBossBaseline>& baselines,
    WorldBossFight const& fight, PartyRows const& party, double denominator)
{
    std::erase_if(rows, [&](auto const& entry) { return !party.is_party(entry.first, entry.second); });
    double kept = 0;
    for (auto const& [id, row] : rows)
        kept += row.amount;
    std::int64_t others = 0;
    if (std::optional<std::int64_t> lost = lost_since_first_sight(baselines, fight)) {
        // If the boss lost 1000 and the party dealt 600, others get 400; if the party's sum is
        // higher, no extra row is added.
        double rest = static_cast<double>(*lost) - kept;
        others = rest > 0 ? saturating_cast<std::int64_t>(rest) : 0;
    }
    if (others > 0) {
        MeterRow row;
        row.nickname = "Others";
        row.is_others = true;
        row.amount = static_cast<double>(others);
        rows.insert_or_assign(DpsCalculator::OTHERS_ROW_ID, std::move(row));
    }
    // Shares are taken of this sum, so 600 and 400 show as 60% and 40%.
    double shown_total = kept + static_cast<double>(others);
    for (auto& [id, row] : rows) {
        row.dps = 1000.0 * row.amount / denominator;
        row.damage_contribution = shown_total > 0 ? row.amount / shown_total * 100.0 : 0.0;
    }
    return shown_total;
}

}
