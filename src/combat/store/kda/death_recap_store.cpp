/*
 * Keeps recent hits per attacker, a bounded log of recaps and a bounded set of player profiles.
 * Hits leave by age whenever a new one arrives, or when a recap takes them; recaps and profiles
 * leave once their limits are passed. The profile map and its order queue must change together,
 * because eviction reads the queue to find what to erase.
 */
#include "combat/store/kda/death_recap_store.h"

#include "combat/store/core/store_records.h"

#include <algorithm>

namespace ky::combat {

void DeathRecapStore::add_sample(EntityId attacker, std::int64_t at, std::int64_t amount, std::uint32_t skill)
{
    m_samples[attacker].push_back(RecapSample { at, amount, skill });
    std::int64_t cut = saturating_sub(at, SAMPLE_KEEP_MS);
    // Goes through all attackers, so those who stopped hitting are pruned too. A hit at 100,000
    // keeps samples from 40,000 on and drops one at 39,999.
    for (auto it = m_samples.begin(); it != m_samples.end();) {
        auto& queue = it->second;
        // Stops at the first sample recent enough, which relies on samples being added in time
        // order.
        while (!queue.empty() && queue.front().at < cut)
            queue.pop_front();
        if (queue.empty())
            it = m_samples.erase(it);
        else
            ++it;
    }
}

std::optional<std::deque<RecapSample>> DeathRecapStore::take_samples(EntityId attacker)
{
    auto found = m_samples.find(attacker);
    if (found == m_samples.end())
        return std::nullopt;
    // Moved out before the erase destroys the entry.
    std::deque<RecapSample> queue = std::move(found->second);
    m_samples.erase(found);
    return queue;
}

bool DeathRecapStore::repeats_last_recap(EntityId killer, std::int64_t at, std::int64_t within) const
{
    // Only the latest recap is remembered, so a recap for another killer in between ends the
    // repeat check.
    if (!m_last_recap || m_last_recap->first != killer)
        return false;
    return times_closer_than(at, m_last_recap->second, within);
}

void DeathRecapStore::append_recap(DeathRecap recap)
{
    m_recaps.push_back(std::move(recap));
    while (m_recaps.size() > RECAP_LIMIT)
        m_recaps.pop_front();
    // Counts evicted recaps as well: after 25 appends the log holds 20 and the sequence is 25.
    ++m_recap_seq;
}

void ActorProfile::merge(ActorProfile const& update)
{
    auto take = [](auto& field, auto const& value) {
        // A field missing from the update keeps its stored value, so a partial update can't erase
        // what is known.
        if (value)
            field = value;
    };
    take(combat_power, update.combat_power);
    take(name, update.name);
    take(legion, update.legion);
    take(level, update.level);
    take(gear_score, update.gear_score);
    take(server_id, update.server_id);
    take(abyss_grade, update.abyss_grade);
    // Class marks absence with NO_CLASS instead of an empty value, so it needs its own test.
    if (update.class_index != NO_CLASS)
        class_index = update.class_index;
}

void DeathRecapStore::merge_actor_info(EntityId entity, ActorProfile const& update)
{
    auto [stored, created] = m_actor_profiles.try_emplace(entity, update);
    if (!created) {
        stored->second.merge(update);
        // A scan of at most PROFILE_LIMIT ids, once per player spawn.
        auto place = std::find(m_profile_order.begin(), m_profile_order.end(), entity);
        // Removing the old place keeps each entity in the queue once; a duplicate would evict a
        // profile just refreshed.
        if (place != m_profile_order.end())
            m_profile_order.erase(place);
    }
    m_profile_order.push_back(entity);
    while (m_profile_order.size() > PROFILE_LIMIT) {
        // The map entry goes first, while front() still names it. The entity just written is at
        // the back and so survives.
        m_actor_profiles.erase(m_profile_order.front());
        m_profile_order.pop_front();
    }
}

std::optional<ActorProfile> DeathRecapStore::profile_of(EntityId entity) const
{
    auto found = m_actor_profiles.find(entity);
    if (found == m_actor_profiles.end())
        return std::nullopt;
    // Returns a copy, which stays valid after the stored profile is merged or evicted.
    return found->second;
}

}
