#include "combat/views/dps_calculator.h"

namespace ky::combat {

DetailsContext DpsCalculator::details_context() const { return {}; }

}
