#include "app/combat_reset.h"
#include "combat/store/names/names_write.h"
#include "combat/store/training/training_write.h"
#include "combat/store/zones/zones_write.h"

#include "app/commands/state_member.h"
#include "app/fight_saving.h"
#include "combat/views/dps_calculator.h"

#include <mutex>

namespace ky::app {

Result<void> reset_combat_data(AppHandle app, AppState& state, std::string_view caller)
{
    combat::DataStorage& store = *KY_TRY(commands::state_member(caller, state.storage.get(), "combat store"));
    (void)KY_TRY(commands::state_member(caller, state.calculator.get(), "calculator"));
    // The fight in progress is taken before the data goes; its file is written
    // later, off this thread.
    queue_fight_and_save(app);
    {
        // The store is cleared under the calculator's mutex, so no snapshot
        // sees the fight the calculator just forgot.
        std::lock_guard lock(state.calculator_mutex);
        state.calculator->forget_fight();
        store.zones().clear_fight_data();
    }
    store.training().restart_attempt();
    store.names().reset_combat();
    store.zones().restart_selection();
    return {};
}

}
