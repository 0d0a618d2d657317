/*
 * Tells whether progress state holds something; a duty board without offers still counts as held.
 */
#include "combat/store/progress.h"

namespace ky::combat {

bool ProgressState::holds_any() const
{
    return odyle_energy || duty_board || kinah_today || abyss_points_before || inventory_loaded || !content_counts.empty()
        || !content_times.empty() || !shop_limits.empty() || !craft_counts.empty();
}

}
