#pragma once

namespace ky::combat {

class StoreCore;

// Whether the damage-numbers window wants hits. Any thread, no lock.
class DamageNumbersRead {
public:
    explicit DamageNumbersRead(StoreCore const& core)
        : m_core(core)
    {
    }

    bool damage_numbers_on() const;

private:
    StoreCore const& m_core;
};

}
