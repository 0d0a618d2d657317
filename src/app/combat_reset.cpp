#include "app/combat_reset.h"
#include "combat/store/names_write.h"
#include "combat/store/zones_write.h"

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
    store.write([](combat::StorageState& storage) {
        storage.training.attempt_start.reset();
        storage.training.limit_reached = false;
    });
    store.names().reset_combat();
    // Until the next party join the party no longer counts as recently joined,
    // and the meter selects its target and names its rows again.
    store.write([](combat::StorageState& storage) {
        storage.party.party_recent_blocked = true;
        storage.targets.combat_resets += 1;
        storage.identity.names_generation += 1;
    });
    return {};
}

}
