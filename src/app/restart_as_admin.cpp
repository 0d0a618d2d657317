/*
 * Asks the launcher for an elevated second process and, once that has started, stores the setting
 * and ends this one. An error is passed on to the caller, while a refused prompt is an ordinary
 * false.
 */
#include "app/restart_as_admin.h"

#include "app/app_state.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "platform/elevation.h"

#include <string>
#include <vector>

namespace ky::app {

namespace {

void store_run_as_admin(AppHandle app)
{
    if (auto state = app.state(); state && state->settings)
        state->settings->set(settings_keys::RUN_AS_ADMIN, "true");
}

}

elevation::Launcher& restart_launcher(AppHandle app) { return app.launcher ? *app.launcher : elevation::system_launcher(); }

Result<bool> restart_as_admin(AppHandle app)
{
    auto& launcher = restart_launcher(app);
    if (launcher.is_elevated()) {
        store_run_as_admin(app);
        return true;
    }
    // The new process waits for this id to end before it goes on.
    std::vector<std::string> const extra { "--after", std::to_string(launcher.own_process_id()) };
    auto outcome = elevation::restart_elevated(extra, launcher);
    if (!outcome) {
        KY_WARN("The capture right could not be given: {}", outcome.error().message());
        return outcome.error();
    }
    if (*outcome == elevation::RestartOutcome::Refused) {
        KY_INFO("The capture right was not given: the password prompt was cancelled or refused");
        return false;
    }
    // Stored before the exit is asked for, so that the exit hook's flush writes it.
    store_run_as_admin(app);
    KY_INFO("Restarting as administrator");
    app.shell.exit(0);
    return true;
}

}
