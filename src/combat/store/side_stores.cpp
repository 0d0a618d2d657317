/*
 * Keeps the side stores bounded as entries come in: each append also drops what is too old or too
 * much. There is no timer, so old entries stay until the next append.
 */
#include "combat/store/side_stores.h"

namespace ky::combat {

void DamageNumbers::push(DamageHit const& hit)
{
    // With 512 held, 256 go and the new one makes 257.
    if (m_hits.size() >= LIMIT)
        m_hits.erase(m_hits.begin(), m_hits.begin() + DROP);
    m_hits.push_back(hit);
}

std::vector<DamageHit> DamageNumbers::take_all()
{
    std::vector<DamageHit> taken(m_hits.begin(), m_hits.end());
    m_hits.clear();
    return taken;
}

void KdaTracker::note_hit(EntityId entity, std::int64_t at)
{
    m_hits[entity] = at;
    if (m_hits.size() <= HIT_LIMIT)
        return;
    std::int64_t cut = saturating_sub(at, HIT_KEEP_MS);
    std::erase_if(m_hits, [cut](auto const& entry) { return entry.second < cut; });
    // Too many recent entries remain, so all go, the one just noted included.
    if (m_hits.size() > HIT_LIMIT)
        m_hits.clear();
}

void DeathRecapStore::add_sample(EntityId attacker, std::int64_t at, std::int64_t amount, std::uint32_t skill)
{
    m_samples[attacker].push_back(RecapSample { at, amount, skill });
    std::int64_t cut = saturating_sub(at, SAMPLE_KEEP_MS);
    for (auto it = m_samples.begin(); it != m_samples.end();) {
        auto& queue = it->second;
        // Stops at the first sample young enough, so it relies on samples arriving in time order.
        while (!queue.empty() && queue.front().at < cut)
            queue.pop_front();
        if (queue.empty())
            it = m_samples.erase(it);
        else
            ++it;
    }
}

}
