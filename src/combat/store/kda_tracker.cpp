/*
 * Remembers when each entity was last hit and keeps that map bounded, dropping old hits first and
 * emptying it if needed.
 */
#include "combat/store/kda_tracker.h"

#include "combat/store/store_records.h"

namespace ky::combat {

void KdaTracker::note_hit(EntityId entity, std::int64_t at)
{
    m_hits[entity] = at;
    if (m_hits.size() <= HIT_LIMIT)
        return;
    std::int64_t cut = saturating_sub(at, HIT_KEEP_MS);
    std::erase_if(m_hits, [cut](auto const& entry) { return entry.second < cut; });
    if (m_hits.size() > HIT_LIMIT)
        m_hits.clear();
}

}
