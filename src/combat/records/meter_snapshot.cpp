/*
 * Starts from the member defaults and overrides only the three that differ.
 */
#include "combat/records/meter_snapshot.h"

namespace ky::combat {

DpsSnapshot DpsSnapshot::empty()
{
    DpsSnapshot snapshot;
    snapshot.target_mode = "bossTargets";
    snapshot.target_current_hp = -1;
    snapshot.target_stagger_pct = -1.0;
    return snapshot;
}

}
