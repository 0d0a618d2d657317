#include "combat/views/dps_calculator.h"

namespace ky::combat {

std::vector<FightRecord> DpsCalculator::snapshot_boss_fights(bool /*force*/) { return {}; }

}
