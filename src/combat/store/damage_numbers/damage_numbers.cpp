/*
 * Queues damage numbers in arrival order until take_all copies them out and empties the queue.
 */
#include "combat/store/damage_numbers/damage_numbers.h"

namespace ky::combat {

void DamageNumbers::push(DamageHit const& hit)
{
    // A push at 512 leaves 257.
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

}
