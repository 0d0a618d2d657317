#pragma once

#include "app/commands/command.h"
#include "platform/window_detector.h"

#include <nlohmann/json.hpp>

// The meter's on/off switch for the pages (the settings checkbox, the meter
// buttons of the dock and the plugin host page) and a look at what the
// automatic hiding sees of the game. Synchronous: each runs on the UI thread
// inside the command entry and answers at once.
namespace ky::app::commands {

// { shown, toggle? }: switches the meter on or off. A toggle press that would
// switch off a meter the user cannot see (switched on but hidden by the rules or
// minimised) brings it back instead and leaves the switch alone.
void set_meter_shown(Call& call);
// Whether the meter is switched on (true while AppState is not registered).
void meter_shown(Call& call);
// { "aion2_foreground", "aion2_title" } as the desktop shows them now.
void test_auto_hide(Call& call);

// The reply of test_auto_hide asked of a desktop.
nlohmann::json auto_hide_report(window_detector::Desktop& desktop);

}
