/*
 * Files each hit under its attacker, then ages out old samples measured from the time of the hit
 * just added.
 */
#include "combat/store/death_recap_store.h"

#include "combat/store/store_records.h"

namespace ky::combat {

void DeathRecapStore::add_sample(EntityId attacker, std::int64_t at, std::int64_t amount, std::uint32_t skill)
{
    m_samples[attacker].push_back(RecapSample { at, amount, skill });
    std::int64_t cut = saturating_sub(at, SAMPLE_KEEP_MS);
    // The sweep covers all attackers, so one who stopped hitting goes too; a hit at 100'000 drops
    // samples before 40'000 and keeps one at exactly 40'000.
    for (auto it = m_samples.begin(); it != m_samples.end();) {
        auto& queue = it->second;
        while (!queue.empty() && queue.front().at < cut)
            queue.pop_front();
        if (queue.empty())
            it = m_samples.erase(it);
        else
            ++it;
    }
}

}
