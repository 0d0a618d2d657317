#pragma once

#include "combat/store/core/store_records.h"

#include <cstddef>
#include <deque>
#include <vector>

namespace ky::combat {

// Damage numbers waiting for the damage-numbers window, bounded: with 512 or
// more held, an append first drops the oldest 256. A side store of
// DataStorage, behind its own mutex.
class DamageNumbers {
public:
    static constexpr std::size_t LIMIT = 512;
    static constexpr std::size_t DROP = 256;

    void push(DamageHit const& hit);
    std::vector<DamageHit> take_all();
    std::size_t size() const { return m_hits.size(); }
    void clear() { m_hits.clear(); }

private:
    std::deque<DamageHit> m_hits;
};

}
