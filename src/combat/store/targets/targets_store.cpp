#include "combat/store/targets/targets_read.h"

#include "base/saturate.h"
#include "combat/store/core/store_core.h"
#include "combat/store/party/party_read.h"

// The meter's and the fight details' reads of the booked damage and heals.
// Each takes its lock once, copies the narrow part it needs (or derives a
// small result from it) and releases the lock before returning; callers do all
// their arithmetic on what comes back.

namespace ky::combat {

namespace {

constexpr std::uint32_t RESOURCE_HEAL_SKILL = 1'900'001;

// The sum of a healer's heals in [from, to], the resource skill left out.
std::int64_t heal_sum(HealRecord const& record, std::int64_t from, std::int64_t to)
{
    std::int64_t sum = 0;
    for (auto const& [key, skill] : record.skills) {
        if (key.first == RESOURCE_HEAL_SKILL)
            continue;
        for (HealHit const& hit : skill.hits) {
            if (hit.at >= from && hit.at <= to)
                sum = saturating_sum(sum, hit.amount);
        }
    }
    return sum;
}

}

HashMap<EntityId, TargetRecord> TargetsRead::targets() const
{
    return m_core.read([](StorageState const& state) { return state.targets.records; });
}

std::optional<TargetRecord> TargetsRead::target_info(EntityId target) const
{
    return m_core.read([&](StorageState const& state) { return state.targets.copy_record(target, true); });
}

std::optional<TargetRecord> TargetsRead::target_detail(EntityId target) const
{
    return m_core.read([&](StorageState const& state) { return state.targets.copy_record(target, false); });
}

TargetTotalsMap TargetsRead::target_totals() const
{
    return m_core.read([](StorageState const& state) { return state.targets.totals(); });
}

HashMap<EntityId, HashSet<std::uint32_t>> TargetsRead::skill_codes_by_actor(
    std::vector<EntityId> const& targets, HashSet<EntityId> const& actors) const
{
    // Only the (actor, code) pairs are copied under the lock; the sets are built after.
    std::vector<std::pair<EntityId, std::uint32_t>> pairs = m_core.read([&](StorageState const& state) {
        std::vector<std::pair<EntityId, std::uint32_t>> found;
        for (EntityId target : targets) {
            auto record = state.targets.records.find(target);
            if (record == state.targets.records.end())
                continue;
            for (EntityId actor_id : actors) {
                auto actor = record->second.actors.find(actor_id);
                if (actor == record->second.actors.end())
                    continue;
                for (auto const& [key, skill] : actor->second.skills)
                    found.emplace_back(actor_id, key.first);
            }
        }
        return found;
    });
    HashMap<EntityId, HashSet<std::uint32_t>> codes;
    for (auto const& [actor, code] : pairs)
        codes[actor].insert(code);
    return codes;
}

HashMap<EntityId, HealRecord> TargetsRead::heals_view() const
{
    return m_core.read([](StorageState const& state) {
        HashMap<EntityId, HealRecord> copy;
        for (auto const& [healer, record] : state.targets.heals) {
            if (!state.entities.is_plain_npc(healer))
                copy.emplace(healer, record);
        }
        return copy;
    });
}

HashMap<EntityId, std::int64_t> TargetsRead::heals_in_window(std::int64_t from, std::int64_t to) const
{
    return m_core.read([&](StorageState const& state) {
        HashMap<EntityId, std::int64_t> sums;
        for (auto const& [healer, record] : state.targets.heals) {
            if (state.entities.is_plain_npc(healer))
                continue;
            if (std::int64_t sum = heal_sum(record, from, to); sum >= 1)
                sums.emplace(healer, sum);
        }
        return sums;
    });
}

MeterKeys TargetsRead::meter_keys() const
{
    std::uint64_t generation = m_core.generation();
    MeterKeys keys = m_core.read([](StorageState const& state) {
        MeterKeys under_lock;
        under_lock.names_generation = state.identity.names_generation;
        under_lock.combat_resets = state.targets.combat_resets;
        return under_lock;
    });
    keys.generation = generation;
    keys.party_recent = PartyRead(m_core).party_joined_recently();
    return keys;
}

}
