/*
 * Copies out the deaths inside a closed time window by scanning the whole ring; a start after the
 * end gives an empty list.
 */
#include "combat/store/deaths.h"

namespace ky::combat {

std::vector<DeathRecord> DeathsState::in_window(std::int64_t start, std::int64_t end) const
{
    std::vector<DeathRecord> found;
    for (DeathRecord const& death : ring) {
        if (death.at >= start && death.at <= end)
            found.push_back(death);
    }
    return found;
}

}
