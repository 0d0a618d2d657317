#pragma once

#include "app/app_handle.h"
#include "app/app_state.h"
#include "base/result.h"

#include <string_view>

namespace ky::app {

// Clears the meter for a new fight, as the page's reset and the reload key ask:
// the fight in progress is queued and saved, the calculator forgets it, the
// store drops the fight's data, the training attempt and the names of the fight
// (the local player's identity is kept), and the meter chooses its target and
// names its rows again. Fails with "{caller}: the application state has no …"
// when a member is missing. Any thread holding no store lock; waits for the
// calculator.
Result<void> reset_combat_data(AppHandle app, AppState& state, std::string_view caller);

}
