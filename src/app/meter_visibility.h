#pragma once

#include "app/app_handle.h"

namespace ky::app {

// Stores dpsMeter.showMeter ("true"/"false") when AppState is registered, shows
// the meter window on top without taking the focus or hides it, and tells every
// window "meter-shown" with the flag (also when the meter window does not
// exist). Cannot fail. Any thread.
void apply_meter_shown(AppHandle app, bool shown);

// A second start of the program: the running meter shows itself instead; the
// second start's arguments are ignored. UI thread.
void on_second_instance(AppHandle app);

}
