/*
 * Passes damage-number calls on to the store core, which runs each queue operation through
 * with_damage_numbers.
 */
#include "combat/store/damage_numbers/damage_numbers_write.h"

#include "combat/store/core/store_core.h"

namespace ky::combat {

bool DamageNumbersRead::damage_numbers_on() const { return m_core.damage_numbers_on(); }

bool DamageNumbersWrite::push_damage_number(DamageHit const& hit)
{
    if (m_core.damage_numbers_on())
        m_core.with_damage_numbers([&](DamageNumbers& numbers) { numbers.push(hit); });
    return true;
}

void DamageNumbersWrite::set_damage_numbers_on(bool on)
{
    // Stored before the clear, so a push that already reads the setting as off adds nothing to the
    // emptied queue.
    m_core.store_damage_numbers_on(on);
    m_core.with_damage_numbers([](DamageNumbers& numbers) { numbers.clear(); });
}

std::vector<DamageHit> DamageNumbersWrite::take_damage_numbers()
{
    return m_core.with_damage_numbers([](DamageNumbers& numbers) { return numbers.take_all(); });
}

}
