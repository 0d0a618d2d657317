#pragma once

#include "combat/store/core/store_records.h"
#include "combat/store/damage_numbers/damage_numbers_read.h"

#include <vector>

namespace ky::combat {

// The hits the damage-numbers window draws, under their side store's mutex.
// Any thread.
class DamageNumbersWrite : public DamageNumbersRead {
public:
    explicit DamageNumbersWrite(StoreCore& core)
        : DamageNumbersRead(core)
        , m_core(core)
    {
    }

    // Appends only while the window's setting is on; always true.
    bool push_damage_number(DamageHit const& hit);
    // Switching either way empties the hits waiting.
    void set_damage_numbers_on(bool on);
    std::vector<DamageHit> take_damage_numbers();

private:
    StoreCore& m_core;
};

}
