#include "app/window_hand_overs.h"

#include "logging/log.h"

#include <fmt/format.h>

namespace ky::app {

void start_focus_loss_check(AppHandle, std::string const& label) { KY_DEBUG("{}: not built yet", fmt::format("focus_loss_check({})", label)); }

void start_details_safety_net(AppHandle) { KY_DEBUG("{}: not built yet", "details_safety_net"); }

}
