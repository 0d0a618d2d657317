/*
 * Stores the choice, changes the window "main" if it exists, then tells the pages. A second start
 * takes the same path with the flag true, so it also replaces a stored "false".
 */
#include "app/meter_visibility.h"

#include "app/app_state.h"
#include "logging/log.h"

namespace ky::app {

void apply_meter_shown(AppHandle app, bool shown)
{
    if (auto state = app.state())
        state->settings->set("dpsMeter.showMeter", shown ? "true" : "false");
    if (app.shell.window_exists("main")) {
        // A window that went meanwhile has nothing left to show or hide.
        if (shown) {
            (void)app.shell.set_always_on_top("main", true);
            (void)app.shell.show_without_activation("main");
        } else {
            (void)app.shell.hide("main");
        }
    }
    app.shell.emit("meter-shown", shown);
}

void on_second_instance(AppHandle app)
{
    KY_INFO("A second start: showing this meter instead");
    apply_meter_shown(app, true);
}

}
